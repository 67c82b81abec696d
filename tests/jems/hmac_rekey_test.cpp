// HMAC through the engine when one context moves between keys and digests:
// a key that differs from the one before only in its last byte, keys around
// the digest's block size, and the same key under another digest, each
// checked against libcrypto's one-shot HMAC.
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <string>

#include "engine_fixture.h"

using namespace jemtest;

namespace {

std::string engineMac(JEM_CTX* c, JEM_HMAC_CTX* h, const char* digest, const Bytes& key, const Bytes& msg) {
  const JEM_EVP_MD* md = JEM_EVP_get_digestbyname(c, digest);
  unsigned char out[JEM_MAX_MD_SIZE];
  unsigned int n = 0;
  if (md == nullptr || JEM_HMAC_Init(c, h, key.empty() ? nullptr : key.data(), static_cast<int>(key.size()), md) != 1 ||
      JEM_HMAC_Update(c, h, msg.data(), msg.size()) != 1 || JEM_HMAC_Final(c, h, out, &n) != 1)
    return "failed";
  return to_hex(out, n);
}

std::string libcryptoMac(const char* digest, const Bytes& key, const Bytes& msg) {
  EVP_MD* md = EVP_MD_fetch(nullptr, digest, nullptr);
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int n = 0;
  const bool ok = md != nullptr && HMAC(md, key.data(), static_cast<int>(key.size()), msg.data(), msg.size(), out, &n);
  EVP_MD_free(md);
  return ok ? to_hex(out, n) : "libcrypto failed";
}

// Each key equals the one before it but for its last byte, so a comparison
// that skipped any byte would take the new key for the old one.
TEST(EngineHmacRekey, KeysDifferingInTheLastByteOnly) {
  auto c = attach(false);
  JEM_HMAC_CTX* h = JEM_HMAC_CTX_new(c.get());
  ASSERT_NE(h, nullptr);
  const Bytes msg = text("the same message under every key");
  for (size_t len = 1; len <= 40; ++len) {
    Bytes key(len, 0x5a);
    for (unsigned char last : {0x00, 0x01, 0x80}) {
      key.back() = last;
      EXPECT_EQ(engineMac(c.get(), h, "SHA256", key, msg), libcryptoMac("SHA256", key, msg))
          << len << "-byte key ending in " << int{last};
    }
  }
  JEM_HMAC_CTX_free(c.get(), h);
}

// Keys one byte short of the block, of the block and one byte over (digested
// first), for a digest of each block size, moving between the digests with
// the same key.
TEST(EngineHmacRekey, KeysAroundTheBlockSizeAndDigestChanges) {
  auto c = attach(false);
  JEM_HMAC_CTX* h = JEM_HMAC_CTX_new(c.get());
  ASSERT_NE(h, nullptr);
  struct {
    const char* name;
    size_t block;
  } digests[] = {{"SHA1", 64}, {"SHA256", 64}, {"SHA512", 128}, {"SHA3-224", 144}, {"SHA3-256", 136},
                 {"SHA3-512", 72}};
  const Bytes msg = text("what do ya want for nothing?");
  for (const auto& d : digests) {
    for (size_t len : {d.block - 1, d.block, d.block + 1}) {
      Bytes key(len);
      for (size_t i = 0; i < len; ++i) key[i] = static_cast<unsigned char>(i * 7 + 1);
      for (const auto& other : digests)
        EXPECT_EQ(engineMac(c.get(), h, other.name, key, msg), libcryptoMac(other.name, key, msg))
            << other.name << " after " << d.name << ", " << len << "-byte key";
    }
  }
  EXPECT_EQ(engineMac(c.get(), h, "SHA256", Bytes(), msg), libcryptoMac("SHA256", Bytes(), msg)) << "empty key";
  JEM_HMAC_CTX_free(c.get(), h);
}

}  // namespace
