// The key records against fixed DER and against libcrypto's encodings.
#include <gtest/gtest.h>

#include <openssl/x509.h>

#include "krytest.h"
#include <ostream>

namespace {

using krytest::Bytes;
using krytest::encode;
using krytest::view;

Bytes unsignedValue(const VOKASNInteger& value) {
    VOKASNCBuffer magnitude;
    EXPECT_EQ(0, value.get_unsigned_value(magnitude));
    return krytest::bytesOf(magnitude);
}

// keyParams returns libcrypto's DER of the domain parameters of |key|.
Bytes keyParams(EVP_PKEY* key) {
    unsigned char* out = nullptr;
    const int n = i2d_KeyParams(key, &out);
    Bytes der = n > 0 ? Bytes(out, out + n) : Bytes();
    OPENSSL_free(out);
    return der;
}

TEST(DssParms, EncodesThreeIntegersInOrder) {
    VOKASNDssParms parms;
    ASSERT_EQ(0, parms.p.set_value(23));
    ASSERT_EQ(0, parms.q.set_value(11));
    ASSERT_EQ(0, parms.g.set_value(0x80));  // needs a sign octet
    EXPECT_EQ(encode(parms), (Bytes{0x30, 0x0a, 0x02, 0x01, 0x17, 0x02, 0x01, 0x0b, 0x02, 0x02, 0x00, 0x80}));
    EXPECT_FALSE(parms.p.is_secure());

    // The by-value copy that the DSA key-pair make operation takes.
    const VOKASNDssParms copy(parms);
    EXPECT_EQ(encode(copy), encode(parms));
    const VOKASNDssParms absent;
    const VOKASNDssParms absentCopy(absent);
    EXPECT_FALSE(absentCopy.is_present());
}

TEST(DssParms, DecodesLibcryptoParameters) {
    EVP_PKEY* dsa = krytest::sharedKey("DSA");
    ASSERT_NE(dsa, nullptr);
    const Bytes der = keyParams(dsa);
    VOKASNDssParms parms;
    ASSERT_EQ(0, parms.read(view(der)));
    EXPECT_EQ(unsignedValue(parms.p), krytest::bnParam(dsa, "p"));
    EXPECT_EQ(unsignedValue(parms.q), krytest::bnParam(dsa, "q"));
    EXPECT_EQ(unsignedValue(parms.g), krytest::bnParam(dsa, "g"));
    EXPECT_EQ(encode(parms), der);

    // The older four-INTEGER form is another record; this one refuses it.
    Bytes four = {0x30, 0x0c, 0x02, 0x01, 0x00, 0x02, 0x01, 0x17, 0x02, 0x01, 0x0b, 0x02, 0x01, 0x02};
    EXPECT_NE(0, parms.read(view(four)));
}

TEST(DHParms, EncodesPrimeAndBaseOnly) {
    VOKASNDHParms parms;
    ASSERT_EQ(0, parms.prime.set_value(23));
    ASSERT_EQ(0, parms.base.set_value(5));
    const Bytes expected = {0x30, 0x06, 0x02, 0x01, 0x17, 0x02, 0x01, 0x05};
    EXPECT_EQ(encode(parms), expected);

    VOKASNDHParms back;
    ASSERT_EQ(0, back.read(view(expected)));
    EXPECT_EQ(unsignedValue(back.prime), Bytes{0x17});
    // A PKCS#3 DHParameter with privateValueLength has a field this record
    // does not hold.
    const Bytes withLength = {0x30, 0x09, 0x02, 0x01, 0x17, 0x02, 0x01, 0x05, 0x02, 0x01, 0x03};
    EXPECT_NE(0, back.read(view(withLength)));
}

struct ECCase {
    const char* name;
    Bytes der;
    int selected;
};

void PrintTo(const ECCase& c, std::ostream* os) { *os << c.name; }

class ECParametersChoice : public ::testing::TestWithParam<ECCase> {};

TEST_P(ECParametersChoice, DecodesIntoTheAlternativeAndEncodesBack) {
    VOKASNECParameters parms;
    ASSERT_EQ(0, parms.read(view(GetParam().der)));
    EXPECT_EQ(parms.get_selected(), GetParam().selected);
    EXPECT_EQ(encode(parms), GetParam().der);
}

INSTANTIATE_TEST_SUITE_P(
    Alternatives, ECParametersChoice,
    ::testing::Values(
        // prime256v1, 1.2.840.10045.3.1.7
        ECCase{"namedCurve", {0x06, 0x08, 0x2a, 0x86, 0x48, 0xce, 0x3d, 0x03, 0x01, 0x07}, 0},
        ECCase{"implicitlyCA", {0x05, 0x00}, 1},
        // Any other element is a specified curve, kept whole.
        ECCase{"specifiedCurve", {0x30, 0x03, 0x02, 0x01, 0x01}, 2}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ECParameters, NamedCurveOfLibcryptoKeyAndBuiltByHand) {
    krytest::Pkey ec(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-384"));
    ASSERT_NE(ec, nullptr);
    const Bytes der = keyParams(ec.get());
    VOKASNECParameters parms;
    ASSERT_EQ(0, parms.read(view(der)));
    ASSERT_EQ(parms.get_selected(), 0);
    EXPECT_TRUE(parms.namedCurve.is_equal(VOKASNOID::VALUE_EC_NamedCurve_secp384r1));

    VOKASNECParameters built;
    ASSERT_EQ(0, built.namedCurve.set_value(VOKASNOID::VALUE_EC_NamedCurve_secp384r1));
    ASSERT_EQ(0, built.select(0));
    EXPECT_EQ(encode(built), der);

    // Neither an element of two alternatives nor trailing bytes are accepted.
    Bytes twice = der;
    twice.insert(twice.end(), der.begin(), der.end());
    EXPECT_NE(0, parms.read(view(twice)));
}

TEST(RSAPrivateKey, DecodesLibcryptoPkcs1KeyIntoSensitiveFields) {
    EVP_PKEY* rsa = krytest::sharedKey("RSA");
    ASSERT_NE(rsa, nullptr);
    unsigned char* out = nullptr;
    const int n = i2d_PrivateKey(rsa, &out);  // PKCS#1 RSAPrivateKey for RSA
    ASSERT_GT(n, 0);
    const Bytes der(out, out + n);
    OPENSSL_free(out);

    VOKASNRSAPrivateKey record;
    ASSERT_EQ(0, record.read(view(der)));
    long version = -1;
    ASSERT_EQ(0, record.version.get_value(version));
    EXPECT_EQ(version, 0);
    EXPECT_EQ(unsignedValue(record.modulus), krytest::bnParam(rsa, "n"));
    EXPECT_EQ(unsignedValue(record.publicExponent), krytest::bnParam(rsa, "e"));
    EXPECT_EQ(unsignedValue(record.privateExponent), krytest::bnParam(rsa, "d"));
    EXPECT_EQ(unsignedValue(record.prime1), krytest::bnParam(rsa, "rsa-factor1"));
    EXPECT_EQ(unsignedValue(record.prime2), krytest::bnParam(rsa, "rsa-factor2"));
    EXPECT_EQ(unsignedValue(record.exponent1), krytest::bnParam(rsa, "rsa-exponent1"));
    EXPECT_EQ(unsignedValue(record.exponent2), krytest::bnParam(rsa, "rsa-exponent2"));
    EXPECT_EQ(unsignedValue(record.coefficient), krytest::bnParam(rsa, "rsa-coefficient1"));
    EXPECT_EQ(encode(record), der);
    for (const VOKASNInteger* child : {&record.version, &record.modulus, &record.privateExponent,
                                       &record.prime1, &record.prime2, &record.coefficient}) {
        EXPECT_TRUE(child->is_secure());
    }
    EXPECT_TRUE(record.is_secure());
    EXPECT_FALSE(VOKASNRSAPrivateKey(VOKASN_ORDINARY).prime1.is_secure());
}

}  // namespace
