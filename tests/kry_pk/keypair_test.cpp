// The factory's key-pair operations: the EC sizes it admits, the X25519 and
// X448 probe and its fallback in both modes, and the generated pairs used for
// agreement through the factory, checked against libcrypto.
#include <gtest/gtest.h>
#include <openssl/x509.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "kry_pk_util.h"
#include "vokasnkeyrecords.h"
#include "vokasnoid.h"
#include "vokexception.h"

namespace krypk {
namespace {

constexpr unsigned kWarning = 4;

size_t records(const pktest::TraceCapture&, unsigned level, const std::string& text) {
  size_t n = 0;
  for (const VOKTraceRecord& r : VOKTrace::s_defaultTracePtr->getRecords()) n += r.level == level && r.text == text;
  return n;
}

std::unique_ptr<VOKASNECParameters> curve(const unsigned long* arcs, unsigned count) {
  return pktest::makeCurve(arcs, count);
}

// groupOf is libcrypto's name of the curve of a generated public key.
std::string groupOf(const VOKKRYKey& pub) {
  PKey k = pktest::parsePublic(pub.getKeyBlob());
  if (!k) return "(unreadable)";
  char name[64] = {0};
  size_t n = 0;
  EVP_PKEY_get_utf8_string_param(k.get(), OSSL_PKEY_PARAM_GROUP_NAME, name, sizeof name, &n);
  return name;
}

// spkiPoint is the BIT STRING content of a generated public key.
Bytes spkiPoint(const VOKKRYKey& pub) {
  const unsigned char* p = pub.getKeyBlob().getValue();
  X509_PUBKEY* xp = d2i_X509_PUBKEY(nullptr, &p, pub.getKeyBlob().getLength());
  const unsigned char* pk = nullptr;
  int n = 0;
  X509_PUBKEY_get0_param(nullptr, &pk, &n, nullptr, xp);
  Bytes out(pk, pk + n);
  X509_PUBKEY_free(xp);
  return out;
}

// lookedUpName is the name the last key-type look-up asked the engine for.
std::string lookedUpName() {
  char name[64] = {0};
  const long n = JEM_TEST_captured("JEM_OBJ_txt2nid", reinterpret_cast<unsigned char*>(name), sizeof name - 1);
  return n < 0 ? "(no look-up)" : std::string(name, static_cast<size_t>(std::min<long>(n, sizeof name - 1)));
}

using KeyPairs = ModeTest;

TEST_P(KeyPairs, EcSizes) {
  using MakeBySize = VOKKRYPublicKeyGenAlgorithm* (VOKKRYAlgorithmFactory::*)(size_t) const;
  const MakeBySize makers[] = {&VOKKRYAlgorithmFactory::make_ECDSA_PublicKeyGenAlgorithm,
                               &VOKKRYAlgorithmFactory::make_ECDHE_PublicKeyGenAlgorithm};
  struct Size {
    size_t bits;
    const char* group;  // null: refused
  };
  const Size sizes[] = {{256, "prime256v1"}, {384, "secp384r1"}, {512, "secp521r1"}, {521, nullptr},
                        {0, nullptr},        {255, nullptr},     {(size_t{1} << 32) + 256, nullptr}};
  for (MakeBySize make : makers) {
    for (const Size& s : sizes) {
      SCOPED_TRACE(s.bits);
      pktest::TraceCapture trace;
      Owned<VOKKRYPublicKeyGenAlgorithm> g(((*f).*make)(s.bits));
      if (s.group == nullptr) {
        EXPECT_EQ(g, nullptr);
        EXPECT_EQ(records(trace, kWarning, "Invalid primeBits"), 1u);
        continue;
      }
      ASSERT_NE(g, nullptr);
      EXPECT_EQ(records(trace, kWarning, "Invalid primeBits"), 0u);
      EXPECT_EQ(groupOf(g->generateKeyPair().getPublicKey()), s.group);
    }
  }
}

// The probe asks the engine for an X25519 key context, for either X curve,
// and for no other curve; an engine without one gives a warning and null
// and leaves nothing queued for the thread's next failure.
TEST_P(KeyPairs, XCurveProbe) {
  const JEMKRYAPI& api = FactoryBinding::of(*f);
  const auto x25519 = curve(VOKASNOID::VALUE_EC_NamedCurve_x25519, 4);
  const auto x448 = curve(VOKASNOID::VALUE_EC_NamedCurve_x448, 4);
  const auto p256 = curve(VOKASNOID::VALUE_EC_NamedCurve_secp256r1, 8);
  const bool offered = !GetParam();  // refused in FIPS mode
  for (const VOKASNECParameters* c : {x25519.get(), x448.get()}) {
    pktest::TraceCapture trace;
    JEM_TEST_reset();
    Owned<VOKKRYPublicKeyGenAlgorithm> g(f->make_ECDHE_PublicKeyGenAlgorithm(*c));
    EXPECT_EQ(JEM_TEST_calls("JEM_OBJ_txt2nid"), 1);
    EXPECT_EQ(lookedUpName(), "X25519");
    EXPECT_EQ(JEM_TEST_calls("JEM_EVP_PKEY_CTX_new_id"), 1);
    EXPECT_EQ(g != nullptr, offered);
    EXPECT_EQ(records(trace, kWarning, "Unsupported x25519 or x448"), offered ? 0u : 1u);
    EXPECT_EQ(JEM_ERR_peek_error(api.getContext()), 0u);
  }
  // No probe for another curve, and none by the ECDSA operation.
  const long before = JEM_TEST_calls("JEM_EVP_PKEY_CTX_new_id");
  EXPECT_NE(Owned<VOKKRYPublicKeyGenAlgorithm>(f->make_ECDHE_PublicKeyGenAlgorithm(*p256)), nullptr);
  Owned<VOKKRYPublicKeyGenAlgorithm>(f->make_ECDSA_PublicKeyGenAlgorithm(*x25519));
  EXPECT_EQ(JEM_TEST_calls("JEM_EVP_PKEY_CTX_new_id"), before);
}

// The fallback in standard mode too: an engine that answers the probe with
// no key context.
TEST_P(KeyPairs, XCurveProbeFallback) {
  const auto x25519 = curve(VOKASNOID::VALUE_EC_NamedCurve_x25519, 4);
  pktest::TraceCapture trace;
  ASSERT_EQ(JEM_TEST_script_ret("JEM_EVP_PKEY_CTX_new_id", 0, 0), 1);
  EXPECT_EQ(Owned<VOKKRYPublicKeyGenAlgorithm>(f->make_ECDHE_PublicKeyGenAlgorithm(*x25519)), nullptr);
  EXPECT_EQ(records(trace, kWarning, "Unsupported x25519 or x448"), 1u);
  EXPECT_EQ(JEM_TEST_pending("JEM_EVP_PKEY_CTX_new_id"), 0);
}

// X25519 and X448 pairs from the factory agree with each other and with
// libcrypto, through the factory's agreement object.
TEST_P(KeyPairs, XCurvePairsAgree) {
  if (GetParam()) GTEST_SKIP() << "X25519 and X448 are refused in FIPS mode";
  struct Curve {
    const unsigned long* arcs;
    const char* libcryptoName;
    size_t secretSize;
  };
  for (const Curve& c : {Curve{VOKASNOID::VALUE_EC_NamedCurve_x25519, "X25519", 32},
                         Curve{VOKASNOID::VALUE_EC_NamedCurve_x448, "X448", 56}}) {
    SCOPED_TRACE(c.libcryptoName);
    Owned<VOKKRYPublicKeyGenAlgorithm> g(f->make_ECDHE_PublicKeyGenAlgorithm(*curve(c.arcs, 4)));
    ASSERT_NE(g, nullptr);
    const VOKKRYKeyPair a = g->generateKeyPair();
    const VOKKRYKeyPair b = g->generateKeyPair();
    EXPECT_EQ(a.getPrivateKey().getFormat(), VOKKRYKey::FORMAT_ENGINE);
    Owned<VOKKRYPublicKeyComputeAlgorithm> withB(f->make_ECDH_PublicKeyComputeAlgorithm(b.getPublicKey()));
    Owned<VOKKRYPublicKeyComputeAlgorithm> withA(f->make_ECDH_PublicKeyComputeAlgorithm(a.getPublicKey()));
    const Bytes ab = toBytes(withB->computeKey(a.getPrivateKey()).getKeyBlob());
    EXPECT_EQ(ab.size(), c.secretSize);
    EXPECT_EQ(toBytes(withA->computeKey(b.getPrivateKey()).getKeyBlob()), ab);
    // A libcrypto party: its secret with a's public value is a's with its.
    PKey lib = libcryptoKey(c.libcryptoName, nullptr);
    const Bytes aPoint = spkiPoint(a.getPublicKey());
    PKey aForLibcrypto(EVP_PKEY_new_raw_public_key_ex(nullptr, c.libcryptoName, nullptr, aPoint.data(), aPoint.size()));
    const VOKKRYKey libPub = publicKey(VOKKRYKey::ALGORITHM_EC, ecPublicKey(c.secretSize == 32 ? kOidX25519 : kOidX448,
                                                                            octetParam(lib.get(), OSSL_PKEY_PARAM_PUB_KEY)));
    Owned<VOKKRYPublicKeyComputeAlgorithm> withLib(f->make_ECDH_PublicKeyComputeAlgorithm(libPub));
    EXPECT_EQ(toBytes(withLib->computeKey(a.getPrivateKey()).getKeyBlob()), libcryptoDerive(lib.get(), aForLibcrypto.get()));
  }
}

// P-256 and DH pairs from the factory agree through the factory.
TEST_P(KeyPairs, GeneratedPairsAgree) {
  Owned<VOKKRYPublicKeyGenAlgorithm> ec(f->make_ECDHE_PublicKeyGenAlgorithm(256));
  ASSERT_NE(ec, nullptr);
  const VOKKRYKeyPair a = ec->generateKeyPair(), b = ec->generateKeyPair();
  Owned<VOKKRYPublicKeyComputeAlgorithm> withB(f->make_ECDH_PublicKeyComputeAlgorithm(b.getPublicKey()));
  Owned<VOKKRYPublicKeyComputeAlgorithm> withA(f->make_ECDH_PublicKeyComputeAlgorithm(a.getPublicKey()));
  EXPECT_EQ(toBytes(withB->computeKey(a.getPrivateKey()).getKeyBlob()),
            toBytes(withA->computeKey(b.getPrivateKey()).getKeyBlob()));

  VOKASNDHParms domain(VOKASN_ORDINARY);
  const Bytes group = pktest::dhGroupDer("ffdhe2048");
  ASSERT_EQ(domain.read(view(group)), 0);
  Owned<VOKKRYPublicKeyGenAlgorithm> dh(f->make_DH_PublicKeyGenAlgorithm(domain));
  ASSERT_NE(dh, nullptr);
  const VOKKRYKeyPair c = dh->generateKeyPair(), d = dh->generateKeyPair();
  Owned<VOKKRYPublicKeyComputeAlgorithm> withD(f->make_DH_PublicKeyComputeAlgorithm(d.getPublicKey()));
  Owned<VOKKRYPublicKeyComputeAlgorithm> withC(f->make_DH_PublicKeyComputeAlgorithm(c.getPublicKey()));
  const Bytes cd = toBytes(withD->computeKey(c.getPrivateKey()).getKeyBlob());
  EXPECT_FALSE(cd.empty());
  EXPECT_EQ(toBytes(withC->computeKey(d.getPrivateKey()).getKeyBlob()), cd);
}

// The operations that construct without a check or catch: an RSA size of 0
// gives a generator whose generation fails, and its failure reaches the
// caller; sizes beyond an int are not cut down to a valid one.
TEST_P(KeyPairs, RsaSizesReachTheGenerator) {
  for (size_t bits : {size_t{0}, (size_t{1} << 32) + 2048}) {
    SCOPED_TRACE(bits);
    Owned<VOKKRYPublicKeyGenAlgorithm> g(f->make_RSA_PublicKeyGenAlgorithm(bits));
    ASSERT_NE(g, nullptr);
    EXPECT_TRUE(thrownBy([&] { g->generateKeyPair(); }).thrown);
  }
}

// factoryErrors are the factory's error records, in order.
std::vector<std::string> factoryErrors() {
  std::vector<std::string> out;
  for (const VOKTraceRecord& r : VOKTrace::s_defaultTracePtr->getRecords())
    if (r.component == 0x1000 && r.level == 2 && r.sourceFile == "./kryjem/src/jemkryalgorithmfactory")
      out.push_back(r.text);
  return out;
}

// A generator whose construction fails gives null, after the record that
// names the operation without its parameter list (both forms of a name
// share it) and the exception's own record.
TEST_P(KeyPairs, FailedConstructionIsRecordedUnderTheBareName) {
  const auto p256 = curve(VOKASNOID::VALUE_EC_NamedCurve_secp256r1, 8);
  const auto x25519 = curve(VOKASNOID::VALUE_EC_NamedCurve_x25519, 4);
  // Records that hold no value: their copies cannot be encoded.
  const VOKASNDHParms noDh;
  const VOKASNDssParms noDss;
  struct Case {
    const char* label;
    const char* record;
    const char* failing;  // engine entry point that fails, or null
    std::function<VOKKRYPublicKeyGenAlgorithm*()> make;
    const char* exceptionText;
  } cases[] = {
      {"ECDSA by size", "Failed to make_ECDSA_PublicKeyGenAlgorithm.", "JEM_EC_KEY_new",
       [&] { return f->make_ECDSA_PublicKeyGenAlgorithm(256); }, "572006"},
      {"ECDSA by parameters", "Failed to make_ECDSA_PublicKeyGenAlgorithm.", "JEM_EC_KEY_new",
       [&] { return f->make_ECDSA_PublicKeyGenAlgorithm(*p256); }, "572006"},
      {"ECDHE by size", "Failed to make_ECDHE_PublicKeyGenAlgorithm.", "JEM_EC_KEY_new",
       [&] { return f->make_ECDHE_PublicKeyGenAlgorithm(384); }, "572006"},
      {"ECDHE by parameters", "Failed to make_ECDHE_PublicKeyGenAlgorithm.", "JEM_EC_KEY_new",
       [&] { return f->make_ECDHE_PublicKeyGenAlgorithm(*p256); }, "572006"},
      {"DSA by parameters", "Failed to make_DSA_PublicKeyGenAlgorithm.", nullptr,
       [&] { return f->make_DSA_PublicKeyGenAlgorithm(noDss); }, "VOKASNException"},
      {"DH by parameters", "Failed to make_DH_PublicKeyGenAlgorithm.", nullptr,
       [&] { return f->make_DH_PublicKeyGenAlgorithm(noDh); }, "VOKASNException"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    JEM_TEST_reset();
    if (c.failing != nullptr) ASSERT_EQ(JEM_TEST_script_ret(c.failing, 0, 0), 1);
    pktest::TraceCapture trace;
    Owned<VOKKRYPublicKeyGenAlgorithm> g;
    EXPECT_FALSE(thrownBy([&] { g.reset(c.make()); }).thrown);
    EXPECT_EQ(g, nullptr);
    const std::vector<std::string> errors = factoryErrors();
    ASSERT_EQ(errors.size(), 2u);
    EXPECT_EQ(errors[0], c.record);
    EXPECT_NE(errors[1].find(c.exceptionText), std::string::npos) << errors[1];
    JEM_TEST_reset();
  }
  // The X-curve operation's own failure after its probe is recorded alike.
  if (GetParam()) return;  // no X25519 key context in FIPS mode: no construction
  JEM_TEST_reset();
  ASSERT_EQ(JEM_TEST_script_ret("JEM_EC_KEY_new", 0, 0), 1);
  pktest::TraceCapture trace;
  EXPECT_EQ(Owned<VOKKRYPublicKeyGenAlgorithm>(f->make_ECDHE_PublicKeyGenAlgorithm(*x25519)), nullptr);
  const std::vector<std::string> errors = factoryErrors();
  ASSERT_FALSE(errors.empty());
  EXPECT_EQ(errors[0], "Failed to make_ECDHE_PublicKeyGenAlgorithm.");
  JEM_TEST_reset();
}

// DH and DSA prime sizes up to 10,000 bits reach the engine's generation
// (scripted here to fail at once, so no such generation runs); 10,001 is
// refused before the random draw and before any engine generation.
TEST_P(KeyPairs, FiniteFieldSizesEndAtTenThousandBits) {
  struct Case {
    const char* label;
    std::function<VOKKRYPublicKeyGenAlgorithm*(size_t)> make;
    const char* generation;
  } cases[] = {
      {"DSA", [&](size_t bits) { return f->make_DSA_PublicKeyGenAlgorithm(bits); }, "JEM_DSA_generate_parameters"},
      {"DH", [&](size_t bits) { return f->make_DH_PublicKeyGenAlgorithm(bits); }, "JEM_DH_generate_parameters"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Owned<VOKKRYPublicKeyGenAlgorithm> largest(c.make(10000));
    Owned<VOKKRYPublicKeyGenAlgorithm> beyond(c.make(10001));
    ASSERT_NE(largest, nullptr);
    ASSERT_NE(beyond, nullptr);

    JEM_TEST_reset();
    ASSERT_EQ(JEM_TEST_script_ret(c.generation, 0, 0), 1);
    const Thrown accepted = thrownBy([&] { largest->generateKeyPair(); });
    EXPECT_TRUE(accepted.thrown);
    EXPECT_NE(accepted.message, "Invalid ModulusBits");
    EXPECT_EQ(JEM_TEST_calls(c.generation), 1);
    EXPECT_GT(JEM_TEST_calls("JEM_RNG_Generate") + JEM_TEST_calls("JEM_RAND_bytes"), 0);

    JEM_TEST_reset();
    const Thrown refused = thrownBy([&] { beyond->generateKeyPair(); });
    EXPECT_TRUE(refused.isJEM);
    EXPECT_EQ(refused.code, 571004);
    EXPECT_EQ(refused.message, "Invalid ModulusBits");
    EXPECT_EQ(JEM_TEST_calls(c.generation), 0);
    EXPECT_EQ(JEM_TEST_calls("JEM_RNG_Generate") + JEM_TEST_calls("JEM_RAND_bytes"), 0);
    JEM_TEST_reset();
  }
}

INSTANTIATE_TEST_SUITE_P(Modes, KeyPairs, ::testing::Bool(), modeName);

}  // namespace
}  // namespace krypk
