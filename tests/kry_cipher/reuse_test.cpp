// Objects and engine state reused from message to message: several objects
// of one key size taking turns (the engine keeps one CCM context per key size
// and direction), nonce and tag lengths changing between messages, a failed
// message followed by good ones, and CCM from several threads at once. Every
// result is checked against libcrypto called directly.
#include <atomic>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "cipher_fixture.h"

namespace kryciphertest {
namespace {

// One authenticated family and the message shapes a sequence runs through.
struct Family {
  const char* name;
  VOKKRYKey::Algorithm algorithm;
  size_t keyLength;
  std::vector<size_t> nonceLengths;  // taken in turn, message by message
  std::vector<unsigned> tagLengths;  // one per object of the sequence
  bool ccm;
};

void PrintTo(const Family& f, std::ostream* os) { *os << f.name; }

constexpr size_t kMaxEvpNonce = 128;

const std::vector<Family>& families() {
  static const std::vector<Family> all = {
      // Short, usual, long (beyond libcrypto's EVP limit) and odd nonces.
      {"AES128GCM", VOKKRYKey::ALGORITHM_AES, 16, {12, 1, 16, 200, 60, 12}, {16, 16, 16}, false},
      {"AES256GCM", VOKKRYKey::ALGORITHM_AES, 32, {12, 200, 12}, {16, 16}, false},
      {"ChaCha20Poly1305", VOKKRYKey::ALGORITHM_CHACHA20, 32, {12}, {16, 16, 16}, false},
      // Objects of one key size with different tag lengths share the engine's
      // kept context; the nonce length changes too.
      {"AES128CCM", VOKKRYKey::ALGORITHM_AES, 16, {7, 13, 12, 11}, {4, 16, 8}, true},
      {"AES256CCM", VOKKRYKey::ALGORITHM_AES, 32, {13, 7}, {16, 6}, true},
  };
  return all;
}

std::string libcryptoName(const Family& f) {
  if (f.algorithm == VOKKRYKey::ALGORITHM_CHACHA20) return "ChaCha20-Poly1305";
  return "AES-" + std::to_string(f.keyLength * 8) + (f.ccm ? "-CCM" : "-GCM");
}

VOKKRYAEADEncryptionAlgorithm* encryptorOf(VOKKRYAlgorithmFactory& factory, const Family& f, const VOKKRYKey& k,
                                           unsigned tag) {
  if (f.ccm) return factory.make_AESCCM_EncryptionAlgorithm(k, tag);
  if (f.algorithm == VOKKRYKey::ALGORITHM_CHACHA20)
    return factory.make_CHACHA20POLY1305_EncryptionAlgorithm(k, VOKASNCBuffer(), false);
  const Bytes iv(12, 0x42);
  return factory.make_AESGCM_EncryptionAlgorithm(k, view(iv), false);
}

VOKKRYAEADDecryptionAlgorithm* decryptorOf(VOKKRYAlgorithmFactory& factory, const Family& f, const VOKKRYKey& k,
                                           unsigned tag) {
  if (f.ccm) return factory.make_AESCCM_DecryptionAlgorithm(k, tag);
  if (f.algorithm == VOKKRYKey::ALGORITHM_CHACHA20)
    return factory.make_CHACHA20POLY1305_DecryptionAlgorithm(k, VOKASNCBuffer(), false);
  const Bytes iv(12, 0x42);
  return factory.make_AESGCM_DecryptionAlgorithm(k, view(iv), false);
}

class CipherReuse : public CipherFactories, public ::testing::WithParamInterface<Family> {};

// Objects under different keys take turns over many messages; every third
// message is forged and must fail, and the messages after it must not notice.
TEST_P(CipherReuse, ObjectsTakingTurnsAgreeWithLibcrypto) {
  const Family& f = GetParam();
  std::mt19937 rng(0x5eed);
  struct Pair {
    Bytes key;
    unsigned tag;
    Owned<VOKKRYAEADEncryptionAlgorithm> enc;
    Owned<VOKKRYAEADDecryptionAlgorithm> dec;
  };
  std::vector<Pair> objects;
  for (unsigned tag : f.tagLengths) {
    Pair p{randomBytes(rng, f.keyLength), tag, nullptr, nullptr};
    const VOKKRYKey k = secretKey(f.algorithm, p.key);
    p.enc.reset(encryptorOf(*factory, f, k, tag));
    p.dec.reset(decryptorOf(*factory, f, k, tag));
    ASSERT_TRUE(p.enc && p.dec);
    objects.push_back(std::move(p));
  }
  const std::string name = libcryptoName(f);
  for (size_t i = 0; i < 36; ++i) {
    SCOPED_TRACE("message " + std::to_string(i));
    Pair& p = objects[i % objects.size()];
    const Bytes nonce = randomBytes(rng, f.nonceLengths[i % f.nonceLengths.size()]);
    const Bytes plain = randomBytes(rng, rng() % 300);
    const Bytes aad = randomBytes(rng, i % 4 == 0 ? 0 : rng() % 40);
    const Bytes sealed = bytesOf(p.enc->encryptData(view(nonce), view(plain), view(aad)));
    // libcrypto's EVP GCM stops at 128-byte nonces; a longer one (checked on
    // Wycheproof elsewhere) is here to switch the engine's path in between.
    if (nonce.size() <= kMaxEvpNonce) {
      Bytes want;
      ASSERT_TRUE(libcrypto.aead(name.c_str(), true, p.key, nonce, aad, plain, p.tag, &want));
      EXPECT_EQ(hexOf(sealed), hexOf(want));
    }
    Bytes forged = sealed;
    if (i % 3 == 2) {
      forged[forged.size() - 1 - (i % p.tag)] ^= 0x20;
      EXPECT_NE(codeOf([&] { p.dec->decryptData(view(nonce), view(forged), view(aad)); }), 0);
      continue;
    }
    const VOKBuffer opened = p.dec->decryptData(view(nonce), view(sealed), view(aad));
    EXPECT_EQ(hexOf(bytesOf(opened)), hexOf(plain));
    EXPECT_TRUE(opened.isSensitiveData());
  }
}

INSTANTIATE_TEST_SUITE_P(Families, CipherReuse, ::testing::ValuesIn(families()),
                         [](const ::testing::TestParamInfo<Family>& i) { return std::string(i.param.name); });

// CCM objects of every key size on several threads at once: each message
// either gets the engine's kept context or one of its own, and every result
// must be libcrypto's.
TEST_F(CipherFactories, CcmFromSeveralThreadsAgreesWithLibcrypto) {
  constexpr int kThreads = 6;
  constexpr int kMessages = 150;
  std::atomic<int> wrong{0}, done{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      std::mt19937 rng(1000 + t);
      const size_t keyLength = 16 + 8 * (t % 3);
      const unsigned tag = 4 + 2 * static_cast<unsigned>(t);
      const Bytes key = randomBytes(rng, keyLength);
      const VOKKRYKey k = secretKey(VOKKRYKey::ALGORITHM_AES, key);
      Owned<VOKKRYAEADEncryptionAlgorithm> enc(factory->make_AESCCM_EncryptionAlgorithm(k, tag));
      Owned<VOKKRYAEADDecryptionAlgorithm> dec(factory->make_AESCCM_DecryptionAlgorithm(k, tag));
      if (!enc || !dec) {
        ++wrong;
        return;
      }
      const std::string name = "AES-" + std::to_string(keyLength * 8) + "-CCM";
      for (int i = 0; i < kMessages; ++i) {
        const Bytes nonce = randomBytes(rng, 7 + static_cast<size_t>(i % 7));
        const Bytes plain = randomBytes(rng, rng() % 200);
        const Bytes aad = randomBytes(rng, rng() % 20);
        Bytes want;
        try {
          const Bytes sealed = bytesOf(enc->encryptData(view(nonce), view(plain), view(aad)));
          const bool agree = libcrypto.aead(name.c_str(), true, key, nonce, aad, plain, tag, &want) &&
                             sealed == want &&
                             bytesOf(dec->decryptData(view(nonce), view(sealed), view(aad))) == plain;
          if (!agree) ++wrong;
          Bytes forged = sealed;
          forged.back() ^= 1;
          if (codeOf([&] { dec->decryptData(view(nonce), view(forged), view(aad)); }) != 572016) ++wrong;
        } catch (const VOKException&) {
          ++wrong;
        }
        ++done;
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(done.load(), kThreads * kMessages);
  EXPECT_EQ(wrong.load(), 0);
}

}  // namespace
}  // namespace kryciphertest
