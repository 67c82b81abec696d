// VOKKRYUtility: parameter sets, record conversions and the way to a
// registered provider's factory; and the host body of the iterated digest.
#include <gtest/gtest.h>

#include <climits>

#include "krytest.h"
#include "voklibrarymanager.h"
#include <ostream>

namespace {

using krytest::Bytes;
using krytest::encode;
using krytest::view;

struct ModeCase {
    unsigned mode;
    Bytes der;
};

void PrintTo(const ModeCase& c, std::ostream* os) { *os << "mode " << c.mode; }

class ParameterSet : public ::testing::TestWithParam<ModeCase> {};

TEST_P(ParameterSet, IsAPlainIntegerThatGetParamReadsBack) {
    VOKASNKyberParms kyber;
    VOKASNDilithiumParms dilithium;
    EXPECT_EQ(0, VOKKRYUtility::setParam(kyber, GetParam().mode));
    EXPECT_EQ(0, VOKKRYUtility::setParam(dilithium, GetParam().mode));
    EXPECT_EQ(encode(kyber), GetParam().der);
    EXPECT_EQ(encode(dilithium), GetParam().der);

    // Read back from the DER, as a key's parameters field is.
    VOKASNKyberParms readKyber;
    VOKASNDilithiumParms readDilithium;
    ASSERT_EQ(0, readKyber.read(view(GetParam().der)));
    ASSERT_EQ(0, readDilithium.read(view(GetParam().der)));
    EXPECT_EQ(VOKKRYUtility::getParam(readKyber), GetParam().mode);
    EXPECT_EQ(VOKKRYUtility::getParam(readDilithium), GetParam().mode);
}

INSTANTIATE_TEST_SUITE_P(
    Modes, ParameterSet,
    ::testing::Values(ModeCase{2, {0x02, 0x01, 0x02}}, ModeCase{3, {0x02, 0x01, 0x03}},
                      ModeCase{4, {0x02, 0x01, 0x04}}, ModeCase{5, {0x02, 0x01, 0x05}},
                      ModeCase{0, {0x02, 0x01, 0x00}}, ModeCase{127, {0x02, 0x01, 0x7f}},
                      ModeCase{128, {0x02, 0x02, 0x00, 0x80}}, ModeCase{256, {0x02, 0x02, 0x01, 0x00}},
                      ModeCase{UINT_MAX, {0x02, 0x05, 0x00, 0xff, 0xff, 0xff, 0xff}}));

TEST(ParameterSet, GetParamRefusesAbsentAndOutOfRangeValues) {
    VOKASNKyberParms absent;
    EXPECT_THROW(VOKKRYUtility::getParam(absent), VOKASNException);
    for (const Bytes& der : {Bytes{0x02, 0x01, 0xff},                             // -1
                             Bytes{0x02, 0x05, 0x01, 0x00, 0x00, 0x00, 0x00}}) {  // 2^32
        VOKASNDilithiumParms parms;
        ASSERT_EQ(0, parms.read(view(der)));
        EXPECT_THROW(VOKKRYUtility::getParam(parms), VOKASNException);
    }
}

TEST(Conversions, PublicAndPrivateKeysRoundTripThroughTheirRecords) {
    EVP_PKEY* ec = krytest::sharedKey("EC");
    const Bytes pub = krytest::publicDer(ec);
    const Bytes pri = krytest::privateDer(ec);
    VOKASNSubjectPublicKeyInfo spki;
    VOKASNPrivateKeyInfo pki;
    ASSERT_EQ(0, spki.read(view(pub)));
    ASSERT_EQ(0, pki.read(view(pri)));

    const VOKKRYKey pubKey = VOKKRYUtility::convertPublicKey(spki);
    const VOKKRYKey priKey = VOKKRYUtility::convertPrivateKey(pki);
    EXPECT_EQ(pubKey.getType(), VOKKRYKey::TYPE_PUBLIC);
    EXPECT_EQ(pubKey.getAlgorithm(), VOKKRYKey::ALGORITHM_EC);
    EXPECT_EQ(priKey.getFormat(), VOKKRYKey::FORMAT_PRIVATE_KEY_INFO);

    VOKASNSubjectPublicKeyInfo spkiBack;
    VOKASNPrivateKeyInfo pkiBack;
    EXPECT_EQ(0, VOKKRYUtility::convertPublicKey(pubKey, spkiBack));
    EXPECT_EQ(0, VOKKRYUtility::convertPrivateKey(priKey, pkiBack));
    EXPECT_EQ(encode(spkiBack), pub);
    EXPECT_EQ(encode(pkiBack), pri);
    EXPECT_THROW(VOKKRYUtility::convertPublicKey(priKey, spkiBack), VOKASNException);
}

TEST(Conversions, RsaPrivateKeyComesOutOfItsPkcs8Record) {
    EVP_PKEY* rsa = krytest::sharedKey("RSA");
    VOKASNPrivateKeyInfo pki;
    ASSERT_EQ(0, pki.read(view(krytest::privateDer(rsa))));
    VOKASNRSAPrivateKey record(VOKASN_SENSITIVE);
    EXPECT_EQ(0, VOKKRYUtility::getVOKASNRSAPrivateKey(pki, record));
    VOKASNCBuffer p1, p2;
    ASSERT_EQ(0, record.prime1.get_unsigned_value(p1));
    ASSERT_EQ(0, record.prime2.get_unsigned_value(p2));
    EXPECT_EQ(krytest::bytesOf(p1), krytest::bnParam(rsa, "rsa-factor1"));
    EXPECT_EQ(krytest::bytesOf(p2), krytest::bnParam(rsa, "rsa-factor2"));

    // Another algorithm's PKCS#8 record is not an RSA key.
    EVP_PKEY* ec = krytest::sharedKey("EC");
    VOKASNPrivateKeyInfo ecInfo;
    ASSERT_EQ(0, ecInfo.read(view(krytest::privateDer(ec))));
    VOKASNRSAPrivateKey other;
    EXPECT_THROW(VOKKRYUtility::getVOKASNRSAPrivateKey(ecInfo, other), VOKASNException);
}

// The test's stand-in provider: its entry hands out one library-owned factory.
const krytest::Sha256Factory& registeredFactory() {
    static const krytest::Sha256Factory factory;
    return factory;
}
void* testEntry(void* args) {
    return args ? nullptr : const_cast<krytest::Sha256Factory*>(&registeredFactory());
}

TEST(DefaultFactory, IsTheRegisteredProvidersAndDigestsGoThroughIt) {
    const Bytes first = {'s', 'a', 'l', 't'};
    const Bytes second = {'i', 'n', 'p', 'u', 't', ' ', 'k', 'e', 'y'};
    Bytes joined = first;
    joined.insert(joined.end(), second.begin(), second.end());

    ASSERT_EQ(VOKKRYUtility::getDefaultAlgorithmFactory(), nullptr);
    try {
        VOKKRYUtility::digestData_SHA256(view(first), view(second));
        FAIL() << "a digest without any factory";
    } catch (const VOKException& e) {
        EXPECT_EQ(e.getCode(), 572012);
    }

    VOKLibraryManager::addLibEntry("vok8kjem", testEntry);
    EXPECT_EQ(VOKKRYUtility::getDefaultAlgorithmFactory(), &registeredFactory());
    const VOKBuffer viaDefault = VOKKRYUtility::digestData_SHA256(view(first), view(second));
    EXPECT_EQ(krytest::bytesOf(viaDefault), krytest::sha256(joined));
    EXPECT_TRUE(viaDefault.isSensitiveData());
    VOKLibraryManager::removeLibEntries(testEntry);
    EXPECT_EQ(VOKKRYUtility::getDefaultAlgorithmFactory(), nullptr);

    // A factory given explicitly needs no registration; one without SHA-256
    // is refused.
    const krytest::Sha256Factory own;
    EXPECT_EQ(krytest::bytesOf(VOKKRYUtility::digestData_SHA256(view(first), view(second), &own)),
              krytest::sha256(joined));
    const VOKKRYAlgorithmFactory none;
    EXPECT_THROW(VOKKRYUtility::digestData_SHA256(view(first), view(second), &none), VOKException);
}

// A provider whose "SHA-256" answers with another length (here SHA-1's).
class ShortDigest : public krytest::Sha256Digest {
public:
    VOKBuffer digestDataFinal() override {
        VOKBuffer full = krytest::Sha256Digest::digestDataFinal();
        return VOKBuffer(full.getValue(), 20, VOKASN_SENSITIVE);
    }
};
class ShortDigestFactory : public VOKKRYAlgorithmFactory {
public:
    VOKKRYDigestAlgorithm* make_SHA256_DigestAlgorithm() const override { return new ShortDigest; }
};

TEST(DefaultFactory, DigestOfAnotherLengthIsRefused) {
    const ShortDigestFactory factory;
    const Bytes data = {1, 2, 3};
    try {
        VOKKRYUtility::digestData_SHA256(view(data), view(data), &factory);
        FAIL() << "a 20-byte digest was taken for SHA-256";
    } catch (const VOKException& e) {
        EXPECT_EQ(e.getCode(), 572012);
    }
}

TEST(DigestIterated, HostBodyDigestsThePreviousResultCountTimes) {
    krytest::Sha256Digest digest;
    const Bytes data = {'p', 'a', 's', 's', 'w', 'o', 'r', 'd'};
    Bytes expected = data;
    for (unsigned long count = 0; count <= 4; ++count) {
        const VOKBuffer result = digest.digestDataIterated(view(data), count);
        EXPECT_EQ(krytest::bytesOf(result), expected) << count;
        EXPECT_TRUE(result.isSensitiveData());
        expected = krytest::sha256(expected);
    }
    // 1000 passes, checked against libcrypto run as often.
    Bytes thousand = data;
    for (int i = 0; i < 1000; ++i) thousand = krytest::sha256(thousand);
    EXPECT_EQ(krytest::bytesOf(digest.digestDataIterated(view(data), 1000)), thousand);
    EXPECT_EQ(krytest::bytesOf(digest.digestDataIterated(VOKASNCBuffer(), 1)), krytest::sha256(Bytes()));
}

TEST(InterfaceIdentity, EachInterfaceAcceptsItsNameAndItsBases) {
    krytest::Sha256Digest digest;
    const VOKKRYAlgorithm& asBase = digest;
    EXPECT_TRUE(asBase.isKindOf("VOKKRYDigestAlgorithm"));
    EXPECT_TRUE(asBase.isKindOf("VOKKRYAlgorithm"));
    EXPECT_FALSE(asBase.isKindOf("VOKKRYSignatureAlgorithm"));
    EXPECT_EQ(asBase.getInstanceName(), "VOKKRYDigestAlgorithm");
    EXPECT_EQ(VOKKRYSignatureAlgorithm::getClassName(), "VOKKRYSignatureAlgorithm");
    EXPECT_EQ(VOKKRYAEADDecryptionAlgorithm::getClassName(), "VOKKRYAEADDecryptionAlgorithm");
    EXPECT_EQ(VOKKRYSecretKeyGenAlgorithm::PKCS12_MAX_ALLOWED_ITERATIONCOUNT, 10000000);
}

}  // namespace
