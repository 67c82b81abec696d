// RSA PKCS#1 v1.5, DSA and RSASSA-PSS signing and verification objects:
// Wycheproof files, signatures checked by libcrypto and libcrypto's checked
// here, PSS parameters from libcrypto's encoder, the message life cycle.
#include <openssl/objects.h>
#include <openssl/rsa.h>
#include <openssl/sha.h>

#include <climits>

#include "jemkrysignaturealgorithm.h"
#include "jemkryverificationalgorithm.h"
#include "kryjemglobal.h"
#include "sig_test_util.h"

using namespace sigtest;

namespace {

using Signer = std::unique_ptr<JEMKRYSignatureAlgorithm>;
using Verifier = std::unique_ptr<JEMKRYVerificationAlgorithm>;

EVP_PKEY* rsaKey() { return generated("RSA", "2048"); }
EVP_PKEY* dsaKey() { return generated("DSA", "2048"); }

VOKKRYKey rsaPrivate() { return privateKey(VOKKRYKey::ALGORITHM_RSA, derPkcs8(rsaKey())); }
VOKKRYKey rsaPublic() { return publicKey(VOKKRYKey::ALGORITHM_RSA, derPublic(rsaKey())); }

// ---- RSASSA-PSS parameter records, as libcrypto encodes them --------------------------

struct PSSRecord {
  const EVP_MD* md;      // null: field left out (SHA-1 by default)
  const EVP_MD* mgfMd;   // null: field left out (MGF1 with SHA-1)
  bool withSalt;
  int64_t salt;
};

Bytes pssParamsDer(const PSSRecord& r, ASN1_OBJECT* hashOid = nullptr) {
  RSA_PSS_PARAMS* p = RSA_PSS_PARAMS_new();
  if (hashOid != nullptr) {
    p->hashAlgorithm = X509_ALGOR_new();
    X509_ALGOR_set0(p->hashAlgorithm, hashOid, V_ASN1_UNDEF, nullptr);
  } else if (r.md != nullptr) {
    p->hashAlgorithm = X509_ALGOR_new();
    X509_ALGOR_set_md(p->hashAlgorithm, r.md);
  }
  if (r.mgfMd != nullptr) {
    X509_ALGOR* hash = X509_ALGOR_new();
    X509_ALGOR_set_md(hash, r.mgfMd);
    ASN1_STRING* packed = ASN1_item_pack(hash, ASN1_ITEM_rptr(X509_ALGOR), nullptr);
    X509_ALGOR_free(hash);
    p->maskGenAlgorithm = X509_ALGOR_new();
    X509_ALGOR_set0(p->maskGenAlgorithm, OBJ_nid2obj(NID_mgf1), V_ASN1_SEQUENCE, packed);
  }
  if (r.withSalt) {
    p->saltLength = ASN1_INTEGER_new();
    ASN1_INTEGER_set_int64(p->saltLength, r.salt);
  }
  unsigned char* out = nullptr;
  const int n = i2d_RSA_PSS_PARAMS(p, &out);
  Bytes der(out, out + (n > 0 ? n : 0));
  OPENSSL_free(out);
  RSA_PSS_PARAMS_free(p);
  EXPECT_GT(n, 0);
  return der;
}

// A parameters object as the factory hands it on: any record whose encoding
// is the RSASSA-PSS-params.
struct PSSParams {
  explicit PSSParams(const Bytes& der) { EXPECT_EQ(record.set_value(view(der)), 0); }
  VOKASNAny record;
};

std::function<void(EVP_PKEY_CTX*)> pssTuning(const EVP_MD* mgfMd, int salt) {
  return [mgfMd, salt](EVP_PKEY_CTX* pc) {
    EVP_PKEY_CTX_set_rsa_padding(pc, RSA_PKCS1_PSS_PADDING);
    EVP_PKEY_CTX_set_rsa_pss_saltlen(pc, salt);
    EVP_PKEY_CTX_set_rsa_mgf1_md(pc, mgfMd);
  };
}

// ---- Schemes by name ---------------------------------------------------------------------

struct Scheme {
  const char* label;
  const VOKString* name;
  const EVP_MD* (*md)();
  bool dsa;
};

const Scheme kSchemes[] = {
    {"RSA_MD5", &s_signatureNameRSA_MD5, EVP_md5, false},
    {"RSA_SHA1", &s_signatureNameRSA_SHA1, EVP_sha1, false},
    {"RSA_SHA224", &s_signatureNameRSA_SHA224, EVP_sha224, false},
    {"RSA_SHA256", &s_signatureNameRSA_SHA256, EVP_sha256, false},
    {"RSA_SHA384", &s_signatureNameRSA_SHA384, EVP_sha384, false},
    {"RSA_SHA512", &s_signatureNameRSA_SHA512, EVP_sha512, false},
    {"RSA_SHA3_224", &s_signatureNameRSA_SHA3_224, EVP_sha3_224, false},
    {"RSA_SHA3_256", &s_signatureNameRSA_SHA3_256, EVP_sha3_256, false},
    {"RSA_SHA3_384", &s_signatureNameRSA_SHA3_384, EVP_sha3_384, false},
    {"RSA_SHA3_512", &s_signatureNameRSA_SHA3_512, EVP_sha3_512, false},
    {"DSA_SHA1", &s_dsaDigestNameSHA1, EVP_sha1, true},
    {"DSA_SHA256", &s_dsaDigestNameSHA256, EVP_sha256, true},
};

void PrintTo(const Scheme& s, std::ostream* os) { *os << s.label; }

class SchemeTest : public ::testing::TestWithParam<Scheme> {
 protected:
  EVP_PKEY* key() const { return GetParam().dsa ? dsaKey() : rsaKey(); }
  VOKKRYKey::Algorithm algorithm() const {
    return GetParam().dsa ? VOKKRYKey::ALGORITHM_DSA : VOKKRYKey::ALGORITHM_RSA;
  }
  Signer signer() const {
    return std::make_unique<JEMKRYSignatureAlgorithm>(
        api(), GetParam().name, privateKey(algorithm(), derPkcs8(key())), nullptr);
  }
  Verifier verifier() const {
    return std::make_unique<JEMKRYVerificationAlgorithm>(
        api(), GetParam().name, publicKey(algorithm(), derPublic(key())), nullptr);
  }
};

// Signatures made here verify with libcrypto, libcrypto's verify here, and a
// changed message or signature does not verify.
TEST_P(SchemeTest, AgreesWithLibcryptoBothWays) {
  const Bytes msg = bytesOf("a message signed under every digest");
  Signer s = signer();
  const Bytes ours = toBytes(s->signData(view(msg)));
  EXPECT_TRUE(libcryptoVerifies(key(), GetParam().md(), ours, msg));

  const Bytes theirs = libcryptoSigns(key(), GetParam().md(), msg);
  Verifier v = verifier();
  EXPECT_TRUE(v->verifyData(view(msg), view(theirs)));
  EXPECT_TRUE(v->verifyData(view(msg), view(ours)));

  Bytes changed = msg;
  changed[0] ^= 1;
  EXPECT_FALSE(v->verifyData(view(changed), view(theirs)));
  Bytes flipped = theirs;
  flipped[flipped.size() / 2] ^= 0x40;
  EXPECT_FALSE(v->verifyData(view(msg), view(flipped)));
}

// Streaming in several Updates signs the same message as the one-shot; Init
// after Updates drops them; Final right after construction signs the empty
// message; a second one-shot starts afresh.
TEST_P(SchemeTest, MessageLifeCycle) {
  const EVP_MD* md = GetParam().md();
  Signer s = signer();
  Verifier v = verifier();

  const Bytes empty;
  const Bytes first = toBytes(s->signDataFinal());
  EXPECT_TRUE(libcryptoVerifies(key(), md, first, empty));
  EXPECT_TRUE(v->verifyDataFinal(view(first)));

  s->signDataInit();
  s->signDataUpdate(view(bytesOf("dropped")));
  s->signDataInit();
  s->signDataInit();
  s->signDataUpdate(view(bytesOf("ab")));
  s->signDataUpdate(view(empty));
  s->signDataUpdate(view(bytesOf("c")));
  const Bytes streamed = toBytes(s->signDataFinal());
  EXPECT_TRUE(libcryptoVerifies(key(), md, streamed, bytesOf("abc")));

  v->verifyDataInit();
  v->verifyDataUpdate(view(bytesOf("dropped")));
  v->verifyDataInit();
  v->verifyDataUpdate(view(bytesOf("a")));
  v->verifyDataUpdate(view(bytesOf("bc")));
  EXPECT_TRUE(v->verifyDataFinal(view(streamed)));

  const Bytes once = toBytes(s->signData(view(bytesOf("abc"))));
  const Bytes twice = toBytes(s->signData(view(bytesOf("abc"))));
  EXPECT_TRUE(libcryptoVerifies(key(), md, twice, bytesOf("abc")));
  if (!GetParam().dsa) {
    // PKCS#1 v1.5 is deterministic.
    EXPECT_EQ(once, streamed);
    EXPECT_EQ(twice, streamed);
  }
  EXPECT_FALSE(s->signData(view(bytesOf("abc"))).isSensitiveData());
}

INSTANTIATE_TEST_SUITE_P(Digests, SchemeTest, ::testing::ValuesIn(kSchemes),
                         [](const ::testing::TestParamInfo<Scheme>& i) { return std::string(i.param.label); });

// ---- RSA with MD2, which libcrypto lacks -----------------------------------------------

// The recovered block of an MD2 signature is the EMSA-PKCS1-v1_5 encoding of
// the published MD2 digest of "abc" (RFC 1319).
TEST(RsaMd2, BlockCarriesPublishedDigest) {
  JEMKRYSignatureAlgorithm s(api(), &s_signatureNameRSA_MD2, rsaPrivate(), nullptr);
  const Bytes sig = toBytes(s.signData(view(bytesOf("abc"))));

  EVP_PKEY_CTX* pc = EVP_PKEY_CTX_new(rsaKey(), nullptr);
  ASSERT_EQ(EVP_PKEY_verify_recover_init(pc), 1);
  ASSERT_EQ(EVP_PKEY_CTX_set_rsa_padding(pc, RSA_NO_PADDING), 1);
  Bytes block(256);
  size_t n = block.size();
  ASSERT_EQ(EVP_PKEY_verify_recover(pc, block.data(), &n, sig.data(), sig.size()), 1);
  EVP_PKEY_CTX_free(pc);
  block.resize(n);

  const Bytes digestInfo = hex("3020300c06082a864886f70d020205000410da853b0d3f88d99b30283a69e6ded6bb");
  Bytes expected = {0x00, 0x01};
  expected.insert(expected.end(), 256 - 3 - digestInfo.size(), 0xff);
  expected.push_back(0x00);
  expected.insert(expected.end(), digestInfo.begin(), digestInfo.end());
  EXPECT_EQ(block, expected);

  JEMKRYVerificationAlgorithm v(api(), &s_signatureNameRSA_MD2, rsaPublic(), nullptr);
  EXPECT_TRUE(v.verifyData(view(bytesOf("abc")), view(sig)));
  EXPECT_FALSE(v.verifyData(view(bytesOf("abd")), view(sig)));
}

// ---- DigestInfo layouts ------------------------------------------------------------------

// rawSign applies the bare RSA private operation to a full-length block.
Bytes rawSign(const Bytes& block) {
  EVP_PKEY_CTX* pc = EVP_PKEY_CTX_new(rsaKey(), nullptr);
  EVP_PKEY_sign_init(pc);
  EVP_PKEY_CTX_set_rsa_padding(pc, RSA_NO_PADDING);
  Bytes sig(256);
  size_t n = sig.size();
  EXPECT_EQ(EVP_PKEY_sign(pc, sig.data(), &n, block.data(), block.size()), 1);
  EVP_PKEY_CTX_free(pc);
  sig.resize(n);
  return sig;
}

Bytes padded(const Bytes& digestInfo) {
  Bytes block = {0x00, 0x01};
  block.insert(block.end(), 256 - 3 - digestInfo.size(), 0xff);
  block.push_back(0x00);
  block.insert(block.end(), digestInfo.begin(), digestInfo.end());
  return block;
}

Bytes digestOf(const EVP_MD* md, const Bytes& msg) {
  Bytes d(EVP_MAX_MD_SIZE);
  unsigned n = 0;
  EVP_Digest(msg.data(), msg.size(), d.data(), &n, md, nullptr);
  d.resize(n);
  return d;
}

Bytes concat(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

TEST(DigestInfoLayout, AbsentParametersAcceptedUnderSha256) {
  const Bytes msg = bytesOf("digest info without NULL");
  const Bytes sig = rawSign(padded(concat(hex("302f300b0609608648016503040201" "0420"),
                                          digestOf(EVP_sha256(), msg))));
  JEMKRYVerificationAlgorithm v(api(), &s_signatureNameRSA_SHA256, rsaPublic(), nullptr);
  EXPECT_TRUE(v.verifyData(view(msg), view(sig)));
  EXPECT_FALSE(v.verifyData(view(bytesOf("another message")), view(sig)));
}

TEST(DigestInfoLayout, Sha3NamesTakeTheEngineVerdictAlone) {
  const Bytes msg = bytesOf("digest info without NULL");
  const Bytes sig = rawSign(padded(concat(hex("302f300b0609608648016503040208" "0420"),
                                          digestOf(EVP_sha3_256(), msg))));
  JEMKRYVerificationAlgorithm v(api(), &s_signatureNameRSA_SHA3_256, rsaPublic(), nullptr);
  EXPECT_EQ(v.verifyData(view(msg), view(sig)), libcryptoVerifies(rsaKey(), EVP_sha3_256(), sig, msg));
}

// libcrypto refuses a DigestInfo whose parameters are an INTEGER, so the
// block is examined on the refusal path: the digest matches, the parameters
// do not make it acceptable, and the verdict is a plain false.
TEST(DigestInfoLayout, ParametersOtherThanNullNeverVerify) {
  const Bytes msg = bytesOf("digest info with INTEGER parameters");
  const Bytes sig = rawSign(padded(concat(hex("3032300e0609608648016503040201020100" "0420"),
                                          digestOf(EVP_sha256(), msg))));
  ASSERT_FALSE(libcryptoVerifies(rsaKey(), EVP_sha256(), sig, msg));
  JEMKRYVerificationAlgorithm v(api(), &s_signatureNameRSA_SHA256, rsaPublic(), nullptr);
  TraceCapture trace;
  bool verdict = true;
  const Thrown t = thrownBy([&] { verdict = v.verifyData(view(msg), view(sig)); });
  EXPECT_FALSE(t.thrown) << t.code << " " << t.message;
  EXPECT_FALSE(verdict);
  const std::vector<std::string> lines = trace.infoLines();
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[lines.size() - 2], "Digest matched:RSA-SHA256");
  EXPECT_EQ(lines.back(), "parameters found - fail");
}

TEST(DigestInfoLayout, RandomBytesAreFalseNotAnException) {
  Bytes sig(256);
  for (size_t i = 0; i < sig.size(); ++i) sig[i] = static_cast<unsigned char>(i * 37 + 11);
  sig[0] = 0x01;
  JEMKRYVerificationAlgorithm rsa(api(), &s_signatureNameRSA_SHA1, rsaPublic(), nullptr);
  EXPECT_FALSE(rsa.verifyData(view(bytesOf("m")), view(sig)));
  EXPECT_FALSE(rsa.verifyData(view(bytesOf("m")), view(Bytes())));
  JEMKRYVerificationAlgorithm dsa(api(), &s_dsaDigestNameSHA1,
                                  publicKey(VOKKRYKey::ALGORITHM_DSA, derPublic(dsaKey())), nullptr);
  EXPECT_FALSE(dsa.verifyData(view(bytesOf("m")), view(sig)));
}

// ---- RSASSA-PSS ---------------------------------------------------------------------------

struct PSSCase {
  const char* label;
  PSSRecord record;
  const EVP_MD* (*md)();
  const EVP_MD* (*mgfMd)();
  int salt;
};

const PSSCase kPSSCases[] = {
    {"Sha256Mgf256Salt32", {EVP_sha256(), EVP_sha256(), true, 32}, EVP_sha256, EVP_sha256, 32},
    {"Sha384Mgf384Salt48", {EVP_sha384(), EVP_sha384(), true, 48}, EVP_sha384, EVP_sha384, 48},
    {"Sha512Mgf256Salt0", {EVP_sha512(), EVP_sha256(), true, 0}, EVP_sha512, EVP_sha256, 0},
    {"Sha256Mgf1Salt20", {EVP_sha256(), EVP_sha1(), true, 20}, EVP_sha256, EVP_sha1, 20},
    {"AllDefaults", {nullptr, nullptr, false, 0}, EVP_sha1, EVP_sha1, 20},
};

void PrintTo(const PSSCase& c, std::ostream* os) { *os << c.label; }

class PSSTest : public ::testing::TestWithParam<PSSCase> {};

TEST_P(PSSTest, AgreesWithLibcryptoBothWays) {
  const PSSCase& c = GetParam();
  PSSParams params(pssParamsDer(c.record));
  const Bytes msg = bytesOf("a message signed with PSS");
  JEMKRYSignatureAlgorithm s(api(), &s_signatureNameRSASSAPSS, rsaPrivate(), &params.record);
  JEMKRYVerificationAlgorithm v(api(), &s_signatureNameRSASSAPSS, rsaPublic(), &params.record);
  EXPECT_EQ(s.getAPI().schemeName, "RSASSAPSS");
  EXPECT_EQ(v.getAPI().schemeName, "RSASSAPSS");

  const Bytes ours = toBytes(s.signData(view(msg)));
  EXPECT_TRUE(libcryptoVerifies(rsaKey(), c.md(), ours, msg, pssTuning(c.mgfMd(), c.salt)));
  const Bytes theirs = libcryptoSigns(rsaKey(), c.md(), msg, pssTuning(c.mgfMd(), c.salt));
  EXPECT_TRUE(v.verifyData(view(msg), view(theirs)));
  EXPECT_TRUE(v.verifyData(view(msg), view(ours)));
  EXPECT_FALSE(v.verifyData(view(bytesOf("another message")), view(theirs)));

  // Streaming, and the empty message right after an Init.
  s.signDataInit();
  const Bytes emptySig = toBytes(s.signDataFinal());
  EXPECT_TRUE(libcryptoVerifies(rsaKey(), c.md(), emptySig, Bytes(), pssTuning(c.mgfMd(), c.salt)));
  v.verifyDataInit();
  v.verifyDataUpdate(view(bytesOf("a message ")));
  v.verifyDataUpdate(view(bytesOf("signed with PSS")));
  EXPECT_TRUE(v.verifyDataFinal(view(theirs)));
}

INSTANTIATE_TEST_SUITE_P(Records, PSSTest, ::testing::ValuesIn(kPSSCases),
                         [](const ::testing::TestParamInfo<PSSCase>& i) { return std::string(i.param.label); });

// A salt length read from a record is an INTEGER of 0 to INT_MAX; nothing
// else becomes the binding's special lengths -1 or -2.
struct SaltCase {
  const char* label;
  int64_t salt;
};

void PrintTo(const SaltCase& c, std::ostream* os) { *os << c.label; }

class PSSSaltRefusal : public ::testing::TestWithParam<SaltCase> {};

TEST_P(PSSSaltRefusal, RecordIsRefused) {
  PSSParams params(pssParamsDer({EVP_sha256(), EVP_sha256(), true, GetParam().salt}));
  const Thrown signing = thrownBy([&] {
    JEMKRYSignatureAlgorithm s(api(), &s_signatureNameRSASSAPSS, rsaPrivate(), &params.record);
  });
  EXPECT_TRUE(signing.isASN);
  const Thrown verifying = thrownBy([&] {
    JEMKRYVerificationAlgorithm v(api(), &s_signatureNameRSASSAPSS, rsaPublic(), &params.record);
  });
  EXPECT_TRUE(verifying.isASN);
}

const SaltCase kSaltRefusals[] = {
    {"MinusOne", -1}, {"MinusTwo", -2}, {"MinusThree", -3},
    {"IntMaxPlusOne", static_cast<int64_t>(INT_MAX) + 1}, {"TwoPow32MinusOne", 0xffffffffLL},
    {"TwoPow32MinusTwo", 0xfffffffeLL}, {"Huge", INT64_MAX},
};

INSTANTIATE_TEST_SUITE_P(Salts, PSSSaltRefusal, ::testing::ValuesIn(kSaltRefusals),
                         [](const ::testing::TestParamInfo<SaltCase>& i) { return std::string(i.param.label); });

TEST(PSSRecords, LargestSaltIsReadButCannotSign) {
  // INT_MAX is a well-formed length; the engine refuses it for a 2048-bit key.
  PSSParams params(pssParamsDer({EVP_sha256(), EVP_sha256(), true, INT_MAX}));
  const Thrown t = thrownBy([&] {
    JEMKRYSignatureAlgorithm s(api(), &s_signatureNameRSASSAPSS, rsaPrivate(), &params.record);
    s.signData(view(bytesOf("m")));
  });
  EXPECT_TRUE(t.isJEM);
  EXPECT_EQ(t.code, 572014);
}

TEST(PSSRecords, UnknownDigestFailsTheConstructor) {
  PSSParams params(pssParamsDer({nullptr, EVP_sha256(), true, 32}, OBJ_txt2obj("1.2.3.4", 1)));
  const Thrown s = thrownBy([&] {
    JEMKRYSignatureAlgorithm a(api(), &s_signatureNameRSASSAPSS, rsaPrivate(), &params.record);
  });
  EXPECT_TRUE(s.isJEM);
  EXPECT_EQ(s.code, 572014);
  EXPECT_EQ(s.function, "signInit");
  const Thrown v = thrownBy([&] {
    JEMKRYVerificationAlgorithm a(api(), &s_signatureNameRSASSAPSS, rsaPublic(), &params.record);
  });
  EXPECT_TRUE(v.isJEM);
  EXPECT_EQ(v.code, 572015);
  EXPECT_EQ(v.function, "verifyInit");
}

TEST(PSSRecords, MissingRecordIsRefused) {
  const Thrown t = thrownBy([&] {
    JEMKRYSignatureAlgorithm a(api(), &s_signatureNameRSASSAPSS, rsaPrivate(), nullptr);
  });
  EXPECT_TRUE(t.isJEM);
  EXPECT_EQ(t.code, 571004);
}

TEST(PSSRecords, OtherSchemesLeaveTheSchemeNameEmptyAndIgnoreTheRecord) {
  PSSParams params(pssParamsDer({EVP_sha256(), EVP_sha256(), true, -1}));
  JEMKRYSignatureAlgorithm s(api(), &s_signatureNameRSA_SHA256, rsaPrivate(), &params.record);
  EXPECT_TRUE(s.getAPI().schemeName.empty());
  const Bytes msg = bytesOf("m");
  EXPECT_TRUE(libcryptoVerifies(rsaKey(), EVP_sha256(), toBytes(s.signData(view(msg))), msg));
}

// ---- Keys and identity ------------------------------------------------------------------

TEST(SignatureObjects, KeysOfOtherAlgorithmsAreRefused) {
  const Bytes ec = derPkcs8(generated("EC", "P-256"));
  const Thrown t = thrownBy([&] {
    JEMKRYSignatureAlgorithm s(api(), &s_signatureNameRSA_SHA256,
                               privateKey(VOKKRYKey::ALGORITHM_EC, ec), nullptr);
  });
  EXPECT_TRUE(t.isJEM);
  EXPECT_EQ(t.code, 572006);
  const Thrown garbage = thrownBy([&] {
    JEMKRYVerificationAlgorithm v(api(), &s_signatureNameRSA_SHA256,
                                  publicKey(VOKKRYKey::ALGORITHM_RSA, hex("3003020101")), nullptr);
  });
  EXPECT_TRUE(garbage.thrown);
}

TEST(SignatureObjects, Identity) {
  JEMKRYSignatureAlgorithm s(api(), &s_signatureNameRSA_SHA256, rsaPrivate(), nullptr);
  JEMKRYVerificationAlgorithm v(api(), &s_signatureNameRSA_SHA256, rsaPublic(), nullptr);
  EXPECT_EQ(s.getInstanceName(), "JEMKRYSignatureAlgorithm");
  EXPECT_EQ(v.getInstanceName(), "JEMKRYVerificationAlgorithm");
  EXPECT_TRUE(s.isKindOf(VOKString("JEMKRYSignatureAlgorithm")));
  EXPECT_TRUE(s.isKindOf(VOKKRYSignatureAlgorithm::getClassName()));
  EXPECT_FALSE(s.isKindOf(VOKString("JEMKRYVerificationAlgorithm")));
  EXPECT_TRUE(v.isKindOf(VOKString("JEMKRYVerificationAlgorithm")));
  EXPECT_TRUE(v.isKindOf(VOKKRYVerificationAlgorithm::getClassName()));
}

// ---- Wycheproof -----------------------------------------------------------------------------

// runFile verifies every case of a Wycheproof file through a verification
// object per key and returns the tcIds whose outcome disagrees ("acceptable"
// agrees with both).
std::vector<int> runFile(const std::string& file, VOKKRYKey::Algorithm algorithm,
                         const VOKString* name, const VOKASNObject* params) {
  nlohmann::json doc = loadVectors(file);
  std::vector<int> disagreeing;
  size_t count = 0;
  for (const auto& group : doc["testGroups"]) {
    JEMKRYVerificationAlgorithm v(api(), name, publicKey(algorithm, hex(group["publicKeyDer"])), params);
    for (const auto& tc : group["tests"]) {
      ++count;
      bool ok = false;
      const Thrown t = thrownBy([&] { ok = v.verifyData(view(hex(tc["msg"])), view(hex(tc["sig"]))); });
      const std::string result = tc["result"];
      if ((result == "valid" && !ok) || (result == "invalid" && ok) || (result == "valid" && t.thrown)) {
        disagreeing.push_back(tc["tcId"]);
      }
    }
  }
  EXPECT_EQ(count, static_cast<size_t>(doc["numberOfTests"].get<int>()));
  return disagreeing;
}

TEST(Wycheproof, RsaSignature2048Sha256) {
  EXPECT_EQ(runFile("rsa_signature_2048_sha256_test.json", VOKKRYKey::ALGORITHM_RSA,
                    &s_signatureNameRSA_SHA256, nullptr),
            std::vector<int>());
}

TEST(Wycheproof, RsaPss2048Sha256Mgf1Salt32) {
  PSSParams params(pssParamsDer({EVP_sha256(), EVP_sha256(), true, 32}));
  EXPECT_EQ(runFile("rsa_pss_2048_sha256_mgf1_32_test.json", VOKKRYKey::ALGORITHM_RSA,
                    &s_signatureNameRSASSAPSS, &params.record),
            std::vector<int>());
}

TEST(Wycheproof, Dsa2048_224Sha256) {
  EXPECT_EQ(runFile("dsa_2048_224_sha256_test.json", VOKKRYKey::ALGORITHM_DSA,
                    &s_dsaDigestNameSHA256, nullptr),
            std::vector<int>());
}

}  // namespace
