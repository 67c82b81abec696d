// pk_sign.cpp: signing and verification over the engine's digest contexts.
//
// JEM_EVP_SignFinal and JEM_EVP_VerifyFinal take the digest of a copy of the
// running message, so a verification leaves the context as it was (callers
// recompute the digest after a refusal). RSA PKCS#1 v1.5 is built here from
// the DigestInfo prefix of the digest, which is how MD2 signs at all (libcrypto
// has no MD2), and checked by comparing the whole recovered DigestInfo.
#include "pk_internal.h"

#include <openssl/err.h>
#include <openssl/rsa.h>

#include <climits>
#include <cstring>

namespace jem::pk {
namespace {

constexpr size_t kMaxDigestInfo = 19 + EVP_MAX_MD_SIZE;  // SHA-2/SHA-3 prefixes are 19 bytes
// 00 01, at least eight FF bytes and the 00 separator (RFC 8017, 9.2 step 3).
constexpr size_t kPkcs1SignatureOverhead = 11;

// running_digest takes the digest of the message in |c| and the DigestInfo
// prefix of its algorithm.
bool running_digest(JEM_EVP_MD_CTX* c, unsigned char* out, unsigned* len, const char* func) {
  if (c == nullptr || jem::md_ctx_md(c) == nullptr)
    return fail(false, func, kErrNullArgument, "digest context not started");
  return jem::md_ctx_final_copy(c, out, len);
}

// digest_info builds the EMSA-PKCS1-v1_5 T (RFC 8017, 9.2 step 2) for the
// digest running in |c|.
bool digest_info(JEM_EVP_MD_CTX* c, Bytes* t, const char* func) {
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned mdlen = 0;
  if (!running_digest(c, md, &mdlen, func)) return false;
  size_t plen = 0;
  const unsigned char* prefix = jem::digest_info_prefix(jem::md_ctx_md(c), &plen);
  if (prefix == nullptr || plen + mdlen > kMaxDigestInfo) {
    OPENSSL_cleanse(md, sizeof(md));
    return fail(false, func, kErrUnsupported, "no DigestInfo for this digest");
  }
  t->assign(prefix, prefix + plen);
  t->insert(t->end(), md, md + mdlen);
  OPENSSL_cleanse(md, sizeof(md));
  return true;
}

int rsa_sign(Key* k, JEM_EVP_MD_CTX* c, unsigned char* sig, unsigned* siglen, const char* func) {
  int n = rsa_size(k);
  if (n <= 0) return fail(0, func, kErrWrongKeyType, "not an RSA key");
  if (*siglen < static_cast<unsigned>(n)) return fail(0, func, kErrBufferTooSmall, "signature buffer too small");
  Bytes t;
  if (!digest_info(c, &t, func)) return 0;
  if (t.size() + 11 > static_cast<size_t>(n)) return fail(0, func, kErrBadLength, "key too small for the digest");
  Lease lease(k, Op::SignPkcs1);
  size_t outlen = static_cast<size_t>(n);
  if (lease.get() == nullptr || EVP_PKEY_sign(lease.get(), sig, &outlen, t.data(), t.size()) != 1)
    return crypto_fail(0, func);
  *siglen = static_cast<unsigned>(outlen);
  return 1;
}

// rsa_verify returns 1 when |sig| opens to exactly the EMSA-PKCS1-v1_5
// encoding of the running digest (RFC 8017, 8.2.2 and 9.2): 00 01, at least
// eight FF bytes, 00, then the DigestInfo. The block is opened with the raw
// public operation and kept with the key, because the caller re-examines a
// verified block and would otherwise pay for the same operation twice.
int rsa_verify(Key* k, JEM_EVP_MD_CTX* c, const unsigned char* sig, size_t siglen, const char* func) {
  int n = rsa_size(k);
  if (n <= 0) return fail(-1, func, kErrWrongKeyType, "not an RSA key");
  Bytes t;
  if (!digest_info(c, &t, func)) return -1;
  // RFC 8017, 8.2.2 step 1: a signature is exactly k bytes long.
  const size_t len = static_cast<size_t>(n);
  if (sig == nullptr || siglen != len) return 0;
  Lease lease(k, Op::RawPublic);
  if (lease.get() == nullptr) return crypto_fail(-1, func);
  Bytes opened(len, 0);
  size_t outlen = len;
  if (EVP_PKEY_encrypt(lease.get(), opened.data(), &outlen, sig, siglen) != 1 || outlen != len) {
    ERR_clear_error();  // a signature not below the modulus: a bad signature, not an engine failure
    return 0;
  }
  remember_opening(k, sig, opened.data(), len);
  if (t.size() + kPkcs1SignatureOverhead > len) return 0;
  Bytes expected(len, 0xFF);
  expected[0] = 0x00;
  expected[1] = 0x01;
  expected[len - t.size() - 1] = 0x00;
  std::memcpy(expected.data() + (len - t.size()), t.data(), t.size());
  return CRYPTO_memcmp(opened.data(), expected.data(), len) == 0 ? 1 : 0;
}

int digest_sign(Key* k, JEM_EVP_MD_CTX* c, unsigned char* sig, unsigned* siglen, const char* func) {
  if (k->kind == Kind::Dsa && !dsa_signing_allowed(k->ctx))
    return fail(0, func, kErrFipsRefused, "DSA signing refused in FIPS mode");
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned mdlen = 0;
  if (!running_digest(c, md, &mdlen, func)) return 0;
  Lease lease(k, Op::Sign);
  size_t outlen = *siglen;
  int r = lease.get() != nullptr && EVP_PKEY_sign(lease.get(), sig, &outlen, md, mdlen) == 1;
  OPENSSL_cleanse(md, sizeof(md));
  if (!r) return crypto_fail(0, func);
  *siglen = static_cast<unsigned>(outlen);
  return 1;
}

int digest_verify(Key* k, JEM_EVP_MD_CTX* c, const unsigned char* sig, size_t siglen, const char* func) {
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned mdlen = 0;
  if (!running_digest(c, md, &mdlen, func)) return -1;
  Lease lease(k, Op::Verify);
  if (lease.get() == nullptr) return crypto_fail(-1, func);
  if (sig == nullptr || siglen == 0) return 0;
  int r = EVP_PKEY_verify(lease.get(), sig, siglen, md, mdlen);
  if (r != 1) ERR_clear_error();  // every refusal here comes from the signature bytes
  return r == 1 ? 1 : 0;
}

// init_digest_sign binds |c| to libcrypto's signing or verification with
// |k| and digest |md|.
int init_digest_sign(JEM_CTX* ctx, JEM_EVP_MD_CTX* c, JEM_EVP_PKEY_CTX** pctx, const JEM_EVP_MD* md,
                     void* e, JEM_EVP_PKEY* pkey, bool sign, const char* func) {
  Key* k = as_key(pkey);
  if (c == nullptr || md == nullptr || k == nullptr || k->pkey == nullptr || e != nullptr)
    return fail(0, func, kErrNullArgument, "null argument");
  const EVP_MD* evp = jem::md_evp(md);
  if (evp == nullptr) return fail(0, func, kErrUnsupported, "digest not offered for this signature");
  if (sign && k->kind == Kind::Dsa && !dsa_signing_allowed(ctx))
    return fail(0, func, kErrFipsRefused, "DSA signing refused in FIPS mode");
  EVP_PKEY_CTX* p = nullptr;
  const char* name = EVP_MD_get0_name(evp);
  int r = sign ? EVP_DigestSignInit_ex(jem::md_ctx_evp(c), &p, name, jem::libctx(ctx), jem::propq(ctx),
                                       k->pkey, nullptr)
               : EVP_DigestVerifyInit_ex(jem::md_ctx_evp(c), &p, name, jem::libctx(ctx),
                                         jem::propq(ctx), k->pkey, nullptr);
  if (r != 1) return crypto_fail(0, func);
  jem::md_ctx_bind(c, md);
  if (pctx != nullptr) *pctx = reinterpret_cast<JEM_EVP_PKEY_CTX*>(p);
  return 1;
}

bool signing_bound(JEM_EVP_MD_CTX* c) {
  return c != nullptr && jem::md_ctx_md(c) != nullptr &&
         EVP_MD_CTX_get_pkey_ctx(jem::md_ctx_evp(c)) != nullptr;
}

}  // namespace
}  // namespace jem::pk

using namespace jem::pk;

extern "C" {

int JEM_EVP_DigestSignInit(JEM_CTX* ctx, JEM_EVP_MD_CTX* mctx, JEM_EVP_PKEY_CTX** pctx,
                           const JEM_EVP_MD* md, void* e, JEM_EVP_PKEY* pkey) {
  static const char kFunc[] = "JEM_EVP_DigestSignInit";
  PK_SCRIPT_INT(kFunc);
  return init_digest_sign(ctx, mctx, pctx, md, e, pkey, true, kFunc);
}

int JEM_EVP_DigestVerifyInit(JEM_CTX* ctx, JEM_EVP_MD_CTX* mctx, JEM_EVP_PKEY_CTX** pctx,
                             const JEM_EVP_MD* md, void* e, JEM_EVP_PKEY* pkey) {
  static const char kFunc[] = "JEM_EVP_DigestVerifyInit";
  PK_SCRIPT_INT(kFunc);
  return init_digest_sign(ctx, mctx, pctx, md, e, pkey, false, kFunc);
}

int JEM_EVP_DigestSignFinal(JEM_CTX* ctx, JEM_EVP_MD_CTX* mctx, unsigned char* sig, size_t* siglen) {
  static const char kFunc[] = "JEM_EVP_DigestSignFinal";
  PK_SCRIPT_INT_OUT(kFunc, siglen);
  if (siglen == nullptr) return fail(0, kFunc, kErrNullArgument, "null argument");
  if (!signing_bound(mctx)) return fail(0, kFunc, kErrNullArgument, "no signing started");
  EVP_MD_CTX* evp = jem::md_ctx_evp(mctx);
  size_t need = 0;
  if (EVP_DigestSignFinal(evp, nullptr, &need) != 1) return crypto_fail(0, kFunc);
  if (sig == nullptr) {
    *siglen = need;
    return 1;
  }
  // libcrypto itself checks room for the largest signature; the check here
  // makes the promise independent of that.
  if (*siglen < need) return fail(0, kFunc, kErrBufferTooSmall, "signature buffer too small");
  if (EVP_DigestSignFinal(evp, sig, siglen) != 1) return crypto_fail(0, kFunc);
  return 1;
}

int JEM_EVP_DigestVerifyFinal(JEM_CTX* ctx, JEM_EVP_MD_CTX* mctx, const unsigned char* sig,
                              size_t siglen) {
  static const char kFunc[] = "JEM_EVP_DigestVerifyFinal";
  PK_SCRIPT_INT(kFunc);
  if (!signing_bound(mctx)) return fail(-1, kFunc, kErrNullArgument, "no verification started");
  if (sig == nullptr) return 0;
  int r = EVP_DigestVerifyFinal(jem::md_ctx_evp(mctx), sig, siglen);
  if (r != 1) ERR_clear_error();  // every refusal here comes from the signature bytes
  return r == 1 ? 1 : 0;
}

int JEM_EVP_SignFinal(JEM_CTX* ctx, JEM_EVP_MD_CTX* mctx, unsigned char* sig, unsigned int* siglen,
                      JEM_EVP_PKEY* pkey) {
  static const char kFunc[] = "JEM_EVP_SignFinal";
  PK_SCRIPT_INT_OUT(kFunc, siglen);
  Key* k = as_key(pkey);
  if (sig == nullptr || siglen == nullptr || k == nullptr || k->pkey == nullptr)
    return fail(0, kFunc, kErrNullArgument, "null argument");
  switch (k->kind) {
    case Kind::Rsa:
      return rsa_sign(k, mctx, sig, siglen, kFunc);
    case Kind::Dsa:
    case Kind::Ec:
      return digest_sign(k, mctx, sig, siglen, kFunc);
    default:
      return fail(0, kFunc, kErrWrongKeyType, "key cannot sign a digest");
  }
}

int JEM_EVP_VerifyFinal(JEM_CTX* ctx, JEM_EVP_MD_CTX* mctx, const unsigned char* sig,
                        unsigned int siglen, JEM_EVP_PKEY* pkey) {
  static const char kFunc[] = "JEM_EVP_VerifyFinal";
  PK_SCRIPT_INT(kFunc);
  Key* k = as_key(pkey);
  if (k == nullptr || k->pkey == nullptr) return fail(-1, kFunc, kErrNullArgument, "no key");
  switch (k->kind) {
    case Kind::Rsa:
      return rsa_verify(k, mctx, sig, siglen, kFunc);
    case Kind::Dsa:
    case Kind::Ec:
      return digest_verify(k, mctx, sig, siglen, kFunc);
    default:
      return fail(-1, kFunc, kErrWrongKeyType, "key cannot verify a digest");
  }
}

}  // extern "C"
