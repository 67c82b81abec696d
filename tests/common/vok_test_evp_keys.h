// vok_test_evp_keys.h: libcrypto's keys as the encodings a host hands the
// provider, and their raw values, for tests that build keys with libcrypto.
#ifndef VOK_TESTS_COMMON_VOK_TEST_EVP_KEYS_H
#define VOK_TESTS_COMMON_VOK_TEST_EVP_KEYS_H

#include <openssl/bn.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/x509.h>

#include <vector>

namespace voktest {

// derPublic is the SubjectPublicKeyInfo of |k|; empty when libcrypto fails.
inline std::vector<unsigned char> derPublic(EVP_PKEY* k) {
  unsigned char* out = nullptr;
  const int n = i2d_PUBKEY(k, &out);
  std::vector<unsigned char> b(out, out + (n > 0 ? n : 0));
  OPENSSL_free(out);
  return b;
}

// derPkcs8 is the PKCS#8 PrivateKeyInfo of |k|; empty when libcrypto fails.
inline std::vector<unsigned char> derPkcs8(EVP_PKEY* k) {
  PKCS8_PRIV_KEY_INFO* p8 = EVP_PKEY2PKCS8(k);
  unsigned char* out = nullptr;
  const int n = i2d_PKCS8_PRIV_KEY_INFO(p8, &out);
  std::vector<unsigned char> b(out, out + (n > 0 ? n : 0));
  OPENSSL_free(out);
  PKCS8_PRIV_KEY_INFO_free(p8);
  return b;
}

// bnParam is the unsigned big-endian value of the integer parameter |name|.
inline std::vector<unsigned char> bnParam(EVP_PKEY* k, const char* name) {
  BIGNUM* v = nullptr;
  EVP_PKEY_get_bn_param(k, name, &v);
  std::vector<unsigned char> out(static_cast<size_t>(BN_num_bytes(v)));
  BN_bn2bin(v, out.data());
  BN_free(v);
  return out;
}

// octetParam is the octet-string parameter |name|.
inline std::vector<unsigned char> octetParam(EVP_PKEY* k, const char* name) {
  size_t n = 0;
  EVP_PKEY_get_octet_string_param(k, name, nullptr, 0, &n);
  std::vector<unsigned char> out(n);
  EVP_PKEY_get_octet_string_param(k, name, out.data(), n, &n);
  return out;
}

}  // namespace voktest

#endif  // VOK_TESTS_COMMON_VOK_TEST_EVP_KEYS_H
