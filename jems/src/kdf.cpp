// kdf.cpp: HKDF (RFC 5869) over the engine's HMAC, PBKDF2 (RFC 8018) and
// object identifiers.
#include "core.h"
#include "hmac_internal.h"

#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/kdf.h>
#include <openssl/params.h>
#include <openssl/objects.h>

#include <climits>
#include <cstring>

#include <openssl/err.h>

namespace jem {
namespace {

constexpr size_t kMaxHkdfBlocks = 255;  // RFC 5869, 2.3: L <= 255 * HashLen

// An HMAC context that frees itself on every path.
struct Hmac {
  explicit Hmac(JEM_CTX* ctx, const char* func) : h(hmac_new(ctx, func)) {}
  ~Hmac() { hmac_free(h); }
  Hmac(const Hmac&) = delete;
  Hmac& operator=(const Hmac&) = delete;
  JEM_HMAC_CTX* h;
};

}  // namespace
}  // namespace jem

using jem::err_fail;

extern "C" {

JEM_EXPORT int JEM_HKDF_Extract(JEM_CTX* ctx, const JEM_EVP_MD* md,
                                const unsigned char* salt, size_t saltLen,
                                const unsigned char* ikm, size_t ikmLen,
                                unsigned char* prk, size_t* prkLen) {
  JEM_SCRIPTED("JEM_HKDF_Extract", s) {
    jem::script_out(s, prkLen);
    return static_cast<int>(s.ret);
  }
  constexpr const char* kFunc = "JEM_HKDF_Extract";
  if (md == nullptr || prk == nullptr || prkLen == nullptr ||
      (salt == nullptr && saltLen != 0) || (ikm == nullptr && ikmLen != 0)) {
    err_fail(jem::kReasonNullArgument, kFunc, nullptr);
    return 0;
  }
  const size_t hashLen = static_cast<size_t>(md->size);
  if (*prkLen < hashLen || saltLen > INT_MAX) {
    err_fail(jem::kReasonInvalidArgument, kFunc, "output too small");
    return 0;
  }
  // An absent salt is HashLen zero bytes; HMAC pads a shorter key with
  // zeros, so the empty key gives the same PRK.
  jem::Hmac h(ctx, kFunc);
  unsigned int n = 0;
  if (h.h == nullptr ||
      !jem::hmac_init(ctx, h.h, salt, static_cast<int>(saltLen), md, kFunc) ||
      !jem::hmac_update(h.h, ikm, ikmLen, kFunc) ||
      !jem::hmac_final(h.h, prk, &n, kFunc))
    return 0;
  *prkLen = n;
  return 1;
}

JEM_EXPORT int JEM_HKDF_Expand(JEM_CTX* ctx, const JEM_EVP_MD* md,
                               const unsigned char* prk, size_t prkLen,
                               const unsigned char* info, size_t infoLen,
                               unsigned char* okm, size_t okmLen) {
  JEM_SCRIPTED("JEM_HKDF_Expand", s) { return static_cast<int>(s.ret); }
  constexpr const char* kFunc = "JEM_HKDF_Expand";
  if (md == nullptr || prk == nullptr || okm == nullptr ||
      (info == nullptr && infoLen != 0)) {
    err_fail(jem::kReasonNullArgument, kFunc, nullptr);
    return 0;
  }
  const size_t hashLen = static_cast<size_t>(md->size);
  if (okmLen == 0 || okmLen > jem::kMaxHkdfBlocks * hashLen || prkLen < hashLen ||
      prkLen > INT_MAX) {
    err_fail(jem::kReasonInvalidArgument, kFunc,
             "L must be 1 to 255 * HashLen and PRK at least HashLen");
    return 0;
  }
  jem::Hmac h(ctx, kFunc);
  if (h.h == nullptr) return 0;
  // T(i) = HMAC(PRK, T(i-1) | info | i), OKM = first L bytes of T(1)T(2)...
  unsigned char t[JEM_MAX_MD_SIZE];
  unsigned int tLen = 0;
  size_t done = 0;
  bool ok = true;
  for (unsigned char i = 1; ok && done < okmLen; ++i) {
    const unsigned char counter = i;
    ok = jem::hmac_init(ctx, h.h, prk, static_cast<int>(prkLen), md, kFunc) &&
         jem::hmac_update(h.h, t, tLen, kFunc) &&
         jem::hmac_update(h.h, info, infoLen, kFunc) &&
         jem::hmac_update(h.h, &counter, 1, kFunc) &&
         jem::hmac_final(h.h, t, &tLen, kFunc);
    if (!ok) break;
    size_t take = okmLen - done < tLen ? okmLen - done : tLen;
    std::memcpy(okm + done, t, take);
    done += take;
  }
  jem::cleanse(t, sizeof t);
  if (!ok) jem::cleanse(okm, okmLen);
  return ok ? 1 : 0;
}

JEM_EXPORT int JEM_PKCS5_PBKDF2_HMAC(JEM_CTX* ctx, const char* pass, int passLen,
                                     const unsigned char* salt, int saltLen,
                                     int iter, const JEM_EVP_MD* md, int keyLen,
                                     unsigned char* out) {
  JEM_SCRIPTED("JEM_PKCS5_PBKDF2_HMAC", s) { return static_cast<int>(s.ret); }
  constexpr const char* kFunc = "JEM_PKCS5_PBKDF2_HMAC";
  if (md == nullptr || out == nullptr || passLen < 0 || saltLen < 0 ||
      (pass == nullptr && passLen != 0) || (salt == nullptr && saltLen != 0)) {
    err_fail(jem::kReasonNullArgument, kFunc, nullptr);
    return 0;
  }
  if (iter < 1 || keyLen < 1) {
    err_fail(jem::kReasonInvalidArgument, kFunc, "iterations and key length must be positive");
    return 0;
  }
  if (md->md2) {
    err_fail(jem::kReasonUnsupported, kFunc, "PBKDF2 over MD2");
    return 0;
  }
  if (!jem::attached(ctx)) {
    err_fail(jem::kReasonNotAttached, kFunc, nullptr);
    return 0;
  }
  static const unsigned char kEmpty[1] = {0};
  // PBKDF2 is slow by design: one look-up of the KDF per derivation costs
  // nothing next to the iterations.
  EVP_KDF* kdf = EVP_KDF_fetch(ctx->lib, "PBKDF2", jem::propq(ctx));
  EVP_KDF_CTX* kctx = kdf != nullptr ? EVP_KDF_CTX_new(kdf) : nullptr;
  unsigned int iterations = static_cast<unsigned>(iter);
  int pkcs5 = 1;  // RFC 8018 as it stands: no SP 800-132 lower bounds
  OSSL_PARAM params[6] = {
      OSSL_PARAM_construct_octet_string(
          OSSL_KDF_PARAM_PASSWORD,
          const_cast<char*>(pass != nullptr ? pass : reinterpret_cast<const char*>(kEmpty)),
          static_cast<size_t>(passLen)),
      OSSL_PARAM_construct_octet_string(
          OSSL_KDF_PARAM_SALT,
          const_cast<unsigned char*>(salt != nullptr ? salt : kEmpty),
          static_cast<size_t>(saltLen)),
      OSSL_PARAM_construct_uint(OSSL_KDF_PARAM_ITER, &iterations),
      OSSL_PARAM_construct_utf8_string(OSSL_KDF_PARAM_DIGEST,
                                       const_cast<char*>(md->name), 0),
      OSSL_PARAM_construct_int(OSSL_KDF_PARAM_PKCS5, &pkcs5),
      OSSL_PARAM_construct_end()};
  bool ok = kctx != nullptr &&
            EVP_KDF_derive(kctx, out, static_cast<size_t>(keyLen), params) > 0;
  if (!ok) jem::err_from_libcrypto(kFunc);
  EVP_KDF_CTX_free(kctx);
  EVP_KDF_free(kdf);
  return ok ? 1 : 0;
}

JEM_EXPORT int JEM_OBJ_txt2nid(JEM_CTX* ctx, const char* name) {
  jem::capture("JEM_OBJ_txt2nid", name, name != nullptr ? std::strlen(name) : 0);
  JEM_SCRIPTED("JEM_OBJ_txt2nid", s) { return static_cast<int>(s.ret); }
  if (name == nullptr) {
    err_fail(jem::kReasonNullArgument, "JEM_OBJ_txt2nid", nullptr);
    return 0;
  }
  int nid = OBJ_txt2nid(name);
  if (nid == NID_undef) {
    ERR_clear_error();
    err_fail(jem::kReasonUnsupported, "JEM_OBJ_txt2nid", "unknown object");
    return 0;
  }
  return nid;
}

}  // extern "C"
