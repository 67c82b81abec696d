// pk_keys.h: libcrypto keys and the host key records made of them, for the
// public-key reuse tests. Keys are generated once per test program: what is
// under test is the reuse of provider objects, not the keys.
#ifndef VOK_TESTS_KRY_REUSE_PK_KEYS_H
#define VOK_TESTS_KRY_REUSE_PK_KEYS_H

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/x509.h>

#include <memory>
#include <string>
#include <vector>

#include "reuse_fixture.h"
#include "vok_test_evp_keys.h"

namespace kryreuse {

using voktest::bnParam;
using voktest::derPkcs8;
using voktest::derPublic;
using voktest::octetParam;

struct PKeyFree {
  void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
using PKey = std::unique_ptr<EVP_PKEY, PKeyFree>;

// generate makes a libcrypto key of |type| on the curve or group |group|
// (null for none), of |bits| for RSA and DSA.
inline PKey generate(const char* type, const char* group, unsigned bits = 0) {
  EVP_PKEY* params = nullptr;
  if (std::string(type) == "DSA") {
    EVP_PKEY_CTX* pc = EVP_PKEY_CTX_new_from_name(nullptr, "DSA", nullptr);
    EVP_PKEY_paramgen_init(pc);
    EVP_PKEY_CTX_set_dsa_paramgen_bits(pc, static_cast<int>(bits));
    EVP_PKEY_CTX_set_dsa_paramgen_q_bits(pc, 224);
    EVP_PKEY_paramgen(pc, &params);
    EVP_PKEY_CTX_free(pc);
  }
  EVP_PKEY_CTX* c = params ? EVP_PKEY_CTX_new_from_pkey(nullptr, params, nullptr)
                           : EVP_PKEY_CTX_new_from_name(nullptr, type, nullptr);
  EVP_PKEY* k = nullptr;
  std::vector<OSSL_PARAM> p;
  if (group) p.push_back(OSSL_PARAM_construct_utf8_string(OSSL_PKEY_PARAM_GROUP_NAME, const_cast<char*>(group), 0));
  if (bits && !params) p.push_back(OSSL_PARAM_construct_uint(OSSL_PKEY_PARAM_RSA_BITS, &bits));
  p.push_back(OSSL_PARAM_construct_end());
  EVP_PKEY_keygen_init(c);
  EVP_PKEY_CTX_set_params(c, p.data());
  EVP_PKEY_generate(c, &k);
  EVP_PKEY_CTX_free(c);
  EVP_PKEY_free(params);
  EXPECT_NE(k, nullptr) << type;
  return PKey(k);
}

// The keys every test shares, made on first use.
inline EVP_PKEY* rsaKey() {
  static PKey k = generate("RSA", nullptr, 2048);
  return k.get();
}
inline EVP_PKEY* dsaKey() {
  static PKey k = generate("DSA", nullptr, 2048);
  return k.get();
}



inline VOKKRYKey publicKey(VOKKRYKey::Algorithm a, const Bytes& spki) {
  return VOKKRYKey(VOKKRYKey::TYPE_PUBLIC, a, VOKKRYKey::FORMAT_PUBLIC_KEY_INFO, view(spki));
}
inline VOKKRYKey privateKey(VOKKRYKey::Algorithm a, const Bytes& pkcs8) {
  return VOKKRYKey(VOKKRYKey::TYPE_PRIVATE, a, VOKKRYKey::FORMAT_PRIVATE_KEY_INFO, view(pkcs8));
}

// DER pieces of the key records written here.
inline Bytes tlv(unsigned char tag, const Bytes& content) { return voktest::derElement(tag, content); }
inline Bytes seq(const Bytes& content) { return tlv(0x30, content); }
inline Bytes oid(const Bytes& content) { return tlv(0x06, content); }
inline Bytes octets(const Bytes& content) { return tlv(0x04, content); }
inline Bytes bits(const Bytes& content) { return tlv(0x03, concat(Bytes{0x00}, content)); }
inline Bytes unsignedInteger(Bytes magnitude) {
  while (magnitude.size() > 1 && magnitude[0] == 0 && !(magnitude[1] & 0x80)) magnitude.erase(magnitude.begin());
  if (magnitude.empty() || (magnitude[0] & 0x80)) magnitude.insert(magnitude.begin(), 0x00);
  return tlv(0x02, magnitude);
}

inline const Bytes kOidEcPublicKey = {0x2a, 0x86, 0x48, 0xce, 0x3d, 0x02, 0x01};
inline const Bytes kOidP256 = {0x2a, 0x86, 0x48, 0xce, 0x3d, 0x03, 0x01, 0x07};
inline const Bytes kOidP384 = {0x2b, 0x81, 0x04, 0x00, 0x22};
inline const Bytes kOidX25519 = {0x2b, 0x65, 0x6e};
inline const Bytes kOidDhKeyAgreement = {0x2a, 0x86, 0x48, 0x86, 0xf7, 0x0d, 0x01, 0x03, 0x01};


// fixedLength gives the big-endian |value| as exactly |n| bytes.
inline Bytes fixedLength(Bytes value, size_t n) {
  while (value.size() > n && value[0] == 0) value.erase(value.begin());
  value.insert(value.begin(), n - value.size(), 0x00);
  return value;
}

// ecPrivateKey is the PKCS#8 form of a libcrypto EC key whose SEC 1 record
// names its curve (libcrypto's own PKCS#8 leaves the curve out of it).
inline VOKKRYKey ecPrivateKey(EVP_PKEY* k, const Bytes& curveOid, size_t orderBytes) {
  const Bytes d = fixedLength(bnParam(k, OSSL_PKEY_PARAM_PRIV_KEY), orderBytes);
  const Bytes sec1 = seq(concat(concat(Bytes{0x02, 0x01, 0x01}, octets(d)), tlv(0xa0, oid(curveOid))));
  return privateKey(VOKKRYKey::ALGORITHM_EC,
                    seq(concat(concat(Bytes{0x02, 0x01, 0x00}, seq(concat(oid(kOidEcPublicKey), oid(curveOid)))),
                               octets(sec1))));
}

// The DH records of the provider: {p, g} under dhKeyAgreement, y as the BIT
// STRING's bytes, x as SEQUENCE { INTEGER } in the OCTET STRING.
inline Bytes dhDomain(EVP_PKEY* k) {
  return seq(concat(unsignedInteger(bnParam(k, OSSL_PKEY_PARAM_FFC_P)), unsignedInteger(bnParam(k, OSSL_PKEY_PARAM_FFC_G))));
}
inline VOKKRYKey dhPublicKey(EVP_PKEY* k) {
  return publicKey(VOKKRYKey::ALGORITHM_DH, seq(concat(seq(concat(oid(kOidDhKeyAgreement), dhDomain(k))),
                                                       bits(bnParam(k, OSSL_PKEY_PARAM_PUB_KEY)))));
}
inline VOKKRYKey dhPrivateKey(EVP_PKEY* k) {
  return privateKey(VOKKRYKey::ALGORITHM_DH,
                    seq(concat(concat(Bytes{0x02, 0x01, 0x00}, seq(concat(oid(kOidDhKeyAgreement), dhDomain(k)))),
                               octets(seq(unsignedInteger(bnParam(k, OSSL_PKEY_PARAM_PRIV_KEY)))))));
}

// derive is libcrypto's raw agreement of |own| with |peer|.
inline Bytes derive(EVP_PKEY* own, EVP_PKEY* peer) {
  EVP_PKEY_CTX* c = EVP_PKEY_CTX_new_from_pkey(nullptr, own, nullptr);
  size_t n = 0;
  Bytes out;
  if (EVP_PKEY_derive_init(c) == 1 && EVP_PKEY_derive_set_peer(c, peer) == 1 && EVP_PKEY_derive(c, nullptr, &n) == 1) {
    out.resize(n);
    if (EVP_PKEY_derive(c, out.data(), &n) == 1) out.resize(n); else out.clear();
  }
  EVP_PKEY_CTX_free(c);
  return out;
}

}  // namespace kryreuse

#endif  // VOK_TESTS_KRY_REUSE_PK_KEYS_H
