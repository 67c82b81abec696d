// reuse_fixture.h: a freshly loaded provider with a factory of each mode, the
// message plans that a reused object runs through, and libcrypto's answers
// for each message, computed on a fresh libcrypto context every time.
#ifndef VOK_TESTS_KRY_REUSE_REUSE_FIXTURE_H
#define VOK_TESTS_KRY_REUSE_REUSE_FIXTURE_H

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/provider.h>

#include <fstream>
#include <random>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "fixture.h"
#include "vok_test_bytes.h"
#include "vokexception.h"

namespace kryreuse {

using Bytes = std::vector<unsigned char>;
using providertest::Owned;
using voktest::hex;

inline Bytes bytesOf(const VOKBuffer& b) { return Bytes(b.getValue(), b.getValue() + b.getLength()); }
inline Bytes bytesOf(const std::string& s) { return Bytes(s.begin(), s.end()); }
inline VOKASNCBuffer view(const Bytes& b) { return VOKASNCBuffer(b.data(), static_cast<unsigned>(b.size())); }
inline std::string hexOf(const Bytes& b) { return voktest::toHex(b.data(), b.size()); }
inline std::string hexOf(const VOKBuffer& b) { return voktest::toHex(b.getValue(), b.getLength()); }

inline Bytes concat(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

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

// pieces splits |data| at random points, with empty pieces among them, the
// way a host streams what arrives.
inline std::vector<Bytes> pieces(std::mt19937& rng, const Bytes& data) {
  std::vector<Bytes> out;
  size_t at = 0;
  while (at < data.size()) {
    const size_t n = std::min(data.size() - at, static_cast<size_t>(rng() % 40));
    out.emplace_back(data.begin() + static_cast<long>(at), data.begin() + static_cast<long>(at + n));
    at += n;
  }
  out.insert(out.begin() + static_cast<long>(rng() % (out.size() + 1)), Bytes());
  return out;
}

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

// vectors parses the Wycheproof file |name| from tests/vectors.
inline nlohmann::json vectors(const std::string& name) {
  std::ifstream in(std::string(VOK_VECTORS_DIR) + "/" + name);
  if (!in) {
    ADD_FAILURE() << "cannot read " << name;
    return nlohmann::json();
  }
  return nlohmann::json::parse(in);
}

// How a message reaches a reused object.
enum class Way {
  kOneShot,    // the one-shot operation
  kStreamed,   // Init, Updates of random pieces, Final
  kNoInit,     // Updates and Final without Init, straight after an earlier Final
  kFailing,    // an operation that must fail; the next message must not notice
  kRestart,    // Init, Updates of other data, Init again, Updates, Final
};

inline const char* nameOf(Way w) {
  switch (w) {
    case Way::kOneShot: return "one-shot";
    case Way::kStreamed: return "streamed";
    case Way::kNoInit: return "streamed without Init";
    case Way::kFailing: return "failing";
    case Way::kRestart: return "restarted";
  }
  return "?";
}

struct Message {
  Way way;
  size_t length;
};

inline std::string describe(size_t i, const Message& m) {
  return "message " + std::to_string(i) + " (" + nameOf(m.way) + ", " + std::to_string(m.length) + " bytes)";
}

// Libcrypto gives the independent answers; the legacy provider brings DES,
// RC2, RC4 and MD5's relatives.
class Libcrypto {
 public:
  Libcrypto() : legacy(OSSL_PROVIDER_load(nullptr, "legacy")), deflt(OSSL_PROVIDER_load(nullptr, "default")) {}
  ~Libcrypto() {
    if (legacy) OSSL_PROVIDER_unload(legacy);
    if (deflt) OSSL_PROVIDER_unload(deflt);
  }
  Libcrypto(const Libcrypto&) = delete;
  Libcrypto& operator=(const Libcrypto&) = delete;

  // digest is the digest |name| of |data|.
  static Bytes digest(const char* name, const Bytes& data) {
    EVP_MD* md = EVP_MD_fetch(nullptr, name, nullptr);
    Bytes out(EVP_MAX_MD_SIZE);
    unsigned n = 0;
    const bool ok = md && EVP_Digest(data.data(), data.size(), out.data(), &n, md, nullptr) == 1;
    EVP_MD_free(md);
    out.resize(ok ? n : 0);
    return out;
  }

  // hmac is HMAC over the digest |name| of |data| under |key|.
  static Bytes hmac(const char* name, const Bytes& key, const Bytes& data) {
    EVP_MD* md = EVP_MD_fetch(nullptr, name, nullptr);
    Bytes out(EVP_MAX_MD_SIZE);
    unsigned n = 0;
    const bool ok = md && HMAC(md, key.data(), static_cast<int>(key.size()), data.data(), data.size(), out.data(), &n);
    EVP_MD_free(md);
    out.resize(ok ? n : 0);
    return out;
  }

  // crypt runs a CBC or stream cipher on a fresh context; an empty |iv| is
  // none, which a fresh context takes as zeros. |padding| is PKCS#7 padding.
  static bool crypt(const char* name, bool encrypt, const Bytes& key, const Bytes& iv, bool padding, const Bytes& in,
                    Bytes* out) {
    EVP_CIPHER* c = EVP_CIPHER_fetch(nullptr, name, nullptr);
    EVP_CIPHER_CTX* x = EVP_CIPHER_CTX_new();
    out->assign(in.size() + 32, 0);
    int n = 0, f = 0;
    bool ok = c && x && EVP_CipherInit_ex2(x, c, nullptr, nullptr, encrypt, nullptr) &&
              EVP_CIPHER_CTX_set_key_length(x, static_cast<int>(key.size())) &&
              EVP_CipherInit_ex2(x, nullptr, key.data(), iv.empty() ? nullptr : iv.data(), encrypt, nullptr) &&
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
  static bool aead(const char* name, bool encrypt, const Bytes& key, const Bytes& nonce, const Bytes& aad,
                   const Bytes& in, size_t tagLength, Bytes* out) {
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

// ReuseFactories loads the provider afresh and makes a factory of each mode.
class ReuseFactories : public providertest::FreshProvider {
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

  // of is the factory of the mode a row runs in.
  const VOKKRYAlgorithmFactory& of(bool inFips) const { return inFips ? *fips : *factory; }

  Owned<VOKKRYAlgorithmFactory> factory;
  Owned<VOKKRYAlgorithmFactory> fips;
  Libcrypto libcrypto;
};

}  // namespace kryreuse

#endif  // VOK_TESTS_KRY_REUSE_REUSE_FIXTURE_H
