// Many threads hashing, authenticating, encrypting and drawing random bytes
// on one engine context, checked against libcrypto called directly.
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "engine_fixture.h"

using namespace jemtest;

namespace {

// Works on engine contexts from many threads at once and checks that the results stay right. In
// the first test the main thread gets the expected answers from libcrypto, then each thread makes
// its own hash, HMAC and GCM objects on the shared context and repeats the same work for kRounds
// rounds. The second test sets up and tears down whole contexts side by side, and the third races
// threads to attach one. Threads report through atomic counters, which the main thread reads after
// joining them.
constexpr int kThreads = 8;
constexpr int kRounds = 40;

TEST(EngineConcurrency, ThreadsShareOneContext) {
  auto ctx = attach(false);
  JEM_CTX* c = ctx.get();
  // Expected answers from libcrypto, computed up front on this thread.
  Bytes msg(1000);
  for (size_t i = 0; i < msg.size(); ++i) msg[i] = static_cast<unsigned char>(i * 7);
  // One 32-byte key serves HMAC and AES-256; 12 bytes is the default GCM nonce length, so no
  // length control is needed.
  Bytes key(32, 0x11), iv(12, 0x22);
  unsigned char wantHash[32], wantMac[32];
  unsigned int n = 0;
  ASSERT_EQ(EVP_Digest(msg.data(), msg.size(), wantHash, &n, EVP_sha256(), nullptr), 1);
  ASSERT_NE(HMAC(EVP_sha256(), key.data(), 32, msg.data(), msg.size(), wantMac, &n), nullptr);
  Bytes wantCt(msg.size()), wantTag(16);
  {
    EVP_CIPHER_CTX* x = EVP_CIPHER_CTX_new();
    int l = 0;
    ASSERT_EQ(EVP_EncryptInit_ex2(x, EVP_aes_256_gcm(), key.data(), iv.data(), nullptr), 1);
    ASSERT_EQ(EVP_EncryptUpdate(x, wantCt.data(), &l, msg.data(), static_cast<int>(msg.size())), 1);
    // GCM adds no padding: Update has given all 1000 bytes, Final writes none, and the tag can be
    // fetched after it.
    ASSERT_EQ(EVP_EncryptFinal_ex(x, wantCt.data() + l, &l), 1);
    ASSERT_EQ(EVP_CIPHER_CTX_ctrl(x, EVP_CTRL_AEAD_GET_TAG, 16, wantTag.data()), 1);
    EVP_CIPHER_CTX_free(x);
  }
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // t is captured by value because the loop changes it; the rest can be taken by reference, as
    // the join below comes before those locals go out of scope.
    threads.emplace_back([&, t] {
      // Look-ups from many threads at once, objects per thread.
      const JEM_EVP_MD* md = JEM_EVP_get_digestbyname(c, t % 2 ? "SHA256" : "sha-256");
      JEM_EVP_MD_CTX* m = JEM_EVP_MD_CTX_new(c);
      JEM_HMAC_CTX* h = JEM_HMAC_CTX_new(c);
      JEM_AES_GCM_CTX* g = JEM_AES_GCM_CTX_new(c);
      JEM_EVP_MD_CTX* m2 = JEM_EVP_MD_CTX_new(c);
      const JEM_EVP_MD* md2 = JEM_EVP_get_digestbyname(c, "MD2");
      for (int r = 0; r < kRounds; ++r) {
        unsigned char out[64];
        unsigned int len = 0;
        // ok chains the steps, so the first failure skips the rest of the round and adds one to
        // failures. The same objects serve every round, so each Init has to restart them.
        bool ok = JEM_EVP_DigestInit(c, m, md) == 1 &&
                  JEM_EVP_DigestUpdate(c, m, msg.data(), msg.size()) == 1 &&
                  JEM_EVP_DigestFinal(c, m, out, &len) == 1 && std::memcmp(out, wantHash, 32) == 0;
        ok = ok && JEM_HMAC_Init(c, h, key.data(), 32, md) == 1 &&
             JEM_HMAC_Update(c, h, msg.data(), msg.size()) == 1 &&
             JEM_HMAC_Final(c, h, out, &len) == 1 && std::memcmp(out, wantMac, 32) == 0;
        Bytes ct(msg.size()), tag(16);
        int cl = 0, fl = 0;
        ok = ok && JEM_AES_GCM_Init(c, g, iv.data(), 12, key.data(), 32) == 1 &&
             JEM_AES_GCM_EncryptUpdate(c, g, nullptr, 0, msg.data(), static_cast<int>(msg.size()),
                                       ct.data(), &cl) == 1 &&
             JEM_AES_GCM_EncryptFinal(c, g, ct.data() + cl, &fl, tag.data()) == 1 && ct == wantCt &&
             tag == wantTag;
        ok = ok && JEM_EVP_DigestInit(c, m2, md2) == 1 && JEM_EVP_DigestUpdate(c, m2, "abc", 3) == 1 &&
             JEM_EVP_DigestFinal(c, m2, out, &len) == 1 &&
             to_hex(out, len) == "da853b0d3f88d99b30283a69e6ded6bb";
        unsigned char rnd[48];
        ok = ok && JEM_RAND_bytes(c, rnd, sizeof rnd) == 1;
        if (!ok) failures.fetch_add(1);
      }
      JEM_EVP_MD_CTX_free(c, m);
      JEM_EVP_MD_CTX_free(c, m2);
      JEM_HMAC_CTX_free(c, h);
      JEM_AES_GCM_CTX_free(c, g);
      // Each thread's errors stay its own.
      if (JEM_ERR_get_error(c) != 0) failures.fetch_add(1);
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(failures.load(), 0);
}

TEST(EngineConcurrency, ContextsComeAndGoInParallel) {
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int r = 0; r < 3; ++r) {
        JEMStatus st{};
        JEM_CTX* c = JEM_Init(&st, nullptr);
        // The mode is set between Init and Attach. (t + r) % 2 mixes the modes: in round 0 threads
        // 1 and 3 ask for on, 0 and 2 for off.
        if (c == nullptr || JEM_SetValue(c, &st, JEM_FIPS_APPROVED_MODE, (t + r) % 2 ? "on" : "off") != 0 ||
            JEM_Attach(c, &st) != 0) {
          failures.fetch_add(1);
        } else {
          unsigned char b[16];
          if (JEM_RAND_bytes(c, b, 16) != 1) failures.fetch_add(1);
        }
        JEM_Cleanup(c, &st);
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(failures.load(), 0);
}

// Threads racing to attach one context: exactly one sets it up, every other
// one is turned away with JEM_INVALID_STATE, and the context works (under
// LeakSanitizer a second set-up overwriting the first shows as a leak).
TEST(EngineConcurrency, OneOfManyAttachesWins) {
  constexpr int kRacers = 8;
  // A single round may happen to run its threads one after another, so the race is repeated.
  for (int round = 0; round < 20; ++round) {
    JEMStatus st{};
    JEM_CTX* c = JEM_Init(&st, nullptr);
    ASSERT_NE(c, nullptr);
    std::atomic<int> go{0}, ok{0}, refused{0}, other{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kRacers; ++t) {
      threads.emplace_back([&] {
        // A status per thread, so one thread's minRC does not overwrite another's.
        JEMStatus s{};
        go.fetch_add(1);
        // A start gate: threads spin until all 8 have arrived, so the attaches begin close
        // together.
        while (go.load() < kRacers) {
        }
        int rc = JEM_Attach(c, &s);
        if (rc == 0)
          ok.fetch_add(1);
        else if (rc == 1 && s.minRC == JEM_INVALID_STATE)
          refused.fetch_add(1);
        else
          other.fetch_add(1);
      });
    }
    for (auto& th : threads) th.join();
    EXPECT_EQ(ok.load(), 1);
    EXPECT_EQ(refused.load(), kRacers - 1);
    EXPECT_EQ(other.load(), 0);
    unsigned char b[16];
    EXPECT_EQ(JEM_RAND_bytes(c, b, sizeof b), 1);
    EXPECT_EQ(JEM_Cleanup(c, &st), 0);
  }
}

}  // namespace
