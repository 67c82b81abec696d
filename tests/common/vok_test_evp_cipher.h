// vok_test_evp_cipher.h: libcrypto's ciphers called directly, the
// independent answer that the cipher suites check the provider against.
#ifndef VOK_TESTS_COMMON_VOK_TEST_EVP_CIPHER_H
#define VOK_TESTS_COMMON_VOK_TEST_EVP_CIPHER_H

#include <openssl/evp.h>
#include <openssl/provider.h>

#include <string>
#include <vector>

namespace voktest {

// EvpCiphers loads libcrypto's default and legacy providers for as long as
// it lives (the legacy one brings DES, RC2 and RC4) and runs one-shot
// encryptions and decryptions on fresh contexts. Each returns false when
// libcrypto refuses or a tag does not verify.
class EvpCiphers {
 public:
  using Bytes = std::vector<unsigned char>;

  EvpCiphers() : legacy(OSSL_PROVIDER_load(nullptr, "legacy")), deflt(OSSL_PROVIDER_load(nullptr, "default")) {}
  ~EvpCiphers() {
    if (legacy) OSSL_PROVIDER_unload(legacy);
    if (deflt) OSSL_PROVIDER_unload(deflt);
  }
  EvpCiphers(const EvpCiphers&) = delete;
  EvpCiphers& operator=(const EvpCiphers&) = delete;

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

}  // namespace voktest

#endif  // VOK_TESTS_COMMON_VOK_TEST_EVP_CIPHER_H
