// The factory's RSA, DSA, RSASSA-PSS and ECDSA signature and verification
// operations, as a host obtains them from a loaded provider: every
// operation's key checks as one table, the DSA domain-parameter test, the
// catch rules and trace names, and signatures that libcrypto verifies (and
// libcrypto's that the objects verify) for every digest.
#include <gtest/gtest.h>
#include <openssl/core_names.h>

#include <memory>
#include <string>

#include "../kry_sig/sig_test_util.h"
#include "kry_pq_util.h"
#include "factory_fixture.h"

namespace krypqtest {
namespace {

using F = VOKKRYAlgorithmFactory;

enum class Family { RSA, DSA, ECDSA };

struct SignatureOperation {
  const char* name;
  MakeSigner sign;  // one of the two is set
  MakeVerifier verify;
  Family family;
  const char* digest;  // libcrypto's name; null: libcrypto has none (MD2)
  bool caught;         // a failed construction gives null
  bool bareEntry;      // the entry record carries the bare name
};

#define SIGN(n) #n, &F::n, nullptr
#define VERIFY(n) #n, nullptr, &F::n
const SignatureOperation kOperations[] = {
    {SIGN(make_MD2WithRSA_SignatureAlgorithm), Family::RSA, nullptr, false, false},
    {SIGN(make_MD5WithRSA_SignatureAlgorithm), Family::RSA, "MD5", false, false},
    {SIGN(make_SHA1WithRSA_SignatureAlgorithm), Family::RSA, "SHA1", false, false},
    {SIGN(make_SHA224WithRSA_SignatureAlgorithm), Family::RSA, "SHA224", true, false},
    {SIGN(make_SHA256WithRSA_SignatureAlgorithm), Family::RSA, "SHA256", true, false},
    {SIGN(make_SHA384WithRSA_SignatureAlgorithm), Family::RSA, "SHA384", true, false},
    {SIGN(make_SHA512WithRSA_SignatureAlgorithm), Family::RSA, "SHA512", true, false},
    {SIGN(make_SHA3_224WithRSA_SignatureAlgorithm), Family::RSA, "SHA3-224", true, true},
    {SIGN(make_SHA3_256WithRSA_SignatureAlgorithm), Family::RSA, "SHA3-256", true, true},
    {SIGN(make_SHA3_384WithRSA_SignatureAlgorithm), Family::RSA, "SHA3-384", true, true},
    {SIGN(make_SHA3_512WithRSA_SignatureAlgorithm), Family::RSA, "SHA3-512", true, true},
    {VERIFY(make_MD2WithRSA_VerificationAlgorithm), Family::RSA, nullptr, false, false},
    {VERIFY(make_MD5WithRSA_VerificationAlgorithm), Family::RSA, "MD5", false, false},
    {VERIFY(make_SHA1WithRSA_VerificationAlgorithm), Family::RSA, "SHA1", false, false},
    {VERIFY(make_SHA224WithRSA_VerificationAlgorithm), Family::RSA, "SHA224", true, false},
    {VERIFY(make_SHA256WithRSA_VerificationAlgorithm), Family::RSA, "SHA256", true, false},
    {VERIFY(make_SHA384WithRSA_VerificationAlgorithm), Family::RSA, "SHA384", true, false},
    {VERIFY(make_SHA512WithRSA_VerificationAlgorithm), Family::RSA, "SHA512", true, false},
    {VERIFY(make_SHA3_224WithRSA_VerificationAlgorithm), Family::RSA, "SHA3-224", true, true},
    {VERIFY(make_SHA3_256WithRSA_VerificationAlgorithm), Family::RSA, "SHA3-256", true, true},
    {VERIFY(make_SHA3_384WithRSA_VerificationAlgorithm), Family::RSA, "SHA3-384", true, true},
    {VERIFY(make_SHA3_512WithRSA_VerificationAlgorithm), Family::RSA, "SHA3-512", true, true},
    {SIGN(make_SHA1WithDSA_SignatureAlgorithm), Family::DSA, "SHA1", false, false},
    {SIGN(make_SHA256WithDSA_SignatureAlgorithm), Family::DSA, "SHA256", false, false},
    {VERIFY(make_SHA1WithDSA_VerificationAlgorithm), Family::DSA, "SHA1", false, false},
    {VERIFY(make_SHA256WithDSA_VerificationAlgorithm), Family::DSA, "SHA256", false, false},
    {SIGN(make_ECDSAWithSHA1_SignatureAlgorithm), Family::ECDSA, "SHA1", true, false},
    {SIGN(make_ECDSAWithSHA224_SignatureAlgorithm), Family::ECDSA, "SHA224", true, false},
    {SIGN(make_ECDSAWithSHA256_SignatureAlgorithm), Family::ECDSA, "SHA256", true, false},
    {SIGN(make_ECDSAWithSHA384_SignatureAlgorithm), Family::ECDSA, "SHA384", true, false},
    {SIGN(make_ECDSAWithSHA512_SignatureAlgorithm), Family::ECDSA, "SHA512", true, false},
    {SIGN(make_ECDSAWithSHA3_224_SignatureAlgorithm), Family::ECDSA, "SHA3-224", true, false},
    {SIGN(make_ECDSAWithSHA3_256_SignatureAlgorithm), Family::ECDSA, "SHA3-256", true, false},
    {SIGN(make_ECDSAWithSHA3_384_SignatureAlgorithm), Family::ECDSA, "SHA3-384", true, false},
    {SIGN(make_ECDSAWithSHA3_512_SignatureAlgorithm), Family::ECDSA, "SHA3-512", true, false},
    {VERIFY(make_ECDSAWithSHA1_VerificationAlgorithm), Family::ECDSA, "SHA1", true, false},
    {VERIFY(make_ECDSAWithSHA224_VerificationAlgorithm), Family::ECDSA, "SHA224", true, false},
    {VERIFY(make_ECDSAWithSHA256_VerificationAlgorithm), Family::ECDSA, "SHA256", true, false},
    {VERIFY(make_ECDSAWithSHA384_VerificationAlgorithm), Family::ECDSA, "SHA384", true, false},
    {VERIFY(make_ECDSAWithSHA512_VerificationAlgorithm), Family::ECDSA, "SHA512", true, false},
    {VERIFY(make_ECDSAWithSHA3_224_VerificationAlgorithm), Family::ECDSA, "SHA3-224", true, true},
    {VERIFY(make_ECDSAWithSHA3_256_VerificationAlgorithm), Family::ECDSA, "SHA3-256", true, true},
    {VERIFY(make_ECDSAWithSHA3_384_VerificationAlgorithm), Family::ECDSA, "SHA3-384", true, true},
    {VERIFY(make_ECDSAWithSHA3_512_VerificationAlgorithm), Family::ECDSA, "SHA3-512", true, true},
};
#undef SIGN
#undef VERIFY

VOKKRYKey::Algorithm algorithmOf(Family f) {
  switch (f) {
    case Family::RSA: return VOKKRYKey::ALGORITHM_RSA;
    case Family::DSA: return VOKKRYKey::ALGORITHM_DSA;
    default: return VOKKRYKey::ALGORITHM_EC;
  }
}

std::string entryName(const char* name, bool bare) {
  return (bare ? std::string() : std::string("JEMKRYAlgorithmFactory::")) + name;
}

// The libcrypto keys of the test, as host keys.
struct Keys {
  EVP_PKEY* rsa = sigtest::generated("RSA", "2048");
  EVP_PKEY* dsa = sigtest::generated("DSA", "2048");
  EVP_PKEY* ec = sigtest::generated("EC", "P-256");
  EVP_PKEY* of(Family f) const { return f == Family::RSA ? rsa : f == Family::DSA ? dsa : ec; }
  VOKKRYKey priv(Family f) const { return sigtest::privateKey(algorithmOf(f), pktest::derPkcs8(of(f))); }
  VOKKRYKey pub(Family f) const { return sigtest::publicKey(algorithmOf(f), pktest::derPublic(of(f))); }
};

const Keys& keys() {
  static const Keys k;
  return k;
}

class SignatureFactory : public LoadedFactory {
 protected:
  // make runs |op| on |key| and tells whether it gave an object.
  static bool make(const SignatureOperation& op, const VOKKRYKey& key) {
    if (op.sign) return std::unique_ptr<VOKKRYSignatureAlgorithm>((factory->*op.sign)(key)) != nullptr;
    return std::unique_ptr<VOKKRYVerificationAlgorithm>((factory->*op.verify)(key)) != nullptr;
  }
};

// Every operation against every kind of key: only a private key of the
// operation's algorithm in PKCS#8 signs, only a public key in its
// SubjectPublicKeyInfo verifies; every other key gets null with nothing but
// the entry and exit records, the entry under the operation's trace name.
TEST_F(SignatureFactory, KeyChecks) {
  const Keys& k = keys();
  struct KeyCase {
    std::string what;
    VOKKRYKey key;
    bool isPrivate;
    Family family;
    bool usable;
  };
  std::vector<KeyCase> cases;
  for (Family f : {Family::RSA, Family::DSA, Family::ECDSA}) {
    const std::string n = f == Family::RSA ? "RSA" : f == Family::DSA ? "DSA" : "EC";
    cases.push_back({n + " private", k.priv(f), true, f, true});
    cases.push_back({n + " public", k.pub(f), false, f, true});
    cases.push_back({n + " private in format 3",
                     recoded(k.priv(f), VOKKRYKey::TYPE_PRIVATE, algorithmOf(f), VOKKRYKey::FORMAT_PUBLIC_KEY_INFO), true,
                     f, false});
    cases.push_back({n + " public in format 4",
                     recoded(k.pub(f), VOKKRYKey::TYPE_PUBLIC, algorithmOf(f), VOKKRYKey::FORMAT_PRIVATE_KEY_INFO), false,
                     f, false});
  }
  Bytes pk, sk;
  dilithiumKeyPair(2, pk, sk);
  cases.push_back({"Dilithium private", privateKey(Alg::Dilithium, 2, sk), true, Family::RSA, false});
  cases.push_back({"secret key", recoded(k.priv(Family::RSA), VOKKRYKey::TYPE_SECRET, VOKKRYKey::ALGORITHM_RSA,
                                         VOKKRYKey::FORMAT_PRIVATE_KEY_INFO),
                   true, Family::RSA, false});
  for (const SignatureOperation& op : kOperations)
    for (const KeyCase& c : cases) {
      SCOPED_TRACE(std::string(op.name) + " with " + c.what);
      const bool expected = c.usable && c.family == op.family && c.isPrivate == (op.sign != nullptr);
      TraceCapture trace(0x1000);
      EXPECT_EQ(make(op, c.key), expected);
      if (expected) continue;
      const auto records = trace.records();
      ASSERT_EQ(records.size(), 2u);
      EXPECT_EQ(records[0].level, VOK_TRACE_ENTRY);
      EXPECT_EQ(records[0].text, entryName(op.name, op.bareEntry));
      EXPECT_EQ(records[1].level, VOK_TRACE_EXIT);
    }
}

// A DSA public key whose record carries no domain parameters cannot verify:
// both DSA verification operations answer null; signing makes no such test.
TEST_F(SignatureFactory, DSAVerificationNeedsDomainParameters) {
  BIGNUM* y = nullptr;
  ASSERT_EQ(EVP_PKEY_get_bn_param(keys().dsa, OSSL_PKEY_PARAM_PUB_KEY, &y), 1);
  const Bytes dsaOid = {0x06, 0x07, 0x2a, 0x86, 0x48, 0xce, 0x38, 0x04, 0x01};
  const Bytes bare = tlv(0x30, cat(tlv(0x30, dsaOid), tlv(0x03, cat({0x00}, pktest::derInteger(y)))));
  BN_free(y);
  const VOKKRYKey noParameters = sigtest::publicKey(VOKKRYKey::ALGORITHM_DSA, bare);
  for (MakeVerifier v : {&F::make_SHA1WithDSA_VerificationAlgorithm, &F::make_SHA256WithDSA_VerificationAlgorithm}) {
    TraceCapture trace(0x1000);
    EXPECT_EQ(std::unique_ptr<VOKKRYVerificationAlgorithm>((factory->*v)(noParameters)), nullptr);
    EXPECT_EQ(trace.records().size(), 2u);
    EXPECT_NE(std::unique_ptr<VOKKRYVerificationAlgorithm>((factory->*v)(keys().pub(Family::DSA))), nullptr);
  }
}

// A key whose codes pass the checks but whose record holds another
// algorithm's key fails in construction: the catching operations write
// "Failed to <name>." and answer null, the others let the exception through.
TEST_F(SignatureFactory, CatchRules) {
  const Keys& k = keys();
  for (const SignatureOperation& op : kOperations) {
    SCOPED_TRACE(op.name);
    const Family other = op.family == Family::RSA ? Family::ECDSA : Family::RSA;
    const VOKKRYKey mismatched =
        op.sign ? recoded(k.priv(other), VOKKRYKey::TYPE_PRIVATE, algorithmOf(op.family), VOKKRYKey::FORMAT_PRIVATE_KEY_INFO)
                : recoded(k.pub(other), VOKKRYKey::TYPE_PUBLIC, algorithmOf(op.family), VOKKRYKey::FORMAT_PUBLIC_KEY_INFO);
    TraceCapture trace(0x1000);
    if (op.caught) {
      EXPECT_FALSE(make(op, mismatched));
      EXPECT_EQ(trace.count(VOK_TRACE_ERROR, std::string("Failed to ") + op.name + "."), 1u);
    } else {
      EXPECT_THROW(make(op, mismatched), VOKException);
      EXPECT_EQ(trace.count(VOK_TRACE_ERROR, std::string("Failed to ") + op.name + "."), 0u);
      EXPECT_EQ(trace.count(VOK_TRACE_EXIT, entryName(op.name, op.bareEntry)), 1u);
    }
  }
}

// Every signing object's signature verifies with libcrypto under the
// operation's digest, and every verification object accepts libcrypto's
// signature and refuses it over other data. MD2, which libcrypto lacks, is
// checked between the provider's own two objects.
TEST_F(SignatureFactory, SignaturesAgreeWithLibcrypto) {
  const Keys& k = keys();
  const Bytes data = sigtest::bytesOf("signed through the factory");
  const Bytes other = sigtest::bytesOf("something else");
  for (const SignatureOperation& op : kOperations) {
    SCOPED_TRACE(op.name);
    if (op.sign) {
      std::unique_ptr<VOKKRYSignatureAlgorithm> s((factory->*op.sign)(k.priv(op.family)));
      ASSERT_NE(s, nullptr);
      const Bytes sig = bytesOf(s->signData(view(data)));
      if (op.digest) {
        EXPECT_TRUE(sigtest::libcryptoVerifies(k.of(op.family), EVP_get_digestbyname(op.digest), sig, data));
      } else {
        std::unique_ptr<VOKKRYVerificationAlgorithm> v(factory->make_MD2WithRSA_VerificationAlgorithm(k.pub(op.family)));
        ASSERT_NE(v, nullptr);
        EXPECT_TRUE(v->verifyData(view(data), view(sig)));
        EXPECT_FALSE(v->verifyData(view(other), view(sig)));
      }
    } else if (op.digest) {
      std::unique_ptr<VOKKRYVerificationAlgorithm> v((factory->*op.verify)(k.pub(op.family)));
      ASSERT_NE(v, nullptr);
      const Bytes sig = sigtest::libcryptoSigns(k.of(op.family), EVP_get_digestbyname(op.digest), data);
      EXPECT_TRUE(v->verifyData(view(data), view(sig)));
      EXPECT_FALSE(v->verifyData(view(other), view(sig)));
    }
  }
}

// RSASSA-PSS-params for SHA-256 with MGF1-SHA-256 and |salt| (RFC 8017,
// A.2.3), written here.
Bytes pssParameters(long salt) {
  const Bytes sha256 = tlv(0x30, cat(tlv(0x06, {0x60, 0x86, 0x48, 0x01, 0x65, 0x03, 0x04, 0x02, 0x01}), {0x05, 0x00}));
  const Bytes mgf1 = tlv(0x06, {0x2a, 0x86, 0x48, 0x86, 0xf7, 0x0d, 0x01, 0x01, 0x08});
  Bytes saltBytes;
  if (salt < 0) {
    saltBytes = {static_cast<unsigned char>(salt & 0xff)};
  } else {
    for (long v = salt; v > 0 || saltBytes.empty(); v >>= 8) saltBytes.insert(saltBytes.begin(), static_cast<unsigned char>(v));
    if (saltBytes[0] & 0x80) saltBytes.insert(saltBytes.begin(), 0x00);
  }
  return tlv(0x30, cat(cat(tlv(0xa0, sha256), tlv(0xa1, tlv(0x30, cat(mgf1, sha256)))), tlv(0xa2, tlv(0x02, saltBytes))));
}

struct PSSRecord {
  explicit PSSRecord(const Bytes& der) { EXPECT_EQ(record.set_value(view(der)), 0); }
  VOKASNAny record;
};

// RSASSA-PSS: the key checks come first, a null parameters pointer gives
// null, a salt length that is not an INTEGER of 0 to INT_MAX is refused (null
// after the error record), and signatures agree with libcrypto both ways.
TEST_F(SignatureFactory, RSASSAPSS) {
  const Keys& k = keys();
  const PSSRecord good(pssParameters(32)), negative(pssParameters(-1)), tooLarge(pssParameters(0x80000000L));
  auto signer = [&](const VOKKRYKey& key, const VOKASNObject* p) {
    return std::unique_ptr<VOKKRYSignatureAlgorithm>(factory->make_RSASSAPSS_SignatureAlgorithm(key, p));
  };
  auto verifier = [&](const VOKKRYKey& key, const VOKASNObject* p) {
    return std::unique_ptr<VOKKRYVerificationAlgorithm>(factory->make_RSASSAPSS_VerificationAlgorithm(key, p));
  };
  EXPECT_EQ(signer(k.pub(Family::RSA), &good.record), nullptr);
  EXPECT_EQ(signer(k.priv(Family::ECDSA), &good.record), nullptr);
  EXPECT_EQ(verifier(k.priv(Family::RSA), &good.record), nullptr);
  EXPECT_EQ(signer(k.priv(Family::RSA), nullptr), nullptr);
  EXPECT_EQ(verifier(k.pub(Family::RSA), nullptr), nullptr);
  for (const PSSRecord* bad : {&negative, &tooLarge}) {
    TraceCapture trace(0x1000, VOK_TRACE_ERROR);
    EXPECT_EQ(signer(k.priv(Family::RSA), &bad->record), nullptr);
    EXPECT_EQ(verifier(k.pub(Family::RSA), &bad->record), nullptr);
    EXPECT_EQ(trace.count(VOK_TRACE_ERROR, "Failed to make_RSASSAPSS_SignatureAlgorithm."), 1u);
    EXPECT_EQ(trace.count(VOK_TRACE_ERROR, "Failed to make_RSASSAPSS_VerificationAlgorithm."), 1u);
  }
  auto tuning = [](EVP_PKEY_CTX* pc) {
    EVP_PKEY_CTX_set_rsa_padding(pc, RSA_PKCS1_PSS_PADDING);
    EVP_PKEY_CTX_set_rsa_pss_saltlen(pc, 32);
    EVP_PKEY_CTX_set_rsa_mgf1_md(pc, EVP_sha256());
  };
  const Bytes data = sigtest::bytesOf("probabilistic signature");
  auto s = signer(k.priv(Family::RSA), &good.record);
  auto v = verifier(k.pub(Family::RSA), &good.record);
  ASSERT_NE(s, nullptr);
  ASSERT_NE(v, nullptr);
  EXPECT_TRUE(sigtest::libcryptoVerifies(k.rsa, EVP_sha256(), bytesOf(s->signData(view(data))), data, tuning));
  const Bytes theirs = sigtest::libcryptoSigns(k.rsa, EVP_sha256(), data, tuning);
  EXPECT_TRUE(v->verifyData(view(data), view(theirs)));
  EXPECT_FALSE(v->verifyData(view(sigtest::bytesOf("other")), view(theirs)));
}

}  // namespace
}  // namespace krypqtest
