// HKDF objects, which callers construct themselves with a binding of their
// own, reused over a run of salts, pseudo-random keys and output lengths,
// with refused lengths between: every answer must be libcrypto's HKDF and
// what a fresh object gives.
#include <gtest/gtest.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/kdf.h>
#include <openssl/params.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "jemkryapi.h"
#include "jemkryhkdfalgorithm.h"
#include "vok_test_bytes.h"
#include "vokexception.h"

namespace kryreuse {
namespace {

using Bytes = std::vector<unsigned char>;

Bytes bytesOf(const VOKBuffer& b) { return Bytes(b.getValue(), b.getValue() + b.getLength()); }
VOKASNCBuffer view(const Bytes& b) { return VOKASNCBuffer(b.data(), static_cast<unsigned>(b.size())); }
std::string hexOf(const Bytes& b) { return voktest::toHex(b.data(), b.size()); }

Bytes randomBytes(std::mt19937& rng, size_t n) {
  Bytes b(n);
  for (auto& x : b) x = static_cast<unsigned char>(rng());
  return b;
}

// libcryptoHKDF runs HKDF's extract (|extract| true: key is the IKM, the
// result the PRK) or expand (key is the PRK, |L| bytes).
Bytes libcryptoHKDF(const char* digest, bool extract, const Bytes& key, const Bytes& saltOrInfo, size_t L) {
  EVP_KDF* kdf = EVP_KDF_fetch(nullptr, "HKDF", nullptr);
  EVP_KDF_CTX* ctx = EVP_KDF_CTX_new(kdf);
  int mode = extract ? EVP_KDF_HKDF_MODE_EXTRACT_ONLY : EVP_KDF_HKDF_MODE_EXPAND_ONLY;
  unsigned char none = 0;
  unsigned char* extra = saltOrInfo.empty() ? &none : const_cast<unsigned char*>(saltOrInfo.data());
  OSSL_PARAM params[] = {
      OSSL_PARAM_construct_utf8_string(OSSL_KDF_PARAM_DIGEST, const_cast<char*>(digest), 0),
      OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_KEY, const_cast<unsigned char*>(key.data()), key.size()),
      OSSL_PARAM_construct_octet_string(extract ? OSSL_KDF_PARAM_SALT : OSSL_KDF_PARAM_INFO, extra, saltOrInfo.size()),
      OSSL_PARAM_construct_int(OSSL_KDF_PARAM_MODE, &mode), OSSL_PARAM_construct_end()};
  EVP_MD* md = EVP_MD_fetch(nullptr, digest, nullptr);
  Bytes out(extract ? static_cast<size_t>(EVP_MD_get_size(md)) : L);
  EVP_MD_free(md);
  EXPECT_EQ(EVP_KDF_derive(ctx, out.data(), out.size(), params), 1);
  EVP_KDF_CTX_free(ctx);
  EVP_KDF_free(kdf);
  return out;
}

template <typename F>
int codeOf(F&& f) {
  try {
    f();
  } catch (const VOKException& e) {
    return e.getCode();
  }
  return 0;
}

struct Digest {
  const char* name;
  size_t size;
};
void PrintTo(const Digest& d, std::ostream* os) { *os << d.name; }

class HkdfReuse : public ::testing::TestWithParam<Digest> {
 protected:
  void SetUp() override {
    api = std::make_unique<JEMKRYAPI>(false, nullptr, 0, 0, 0, false, nullptr, nullptr, false, false);
  }
  std::unique_ptr<JEMKRYAPI> api;
  std::mt19937 rng{0x4bdf};
};

TEST_P(HkdfReuse, EveryCallGivesWhatAFreshObjectGives) {
  const Digest& d = GetParam();
  const Bytes ikm = randomBytes(rng, 22);
  JEMKRYHKDFAlgorithm reused(*api, VOKString(d.name), view(ikm));
  const std::vector<size_t> saltLengths = {0, 13, d.size, 200};
  const std::vector<size_t> outputLengths = {1, d.size, d.size + 1, 255 * d.size, 42};
  for (size_t i = 0; i < 10; ++i) {
    SCOPED_TRACE("round " + std::to_string(i));
    const Bytes salt = randomBytes(rng, saltLengths[i % saltLengths.size()]);
    const Bytes prk = bytesOf(i % 3 == 0 ? reused.extract() : reused.extract(view(salt)));
    // extract() is extraction with a salt of HashLen zeros, which RFC 5869
    // makes the same as none.
    EXPECT_EQ(hexOf(prk), hexOf(libcryptoHKDF(d.name, true, ikm, i % 3 == 0 ? Bytes() : salt, 0)));
    // Any pseudo-random key, this object's own or not.
    const Bytes key = i % 2 ? prk : randomBytes(rng, d.size);
    const Bytes info = randomBytes(rng, i * 7 % 40);
    const size_t L = outputLengths[i % outputLengths.size()];
    const Bytes okm = bytesOf(reused.expand(VOKBuffer(view(key)), view(info), L));
    EXPECT_EQ(hexOf(okm), hexOf(libcryptoHKDF(d.name, false, key, info, L)));
    // Refused lengths between the good calls change nothing.
    EXPECT_EQ(codeOf([&] { reused.expand(VOKBuffer(view(key)), view(info), 0); }), 572013);
    EXPECT_NE(codeOf([&] { reused.expand(VOKBuffer(view(key)), view(info), 255 * d.size + 1); }), 0);
    JEMKRYHKDFAlgorithm fresh(*api, VOKString(d.name), view(ikm));
    EXPECT_EQ(hexOf(bytesOf(i % 3 == 0 ? fresh.extract() : fresh.extract(view(salt)))), hexOf(prk));
    EXPECT_EQ(hexOf(bytesOf(fresh.expand(VOKBuffer(view(key)), view(info), L))), hexOf(okm));
  }
}

INSTANTIATE_TEST_SUITE_P(Digests, HkdfReuse,
                         ::testing::Values(Digest{"SHA1", 20}, Digest{"SHA256", 32}, Digest{"SHA512", 64},
                                           Digest{"SHA3-256", 32}),
                         [](const ::testing::TestParamInfo<Digest>& i) {
                           std::string n = i.param.name;
                           for (char& c : n)
                             if (c == '-') c = '_';
                           return n;
                         });

}  // namespace
}  // namespace kryreuse
