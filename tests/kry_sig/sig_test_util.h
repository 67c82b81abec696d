// sig_test_util.h: what the signature and key-pair class tests share: a
// started binding handle, libcrypto keys and checks for independent answers,
// vector files and a catch-all for the exceptions thrown.
#ifndef VOK_TESTS_KRY_SIG_SIG_TEST_UTIL_H
#define VOK_TESTS_KRY_SIG_SIG_TEST_UTIL_H

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <openssl/evp.h>
#include <openssl/x509.h>

#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "../bindingpk/pk_test_util.h"

namespace sigtest {

// The binding tests' helpers: the one binding handle (api), byte views,
// vector files, libcrypto key codecs and the exception catcher (thrownBy).
using namespace pktest;

inline Bytes bytesOf(const std::string& s) { return Bytes(s.begin(), s.end()); }

inline VOKKRYKey publicKey(VOKKRYKey::Algorithm algorithm, const Bytes& der) {
  return hostKey(VOKKRYKey::TYPE_PUBLIC, algorithm, der);
}

inline VOKKRYKey privateKey(VOKKRYKey::Algorithm algorithm, const Bytes& der) {
  return hostKey(VOKKRYKey::TYPE_PRIVATE, algorithm, der);
}

// generated returns a libcrypto key of |type| ("RSA", "EC", "DSA") made with
// |setting| (bits for RSA and DSA, a curve name for EC, nothing for X25519
// and X448); made once per test
// binary and kind.
inline EVP_PKEY* generated(const std::string& type, const std::string& setting) {
  static std::vector<std::pair<std::string, PKey>> cache;
  const std::string id = type + "/" + setting;
  for (auto& e : cache) {
    if (e.first == id) return e.second.get();
  }
  EVP_PKEY* key = nullptr;
  if (type == "RSA") {
    key = EVP_RSA_gen(std::stoul(setting));
  } else if (type == "EC") {
    key = EVP_EC_gen(setting.c_str());
  } else if (type == "X25519" || type == "X448") {
    key = EVP_PKEY_Q_keygen(nullptr, nullptr, type.c_str());
  } else if (type == "DSA") {
    EVP_PKEY_CTX* pc = EVP_PKEY_CTX_new_from_name(nullptr, "DSA", nullptr);
    EVP_PKEY* params = nullptr;
    EVP_PKEY_paramgen_init(pc);
    EVP_PKEY_CTX_set_dsa_paramgen_bits(pc, std::stoi(setting));
    EVP_PKEY_CTX_set_dsa_paramgen_q_bits(pc, 256);
    EVP_PKEY_paramgen(pc, &params);
    EVP_PKEY_CTX_free(pc);
    EVP_PKEY_CTX* kc = EVP_PKEY_CTX_new(params, nullptr);
    EVP_PKEY_keygen_init(kc);
    EVP_PKEY_keygen(kc, &key);
    EVP_PKEY_CTX_free(kc);
    EVP_PKEY_free(params);
  }
  EXPECT_NE(key, nullptr) << id;
  cache.emplace_back(id, PKey(key));
  return key;
}

// libcryptoVerifies checks |sig| over |msg| with libcrypto's hash-and-verify;
// |tune| sets padding options on the key context.
inline bool libcryptoVerifies(EVP_PKEY* key, const EVP_MD* md, const Bytes& sig, const Bytes& msg,
                              const std::function<void(EVP_PKEY_CTX*)>& tune = nullptr) {
  EVP_MD_CTX* v = EVP_MD_CTX_new();
  EVP_PKEY_CTX* pc = nullptr;
  bool ok = EVP_DigestVerifyInit(v, &pc, md, nullptr, key) == 1;
  if (ok && tune) tune(pc);
  ok = ok && EVP_DigestVerify(v, sig.data(), sig.size(), msg.data(), msg.size()) == 1;
  EVP_MD_CTX_free(v);
  return ok;
}

// libcryptoSigns signs |msg| with libcrypto's hash-and-sign.
inline Bytes libcryptoSigns(EVP_PKEY* key, const EVP_MD* md, const Bytes& msg,
                            const std::function<void(EVP_PKEY_CTX*)>& tune = nullptr) {
  EVP_MD_CTX* s = EVP_MD_CTX_new();
  EVP_PKEY_CTX* pc = nullptr;
  size_t n = 0;
  Bytes sig;
  if (EVP_DigestSignInit(s, &pc, md, nullptr, key) == 1) {
    if (tune) tune(pc);
    if (EVP_DigestSign(s, nullptr, &n, msg.data(), msg.size()) == 1) {
      sig.resize(n);
      if (EVP_DigestSign(s, sig.data(), &n, msg.data(), msg.size()) == 1) sig.resize(n);
      else sig.clear();
    }
  }
  EVP_MD_CTX_free(s);
  EXPECT_FALSE(sig.empty());
  return sig;
}

}  // namespace sigtest

#endif  // VOK_TESTS_KRY_SIG_SIG_TEST_UTIL_H
