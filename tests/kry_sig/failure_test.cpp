// Engine failures through the signature and key-pair classes (scripted
// engine): the Part's codes and texts, what is released, and objects that
// stay usable afterwards.
#include "jem_test.h"
#include "jemkryecsignaturealgorithm.h"
#include "jemkryecverificationalgorithm.h"
#include "jemkrypublickeygenalgorithm.h"
#include "jemkrysignaturealgorithm.h"
#include "jemkryverificationalgorithm.h"
#include "kryjemglobal.h"
#include "sig_test_util.h"

using namespace sigtest;

namespace {

class ScriptedEngine : public ::testing::Test {
 protected:
  void SetUp() override {
    api();  // start the engine before any script is queued
    JEM_TEST_reset();
  }
  void TearDown() override { JEM_TEST_reset(); }

  // script makes the next |repeat| calls of |func| return |ret| (null for
  // pointer calls), reporting |outCount| (-1: none).
  static void script(const char* func, long ret, long outCount = -1, int repeat = 1) {
    JEM_TEST_Script s{};
    s.ret = ret;
    s.outCount = outCount;
    s.repeat = repeat;
    ASSERT_EQ(JEM_TEST_script(func, &s), 1);
  }
};

EVP_PKEY* rsaKey() { return generated("RSA", "2048"); }
EVP_PKEY* ecKey() { return generated("EC", "P-256"); }

void expectJEM(const Thrown& t, int code, const std::string& function, int rc) {
  EXPECT_TRUE(t.isJEM);
  EXPECT_EQ(t.code, code);
  EXPECT_EQ(t.function, function);
  EXPECT_EQ(t.returnCode, rc);
}

// ---- RSA, DSA and PSS -----------------------------------------------------------------

TEST_F(ScriptedEngine, FailedFirstInitReleasesKeyAndContext) {
  const VOKKRYKey key = privateKey(VOKKRYKey::ALGORITHM_RSA, derPkcs8(rsaKey()));
  script("JEM_EVP_DigestInit", 0);
  const Thrown t = thrownBy([&] { JEMKRYSignatureAlgorithm s(api(), &s_signatureNameRSA_SHA256, key, nullptr); });
  expectJEM(t, 572014, "signInit", 0);
  EXPECT_EQ(JEM_TEST_calls("JEM_EVP_MD_CTX_free"), 1);
  EXPECT_EQ(JEM_TEST_calls("JEM_EVP_PKEY_free"), 1);

  const VOKKRYKey pub = publicKey(VOKKRYKey::ALGORITHM_RSA, derPublic(rsaKey()));
  script("JEM_EVP_DigestInit", 0);
  const Thrown v = thrownBy([&] { JEMKRYVerificationAlgorithm o(api(), &s_signatureNameRSA_SHA256, pub, nullptr); });
  expectJEM(v, 572015, "verifyInit", 0);
  EXPECT_EQ(JEM_TEST_calls("JEM_EVP_MD_CTX_free"), 2);
  EXPECT_EQ(JEM_TEST_calls("JEM_EVP_PKEY_free"), 2);
}

TEST_F(ScriptedEngine, FailedInitStaysPendingAndTheObjectLives) {
  JEMKRYSignatureAlgorithm s(api(), &s_signatureNameRSA_SHA256,
                             privateKey(VOKKRYKey::ALGORITHM_RSA, derPkcs8(rsaKey())), nullptr);
  const Bytes msg = bytesOf("m");
  s.signData(view(msg));
  const long inits = JEM_TEST_calls("JEM_EVP_DigestInit");
  script("JEM_EVP_DigestInit", 0);
  expectJEM(thrownBy([&] { s.signDataInit(); }), 572014, "signInit", 0);
  EXPECT_EQ(JEM_TEST_calls("JEM_EVP_DigestInit"), inits + 1);
  // Init after a failed Init does nothing: the start stays pending.
  s.signDataInit();
  EXPECT_EQ(JEM_TEST_calls("JEM_EVP_DigestInit"), inits + 1);
}

TEST_F(ScriptedEngine, FinalFailuresCarryTheEngineDetail) {
  JEMKRYSignatureAlgorithm s(api(), &s_signatureNameRSA_SHA256,
                             privateKey(VOKKRYKey::ALGORITHM_RSA, derPkcs8(rsaKey())), nullptr);
  JEMKRYVerificationAlgorithm v(api(), &s_signatureNameRSA_SHA256,
                                publicKey(VOKKRYKey::ALGORITHM_RSA, derPublic(rsaKey())), nullptr);
  const Bytes msg = bytesOf("m");
  script("JEM_EVP_SignFinal", 0);
  expectJEM(thrownBy([&] { s.signData(view(msg)); }), 572014, "JEM_EVP_SignFinal", 0);
  script("JEM_EVP_DigestUpdate", 0);
  expectJEM(thrownBy([&] { s.signData(view(msg)); }), 572014, "JEM_EVP_SignUpdate", 0);
  const Bytes sig = toBytes(s.signData(view(msg)));
  EXPECT_TRUE(libcryptoVerifies(rsaKey(), EVP_sha256(), sig, msg));

  script("JEM_EVP_VerifyFinal", -1);
  const Thrown t = thrownBy([&] { v.verifyData(view(msg), view(sig)); });
  EXPECT_TRUE(t.isJEM);
  EXPECT_EQ(t.code, 572015);
  EXPECT_EQ(t.function, "verifyFinal");
  EXPECT_TRUE(v.verifyData(view(msg), view(sig)));
}

// ---- ECDSA ------------------------------------------------------------------------------

TEST_F(ScriptedEngine, EcdsaSignFailureKeepsTheMessage) {
  JEMKRYECSignatureAlgorithm s(api(), privateKey(VOKKRYKey::ALGORITHM_EC, derPkcs8(ecKey())), 2);
  s.signDataInit();
  s.signDataUpdate(view(bytesOf("kept")));
  script("JEM_ECDSA_sign", 0);
  expectJEM(thrownBy([&] { s.signDataFinal(); }), 572014, "JEM_ECDSA_sign", 0);
  script("JEM_ECDSA_size", 0);
  expectJEM(thrownBy([&] { s.signDataFinal(); }), 572014, "JEM_ECDSA_size", 0);
  // A count beyond the room the engine was given is a failure, not a result.
  script("JEM_ECDSA_sign", 1, 4096);
  EXPECT_EQ(thrownBy([&] { s.signDataFinal(); }).code, 572014);
  EXPECT_TRUE(libcryptoVerifies(ecKey(), EVP_sha256(), toBytes(s.signDataFinal()), bytesOf("kept")));
}

TEST_F(ScriptedEngine, EcdsaVerifyErrorIsThrownNotFalse) {
  JEMKRYECSignatureAlgorithm s(api(), privateKey(VOKKRYKey::ALGORITHM_EC, derPkcs8(ecKey())), 2);
  JEMKRYECVerificationAlgorithm v(api(), publicKey(VOKKRYKey::ALGORITHM_EC, derPublic(ecKey())), 2);
  const Bytes msg = bytesOf("m");
  const Bytes sig = toBytes(s.signData(view(msg)));
  script("JEM_ECDSA_verify", -1);
  expectJEM(thrownBy([&] { v.verifyData(view(msg), view(sig)); }), 572015, "JEM_ECDSA_verify", -1);
  script("JEM_ECDSA_verify", 2);
  expectJEM(thrownBy([&] { v.verifyData(view(msg), view(sig)); }), 572015, "JEM_ECDSA_verify", 2);
  script("JEM_ECDSA_verify", 0);
  EXPECT_FALSE(v.verifyData(view(msg), view(sig)));
  EXPECT_TRUE(v.verifyData(view(msg), view(sig)));
}

struct ConstructorStep {
  const char* label;
  const char* func;
  bool signing;
  const char* message;
};

void PrintTo(const ConstructorStep& c, std::ostream* os) { *os << c.label; }

const ConstructorStep kConstructorSteps[] = {
    {"PrivateKeyRefused", "JEM_d2i_ECPrivateKey", true, "Unable to load key"},
    {"CurveRefused", "JEM_d2i_ECPKParameters", false, "Unsupported parameters"},
    {"NoKey", "JEM_EC_KEY_new", false, "Unable to allocate ec key"},
    {"GroupRefused", "JEM_EC_KEY_set_group", false, "Unsupported key group type"},
    {"PointRefused", "JEM_o2i_ECPublicKey", false, "Unable to load key"},
};

class EcdsaConstructorFailure : public ScriptedEngine, public ::testing::WithParamInterface<ConstructorStep> {};

// Every refusal frees what the constructor made: as many keys and groups
// freed as made.
TEST_P(EcdsaConstructorFailure, ThrowsAndReleases) {
  const ConstructorStep& c = GetParam();
  const VOKKRYKey pri = privateKey(VOKKRYKey::ALGORITHM_EC, derPkcs8(ecKey()));
  const VOKKRYKey pub = publicKey(VOKKRYKey::ALGORITHM_EC, derPublic(ecKey()));
  script(c.func, 0);
  const Thrown t = thrownBy([&] {
    if (c.signing) {
      JEMKRYECSignatureAlgorithm s(api(), pri, 2);
    } else {
      JEMKRYECVerificationAlgorithm v(api(), pub, 2);
    }
  });
  EXPECT_TRUE(t.isJEM);
  EXPECT_EQ(t.code, 572006);
  EXPECT_EQ(t.message, c.message);
  EXPECT_EQ(JEM_TEST_calls("JEM_EC_GROUP_free"), c.signing ? 0 : JEM_TEST_calls("JEM_d2i_ECPKParameters"));
}

INSTANTIATE_TEST_SUITE_P(Steps, EcdsaConstructorFailure, ::testing::ValuesIn(kConstructorSteps),
                         [](const ::testing::TestParamInfo<ConstructorStep>& i) { return std::string(i.param.label); });

// ---- Key-pair generation -------------------------------------------------------------

TEST_F(ScriptedEngine, EcGeneratorNeedsAnEngineThatMakesEcKeys) {
  script("JEM_EC_KEY_new", 0);
  const Thrown t = thrownBy([&] { JEMKRYPublicKeyGenAlgorithm g(api(), VOKKRYKey::ALGORITHM_EC, 256); });
  EXPECT_TRUE(t.isJEM);
  EXPECT_EQ(t.code, 572006);
  EXPECT_EQ(t.message, "JEM_EC_KEY_new");
  // RSA generators make no probe.
  script("JEM_EC_KEY_new", 0);
  JEMKRYPublicKeyGenAlgorithm rsa(api(), VOKKRYKey::ALGORITHM_RSA, 2048);
  EXPECT_EQ(JEM_TEST_pending("JEM_EC_KEY_new"), 1);
}

TEST_F(ScriptedEngine, GeneratorStaysUsableAfterAFailedGeneration) {
  JEMKRYPublicKeyGenAlgorithm g(api(), VOKKRYKey::ALGORITHM_EC, 256);
  script("JEM_EC_KEY_generate_key", 0);
  EXPECT_TRUE(thrownBy([&] { g.generateKeyPair(); }).thrown);
  EXPECT_NE(parsePublic(g.generateKeyPair().getPublicKey().getKeyBlob()), nullptr);
}

}  // namespace
