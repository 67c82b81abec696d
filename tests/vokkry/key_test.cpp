// Key objects made from records of keys that libcrypto generated and encoded,
// and the strict reading of key blobs back into records.
#include <gtest/gtest.h>

#include "krytest.h"
#include <ostream>

namespace {

using krytest::Bytes;
using krytest::view;

struct KeyCase {
    const char* kind;
    VOKKRYKey::Algorithm algorithm;
};

void PrintTo(const KeyCase& c, std::ostream* os) { *os << c.kind; }

using krytest::sharedKey;

class KeyFromRecords : public ::testing::TestWithParam<KeyCase> {};

TEST_P(KeyFromRecords, PublicKeyCarriesTheRecordsDerAndCodes) {
    EVP_PKEY* pkey = sharedKey(GetParam().kind);
    ASSERT_NE(pkey, nullptr);
    const Bytes der = krytest::publicDer(pkey);
    ASSERT_FALSE(der.empty());

    VOKASNSubjectPublicKeyInfo spki;
    ASSERT_EQ(0, spki.read(view(der)));
    const VOKKRYKey key = VOKKRYKey::create(spki);
    EXPECT_EQ(key.getType(), VOKKRYKey::TYPE_PUBLIC);
    EXPECT_EQ(key.getFormat(), VOKKRYKey::FORMAT_PUBLIC_KEY_INFO);
    EXPECT_EQ(key.getAlgorithm(), GetParam().algorithm);
    EXPECT_EQ(krytest::bytesOf(key.getKeyBlob()), der);
    EXPECT_FALSE(key.getKeyBlob().isSensitiveData());

    // Reading the blob back gives a record whose encoding is libcrypto's.
    VOKASNSubjectPublicKeyInfo back;
    EXPECT_EQ(0, key.getAsn(back));
    EXPECT_EQ(krytest::encode(back), der);
}

TEST_P(KeyFromRecords, PrivateKeyCarriesTheRecordsDerAndIsSensitive) {
    EVP_PKEY* pkey = sharedKey(GetParam().kind);
    ASSERT_NE(pkey, nullptr);
    const Bytes der = krytest::privateDer(pkey);
    ASSERT_FALSE(der.empty());

    VOKASNPrivateKeyInfo pki;
    ASSERT_EQ(0, pki.read(view(der)));
    const VOKKRYKey key(pki);
    EXPECT_EQ(key.getType(), VOKKRYKey::TYPE_PRIVATE);
    EXPECT_EQ(key.getFormat(), VOKKRYKey::FORMAT_PRIVATE_KEY_INFO);
    EXPECT_EQ(key.getAlgorithm(), GetParam().algorithm);
    EXPECT_EQ(krytest::bytesOf(key.getKeyBlob()), der);
    EXPECT_TRUE(key.getKeyBlob().isSensitiveData());

    VOKASNPrivateKeyInfo back;
    EXPECT_EQ(0, key.getAsn(back));
    EXPECT_TRUE(back.privateKey.is_secure());
    VOKASNCBuffer inner, expected;
    ASSERT_EQ(0, back.privateKey.get_value(inner));
    ASSERT_EQ(0, pki.privateKey.get_value(expected));
    EXPECT_EQ(krytest::bytesOf(inner), krytest::bytesOf(expected));
    EXPECT_EQ(krytest::encode(back), der);
}

INSTANTIATE_TEST_SUITE_P(Kinds, KeyFromRecords,
                         ::testing::Values(KeyCase{"RSA", VOKKRYKey::ALGORITHM_RSA},
                                           KeyCase{"EC", VOKKRYKey::ALGORITHM_EC},
                                           KeyCase{"DSA", VOKKRYKey::ALGORITHM_DSA},
                                           KeyCase{"DH", VOKKRYKey::ALGORITHM_DH},
                                           KeyCase{"X25519", VOKKRYKey::ALGORITHM_EC}),
                         [](const auto& info) { return std::string(info.param.kind); });

TEST(KeyFromRecords, DhAndDsaClassesFixTheirAlgorithm) {
    // An RSA record given to the DH and DSA classes still yields their codes:
    // the class, not the identifier, says what the key is for.
    const Bytes pub = krytest::publicDer(sharedKey("RSA"));
    const Bytes pri = krytest::privateDer(sharedKey("RSA"));
    VOKASNSubjectPublicKeyInfo spki;
    VOKASNPrivateKeyInfo pki;
    ASSERT_EQ(0, spki.read(view(pub)));
    ASSERT_EQ(0, pki.read(view(pri)));
    EXPECT_EQ(VOKKRYKeyDH(spki).getAlgorithm(), VOKKRYKey::ALGORITHM_DH);
    EXPECT_EQ(VOKKRYKeyDH(pki).getAlgorithm(), VOKKRYKey::ALGORITHM_DH);
    EXPECT_EQ(VOKKRYKeyDSA(spki).getAlgorithm(), VOKKRYKey::ALGORITHM_DSA);
    EXPECT_EQ(VOKKRYKeyDSA(pki).getAlgorithm(), VOKKRYKey::ALGORITHM_DSA);
    EXPECT_EQ(VOKKRYKeyDSA(pki).getType(), VOKKRYKey::TYPE_PRIVATE);
    EXPECT_EQ(krytest::bytesOf(VOKKRYKeyDH(spki).getKeyBlob()), pub);
}

// Malformed blobs, each made from a valid RSA SubjectPublicKeyInfo.
struct Malformation {
    const char* name;
    Bytes (*make)(const Bytes& der);
};

const Malformation kMalformations[] = {
    {"empty", [](const Bytes&) { return Bytes(); }},
    {"truncated_by_one", [](const Bytes& d) { return Bytes(d.begin(), d.end() - 1); }},
    {"header_only", [](const Bytes& d) { return Bytes(d.begin(), d.begin() + 4); }},
    {"trailing_zero", [](const Bytes& d) { Bytes b = d; b.push_back(0); return b; }},
    {"second_copy_appended", [](const Bytes& d) { Bytes b = d; b.insert(b.end(), d.begin(), d.end()); return b; }},
    {"indefinite_length",
     [](const Bytes& d) {
         // 30 82 hi lo ... -> 30 80 ... 00 00
         Bytes b = {0x30, 0x80};
         b.insert(b.end(), d.begin() + 4, d.end());
         b.push_back(0);
         b.push_back(0);
         return b;
     }},
    {"non_minimal_length",
     [](const Bytes& d) {
         // 30 82 hi lo -> 30 83 00 hi lo
         Bytes b = {0x30, 0x83, 0x00, d[2], d[3]};
         b.insert(b.end(), d.begin() + 4, d.end());
         return b;
     }},
    {"length_past_end",
     [](const Bytes& d) {
         Bytes b = d;
         b[3] = static_cast<unsigned char>(b[3] + 1);
         return b;
     }},
    {"huge_length", [](const Bytes&) { return Bytes{0x30, 0x84, 0x7f, 0xff, 0xff, 0xff, 0x02, 0x01, 0x00}; }},
    {"wrong_outer_tag", [](const Bytes& d) { Bytes b = d; b[0] = 0x31; return b; }},
    {"bare_octet_string", [](const Bytes&) { return Bytes{0x04, 0x02, 0xab, 0xcd}; }},
};

TEST(KeyGetAsn, RefusesMalformedBlobsForBothRecords) {
    const Bytes der = krytest::publicDer(sharedKey("RSA"));
    ASSERT_EQ(der[0], 0x30);
    ASSERT_EQ(der[1], 0x82);  // a 2048-bit key needs two length octets
    for (const Malformation& m : kMalformations) {
        const Bytes blob = m.make(der);
        const VOKKRYKey key(VOKKRYKey::TYPE_PUBLIC, VOKKRYKey::ALGORITHM_RSA,
                            VOKKRYKey::FORMAT_PUBLIC_KEY_INFO, view(blob));
        VOKASNSubjectPublicKeyInfo spki;
        VOKASNPrivateKeyInfo pki;
        EXPECT_THROW(key.getAsn(spki), VOKASNException) << m.name;
        EXPECT_THROW(key.getAsn(pki), VOKASNException) << m.name;
        try {
            key.getAsn(spki);
        } catch (const VOKASNException& e) {
            EXPECT_NE(e.getCode(), 0) << m.name;
        }
    }
}

TEST(KeyGetAsn, RefusesTheOtherRecord) {
    const VOKKRYKey pub(VOKKRYKey::TYPE_PUBLIC, VOKKRYKey::ALGORITHM_EC,
                        VOKKRYKey::FORMAT_PUBLIC_KEY_INFO, view(krytest::publicDer(sharedKey("EC"))));
    const VOKKRYKey pri(VOKKRYKey::TYPE_PRIVATE, VOKKRYKey::ALGORITHM_EC,
                        VOKKRYKey::FORMAT_PRIVATE_KEY_INFO, view(krytest::privateDer(sharedKey("EC"))));
    VOKASNPrivateKeyInfo pki;
    VOKASNSubjectPublicKeyInfo spki;
    EXPECT_THROW(pub.getAsn(pki), VOKASNException);
    EXPECT_THROW(pri.getAsn(spki), VOKASNException);
    EXPECT_EQ(0, pri.getAsn(pki));
    EXPECT_EQ(0, pub.getAsn(spki));
}

TEST(KeyCodes, SecretMaterialIsSensitiveAndCopiesKeepEverything) {
    const unsigned char raw[16] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
    const VOKASNCBuffer rawView(raw, sizeof raw);

    const VOKKRYKey secret(VOKKRYKey::TYPE_SECRET, VOKKRYKey::ALGORITHM_AES, VOKKRYKey::FORMAT_RAW, rawView);
    EXPECT_TRUE(secret.getKeyBlob().isSensitiveData());
    EXPECT_EQ(secret.getSize(), 128);
    EXPECT_EQ(krytest::bytesOf(secret.getKeyBlob()), Bytes(raw, raw + sizeof raw));

    const VOKKRYKey kem(VOKKRYKey::TYPE_KEM_SHARED_SECRET, VOKKRYKey::ALGORITHM_KYBER, VOKKRYKey::FORMAT_RAW,
                        rawView);
    EXPECT_TRUE(kem.getKeyBlob().isSensitiveData());

    VOKKRYKey pub(VOKKRYKey::TYPE_PUBLIC, VOKKRYKey::ALGORITHM_RSA, VOKKRYKey::FORMAT_RAW, rawView);
    EXPECT_FALSE(pub.getKeyBlob().isSensitiveData());
    pub.setType(VOKKRYKey::TYPE_PRIVATE);
    EXPECT_TRUE(pub.getKeyBlob().isSensitiveData());
    pub.setAlgorithm(VOKKRYKey::ALGORITHM_DSA);
    EXPECT_EQ(pub.getAlgorithm(), VOKKRYKey::ALGORITHM_DSA);

    // A shared secret from key agreement.
    const VOKKRYKey agreed(VOKFastBuffer(raw, sizeof raw));
    EXPECT_EQ(agreed.getType(), VOKKRYKey::TYPE_SECRET);
    EXPECT_EQ(agreed.getFormat(), VOKKRYKey::FORMAT_RAW);
    EXPECT_TRUE(agreed.getKeyBlob().isSensitiveData());
    EXPECT_EQ(krytest::bytesOf(agreed.getKeyBlob()), Bytes(raw, raw + sizeof raw));

    VOKKRYKey copy(secret);
    EXPECT_EQ(copy.compare(secret), 0);
    EXPECT_TRUE(copy.getKeyBlob().isSensitiveData());
    VOKKRYKey assigned;
    assigned = secret;
    EXPECT_EQ(assigned.compare(secret), 0);
    EXPECT_NE(assigned.compare(kem), 0);
    EXPECT_NE(assigned.compare(VOKKRYKey()), 0);

    const VOKKRYKey empty;
    EXPECT_EQ(empty.getType(), VOKKRYKey::TYPE_NONE);
    EXPECT_EQ(empty.getKeyBlob().getLength(), 0u);
}

TEST(KeyCodes, CompareSeesEveryByteOfTheBlob) {
    unsigned char a[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    const VOKKRYKey k1(VOKKRYKey::TYPE_SECRET, VOKKRYKey::ALGORITHM_DES, VOKKRYKey::FORMAT_RAW, VOKASNCBuffer(a, 8));
    for (int i = 0; i < 8; ++i) {
        unsigned char b[8] = {1, 2, 3, 4, 5, 6, 7, 8};
        b[i] ^= 0x01;
        const VOKKRYKey k2(VOKKRYKey::TYPE_SECRET, VOKKRYKey::ALGORITHM_DES, VOKKRYKey::FORMAT_RAW,
                           VOKASNCBuffer(b, 8));
        EXPECT_NE(k1.compare(k2), 0) << i;
    }
    const VOKKRYKey shorter(VOKKRYKey::TYPE_SECRET, VOKKRYKey::ALGORITHM_DES, VOKKRYKey::FORMAT_RAW,
                            VOKASNCBuffer(a, 7));
    EXPECT_NE(k1.compare(shorter), 0);
    EXPECT_NE(shorter.compare(k1), 0);
}

// An engine-held key as a provider defines it: a derived class whose size
// differs from its (empty) blob.
class EngineKey : public VOKKRYKey {
public:
    EngineKey() : VOKKRYKey(TYPE_PRIVATE, ALGORITHM_EC, FORMAT_ENGINE, VOKASNCBuffer()) {}
    long long getSize() const override { return 256; }
};

TEST(KeyPair, SharedPrivateKeyKeepsItsClass) {
    const VOKKRYKey pub(VOKKRYKey::TYPE_PUBLIC, VOKKRYKey::ALGORITHM_EC, VOKKRYKey::FORMAT_PUBLIC_KEY_INFO,
                        view(krytest::publicDer(sharedKey("X25519"))));
    VOKKRYKeyPair pair(pub, VOKSharedPtr<VOKKRYKey>(new EngineKey));
    VOKKRYKeyPair copy = pair;
    const VOKKRYKey& held = copy.getPrivateKey();
    EXPECT_NE(dynamic_cast<const EngineKey*>(&held), nullptr);
    EXPECT_EQ(held.getSize(), 256);
    EXPECT_EQ(&held, &pair.getPrivateKey());  // copies share one object
    EXPECT_EQ(copy.getPublicKey().compare(pub), 0);
    EXPECT_EQ(copy.getSharedPrivateKey().get(), &held);

    // A pair of two values copies the private key as a plain key.
    const EngineKey engine;
    VOKKRYKeyPair byValue(pub, engine);
    EXPECT_EQ(dynamic_cast<const EngineKey*>(&byValue.getPrivateKey()), nullptr);
    EXPECT_EQ(byValue.getPrivateKey().getFormat(), VOKKRYKey::FORMAT_ENGINE);

    VOKKRYKeyPair empty;
    EXPECT_EQ(empty.getPrivateKey().getType(), VOKKRYKey::TYPE_NONE);
    empty = pair;
    EXPECT_EQ(&empty.getPrivateKey(), &held);
}

TEST(KeyPair, EmptySharedPointerIsRefused) {
    try {
        VOKKRYKeyPair pair{VOKKRYKey(), VOKSharedPtr<VOKKRYKey>()};
        FAIL() << "an empty private key pointer was accepted";
    } catch (const VOKException& e) {
        EXPECT_EQ(e.getCode(), 571016);
    }
}

}  // namespace

namespace {

struct IdentifierCase {
    const char* name;
    const unsigned long* arcs;
    unsigned int count;
    VOKKRYKey::Algorithm algorithm;
};

void PrintTo(const IdentifierCase& c, std::ostream* os) { *os << c.name; }

const unsigned long kUnknownArcs[] = {1, 2, 3, 4};

class KeyAlgorithmFromIdentifier : public ::testing::TestWithParam<IdentifierCase> {};

// Post-quantum keys are built by the provider from the host's identifiers;
// their signature and encapsulation classes accept them by these codes.
TEST_P(KeyAlgorithmFromIdentifier, BothRecordsMapTheIdentifier) {
    const unsigned char raw[32] = {7};
    VOKASNKyberParms parms;
    ASSERT_EQ(0, VOKKRYUtility::setParam(parms, 3));
    VOKASNBuffer parmsDer;
    ASSERT_EQ(0, parms.write(parmsDer));

    VOKASNSubjectPublicKeyInfo spki;
    ASSERT_EQ(0, spki.algorithm.algorithm.set_value(GetParam().arcs, GetParam().count));
    ASSERT_EQ(0, spki.algorithm.parameters.set_value(VOKASNCBuffer(parmsDer)));
    ASSERT_EQ(0, spki.subjectPublicKey.set_value(raw, 8 * sizeof raw));
    const VOKKRYKey pub(spki);
    EXPECT_EQ(pub.getAlgorithm(), GetParam().algorithm);
    EXPECT_EQ(pub.getType(), VOKKRYKey::TYPE_PUBLIC);
    EXPECT_EQ(pub.getFormat(), VOKKRYKey::FORMAT_PUBLIC_KEY_INFO);

    VOKASNPrivateKeyInfo pki;
    ASSERT_EQ(0, pki.version.set_value(0L));
    ASSERT_EQ(0, pki.privateKeyAlgorithm.algorithm.set_value(GetParam().arcs, GetParam().count));
    ASSERT_EQ(0, pki.privateKeyAlgorithm.parameters.set_value(VOKASNCBuffer(parmsDer)));
    ASSERT_EQ(0, pki.privateKey.set_value(raw, sizeof raw));
    const VOKKRYKey pri(pki);
    EXPECT_EQ(pri.getAlgorithm(), GetParam().algorithm);
    EXPECT_EQ(pri.getType(), VOKKRYKey::TYPE_PRIVATE);
    EXPECT_EQ(pri.getFormat(), VOKKRYKey::FORMAT_PRIVATE_KEY_INFO);

    // The parameter set survives the trip through the key blob.
    VOKASNSubjectPublicKeyInfo back;
    ASSERT_EQ(0, pub.getAsn(back));
    VOKASNBuffer backParms;
    ASSERT_EQ(0, VOKASNUtility::getDEREncoding(back.algorithm.parameters, backParms));
    VOKASNKyberParms readParms;
    ASSERT_EQ(0, VOKASNUtility::setDEREncoding(readParms, VOKASNCBuffer(backParms)));
    EXPECT_EQ(VOKKRYUtility::getParam(readParms), 3u);
}

#define VOK_ARCS(a) a, static_cast<unsigned int>(sizeof(a) / sizeof((a)[0]))

INSTANTIATE_TEST_SUITE_P(
    Identifiers, KeyAlgorithmFromIdentifier,
    ::testing::Values(
        IdentifierCase{"Dilithium", VOK_ARCS(VOKASNOID::VALUE_VOK_Dilithium), VOKKRYKey::ALGORITHM_DILITHIUM},
        IdentifierCase{"Kyber", VOK_ARCS(VOKASNOID::VALUE_VOK_Kyber), VOKKRYKey::ALGORITHM_KYBER},
        IdentifierCase{"DiffieHellman", VOK_ARCS(VOKASNOID::VALUE_DiffieHellman), VOKKRYKey::ALGORITHM_DH},
        IdentifierCase{"DSA", VOK_ARCS(VOKASNOID::VALUE_DSA_NEW), VOKKRYKey::ALGORITHM_DSA},
        IdentifierCase{"Unknown", VOK_ARCS(kUnknownArcs), VOKKRYKey::ALGORITHM_NONE}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
