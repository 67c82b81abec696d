// Many threads signing, verifying and agreeing with shared keys on one
// context, and the scripted results of the test build.
#include "pk_test_util.h"

#include "jem_test.h"

#include <openssl/core_names.h>
#include <openssl/encoder.h>

#include <atomic>
#include <thread>

using namespace pktest;

namespace {

constexpr int kThreads = 8;
constexpr int kRounds = 40;

JEM_EC_KEY* p256_key(JEM_CTX* ctx) {
  Bytes params = hex("06082a8648ce3d030107");
  const unsigned char* p = params.data();
  JEM_EC_GROUP* g = JEM_d2i_ECPKParameters(ctx, nullptr, &p, static_cast<long>(params.size()));
  JEM_EC_KEY* k = JEM_EC_KEY_new(ctx);
  JEM_EC_KEY_set_group(ctx, k, g);
  JEM_EC_GROUP_free(ctx, g);
  JEM_EC_KEY_generate_key(ctx, k);
  return k;
}

// expected_block is the EMSA-PKCS1-v1_5 block of SHA-256 over |msg| for a
// 1024-bit key (RFC 8017, 9.2), with the digest from libcrypto.
Bytes expected_block(const Bytes& msg) {
  Bytes t = hex("3031300d060960864801650304020105000420");
  unsigned char md[32];
  unsigned n = 0;
  EVP_Digest(msg.data(), msg.size(), md, &n, EVP_sha256(), nullptr);
  t.insert(t.end(), md, md + n);
  Bytes block(128, 0xFF);
  block[0] = 0x00;
  block[1] = 0x01;
  block[128 - t.size() - 1] = 0x00;
  std::copy(t.begin(), t.end(), block.end() - static_cast<long>(t.size()));
  return block;
}

}  // namespace

TEST(ConcurrencyPk, SharedKeysOnOneContext) {
  JEM_CTX* ctx = standard().ctx();
  JEM_EC_KEY* ec = p256_key(ctx);
  JEM_RSA* rsa = JEM_RSA_generate_key(ctx, 1024, 65537, nullptr, nullptr);
  ASSERT_TRUE(ec && rsa);
  int n = JEM_i2d_RSAPrivateKey(ctx, rsa, nullptr);
  Bytes der(static_cast<size_t>(n));
  unsigned char* w = der.data();
  JEM_i2d_RSAPrivateKey(ctx, rsa, &w);
  const unsigned char* r = der.data();
  EngineKey key(ctx, JEM_d2i_PrivateKey(ctx, JEM_EVP_PKEY_RSA, nullptr, &r, n));
  ASSERT_NE(key.k, nullptr);
  const JEM_EVP_MD* sha256 = JEM_EVP_get_digestbyname(ctx, "SHA256");
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      JEM_EVP_MD_CTX* md = JEM_EVP_MD_CTX_new(ctx);
      Bytes msg(64, static_cast<uint8_t>(t));
      for (int i = 0; i < kRounds; ++i) {
        msg[0] = static_cast<uint8_t>(i);
        Bytes h(32, static_cast<uint8_t>(t + i));
        unsigned char sig[160];
        unsigned len = 0;
        if (JEM_ECDSA_sign(ctx, 0, h.data(), 32, sig, &len, ec) != 1 ||
            JEM_ECDSA_verify(ctx, 0, h.data(), 32, sig, static_cast<int>(len), ec) != 1)
          ++failures;
        unsigned char rsig[128];
        unsigned rlen = sizeof(rsig);
        if (JEM_EVP_DigestInit(ctx, md, sha256) != 1 ||
            JEM_EVP_DigestUpdate(ctx, md, msg.data(), msg.size()) != 1 ||
            JEM_EVP_SignFinal(ctx, md, rsig, &rlen, key.k) != 1 ||
            JEM_EVP_VerifyFinal(ctx, md, rsig, rlen, key.k) != 1)
          ++failures;
        // Each thread's re-opening of its own signature is its own block:
        // 00 01 FF..FF 00, the SHA-256 DigestInfo prefix, the digest.
        unsigned char block[128];
        JEM_RSA* raw = JEM_EVP_PKEY_get1_RSA(ctx, key.k);
        if (raw == nullptr || JEM_RSA_public_encrypt(ctx, 128, rsig, block, raw, 3) != 128 ||
            Bytes(block, block + 128) != expected_block(msg))
          ++failures;
        JEM_RSA_free(ctx, raw);
        unsigned char secret[66];
        if (JEM_ECDH_compute_key(ctx, secret, sizeof(secret), JEM_EC_KEY_get0_public_key(ctx, ec), ec, nullptr) != 32)
          ++failures;
      }
      JEM_EVP_MD_CTX_free(ctx, md);
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(failures.load(), 0);
  JEM_EC_KEY_free(ctx, ec);
  JEM_RSA_free(ctx, rsa);
}

namespace {

// Agreement is one P-curve agreement known from libcrypto: the own key as
// its SEC 1 record, the peer's point and the secret.
struct Agreement {
  Bytes params, own, peer, secret;
};

Agreement libcrypto_agreement(const char* curve, const Bytes& params) {
  Agreement a;
  a.params = params;
  EVP_PKEY* own = EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", curve);
  EVP_PKEY* peer = EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", curve);
  OSSL_ENCODER_CTX* e = OSSL_ENCODER_CTX_new_for_pkey(own, EVP_PKEY_KEYPAIR, "DER", "type-specific", nullptr);
  unsigned char* der = nullptr;
  size_t n = 0;
  if (e != nullptr && OSSL_ENCODER_to_data(e, &der, &n) == 1) a.own.assign(der, der + n);
  OPENSSL_free(der);
  OSSL_ENCODER_CTX_free(e);
  unsigned char point[200];
  if (EVP_PKEY_get_octet_string_param(peer, OSSL_PKEY_PARAM_PUB_KEY, point, sizeof(point), &n) == 1)
    a.peer.assign(point, point + n);
  EVP_PKEY_CTX* c = EVP_PKEY_CTX_new(own, nullptr);
  a.secret.resize(200);
  n = a.secret.size();
  if (EVP_PKEY_derive_init(c) != 1 || EVP_PKEY_derive_set_peer(c, peer) != 1 ||
      EVP_PKEY_derive(c, a.secret.data(), &n) != 1)
    n = 0;
  a.secret.resize(n);
  EVP_PKEY_CTX_free(c);
  EVP_PKEY_free(own);
  EVP_PKEY_free(peer);
  return a;
}

// agree loads both keys of |a| on |ctx| and returns the engine's secret.
Bytes agree(JEM_CTX* ctx, const Agreement& a) {
  const unsigned char* p = a.params.data();
  JEM_EC_GROUP* g = JEM_d2i_ECPKParameters(ctx, nullptr, &p, static_cast<long>(a.params.size()));
  JEM_EC_KEY* peer = JEM_EC_KEY_new(ctx);
  const int set = JEM_EC_KEY_set_group(ctx, peer, g);
  JEM_EC_GROUP_free(ctx, g);
  p = a.peer.data();
  if (set != 1 || JEM_o2i_ECPublicKey(ctx, &peer, &p, static_cast<long>(a.peer.size())) == nullptr) {
    JEM_EC_KEY_free(ctx, peer);
    return {};
  }
  p = a.own.data();
  JEM_EC_KEY* own = JEM_d2i_ECPrivateKey(ctx, nullptr, &p, static_cast<long>(a.own.size()));
  Bytes out(256);
  const int n = own == nullptr ? -1
                               : JEM_ECDH_compute_key(ctx, out.data(), out.size(),
                                                      JEM_EC_KEY_get0_public_key(ctx, peer), own, nullptr);
  out.resize(n > 0 ? static_cast<size_t>(n) : 0);
  JEM_EC_KEY_free(ctx, own);
  JEM_EC_KEY_free(ctx, peer);
  return out;
}

}  // namespace

// A fresh context met by many threads at once: the first uses of its curve
// groups and of the public points it remembers race, more keys than it
// remembers come and go, and one decoded key that all threads sign with
// makes its libcrypto key under them. Every secret is libcrypto's.
TEST(ConcurrencyPk, FreshContextAgreesFromManyThreads) {
  jemtest::CtxPtr fresh = jemtest::attach(false);
  JEM_CTX* ctx = fresh.get();
  const Bytes params[] = {hex("06082a8648ce3d030107"), hex("06052b81040022"), hex("06052b81040023")};
  const char* names[] = {"P-256", "P-384", "P-521"};
  std::vector<Agreement> agreements;
  for (int i = 0; i < 24; ++i) agreements.push_back(libcrypto_agreement(names[i % 3], params[i % 3]));
  for (const Agreement& a : agreements) ASSERT_FALSE(a.own.empty() || a.peer.empty() || a.secret.empty());
  const unsigned char* p = agreements[0].own.data();
  EcKey signer(ctx, JEM_d2i_ECPrivateKey(ctx, nullptr, &p, static_cast<long>(agreements[0].own.size())));
  ASSERT_NE(signer.k, nullptr);
  std::atomic<bool> go{false};
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      while (!go.load()) std::this_thread::yield();
      for (size_t i = 0; i < agreements.size(); ++i) {
        const Agreement& a = agreements[(i + static_cast<size_t>(t) * 5) % agreements.size()];
        if (agree(ctx, a) != a.secret) ++failures;
        Bytes h(32, static_cast<uint8_t>(t + i));
        unsigned char sig[160];
        unsigned len = 0;
        if (JEM_ECDSA_sign(ctx, 0, h.data(), 32, sig, &len, signer.k) != 1 ||
            JEM_ECDSA_verify(ctx, 0, h.data(), 32, sig, static_cast<int>(len), signer.k) != 1)
          ++failures;
      }
    });
  }
  go = true;
  for (auto& th : threads) th.join();
  EXPECT_EQ(failures.load(), 0);
  drain(ctx);
}

TEST(ScriptedPk, ResultsComeFromTheScript) {
  JEM_CTX* ctx = standard().ctx();
  JEM_TEST_reset();
  // A scripted -2 from DSA key generation, then the real call.
  ASSERT_EQ(JEM_TEST_script_ret("JEM_DSA_generate_key", -2, 0), 1);
  EXPECT_EQ(JEM_DSA_generate_key(ctx, nullptr), -2);
  EXPECT_EQ(JEM_DSA_generate_key(ctx, nullptr), 0);
  EXPECT_EQ(JEM_TEST_calls("JEM_DSA_generate_key"), 2);
  drain(ctx);
  // A scripted null from a constructor, with a queued code.
  ASSERT_EQ(JEM_TEST_script_ret("JEM_EC_KEY_new", 0, 0x1234), 1);
  EXPECT_EQ(JEM_EC_KEY_new(ctx), nullptr);
  EXPECT_EQ(JEM_ERR_get_error(ctx), 0x1234u);
  JEM_EC_KEY* k = JEM_EC_KEY_new(ctx);
  EXPECT_NE(k, nullptr);
  JEM_EC_KEY_free(ctx, k);
  // A scripted out-count.
  JEM_TEST_Script s{};
  s.ret = 1;
  s.outCount = 17;
  ASSERT_EQ(JEM_TEST_script("JEM_EVP_SignFinal", &s), 1);
  unsigned len = 0;
  EXPECT_EQ(JEM_EVP_SignFinal(ctx, nullptr, nullptr, &len, nullptr), 1);
  EXPECT_EQ(len, 17u);
  JEM_TEST_reset();
  drain(ctx);
}
