// Failure paths that libcrypto never produces, scripted through the test
// engine: what is thrown, how often the engine is called, and that a key
// generation hands its caller a plain VOKException.
#include "kryjemglobal.h"
#include "pk_test_util.h"

using namespace pktest;

namespace {

// Fixture that starts and ends each test with clean engine counts. The tests assert exact call
// totals, so a count left over from an earlier step would make them fail.
class ScriptedEngine : public ::testing::Test {
 protected:
  // The shared handle is fetched before the reset, so engine calls made while it is first set up
  // do not show in a test's counts.
  void SetUp() override {
    (void)api();
    JEM_TEST_reset();
  }
  void TearDown() override { JEM_TEST_reset(); }
};

// Makes the next |repeat| calls of |func| return |ret| without the real work; later calls reach
// the engine again. Scripts for the same function are used up in the order they were added, and
// scripted calls are still counted. Tests that need the engine to report a particular output
// length fill in a JEM_TEST_Script themselves. ASSERT_EQ returns only from this helper, so the
// calling test runs on after a failure here.
void script(const char* func, long ret, int repeat = 1) {
  JEM_TEST_Script s{};
  s.ret = ret;
  s.outCount = -1;
  s.repeat = repeat;
  ASSERT_EQ(JEM_TEST_script(func, &s), 1);
}

// One RSA key, generated on first use and shared by the tests below; callers must not free it. Its
// 2048 bits give a 256-byte modulus, which is where the 256 and 257 in the signature cases come
// from.
EVP_PKEY* rsaKey() {
  static EVP_PKEY* key = EVP_RSA_gen(2048);
  return key;
}

// The ffdhe2048 group as a host record, read once and kept for the whole run, so callers only
// borrow the pointer. The DER is static as well, so its bytes stay valid whether or not the record
// refers to them. The lambda returns a value, which rules out ASSERT_EQ, hence the EXPECT_EQ.
VOKASNDHParms* ffdhe2048() {
  static VOKASNDHParms* parms = [] {
    static const Bytes der = dhGroupDer("ffdhe2048");
    auto* record = new VOKASNDHParms(VOKASN_ORDINARY);
    EXPECT_EQ(record->read(view(der)), 0);
    return record;
  }();
  return parms;
}

const unsigned long kX25519[] = {1, 3, 101, 110};

}  // namespace

// Only a result of -2 is tried again, up to five calls in all; 1 is success and everything else
// ends the generation at once.
TEST_F(ScriptedEngine, DsaKeyGenerationRetriesOnMinusTwo) {
  nlohmann::json doc = loadVectors("dsa_2048_224_sha256_test.json");
  Bytes spki = hex(doc["testGroups"][0]["publicKeyDer"]);
  // The Dss-Parms of the vector key, read through the host's records.
  VOKASNSubjectPublicKeyInfo info(VOKASN_ORDINARY);
  ASSERT_EQ(info.read(view(spki)), 0);
  VOKASNBuffer der(VOKASN_ORDINARY);
  ASSERT_EQ(info.algorithm.parameters.write(der), 0);
  VOKASNDssParms parms(VOKASN_ORDINARY);
  ASSERT_EQ(parms.read(VOKASNCBuffer(der)), 0);

  // Four -2s leave the fifth call to the real engine, which succeeds. Five -2s use up all the
  // attempts. A 0 on the first call is final, so one call is made. Two -2s and then 7 stop at the
  // third call, because 7 is neither success nor a reason to retry.
  struct Case {
    int minusTwos;
    long otherResult;  // a scripted result after the -2s, or 1 for the real call
    bool succeeds;
    long calls;
  } cases[] = {{4, 1, true, 5}, {5, 1, false, 5}, {0, 0, false, 1}, {2, 7, false, 3}};
  for (const Case& c : cases) {
    JEM_TEST_reset();
    if (c.minusTwos > 0) script("JEM_DSA_generate_key", -2, c.minusTwos);
    // Queued behind the -2s, so it answers the first call after them. With otherResult 1 nothing
    // is queued and that call does the real generation.
    if (c.otherResult != 1) script("JEM_DSA_generate_key", c.otherResult);
    Thrown t = thrownBy([&] { api().generateDSAKey(2048, &parms); });
    EXPECT_EQ(JEM_TEST_calls("JEM_DSA_generate_key"), c.calls) << c.minusTwos;
    // The domain parameters come from the caller's record, so none may be generated, even when the
    // key step is retried.
    EXPECT_EQ(JEM_TEST_calls("JEM_DSA_generate_parameters"), 0);
    EXPECT_EQ(t.thrown, !c.succeeds);
    if (t.thrown) {
      EXPECT_FALSE(t.isJEM) << "a plain VOKException";
      EXPECT_EQ(t.code, 572010);
    }
  }
}

// DH and DSA sizes above 10,000 bits are refused before the random draw
// (which would take as many bytes as the size has bits); 10,000 itself
// reaches the engine.
TEST_F(ScriptedEngine, FieldSizesAboveTenThousandBitsRefusedBeforeTheDraw) {
  // RSA is left out here because this limit is checked for DH and DSA only; its int range check is
  // covered in KeySizesBeyondIntRefusedBeforeTheEngine.
  struct Case {
    const char* name;
    std::function<void(unsigned long)> generate;
    const char* engineCall;
  } cases[] = {
      {"DH", [&](unsigned long bits) { api().generateDHKey(bits, nullptr); },
       "JEM_DH_generate_parameters"},
      {"DSA", [&](unsigned long bits) { api().generateDSAKey(bits, nullptr); },
       "JEM_DSA_generate_parameters"},
  };
  for (const Case& c : cases) {
    // 10001 is the first size over the limit. INT_MAX still fits the engine's int, so it is the
    // 10,000-bit limit that must refuse it, not the int range check.
    for (unsigned long bits : {10001ul, 1ul << 20, static_cast<unsigned long>(INT_MAX)}) {
      JEM_TEST_reset();
      Thrown t = thrownBy([&] { c.generate(bits); });
      EXPECT_FALSE(t.isJEM || t.isASN) << c.name << bits;
      EXPECT_EQ(t.code, 571004) << c.name << bits;
      EXPECT_EQ(t.message, "Invalid ModulusBits") << c.name << bits;
      // Both random sources are added up, so the check holds whichever of them a draw would use.
      EXPECT_EQ(JEM_TEST_calls("JEM_RNG_Generate") + JEM_TEST_calls("JEM_RAND_bytes"), 0)
          << c.name << bits << ": no random draw";
      EXPECT_EQ(JEM_TEST_calls(c.engineCall), 0) << c.name << bits;
    }
    // The largest accepted size is drawn for and reaches the engine, here
    // scripted to fail at once.
    JEM_TEST_reset();
    script(c.engineCall, 0);
    Thrown t = thrownBy([&] { c.generate(10000); });
    // 572010 is the code of a failed generation. Getting it instead of 571004 shows that 10000
    // passed the size check.
    EXPECT_EQ(t.code, 572010) << c.name;
    EXPECT_EQ(JEM_TEST_calls(c.engineCall), 1) << c.name;
  }
}

// A count the engine reports above the room it was given is a failure,
// never clipped to the room and returned: signatures (both Finals) and the
// X25519/X448 derivation.
TEST_F(ScriptedEngine, CountsAboveTheRoomGivenAreFailures) {
  EngineKey priv(hostKey(VOKKRYKey::TYPE_PRIVATE, VOKKRYKey::ALGORITHM_RSA, derPkcs8(rsaKey())));
  // The scheme name is set on a copy of the handle, so api() keeps signing the plain way. The
  // scheme decides which engine Final signFinal calls, and the table below covers both.
  JEMKRYAPI pss(api());
  pss.schemeName = s_signatureNameRSASSAPSS;
  // The room for a 2048-bit key is 256 bytes. A reported 257 must fail, 256 fills the room exactly
  // and is accepted, and 200 is accepted and returned as a 200-byte signature.
  struct Case {
    const char* scripted;
    long count;
    bool fails;
  } cases[] = {{"JEM_EVP_SignFinal", 257, true},       {"JEM_EVP_SignFinal", 256, false},
               {"JEM_EVP_DigestSignFinal", 257, true}, {"JEM_EVP_DigestSignFinal", 200, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.scripted) + " " + std::to_string(c.count));
    JEMKRYAPI& handle = std::string(c.scripted) == "JEM_EVP_SignFinal" ? api() : pss;
    DigestContext dc;
    if (&handle == &pss) {
      pss.signInit(dc.get(), VOKString("SHA256"), VOKString("SHA256"), 32, priv.get());
    } else {
      api().signInit(dc.get(), api().getDigest(VOKString("SHA256")));
    }
    JEM_TEST_Script s{};
    // The engine claims success, so the count alone can be what makes the call fail.
    s.ret = 1;
    s.outCount = c.count;
    s.repeat = 1;
    ASSERT_EQ(JEM_TEST_script(c.scripted, &s), 1);
    VOKBuffer sig;
    Thrown t = thrownBy([&] { sig = handle.signFinal(dc.get(), priv.get()); });
    EXPECT_EQ(t.thrown, c.fails);
    if (c.fails) {
      EXPECT_EQ(t.code, 572014);
      // The error carries this name for both Finals, including when JEM_EVP_DigestSignFinal was
      // the function called.
      EXPECT_EQ(t.function, "JEM_EVP_SignFinal");
    } else {
      EXPECT_EQ(sig.getLength(), static_cast<unsigned>(c.count));
    }
  }

  VOKKRYKeyPair a = api().generateECKey(0, *makeCurve(kX25519, 4));
  VOKKRYKeyPair b = api().generateECKey(0, *makeCurve(kX25519, 4));
  // An X25519 secret has 32 bytes. Both counts come with a success result, so an agreement that
  // looked only at the result would accept them.
  for (long count : {257L, 4096L}) {
    JEM_TEST_reset();
    JEM_TEST_Script s{};
    s.ret = 1;
    s.outCount = count;
    s.repeat = 1;
    ASSERT_EQ(JEM_TEST_script("JEM_EVP_PKEY_derive", &s), 1);
    Thrown t = thrownBy([&] { api().generateDHSharedSecret(a.getPrivateKey(), b.getPublicKey()); });
    // Agreement failures on this route surface as the ASN exception and not as the JEM one that
    // signing throws. The single derive call shows that there is no second try.
    EXPECT_TRUE(t.isASN) << count;
    EXPECT_EQ(JEM_TEST_calls("JEM_EVP_PKEY_derive"), 1) << count;
  }
}

TEST_F(ScriptedEngine, KeySizesBeyondIntRefusedBeforeTheEngine) {
  // A size that does not fit the engine's int is refused as an invalid size,
  // never truncated into one the engine would accept.
  const unsigned long tooLarge = 1ul << 32 | 2048;
  struct Case {
    const char* name;
    std::function<void()> generate;
    const char* engineCall;
  } cases[] = {
      {"RSA", [&] { api().generateRSAKey(tooLarge); }, "JEM_RSA_generate_key"},
      {"DH", [&] { api().generateDHKey(tooLarge, nullptr); }, "JEM_DH_generate_parameters"},
      {"DSA", [&] { api().generateDSAKey(tooLarge, nullptr); }, "JEM_DSA_generate_parameters"},
  };
  for (const Case& c : cases) {
    JEM_TEST_reset();
    Thrown t = thrownBy(c.generate);
    EXPECT_TRUE(t.thrown) << c.name;
    EXPECT_FALSE(t.isJEM || t.isASN) << c.name << ": a plain VOKException";
    EXPECT_EQ(t.code, 571004) << c.name;
    EXPECT_EQ(t.message, "Invalid ModulusBits") << c.name;
    EXPECT_EQ(JEM_TEST_calls(c.engineCall), 0) << c.name;
  }
}

TEST_F(ScriptedEngine, DhSizeMismatchAndComputeFailures) {
  // A 512-bit prime takes 64 bytes, so 63 contradicts the size asked for. The generation must stop
  // before making a key and still free its DH object once.
  script("JEM_DH_size", 63);
  Thrown t = thrownBy([&] { api().generateDHKey(512, nullptr); });
  EXPECT_TRUE(t.thrown);
  EXPECT_FALSE(t.isJEM);
  EXPECT_EQ(t.code, 572010);
  EXPECT_EQ(JEM_TEST_calls("JEM_DH_generate_key"), 0);
  EXPECT_EQ(JEM_TEST_calls("JEM_DH_free"), 1);

  JEM_TEST_reset();
  VOKKRYKeyPair a = api().generateDHKey(0, ffdhe2048());
  VOKKRYKeyPair b = api().generateDHKey(0, ffdhe2048());
  // Parameters supplied by the caller are used without JEM_DH_check, which runs only on the route
  // that generates them; DhAndDsaEngineFailures makes it fail there.
  EXPECT_EQ(JEM_TEST_calls("JEM_DH_check"), 0);
  // The 2048-bit prime gives 256 bytes of room, so 257 is an overrun and is reported under a name
  // of its own, while 0 and -1 are ordinary failures. Unlike a failed key generation, the
  // agreement keeps the engine's function name and return code.
  struct Case {
    long ret;
    const char* function;
  } cases[] = {{-1, "JEM_DH_compute_key"}, {0, "JEM_DH_compute_key"},
               {257, "JEM_DH_compute_key buffer overrun"}};
  for (const Case& c : cases) {
    JEM_TEST_reset();
    script("JEM_DH_compute_key", c.ret);
    t = thrownBy([&] { api().generateDHSharedSecret(a.getPrivateKey(), b.getPublicKey()); });
    EXPECT_TRUE(t.isJEM);
    EXPECT_EQ(t.code, 572022);
    EXPECT_EQ(t.function, c.function);
    EXPECT_EQ(t.returnCode, c.ret);
    // Each failing path must still release the one DH object and clear the one big number it made.
    EXPECT_EQ(JEM_TEST_calls("JEM_DH_free"), 1);
    EXPECT_EQ(JEM_TEST_calls("JEM_BN_clear_free"), 1);
  }
  // A shorter secret than the prime is returned at the length reported.
  JEM_TEST_reset();
  JEM_TEST_Script s{};
  s.ret = 100;
  s.outCount = -1;
  s.repeat = 1;
  ASSERT_EQ(JEM_TEST_script("JEM_DH_compute_key", &s), 1);
  // The secret is neither padded to the 256 bytes of the prime nor cut down: the result is as long
  // as the engine says.
  EXPECT_EQ(api().generateDHSharedSecret(a.getPrivateKey(), b.getPublicKey()).getKeyBlob().getLength(),
            100u);
}

TEST_F(ScriptedEngine, RsaGenerationAndOperationFailures) {
  script("JEM_RSA_generate_key", 0);
  Thrown t = thrownBy([&] { api().generateRSAKey(2048); });
  EXPECT_TRUE(t.thrown);
  EXPECT_FALSE(t.isJEM);
  EXPECT_EQ(t.code, 572010);

  JEM_TEST_reset();
  script("JEM_i2d_RSAPublicKey", -1);
  t = thrownBy([&] { api().generateRSAKey(1024); });
  EXPECT_FALSE(t.isJEM);
  // A key that was generated but cannot be encoded gives 572007, distinct from the 572010 of a
  // failed generation.
  EXPECT_EQ(t.code, 572007);
  EXPECT_EQ(JEM_TEST_calls("JEM_RSA_free"), 1) << "the attempt's key is released";

  EngineKey pub(hostKey(VOKKRYKey::TYPE_PUBLIC, VOKKRYKey::ALGORITHM_RSA, derPublic(rsaKey())));
  EngineKey priv(hostKey(VOKKRYKey::TYPE_PRIVATE, VOKKRYKey::ALGORITHM_RSA, derPkcs8(rsaKey())));
  // As long as the 2048-bit modulus, and with a top byte of 0x01 it is numerically below it, since
  // a 2048-bit modulus starts with a byte of at least 0x80.
  const Bytes in(256, 0x01);
  using Op = std::function<void()>;
  // Encryption failures carry 572016 and decryption failures 572017. The reported name is not
  // always the scripted one: for JEM_EVP_PKEY_size, decryptRSAPublic and encryptRSAPrivate report
  // JEM_PKEY_size. Callers may depend on these strings, so the table fixes them as they are.
  struct Case {
    const char* scripted;
    long ret;
    Op op;
    int code;
    const char* function;
  } cases[] = {
      {"JEM_EVP_PKEY_size", 0, [&] { api().decryptRSAPublic(pub.get(), view(in), true); }, 572017,
       "JEM_PKEY_size"},
      {"JEM_EVP_PKEY_size", 0, [&] { api().encryptRSAPrivate(priv.get(), view(in), true); }, 572016,
       "JEM_PKEY_size"},
      {"JEM_EVP_PKEY_size", 0, [&] { api().encryptRSAPublic(pub.get(), view(in), false); }, 572016,
       "JEM_EVP_PKEY_size"},
      {"JEM_EVP_PKEY_size", 0, [&] { api().decryptRSAPrivate(priv.get(), view(in), false); }, 572017,
       "JEM_EVP_PKEY_size"},
      {"JEM_EVP_PKEY_get1_RSA", 0, [&] { api().Internal_encryptRSAPublic(pub.get(), view(in), false); },
       572016, "JEM_EVP_PKEY_get1_RSA"},
      {"JEM_RSA_public_decrypt", 0, [&] { api().decryptRSAPublic(pub.get(), view(in), false); },
       572017, "JEM_RSA_public_decrypt"},
      {"JEM_RSA_private_encrypt", -1, [&] { api().encryptRSAPrivate(priv.get(), view(in), false); },
       572016, "JEM_RSA_private_encrypt"},
      {"JEM_EVP_PKEY_encrypt", 0, [&] { api().encryptRSAPublic(pub.get(), view(in), true); }, 572016,
       "JEM_EVP_PKEY_encrypt"},
      {"JEM_EVP_PKEY_decrypt", -1, [&] { api().decryptRSAPrivate(priv.get(), view(in), true); },
       572017, "JEM_EVP_PKEY_decrypt"},
  };
  for (const Case& c : cases) {
    JEM_TEST_reset();
    script(c.scripted, c.ret);
    t = thrownBy(c.op);
    EXPECT_TRUE(t.isJEM) << c.scripted;
    EXPECT_EQ(t.code, c.code) << c.scripted;
    EXPECT_EQ(t.function, c.function) << c.scripted;
    EXPECT_EQ(t.returnCode, c.ret) << c.scripted;
    // Each RSA object taken from the key must be freed once. When JEM_EVP_PKEY_get1_RSA itself is
    // scripted to fail, its call is counted but yields no object, so one is subtracted: one call,
    // no free.
    EXPECT_EQ(JEM_TEST_calls("JEM_RSA_free"), JEM_TEST_calls("JEM_EVP_PKEY_get1_RSA") -
                                                  (std::string(c.scripted) == "JEM_EVP_PKEY_get1_RSA"))
        << c.scripted;
  }
}

TEST_F(ScriptedEngine, SigningAndVerificationFailures) {
  EngineKey priv(hostKey(VOKKRYKey::TYPE_PRIVATE, VOKKRYKey::ALGORITHM_RSA, derPkcs8(rsaKey())));
  EngineKey pub(hostKey(VOKKRYKey::TYPE_PUBLIC, VOKKRYKey::ALGORITHM_RSA, derPublic(rsaKey())));
  DigestContext dc;
  const JEM_EVP_MD* sha256 = api().getDigest(VOKString("SHA256"));

  // The PSS Init sends two controls, and a third for another MGF1 digest.
  JEMKRYAPI pss(api());
  pss.schemeName = s_signatureNameRSASSAPSS;
  pss.signInit(dc.get(), VOKString("SHA256"), VOKString("SHA256"), -1, priv.get());
  EXPECT_EQ(JEM_TEST_calls("JEM_EVP_PKEY_CTX_ctrl"), 2);
  pss.signInit(dc.get(), VOKString("SHA256"), VOKString("SHA1"), -2, priv.get());
  // Counts add up within the test: two controls from the first Init, plus three from this one
  // because SHA1 differs from the signing digest.
  EXPECT_EQ(JEM_TEST_calls("JEM_EVP_PKEY_CTX_ctrl"), 5);
  EXPECT_EQ(JEM_TEST_calls("JEM_EVP_MD_CTX_init"), 0);

  script("JEM_EVP_PKEY_CTX_ctrl", 0);
  Thrown t = thrownBy([&] {
    pss.verifyInit(dc.get(), VOKString("SHA256"), VOKString("SHA256"), 32, pub.get());
  });
  EXPECT_EQ(t.code, 572015);
  EXPECT_EQ(t.function, "JEM_EVP_PKEY_CTX_ctrl");

  // Updates reach the engine even with no data; a failure is named after
  // the operation.
  JEM_TEST_reset();
  // The plain operations get a context of their own, because dc was set up for PSS and is used
  // again for the PSS Final below.
  DigestContext plainContext;
  JEM_EVP_MD_CTX* pc = plainContext.get();
  api().signInit(pc, sha256);
  api().signUpdate(pc, VOKASNCBuffer());
  EXPECT_EQ(JEM_TEST_calls("JEM_EVP_DigestUpdate"), 1);
  script("JEM_EVP_DigestUpdate", 0);
  t = thrownBy([&] { api().signUpdate(pc, VOKASNCBuffer()); });
  EXPECT_EQ(t.function, "JEM_EVP_SignUpdate");
  script("JEM_EVP_SignFinal", 0);
  t = thrownBy([&] { api().signFinal(pc, priv.get()); });
  EXPECT_EQ(t.code, 572014);
  EXPECT_EQ(t.function, "JEM_EVP_SignFinal");
  script("JEM_EVP_DigestSignFinal", 0);
  t = thrownBy([&] { pss.signFinal(dc.get(), priv.get()); });
  EXPECT_EQ(t.function, "JEM_EVP_SignFinal");

  // An engine result other than 0 and 1 is an error whatever the name;
  // under a name without a DigestInfo check the engine's 0 stands.
  const VOKString names[] = {s_signatureNameRSA_SHA256, s_signatureNameRSA_SHA3_256,
                             s_dsaDigestNameSHA1};
  for (const VOKString& name : names) {
    JEM_TEST_reset();
    api().verifyInit(pc, sha256);
    script("JEM_EVP_VerifyFinal", -1);
    t = thrownBy([&] { api().verifyFinal(pc, view(Bytes(256, 1)), pub.get(), name); });
    // A -1 must not come back as false, which would make an engine error look like a signature
    // that merely does not match.
    EXPECT_EQ(t.code, 572015);
    EXPECT_EQ(t.function, "verifyFinal");
    EXPECT_EQ(t.returnCode, -1);
  }
  JEM_TEST_reset();
  api().verifyInit(pc, sha256);
  EXPECT_FALSE(api().verifyFinal(pc, view(Bytes(256, 1)), pub.get(), s_signatureNameRSA_SHA3_256));
  EXPECT_EQ(JEM_TEST_calls("JEM_RSA_public_encrypt"), 0) << "the block is never opened";
}

TEST_F(ScriptedEngine, EcGenerationAndAgreementFailures) {
  // Size 0 takes the curve from the record, here X25519, while 256, 384 and 512 take the P-curve
  // route and ignore the record. The message names the step that failed, so two engine functions
  // can share one: JEM_EVP_PKEY_CTX_new_id and JEM_EVP_PKEY_keygen_init both give "Keygen Init".
  struct Case {
    const char* scripted;
    long ret;
    long size;
    const char* message;
  } cases[] = {
      {"JEM_EVP_PKEY_keygen_init", 0, 0, "Keygen Init"},
      {"JEM_EVP_PKEY_keygen", 0, 0, "Keygen"},
      {"JEM_EVP_PKEY_CTX_new_id", 0, 0, "Keygen Init"},
      {"JEM_EVP_PKEY_CTX_new", 0, 0, "Keygen"},
      {"JEM_EVP_PKEY_get1_tls_encodedpoint", 0, 0, "pkey encode"},
      {"JEM_d2i_ECPKParameters", 0, 256, "Unsupported parameters"},
      {"JEM_EC_KEY_set_group", 0, 384, "Unsupported key group type"},
      {"JEM_EC_KEY_generate_key", 0, 512, "Unable to JEM_EC_KEY_generate_key"},
      {"JEM_i2d_ECPrivateKey", 0, 256, "Unable to JEM_i2d_ECPrivateKey"},
      {"JEM_EC_KEY_new", 0, 256, "JEM_EC_KEY_new"},
  };
  for (const Case& c : cases) {
    JEM_TEST_reset();
    script(c.scripted, c.ret);
    Thrown t = thrownBy([&] { api().generateECKey(c.size, *makeCurve(kX25519, 4)); });
    // EC generation lets its JEM exception through, unlike RSA, DH and DSA generation, which hand
    // the caller a plain VOKException.
    EXPECT_TRUE(t.isJEM) << c.scripted;
    EXPECT_EQ(t.code, 572006) << c.scripted;
    EXPECT_EQ(t.message, c.message) << c.scripted;
    // Every context and key made before the failure is released again.
    EXPECT_EQ(JEM_TEST_calls("JEM_EVP_PKEY_CTX_free"),
              JEM_TEST_calls("JEM_EVP_PKEY_CTX_new_id") + JEM_TEST_calls("JEM_EVP_PKEY_CTX_new") -
                  (c.ret == 0 && std::string(c.scripted).rfind("JEM_EVP_PKEY_CTX_new", 0) == 0))
        << c.scripted;
    // A constructor scripted to fail is counted but returns nothing to release, so it is taken off
    // the expected number of frees. The context check above does the same, matching both
    // JEM_EVP_PKEY_CTX_new and JEM_EVP_PKEY_CTX_new_id by their common prefix.
    EXPECT_EQ(JEM_TEST_calls("JEM_EC_KEY_free"),
              JEM_TEST_calls("JEM_EC_KEY_new") - (std::string(c.scripted) == "JEM_EC_KEY_new"))
        << c.scripted;
  }

  JEM_TEST_reset();
  VOKKRYKeyPair a = api().generateECKey(0, *makeCurve(kX25519, 4));
  VOKKRYKeyPair b = api().generateECKey(0, *makeCurve(kX25519, 4));
  // JEM_EVP_PKEY_keygen is in the list because the agreement calls it too, not only the generation
  // of a pair.
  const char* steps[] = {"JEM_EVP_PKEY_keygen", "JEM_EVP_PKEY_set1_tls_encodedpoint",
                         "JEM_EVP_PKEY_derive_init", "JEM_EVP_PKEY_derive_set_peer",
                         "JEM_EVP_PKEY_derive"};
  for (const char* step : steps) {
    JEM_TEST_reset();
    // Scripted for one call only, so the second agreement below runs on the real engine with the
    // same two keys.
    script(step, 0);
    Thrown t = thrownBy([&] { api().generateDHSharedSecret(a.getPrivateKey(), b.getPublicKey()); });
    EXPECT_TRUE(t.isASN) << step;
    EXPECT_EQ(t.code, 0) << step;
    // A failed derivation leaves the key usable.
    EXPECT_EQ(api().generateDHSharedSecret(a.getPrivateKey(), b.getPublicKey()).getKeyBlob().getLength(),
              32u)
        << step;
  }
}

// The engine failures of DH and DSA generation and conversion that
// libcrypto never produces: what reaches the caller, and that nothing the
// operation made is left behind.
TEST_F(ScriptedEngine, DhAndDsaEngineFailures) {
  nlohmann::json doc = loadVectors("dsa_2048_224_sha256_test.json");
  const Bytes spki = hex(doc["testGroups"][0]["publicKeyDer"]);
  VOKASNSubjectPublicKeyInfo info(VOKASN_ORDINARY);
  ASSERT_EQ(info.read(view(spki)), 0);
  VOKASNBuffer der(VOKASN_ORDINARY);
  ASSERT_EQ(info.algorithm.parameters.write(der), 0);
  VOKASNDssParms dss(VOKASN_ORDINARY);
  ASSERT_EQ(dss.read(VOKASNCBuffer(der)), 0);
  VOKKRYKey dsaPublic = hostKey(VOKKRYKey::TYPE_PUBLIC, VOKKRYKey::ALGORITHM_DSA, spki);

  // The three generations lose the engine's detail, so they have no function name to compare. The
  // conversion keeps it and throws the JEM exception. The conversion has to stay last, because the
  // release counts after the loop are those of the final case.
  struct Case {
    const char* scripted;
    long ret;
    std::function<void()> run;
    bool plain;  // a key generation: the caller gets a plain VOKException
    int code;
    const char* function;  // for the engine failures that keep their detail
  } cases[] = {
      {"JEM_DH_generate_parameters", 0, [] { api().generateDHKey(512, nullptr); }, true, 572010,
       nullptr},
      {"JEM_DH_check", 0, [] { api().generateDHKey(512, nullptr); }, true, 572010, nullptr},
      {"JEM_d2i_DSAparams", 0, [&] { api().generateDSAKey(0, &dss); }, true, 572007, nullptr},
      {"JEM_EVP_PKEY_set1_DSA", 0, [&] { api().convertKey(dsaPublic); }, false, 571002,
       "JEM_EVP_PKEY_set1_DSA"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.scripted);
    JEM_TEST_reset();
    script(c.scripted, c.ret);
    Thrown t = thrownBy(c.run);
    EXPECT_TRUE(t.thrown);
    EXPECT_EQ(t.code, c.code);
    EXPECT_EQ(t.isJEM, !c.plain);
    if (c.function != nullptr) {
      EXPECT_EQ(t.function, c.function);
    }
    // The scripted step was reached and its failure was taken as final, with no retry such as
    // JEM_DSA_generate_key gets for -2.
    EXPECT_EQ(JEM_TEST_calls(c.scripted), 1);
  }
  // The refused conversion releases both the engine key and the DSA object
  // it had made (the sanitizer build checks every path for leaks).
  EXPECT_EQ(JEM_TEST_calls("JEM_EVP_PKEY_free"), 1);
  EXPECT_EQ(JEM_TEST_calls("JEM_DSA_free"), 1);
}
