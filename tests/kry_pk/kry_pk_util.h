// kry_pk_util.h: what the public-key family tests share: factories from the
// registered entry, key records built from libcrypto keys or known bytes,
// and the tables' reporting of disagreeing vectors.
#ifndef VOK_TESTS_KRY_PK_KRY_PK_UTIL_H
#define VOK_TESTS_KRY_PK_KRY_PK_UTIL_H

#include <gtest/gtest.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>

#include <memory>
#include <string>
#include <vector>

#include "jemkryalgorithmfactory.h"
#include "kryjemglobal.h"
#include "pk_test_util.h"
#include "vokkryattachinfo.h"
#include "voklibrarymanager.h"

namespace krypk {

using pktest::Bytes;
using pktest::concat;
using pktest::hex;
using pktest::lengthPrefixed;
using pktest::PKey;
using pktest::Thrown;
using pktest::thrownBy;
using pktest::toBytes;
using pktest::view;

template <typename T>
using Owned = std::unique_ptr<T>;

// factory returns a factory of |fips| mode that the caller owns, asked of the
// entry registered under the provider's name, as a host asks.
inline Owned<VOKKRYAlgorithmFactory> factory(bool fips) {
  VOKLibraryEntry entry = VOKLibraryManager::getLibEntry(VOKString("vok8kjem"));
  EXPECT_EQ(entry, &KRYJEMGlobal::libraryFunction);
  if (entry == nullptr) return nullptr;
  VOKKRYAttachInfo::JEM info(false, fips, false, 0, 0, 0, false, nullptr, nullptr, false, false);
  return Owned<VOKKRYAlgorithmFactory>(static_cast<VOKKRYAlgorithmFactory*>(entry(&info)));
}

// ModeTest runs a test on a factory of each mode; the parameter is true for
// the FIPS mode, and modeName names the cases by it.
class ModeTest : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    f = factory(GetParam());
    ASSERT_NE(f, nullptr);
  }
  Owned<VOKKRYAlgorithmFactory> f;
};

inline std::string modeName(const ::testing::TestParamInfo<bool>& info) { return info.param ? "Fips" : "Standard"; }

// bindingOf gives the engine binding a factory works on, so a test can make
// an engine-held key on the factory's own engine context.
struct FactoryBinding : JEMKRYAlgorithmFactory {
  static const JEMKRYAPI& of(const VOKKRYAlgorithmFactory& f) {
    return static_cast<const JEMKRYAlgorithmFactory&>(f).*(&FactoryBinding::api);
  }
};

inline VOKKRYKey publicKey(VOKKRYKey::Algorithm algorithm, const Bytes& spki) {
  return VOKKRYKey(VOKKRYKey::TYPE_PUBLIC, algorithm, VOKKRYKey::FORMAT_PUBLIC_KEY_INFO, view(spki));
}

inline VOKKRYKey privateKey(VOKKRYKey::Algorithm algorithm, const Bytes& pkcs8) {
  return VOKKRYKey(VOKKRYKey::TYPE_PRIVATE, algorithm, VOKKRYKey::FORMAT_PRIVATE_KEY_INFO, view(pkcs8));
}

// DER pieces of the key records built here.
inline Bytes seq(const Bytes& content) { return lengthPrefixed(0x30, content); }
inline Bytes octets(const Bytes& content) { return lengthPrefixed(0x04, content); }
inline Bytes bits(const Bytes& content) {
  Bytes c = {0x00};
  c.insert(c.end(), content.begin(), content.end());
  return lengthPrefixed(0x03, c);
}
inline Bytes unsignedInteger(Bytes magnitude) {
  while (magnitude.size() > 1 && magnitude[0] == 0 && !(magnitude[1] & 0x80)) magnitude.erase(magnitude.begin());
  if (magnitude.empty() || (magnitude[0] & 0x80)) magnitude.insert(magnitude.begin(), 0x00);
  return lengthPrefixed(0x02, magnitude);
}

// Object identifiers (DER content octets).
inline const Bytes kOidEcPublicKey = {0x2a, 0x86, 0x48, 0xce, 0x3d, 0x02, 0x01};
inline const Bytes kOidP256 = {0x2a, 0x86, 0x48, 0xce, 0x3d, 0x03, 0x01, 0x07};
inline const Bytes kOidP384 = {0x2b, 0x81, 0x04, 0x00, 0x22};
inline const Bytes kOidP521 = {0x2b, 0x81, 0x04, 0x00, 0x23};
inline const Bytes kOidX25519 = {0x2b, 0x65, 0x6e};
inline const Bytes kOidX448 = {0x2b, 0x65, 0x6f};
inline const Bytes kOidDhKeyAgreement = {0x2a, 0x86, 0x48, 0x86, 0xf7, 0x0d, 0x01, 0x03, 0x01};
inline Bytes oid(const Bytes& content) { return lengthPrefixed(0x06, content); }

// ecPrivateKey is a PKCS#8 EC key around the SEC 1 record {1, d, [0] curve}.
inline Bytes ecPrivateKey(const Bytes& curveOid, const Bytes& d) {
  const Bytes sec1 = seq(concat(concat(Bytes{0x02, 0x01, 0x01}, octets(d)), lengthPrefixed(0xa0, oid(curveOid))));
  return seq(concat(concat(Bytes{0x02, 0x01, 0x00}, seq(concat(oid(kOidEcPublicKey), oid(curveOid)))), octets(sec1)));
}

// ecPublicKey is an id-ecPublicKey SubjectPublicKeyInfo on a named curve.
inline Bytes ecPublicKey(const Bytes& curveOid, const Bytes& point) {
  return seq(concat(seq(concat(oid(kOidEcPublicKey), oid(curveOid))), bits(point)));
}

// Raw libcrypto key values.
inline Bytes bnParam(EVP_PKEY* k, const char* name) {
  BIGNUM* v = nullptr;
  EVP_PKEY_get_bn_param(k, name, &v);
  Bytes out(static_cast<size_t>(BN_num_bytes(v)));
  BN_bn2bin(v, out.data());
  BN_free(v);
  return out;
}
inline Bytes octetParam(EVP_PKEY* k, const char* name) {
  size_t n = 0;
  EVP_PKEY_get_octet_string_param(k, name, nullptr, 0, &n);
  Bytes out(n);
  EVP_PKEY_get_octet_string_param(k, name, out.data(), n, &n);
  return out;
}

// libcryptoDerive is libcrypto's raw agreement of |own| with |peer| (DH
// without padding, as the DH primitive gives it).
inline Bytes libcryptoDerive(EVP_PKEY* own, EVP_PKEY* peer) {
  EVP_PKEY_CTX* c = EVP_PKEY_CTX_new_from_pkey(nullptr, own, nullptr);
  size_t n = 0;
  Bytes out;
  if (EVP_PKEY_derive_init(c) == 1 && EVP_PKEY_derive_set_peer(c, peer) == 1 &&
      EVP_PKEY_derive(c, nullptr, &n) == 1) {
    out.resize(n);
    if (EVP_PKEY_derive(c, out.data(), &n) == 1) out.resize(n); else out.clear();
  }
  EVP_PKEY_CTX_free(c);
  return out;
}

// libcryptoKey generates a key of |type| ("EC", "DH", "RSA", ...) on the
// group or curve |group| (null for none) with libcrypto.
inline PKey libcryptoKey(const char* type, const char* group, unsigned bitsize = 0) {
  EVP_PKEY_CTX* c = EVP_PKEY_CTX_new_from_name(nullptr, type, nullptr);
  EVP_PKEY* k = nullptr;
  std::vector<OSSL_PARAM> params;
  if (group) params.push_back(OSSL_PARAM_construct_utf8_string(OSSL_PKEY_PARAM_GROUP_NAME, const_cast<char*>(group), 0));
  if (bitsize) params.push_back(OSSL_PARAM_construct_uint(OSSL_PKEY_PARAM_RSA_BITS, &bitsize));
  params.push_back(OSSL_PARAM_construct_end());
  EVP_PKEY_keygen_init(c);
  EVP_PKEY_CTX_set_params(c, params.data());
  EVP_PKEY_generate(c, &k);
  EVP_PKEY_CTX_free(c);
  return PKey(k);
}

// Disagreements collects the tcIds of a vector table whose outcome differs
// from the file's, and reports them together.
class Disagreements {
 public:
  void add(int tcId, const std::string& why) { m_lines += " " + std::to_string(tcId) + " (" + why + ")"; ++m_count; }
  void expectNone(const std::string& file) const {
    EXPECT_EQ(m_count, 0u) << file << " tcIds that disagree:" << m_lines;
  }

 private:
  std::string m_lines;
  size_t m_count = 0;
};

}  // namespace krypk

#endif  // VOK_TESTS_KRY_PK_KRY_PK_UTIL_H
