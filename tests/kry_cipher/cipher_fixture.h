// cipher_fixture.h: a freshly loaded provider with a standard and a FIPS
// factory, secret keys as a host makes them, and libcrypto's answers.
#ifndef VOK_TESTS_KRY_CIPHER_CIPHER_FIXTURE_H
#define VOK_TESTS_KRY_CIPHER_CIPHER_FIXTURE_H

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/provider.h>

#include <fstream>
#include <random>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "fixture.h"
#include "vok_test_bytes.h"
#include "vokexception.h"

namespace kryciphertest {

using Bytes = std::vector<unsigned char>;
using providertest::Owned;
using voktest::hex;

inline Bytes bytesOf(const VOKBuffer& b) { return Bytes(b.getValue(), b.getValue() + b.getLength()); }
inline VOKASNCBuffer view(const Bytes& b) { return VOKASNCBuffer(b.data(), static_cast<unsigned>(b.size())); }
inline std::string hexOf(const Bytes& b) { return voktest::toHex(b.data(), b.size()); }

// secretKey is a raw secret key of |algorithm|, as a host builds one.
inline VOKKRYKey secretKey(VOKKRYKey::Algorithm algorithm, const Bytes& bytes) {
  return VOKKRYKey(VOKKRYKey::TYPE_SECRET, algorithm, VOKKRYKey::FORMAT_RAW, view(bytes));
}

// randomBytes gives |n| bytes of a seeded generator, so a failure repeats.
inline Bytes randomBytes(std::mt19937& rng, size_t n) {
  Bytes b(n);
  for (auto& x : b) x = static_cast<unsigned char>(rng());
  return b;
}

// vectors parses the Wycheproof file |name| from tests/vectors.
inline nlohmann::json vectors(const std::string& name) {
  std::ifstream in(std::string(VOK_VECTORS_DIR) + "/" + name);
  if (!in) {
    ADD_FAILURE() << "cannot read " << name;
    return nlohmann::json();
  }
  return nlohmann::json::parse(in);
}

// Libcrypto runs |cipher| directly, as an independent answer: one-shot
// encryption or decryption with the given key, IV (or AEAD nonce), AAD and
// tag. It returns false when libcrypto refuses or a tag does not verify.
class Libcrypto {
 public:
  Libcrypto() : legacy(OSSL_PROVIDER_load(nullptr, "legacy")), deflt(OSSL_PROVIDER_load(nullptr, "default")) {}
  ~Libcrypto() {
    if (legacy) OSSL_PROVIDER_unload(legacy);
    if (deflt) OSSL_PROVIDER_unload(deflt);
  }
  Libcrypto(const Libcrypto&) = delete;
  Libcrypto& operator=(const Libcrypto&) = delete;

  // crypt runs a CBC or stream cipher; |padding| is PKCS#7 padding.
  bool crypt(const char* name, bool encrypt, const Bytes& key, const Bytes& iv, bool padding,
             const Bytes& in, Bytes* out) const {
    EVP_CIPHER* c = EVP_CIPHER_fetch(nullptr, name, nullptr);
    EVP_CIPHER_CTX* x = EVP_CIPHER_CTX_new();
    out->assign(in.size() + 32, 0);
    int n = 0, f = 0;
    bool ok = c && x && EVP_CipherInit_ex2(x, c, key.data(), iv.empty() ? nullptr : iv.data(), encrypt, nullptr) &&
              EVP_CIPHER_CTX_set_padding(x, padding) &&
              EVP_CipherUpdate(x, out->data(), &n, in.data(), static_cast<int>(in.size())) &&
              EVP_CipherFinal_ex(x, out->data() + n, &f);
    out->resize(ok ? static_cast<size_t>(n + f) : 0);
    EVP_CIPHER_CTX_free(x);
    EVP_CIPHER_free(c);
    return ok;
  }

  // aead runs GCM or ChaCha20-Poly1305 ("AES-128-GCM", "ChaCha20-Poly1305")
  // or CCM ("AES-128-CCM"); encryption appends the |tagLength| byte tag,
  // decryption takes it off the end of |in|.
  bool aead(const char* name, bool encrypt, const Bytes& key, const Bytes& nonce, const Bytes& aad,
            const Bytes& in, size_t tagLength, Bytes* out) const {
    const bool ccm = std::string(name).find("CCM") != std::string::npos;
    if (!encrypt && in.size() < tagLength) return false;
    const size_t body = encrypt ? in.size() : in.size() - tagLength;
    EVP_CIPHER* c = EVP_CIPHER_fetch(nullptr, name, nullptr);
    EVP_CIPHER_CTX* x = EVP_CIPHER_CTX_new();
    out->assign(body + tagLength + 16, 0);
    int n = 0, f = 0;
    Bytes tag(in.end() - static_cast<long>(encrypt ? 0 : tagLength), in.end());
    bool ok = c && x && EVP_CipherInit_ex2(x, c, nullptr, nullptr, encrypt, nullptr) &&
              EVP_CIPHER_CTX_ctrl(x, EVP_CTRL_AEAD_SET_IVLEN, static_cast<int>(nonce.size()), nullptr) > 0 &&
              (!ccm || EVP_CIPHER_CTX_ctrl(x, EVP_CTRL_AEAD_SET_TAG, static_cast<int>(tagLength),
                                           encrypt ? nullptr : tag.data()) > 0) &&
              (encrypt || ccm ||
               EVP_CIPHER_CTX_ctrl(x, EVP_CTRL_AEAD_SET_TAG, static_cast<int>(tagLength), tag.data()) > 0) &&
              EVP_CipherInit_ex2(x, nullptr, key.data(), nonce.data(), encrypt, nullptr) &&
              (!ccm || EVP_CipherUpdate(x, nullptr, &n, nullptr, static_cast<int>(body))) &&
              (aad.empty() || EVP_CipherUpdate(x, nullptr, &n, aad.data(), static_cast<int>(aad.size())));
    n = 0;
    // libcrypto's CCM takes a null input as the end of the message, so an
    // empty one is given as a pointer to no bytes.
    static const unsigned char kNoBytes[1] = {0};
    ok = ok && EVP_CipherUpdate(x, out->data(), &n, in.empty() ? kNoBytes : in.data(), static_cast<int>(body));
    ok = ok && (ccm || EVP_CipherFinal_ex(x, out->data() + n, &f));
    if (ok && encrypt) {
      ok = EVP_CIPHER_CTX_ctrl(x, EVP_CTRL_AEAD_GET_TAG, static_cast<int>(tagLength), out->data() + n + f) > 0;
      f += static_cast<int>(tagLength);
    }
    out->resize(ok ? static_cast<size_t>(n + f) : 0);
    EVP_CIPHER_CTX_free(x);
    EVP_CIPHER_free(c);
    return ok;
  }

 private:
  OSSL_PROVIDER* legacy;
  OSSL_PROVIDER* deflt;
};

// CipherFactories loads the provider and makes a factory of each mode.
class CipherFactories : public providertest::FreshProvider {
 protected:
  void SetUp() override {
    FreshProvider::SetUp();
    VOKKRYAttachInfo::JEM standard = providertest::settings(false);
    VOKKRYAttachInfo::JEM fipsSettings = providertest::settings(true);
    factory.reset(providertest::LoadedProvider::make(standard));
    fips.reset(providertest::LoadedProvider::make(fipsSettings));
    ASSERT_TRUE(factory);
    ASSERT_TRUE(fips);
  }
  void TearDown() override {
    factory.reset();
    fips.reset();
    FreshProvider::TearDown();
  }

  Owned<VOKKRYAlgorithmFactory> factory;
  Owned<VOKKRYAlgorithmFactory> fips;
  Libcrypto libcrypto;
};

// codeOf runs |f| and returns the code of the VOKException it throws (0 when
// it throws none).
template <typename F>
int codeOf(F&& f) {
  try {
    f();
  } catch (const VOKException& e) {
    return e.getCode();
  }
  return 0;
}

// failureText returns what a VOKJEMException names: the engine function of
// the six-part form, the message of the four-part one ("" for none).
template <typename F>
std::string failureText(F&& f) {
  try {
    f();
  } catch (const VOKJEMException& e) {
    return e.hasEngineDetail() ? e.getFunctionName().str() : e.getMessage().str();
  } catch (const VOKException& e) {
    return e.getMessage().str();
  }
  return "";
}

}  // namespace kryciphertest

#endif  // VOK_TESTS_KRY_CIPHER_CIPHER_FIXTURE_H
