// An engine-allocated private-key encoding is wiped when JEM_CRYPTO_free
// releases it. The process routes every libcrypto allocation through the
// functions below (set before libcrypto allocates anything), so the test sees
// the released block's bytes as the engine leaves them, independently of how
// the engine does the wiping.
#include <gtest/gtest.h>
#include <openssl/crypto.h>

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "jem.h"

namespace {

// Every block carries its size ahead of it, so the free hook can look at
// the whole of it.
constexpr size_t kHead = 16;

std::mutex g_mu;
const unsigned char* g_watch = nullptr;  // the encoding handed to the test
size_t g_watchLen = 0;
int g_watchedFrees = 0;
bool g_watchedWiped = false;

void* hook_malloc(size_t n, const char*, int) {
  auto* base = static_cast<unsigned char*>(std::malloc(n + kHead));
  if (base == nullptr) return nullptr;
  std::memcpy(base, &n, sizeof n);
  return base + kHead;
}

void hook_free(void* p, const char*, int) {
  if (p == nullptr) return;
  unsigned char* block = static_cast<unsigned char*>(p);
  unsigned char* base = block - kHead;
  size_t n = 0;
  std::memcpy(&n, base, sizeof n);
  {
    std::lock_guard<std::mutex> lock(g_mu);
    if (g_watch != nullptr && g_watch >= block && g_watch + g_watchLen <= block + n) {
      bool zero = true;
      for (size_t i = 0; i < g_watchLen; ++i) zero = zero && g_watch[i] == 0;
      ++g_watchedFrees;
      g_watchedWiped = zero;
      g_watch = nullptr;
    }
  }
  std::free(base);
}

void* hook_realloc(void* p, size_t n, const char* file, int line) {
  if (p == nullptr) return hook_malloc(n, file, line);
  if (n == 0) {
    hook_free(p, file, line);
    return nullptr;
  }
  void* fresh = hook_malloc(n, file, line);
  if (fresh == nullptr) return nullptr;
  size_t old = 0;
  std::memcpy(&old, static_cast<unsigned char*>(p) - kHead, sizeof old);
  std::memcpy(fresh, p, old < n ? old : n);
  hook_free(p, file, line);
  return fresh;
}

bool g_hooked = [] { return CRYPTO_set_mem_functions(hook_malloc, hook_realloc, hook_free) == 1; }();

struct Ctx {
  JEM_CTX* c = nullptr;
  Ctx() {
    JEMStatus st{};
    c = JEM_Init(&st, nullptr);
    if (c != nullptr && (JEM_SetValue(c, &st, JEM_FIPS_APPROVED_MODE, "off") != 0 ||
                         JEM_Attach(c, &st) != 0)) {
      JEM_Cleanup(c, &st);
      c = nullptr;
    }
  }
  ~Ctx() {
    JEMStatus st{};
    if (c != nullptr) JEM_Cleanup(c, &st);
  }
};

// expect_wiped hands an allocated encoding to JEM_CRYPTO_free and checks
// that its bytes were all zero when the block went back.
void expect_wiped(JEM_CTX* c, unsigned char* enc, int n, const std::string& what) {
  SCOPED_TRACE(what);
  ASSERT_NE(enc, nullptr);
  ASSERT_GT(n, 0);
  {
    std::lock_guard<std::mutex> lock(g_mu);
    g_watch = enc;
    g_watchLen = static_cast<size_t>(n);
    g_watchedFrees = 0;
    g_watchedWiped = false;
  }
  JEM_CRYPTO_free(c, enc);
  std::lock_guard<std::mutex> lock(g_mu);
  EXPECT_EQ(g_watchedFrees, 1) << "the block was not released";
  EXPECT_TRUE(g_watchedWiped) << "the encoding was released unwiped";
  g_watch = nullptr;
}

TEST(EngineRelease, AllocatedPrivateEncodingsAreWiped) {
  ASSERT_TRUE(g_hooked) << "libcrypto allocated before the hooks were set";
  Ctx ctx;
  JEM_CTX* c = ctx.c;
  ASSERT_NE(c, nullptr);

  JEM_RSA* rsa = JEM_RSA_generate_key(c, 1024, 65537, nullptr, nullptr);
  ASSERT_NE(rsa, nullptr);
  unsigned char* enc = nullptr;
  int n = JEM_i2d_RSAPrivateKey(c, rsa, &enc);
  expect_wiped(c, enc, n, "RSA private key");
  JEM_RSA_free(c, rsa);

  const unsigned char seed[16] = {1, 2, 3};
  JEM_DSA* dsa = JEM_DSA_generate_parameters(c, 1024, seed, sizeof seed, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(dsa, nullptr);
  ASSERT_EQ(JEM_DSA_generate_key(c, dsa), 1);
  enc = nullptr;
  n = JEM_i2d_DSAPrivateKey(c, dsa, &enc);
  expect_wiped(c, enc, n, "DSA private key");
  JEM_DSA_free(c, dsa);

  // namedCurve P-256
  const unsigned char p256[] = {0x06, 0x08, 0x2a, 0x86, 0x48, 0xce, 0x3d, 0x03, 0x01, 0x07};
  const unsigned char* in = p256;
  JEM_EC_GROUP* group = JEM_d2i_ECPKParameters(c, nullptr, &in, sizeof p256);
  ASSERT_NE(group, nullptr);
  JEM_EC_KEY* ec = JEM_EC_KEY_new(c);
  ASSERT_NE(ec, nullptr);
  ASSERT_EQ(JEM_EC_KEY_set_group(c, ec, group), 1);
  ASSERT_EQ(JEM_EC_KEY_generate_key(c, ec), 1);
  enc = nullptr;
  n = JEM_i2d_ECPrivateKey(c, ec, &enc);
  expect_wiped(c, enc, n, "EC private key");
  JEM_EC_KEY_free(c, ec);
  JEM_EC_GROUP_free(c, group);

  // Encoded points come from the same release.
  JEM_EVP_PKEY_CTX* gen = JEM_EVP_PKEY_CTX_new_id(c, JEM_EVP_PKEY_X25519, nullptr);
  ASSERT_NE(gen, nullptr);
  JEM_EVP_PKEY* x = nullptr;
  ASSERT_EQ(JEM_EVP_PKEY_keygen_init(c, gen), 1);
  ASSERT_EQ(JEM_EVP_PKEY_keygen(c, gen, &x), 1);
  unsigned char* pt = nullptr;
  size_t len = JEM_EVP_PKEY_get1_tls_encodedpoint(c, x, &pt);
  ASSERT_EQ(len, 32u);
  expect_wiped(c, pt, static_cast<int>(len), "X25519 public value");
  JEM_EVP_PKEY_free(c, x);
  JEM_EVP_PKEY_CTX_free(c, gen);
  JEM_CRYPTO_free(c, nullptr);
}

}  // namespace
