// Secrets of the simple objects leave no readable copy behind: the HMAC key
// and MACs, and the alternate generator's state keys and outputs. Checked
// with the host's release observer, which sees every block of buffer
// storage after its wipe, just before the heap gets it back.
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <algorithm>
#include <atomic>
#include <iterator>
#include <mutex>
#include <string>
#include <vector>

#include "jem_test.h"
#include "simple_fixture.h"

namespace krysimple {
namespace {

// The secrets looked for; 16 bytes or more, so no unrelated block holds one
// by chance.
std::mutex g_mutex;
std::vector<Bytes> g_secrets;
std::atomic<int> g_unwiped{0};

void observe(const unsigned char* bytes, size_t size, bool /*sensitive*/) {
  std::lock_guard<std::mutex> lock(g_mutex);
  for (const Bytes& s : g_secrets)
    if (size >= s.size() && std::search(bytes, bytes + size, s.begin(), s.end()) != bytes + size) ++g_unwiped;
}

class SecretWipe : public SimpleFactories {
 protected:
  void SetUp() override {
    SimpleFactories::SetUp();
    g_unwiped = 0;
    previous = vok_setBufferReleaseObserver(observe);
  }
  void TearDown() override {
    vok_setBufferReleaseObserver(previous);
    std::lock_guard<std::mutex> lock(g_mutex);
    g_secrets.clear();
    SimpleFactories::TearDown();
  }
  static void lookFor(const Bytes& secret) {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_secrets.push_back(secret);
  }
  VOKBufferReleaseObserver previous = nullptr;
};

Bytes sha256(const Bytes& a, const Bytes& b) {
  Bytes joined = a;
  joined.insert(joined.end(), b.begin(), b.end());
  Bytes out(32);
  unsigned int n = 0;
  EVP_Digest(joined.data(), joined.size(), out.data(), &n, EVP_sha256(), nullptr);
  return out;
}

TEST_F(SecretWipe, HmacKeyAndMacs) {
  Bytes key(40);
  for (size_t i = 0; i < key.size(); ++i) key[i] = static_cast<unsigned char>(0xa5 ^ (i * 29));
  const Bytes msg = bytesOf("a message whose MAC is a secret");
  Bytes mac(32);
  unsigned int n = 0;
  HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()), msg.data(), msg.size(), mac.data(), &n);
  lookFor(key);
  lookFor(mac);
  {
    Owned<VOKKRYDigestAlgorithm> h(standard->make_SHA256_KeyedDigestAlgorithm(view(key)));
    ASSERT_TRUE(h);
    EXPECT_EQ(hexOf(h->digestData(view(msg))), hexOf(mac));
    h->digestDataUpdate(view(msg));
    EXPECT_EQ(hexOf(h->digestDataFinal()), hexOf(mac));
  }
  EXPECT_EQ(g_unwiped.load(), 0);
}

// With a fixed engine draw the first state key is known: SHA-256 of 32 zero
// bytes and the draw. Neither it, nor the draw, nor an output may be left.
TEST_F(SecretWipe, AlternateGeneratorState) {
  ASSERT_NE(LoadedProvider::cached(), nullptr);
  auto script = reinterpret_cast<int (*)(const char*, const JEM_TEST_Script*)>(dlsym(engine.handle, "JEM_TEST_script"));
  ASSERT_NE(script, nullptr);
  Bytes draw(64);
  for (size_t i = 0; i < draw.size(); ++i) draw[i] = static_cast<unsigned char>(0x30 + i);
  JEM_TEST_Script s{};
  s.ret = 2;
  s.outCount = 0x30;
  ASSERT_EQ(script("JEM_RNG_Generate", &s), 1);
  lookFor(Bytes(draw.begin() + 8, draw.begin() + 40));
  lookFor(sha256(Bytes(32, 0), draw));
  Bytes outputs;
  {
    Owned<VOKKRYRandomDataGenAlgorithm> g(standard->make_Alternate_RandomDataGenAlgorithm(nullptr));
    for (size_t length : {32, 100, 16}) {
      const Bytes out = bytesOf(g->generateRandomData(length));
      lookFor(Bytes(out.begin(), out.begin() + 16));
    }
  }
  EXPECT_EQ(g_unwiped.load(), 0);
}

Bytes hmacSha256(const Bytes& key, const Bytes& msg) {
  Bytes out(32);
  unsigned int n = 0;
  HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()), msg.data(), msg.size(), out.data(), &n);
  return out;
}

// Every state key the alternate generator moves through, and each key it
// extracts on the way, is a secret: knowing one gives every later output.
// With a fixed draw they follow from libcrypto alone: the next key is the
// one 32-byte block HMAC(SHA-256(zeros || key), "alternate" || 0x01).
TEST_F(SecretWipe, AlternateGeneratorEveryStateKey) {
  auto script = reinterpret_cast<int (*)(const char*, const JEM_TEST_Script*)>(dlsym(engine.handle, "JEM_TEST_script"));
  ASSERT_NE(script, nullptr);
  Bytes draw(64);
  for (size_t i = 0; i < draw.size(); ++i) draw[i] = static_cast<unsigned char>(0x50 + i);
  JEM_TEST_Script s{};
  s.ret = 2;
  s.outCount = 0x50;
  ASSERT_EQ(script("JEM_RNG_Generate", &s), 1);
  const size_t kLengths[] = {0, 16, 32, 33, 64, 65, 100, 1, 0, 48};
  const Bytes label = bytesOf("alternate\x01");
  Bytes key = sha256(Bytes(32, 0), draw);
  std::vector<Bytes> keys;
  for (size_t i = 0; i <= std::size(kLengths); ++i) {
    keys.push_back(key);
    const Bytes prk = sha256(Bytes(32, 0), key);
    lookFor(key);
    lookFor(prk);
    key = hmacSha256(prk, label);
  }
  lookFor(key);  // the key held when the generator dies
  {
    Owned<VOKKRYRandomDataGenAlgorithm> g(standard->make_Alternate_RandomDataGenAlgorithm(nullptr));
    ASSERT_TRUE(g);
    for (size_t length : kLengths) g->generateRandomData(length);
    // The model is the generator's: a request after the last one above
    // starts with HMAC(key, "alternate" || 0x01) of the key it holds now.
    EXPECT_EQ(hexOf(g->generateRandomData(32)), hexOf(hmacSha256(keys[std::size(kLengths)], label)));
  }
  EXPECT_EQ(g_unwiped.load(), 0);
}

}  // namespace
}  // namespace krysimple
