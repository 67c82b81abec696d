// pk_test_util.h: what the public-key binding tests share: a started engine,
// libcrypto helpers for independent answers, and vector files.
#ifndef VOK_TESTS_BINDINGPK_PK_TEST_UTIL_H
#define VOK_TESTS_BINDINGPK_PK_TEST_UTIL_H

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/x509.h>

#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "jem_test.h"
#include "vok_test_bytes.h"
#include "vok_test_trace.h"
#include "jemkryapi.h"

namespace pktest {

using Bytes = std::vector<unsigned char>;

using voktest::hex;


inline Bytes concat(const Bytes& a, const Bytes& b) {
  Bytes out = a;
  out.insert(out.end(), b.begin(), b.end());
  return out;
}

// lengthPrefixed encodes one DER element of |tag| around |content|.
inline Bytes lengthPrefixed(unsigned char tag, const Bytes& content) { return voktest::derElement(tag, content); }

// derInteger encodes a non-negative number as a DER INTEGER.
inline Bytes derInteger(const BIGNUM* v) {
  Bytes mag(BN_num_bytes(v));
  BN_bn2bin(v, mag.data());
  if (mag.empty() || (mag[0] & 0x80)) mag.insert(mag.begin(), 0x00);
  return lengthPrefixed(0x02, mag);
}

// dhGroupDer returns the PKCS#3 DHParameter {p, g} of a named group of
// RFC 7919 ("ffdhe2048", ...) as libcrypto knows it.
inline Bytes dhGroupDer(const char* group) {
  EVP_PKEY_CTX* pc = EVP_PKEY_CTX_new_from_name(nullptr, "DH", nullptr);
  EVP_PKEY* params = nullptr;
  OSSL_PARAM p[] = {OSSL_PARAM_construct_utf8_string(OSSL_PKEY_PARAM_GROUP_NAME,
                                                     const_cast<char*>(group), 0),
                    OSSL_PARAM_construct_end()};
  EVP_PKEY_paramgen_init(pc);
  EVP_PKEY_CTX_set_params(pc, p);
  EVP_PKEY_paramgen(pc, &params);
  EVP_PKEY_CTX_free(pc);
  BIGNUM* prime = nullptr;
  BIGNUM* base = nullptr;
  EVP_PKEY_get_bn_param(params, OSSL_PKEY_PARAM_FFC_P, &prime);
  EVP_PKEY_get_bn_param(params, OSSL_PKEY_PARAM_FFC_G, &base);
  Bytes der = lengthPrefixed(0x30, concat(derInteger(prime), derInteger(base)));
  BN_free(prime);
  BN_free(base);
  EVP_PKEY_free(params);
  return der;
}

inline Bytes toBytes(const VOKBuffer& b) { return Bytes(b.getValue(), b.getValue() + b.getLength()); }

inline VOKASNCBuffer view(const Bytes& b) {
  return VOKASNCBuffer(b.data(), static_cast<unsigned>(b.size()));
}

inline nlohmann::json loadVectors(const std::string& name) {
  std::ifstream in(std::string(VOK_VECTORS_DIR) + "/" + name);
  EXPECT_TRUE(in.good()) << name;
  return nlohmann::json::parse(in);
}

// Owners of libcrypto objects.
struct PKeyFree {
  void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
using PKey = std::unique_ptr<EVP_PKEY, PKeyFree>;
struct BNFree {
  void operator()(BIGNUM* b) const { BN_free(b); }
};
using BN = std::unique_ptr<BIGNUM, BNFree>;

// parsePublic reads a SubjectPublicKeyInfo with libcrypto; null when it
// cannot.
inline PKey parsePublic(const VOKBuffer& der) {
  const unsigned char* p = der.getValue();
  return PKey(d2i_PUBKEY(nullptr, &p, der.getLength()));
}

// parsePrivate reads a PKCS#8 PrivateKeyInfo with libcrypto.
inline PKey parsePrivate(const VOKBuffer& der) {
  const unsigned char* p = der.getValue();
  return PKey(d2i_AutoPrivateKey(nullptr, &p, der.getLength()));
}

inline Bytes derPublic(EVP_PKEY* k) {
  unsigned char* out = nullptr;
  const int n = i2d_PUBKEY(k, &out);
  Bytes b(out, out + (n > 0 ? n : 0));
  OPENSSL_free(out);
  return b;
}

inline Bytes derPrivate(EVP_PKEY* k) {
  unsigned char* out = nullptr;
  const int n = i2d_PrivateKey(k, &out);  // PKCS#8 for every key type of OpenSSL 3
  Bytes b(out, out + (n > 0 ? n : 0));
  OPENSSL_free(out);
  return b;
}

// pkcs8 wraps a key in PKCS#8 through libcrypto.
inline Bytes derPkcs8(EVP_PKEY* k) {
  PKCS8_PRIV_KEY_INFO* p8 = EVP_PKEY2PKCS8(k);
  unsigned char* out = nullptr;
  const int n = i2d_PKCS8_PRIV_KEY_INFO(p8, &out);
  Bytes b(out, out + (n > 0 ? n : 0));
  OPENSSL_free(out);
  PKCS8_PRIV_KEY_INFO_free(p8);
  return b;
}

inline VOKKRYKey hostKey(VOKKRYKey::Type type, VOKKRYKey::Algorithm algorithm, const Bytes& der) {
  return VOKKRYKey(type, algorithm,
                   type == VOKKRYKey::TYPE_PUBLIC ? VOKKRYKey::FORMAT_PUBLIC_KEY_INFO
                                                  : VOKKRYKey::FORMAT_PRIVATE_KEY_INFO,
                   view(der));
}

// libcryptoVerifies checks |sig| over |msg| with libcrypto's verifier.
inline bool libcryptoVerifies(EVP_PKEY* key, const EVP_MD* md, const VOKBuffer& sig,
                              const Bytes& msg) {
  EVP_MD_CTX* v = EVP_MD_CTX_new();
  bool ok = EVP_DigestVerifyInit(v, nullptr, md, nullptr, key) == 1 &&
            EVP_DigestVerify(v, sig.getValue(), sig.getLength(), msg.data(), msg.size()) == 1;
  EVP_MD_CTX_free(v);
  return ok;
}

// makeCurve returns ECParameters naming the curve of |arcs|.
inline std::unique_ptr<VOKASNECParameters> makeCurve(const unsigned long* arcs, unsigned count) {
  auto p = std::make_unique<VOKASNECParameters>(VOKASN_ORDINARY);
  EXPECT_EQ(p->namedCurve.set_value(arcs, count), 0);
  EXPECT_EQ(p->select(0), 0);
  return p;
}

// The one standard-mode handle of a test binary.
inline JEMKRYAPI& api() {
  static JEMKRYAPI handle(false, nullptr, 0, 0, 0, false, nullptr, nullptr, false, false);
  return handle;
}

// An engine key of the binding, released at scope end.
class EngineKey {
 public:
  explicit EngineKey(const VOKKRYKey& key) : key_(api().convertKey(key)) {}
  ~EngineKey() { api().destroyPKey(key_); }
  EngineKey(const EngineKey&) = delete;
  EngineKey& operator=(const EngineKey&) = delete;
  JEM_EVP_PKEY* get() const { return key_; }

 private:
  JEM_EVP_PKEY* key_;
};

// A digest context of the binding, released at scope end.
class DigestContext {
 public:
  DigestContext() : c_(api().createDigestContext()) {}
  ~DigestContext() { api().destroyDigestContext(c_); }
  DigestContext(const DigestContext&) = delete;
  DigestContext& operator=(const DigestContext&) = delete;
  JEM_EVP_MD_CTX* get() const { return c_; }

 private:
  JEM_EVP_MD_CTX* c_;
};

// The exception |body| throws, as a pointer to a copy of its VOKException
// part together with its dynamic kind; fails the test when nothing is
// thrown.
struct Thrown {
  bool thrown = false;
  bool isJEM = false;
  bool isASN = false;
  int code = 0;
  std::string message;
  std::string function;
  int returnCode = 0;
  std::string engineText;
};

inline Thrown thrownBy(const std::function<void()>& body) {
  Thrown t;
  try {
    body();
  } catch (const VOKJEMException& e) {
    t.thrown = t.isJEM = true;
    t.code = e.getCode();
    t.message = e.getMessage().str();
    t.function = e.getFunctionName().str();
    t.returnCode = e.getReturnCode();
    t.engineText = e.getEngineText().str();
  } catch (const VOKASNException& e) {
    t.thrown = t.isASN = true;
    t.code = e.getCode();
    t.message = e.getMessage().str();
  } catch (const VOKException& e) {
    t.thrown = true;
    t.code = e.getCode();
    t.message = e.getMessage().str();
  }
  return t;
}

// Keeps the binding's trace records while it lives.
class TraceCapture : public voktest::TraceSession {
 public:
  std::vector<std::string> infoLines() const {
    std::vector<std::string> out;
    for (const VOKTraceRecord& r : VOKTrace::s_defaultTracePtr->getRecords()) {
      if (r.component == 0x1000 && r.level == 1) out.push_back(r.text);
    }
    return out;
  }
  size_t records(unsigned level, const std::string& text) const {
    size_t n = 0;
    for (const VOKTraceRecord& r : VOKTrace::s_defaultTracePtr->getRecords()) {
      n += (r.component == 0x1000 && r.level == level && r.text == text);
    }
    return n;
  }
};

}  // namespace pktest

#endif  // VOK_TESTS_BINDINGPK_PK_TEST_UTIL_H
