// Handles of one mode used from many threads at once: key conversion,
// verification and X25519 agreement share the engine context.
#include <atomic>
#include <thread>

#include "kryjemglobal.h"
#include "pk_test_util.h"

using namespace pktest;

TEST(ConcurrencyBindingPk, VerifyAndAgreeFromManyThreads) {
  EVP_PKEY* rsa = EVP_RSA_gen(2048);
  ASSERT_NE(rsa, nullptr);
  const Bytes msg = {'m', 't'};
  Bytes sig(256);
  {
    EVP_MD_CTX* s = EVP_MD_CTX_new();
    size_t n = sig.size();
    ASSERT_EQ(EVP_DigestSignInit(s, nullptr, EVP_sha256(), nullptr, rsa), 1);
    ASSERT_EQ(EVP_DigestSign(s, sig.data(), &n, msg.data(), msg.size()), 1);
    EVP_MD_CTX_free(s);
  }
  const VOKKRYKey pub = hostKey(VOKKRYKey::TYPE_PUBLIC, VOKKRYKey::ALGORITHM_RSA, derPublic(rsa));
  EVP_PKEY_free(rsa);

  auto curve = std::make_unique<VOKASNECParameters>(VOKASN_ORDINARY);
  ASSERT_EQ(curve->namedCurve.set_value(VOKASNOID::VALUE_EC_NamedCurve_x25519), 0);
  ASSERT_EQ(curve->select(0), 0);

  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      JEMKRYAPI handle(api());
      for (int i = 0; i < 10; ++i) {
        try {
          JEM_EVP_PKEY* k = handle.convertKey(pub);
          JEM_EVP_MD_CTX* c = handle.createDigestContext();
          handle.verifyInit(c, handle.getDigest(s_signatureNameRSA_SHA256));
          handle.verifyUpdate(c, view(msg));
          if (!handle.verifyFinal(c, view(sig), k, s_signatureNameRSA_SHA256)) ++failures;
          handle.destroyDigestContext(c);
          handle.destroyPKey(k);

          // An engine-held key serves one derivation at a time, so every
          // thread agrees between pairs of its own.
          VOKKRYKeyPair own = handle.generateECKey(0, *curve);
          VOKKRYKeyPair peer = handle.generateECKey(0, *curve);
          VOKKRYKey a = handle.generateDHSharedSecret(own.getPrivateKey(), peer.getPublicKey());
          VOKKRYKey b = handle.generateDHSharedSecret(peer.getPrivateKey(), own.getPublicKey());
          if (a.getKeyBlob().compare(b.getKeyBlob()) != 0) ++failures;
        } catch (const VOKException&) {
          ++failures;
        }
      }
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(failures.load(), 0);
}

// One engine-held X25519 key used by four threads at once, each with peers
// of its own: every secret is the one libcrypto computes for that pair alone.
TEST(ConcurrencyBindingPk, OneHeldKeyAgreesFromManyThreads) {
  auto curve = std::make_unique<VOKASNECParameters>(VOKASN_ORDINARY);
  ASSERT_EQ(curve->namedCurve.set_value(VOKASNOID::VALUE_EC_NamedCurve_x25519), 0);
  ASSERT_EQ(curve->select(0), 0);
  const VOKKRYKeyPair own = api().generateECKey(0, *curve);
  // The binding's record ends with the 32-byte public value; a peer's record
  // is the same with the peer's value in its place.
  const Bytes ownSpki = toBytes(own.getPublicKey().getKeyBlob());
  ASSERT_GT(ownSpki.size(), 32u);
  const Bytes ownValue(ownSpki.end() - 32, ownSpki.end());
  EVP_PKEY* ownPub = EVP_PKEY_new_raw_public_key(EVP_PKEY_X25519, nullptr, ownValue.data(), 32);
  ASSERT_NE(ownPub, nullptr);

  constexpr int kThreads = 4, kRounds = 25;
  std::atomic<int> failures{0}, done{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&] {
      JEMKRYAPI handle(api());
      for (int i = 0; i < kRounds; ++i) {
        EVP_PKEY* peer = EVP_PKEY_Q_keygen(nullptr, nullptr, "X25519");
        EVP_PKEY_CTX* d = EVP_PKEY_CTX_new(peer, nullptr);
        Bytes want(32);
        size_t n = want.size();
        bool ok = peer != nullptr && d != nullptr && EVP_PKEY_derive_init(d) == 1 &&
                  EVP_PKEY_derive_set_peer(d, ownPub) == 1 && EVP_PKEY_derive(d, want.data(), &n) == 1;
        if (ok) {
          try {
            Bytes peerSpki = ownSpki;
            size_t len = 32;
            ok = EVP_PKEY_get_raw_public_key(peer, peerSpki.data() + peerSpki.size() - 32, &len) == 1;
            VOKKRYKey peerPub = hostKey(VOKKRYKey::TYPE_PUBLIC, VOKKRYKey::ALGORITHM_EC, peerSpki);
            ok = ok && toBytes(handle.generateECDHSharedSecret(own.getPrivateKey(), peerPub).getKeyBlob()) == want;
          } catch (const VOKException&) {
            ok = false;
          }
        }
        if (!ok) ++failures;
        ++done;
        EVP_PKEY_CTX_free(d);
        EVP_PKEY_free(peer);
      }
    });
  }
  for (std::thread& t : threads) t.join();
  EVP_PKEY_free(ownPub);
  EXPECT_EQ(done.load(), kThreads * kRounds);
  EXPECT_EQ(failures.load(), 0);
}
