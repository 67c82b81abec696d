// pk_pkey.cpp: key decoding, the key contexts (generation, agreement, RSA
// options) and the X25519/X448 keys.
//
// A JEM_EVP_PKEY_CTX is a libcrypto EVP_PKEY_CTX of the context's library
// context: the key contexts of the DigestSign and DigestVerify Inits belong
// to libcrypto's digest context, and the RSA controls reach both kinds alike.
#include "pk_internal.h"

#include <openssl/core_names.h>
#include <openssl/err.h>
#include <openssl/rsa.h>

#include <climits>
#include <cstring>

namespace jem::pk {
namespace {

// Decodes, generates and agrees on keys for callers that hold opaque handles. Key bytes or
// generated keys become libcrypto keys, which key_new wraps in a counted object or key_set places
// into an existing one. Key contexts are plain libcrypto contexts behind a cast, and they run in
// order: create, init, set options or peer, then generate or derive. Entry points check their
// arguments and the FIPS mode themselves and queue their own reasons, while refusals by libcrypto
// go through crypto_fail.
constexpr size_t kX25519Bytes = 32;
constexpr size_t kX448Bytes = 56;

EVP_PKEY_CTX* as_evp(JEM_EVP_PKEY_CTX* p) { return reinterpret_cast<EVP_PKEY_CTX*>(p); }
JEM_EVP_PKEY_CTX* as_jem(EVP_PKEY_CTX* p) { return reinterpret_cast<JEM_EVP_PKEY_CTX*>(p); }

// Key types of the X path: libcrypto name, raw length.
struct XCurve {
  int id;
  Kind kind;
  const char* name;
  size_t bytes;
};
// One row ties together the public id, the engine's kind, the name libcrypto fetches by and the
// raw length. The lookups below, the length checks and the key constructors all read it, so a row
// must be right in all four.
constexpr XCurve kXCurves[] = {
    {JEM_EVP_PKEY_X25519, Kind::X25519, "X25519", kX25519Bytes},
    {JEM_EVP_PKEY_X448, Kind::X448, "X448", kX448Bytes},
};

const XCurve* x_curve_by_id(int id) {
  for (const XCurve& c : kXCurves)
    if (c.id == id) return &c;
  return nullptr;
}

const XCurve* x_curve_by_kind(Kind kind) {
  for (const XCurve& c : kXCurves)
    if (c.kind == kind) return &c;
  return nullptr;
}

// kind_of tells which family a libcrypto key belongs to.
Kind kind_of(const EVP_PKEY* pkey) {
  if (EVP_PKEY_is_a(pkey, "X25519")) return Kind::X25519;
  if (EVP_PKEY_is_a(pkey, "X448")) return Kind::X448;
  if (EVP_PKEY_is_a(pkey, "RSA")) return Kind::Rsa;
  if (EVP_PKEY_is_a(pkey, "DSA")) return Kind::Dsa;
  if (EVP_PKEY_is_a(pkey, "EC")) return Kind::Ec;
  if (EVP_PKEY_is_a(pkey, "DH")) return Kind::Dh;
  return Kind::None;
}

// store_result hands a decoded key to a d2i caller: advances *pp and
// replaces *a when given.
JEM_EVP_PKEY* store_result(JEM_CTX* ctx, Kind kind, EVP_PKEY* pkey, JEM_EVP_PKEY** a,
                           const unsigned char** pp, const der::Reader& r,
                           const unsigned char* start, const char* func) {
  // key_new frees |pkey| if it fails, so nothing leaks on the early return, and *pp and *a are
  // still unchanged then.
  Key* k = key_new(ctx, kind, pkey);
  if (k == nullptr) return fail<JEM_EVP_PKEY*>(nullptr, func, kErrOutOfMemory, "out of memory");
  *pp = start + r.position(start);
  // Nothing is written to the caller before this point's success, and the old key in *a loses one
  // reference. *a may hold null, which key_unref ignores, but not an uninitialised pointer.
  if (a != nullptr) {
    key_unref(as_key(*a));
    *a = as_pkey(k);
  }
  // *a and the return value are the same handle with a single reference between them, so the
  // caller frees it once.
  return as_pkey(k);
}

bool x_fips_refused(JEM_CTX* ctx) { return jem::fips(ctx); }

// decode_key reads an RSA (PKCS#1) or DSA key of |type| for the two d2i calls.
JEM_EVP_PKEY* decode_key(JEM_CTX* ctx, int type, JEM_EVP_PKEY** a, const unsigned char** pp,
                         long length, bool with_private, const char* func) {
  if (pp == nullptr || *pp == nullptr || length <= 0)
    return fail<JEM_EVP_PKEY*>(nullptr, func, kErrNullArgument, "no input");
  const unsigned char* start = *pp;
  // The reader takes one element and may stop before |length|. Given 300 bytes with a 270-byte key
  // in front, *pp moves on by 270 and the rest is left for the caller.
  der::Reader r(start, static_cast<size_t>(length));
  EVP_PKEY* pkey = nullptr;
  Kind kind = Kind::None;
  if (type == JEM_EVP_PKEY_RSA) {
    pkey = with_private ? rsa_private_from_der(ctx, &r) : rsa_public_from_der(ctx, &r);
    kind = Kind::Rsa;
  } else if (type == JEM_EVP_PKEY_DSA) {
    FfValues v;
    v.ctx = ctx;
    // The values are read first and built into a key second; a failure of either step leaves pkey
    // null and ends in the same error below.
    if (dsa_from_der(&r, with_private, &v)) pkey = dsa_pkey(v);
    kind = Kind::Dsa;
  } else {
    return fail<JEM_EVP_PKEY*>(nullptr, func, kErrUnsupported, "unsupported key type");
  }
  if (pkey == nullptr) {
    // libcrypto's detailed reasons are dropped, so a caller sees one reason whether the DER was
    // malformed or the values made no key.
    ERR_clear_error();
    return fail<JEM_EVP_PKEY*>(nullptr, func, kErrBadEncoding, "not a key of this type");
  }
  return store_result(ctx, kind, pkey, a, pp, r, start, func);
}

}  // namespace
}  // namespace jem::pk

using namespace jem::pk;

extern "C" {

JEM_EVP_PKEY* JEM_d2i_PublicKey(JEM_CTX* ctx, int type, JEM_EVP_PKEY** a,
                                const unsigned char** pp, long length) {
  static const char kFunc[] = "JEM_d2i_PublicKey";
  PK_SCRIPT_PTR(kFunc);
  return decode_key(ctx, type, a, pp, length, false, kFunc);
}

JEM_EVP_PKEY* JEM_d2i_PrivateKey(JEM_CTX* ctx, int type, JEM_EVP_PKEY** a,
                                 const unsigned char** pp, long length) {
  static const char kFunc[] = "JEM_d2i_PrivateKey";
  PK_SCRIPT_PTR(kFunc);
  return decode_key(ctx, type, a, pp, length, true, kFunc);
}

int JEM_EVP_PKEY_set1_DSA(JEM_CTX* ctx, JEM_EVP_PKEY* pkey, JEM_DSA* dsa) {
  static const char kFunc[] = "JEM_EVP_PKEY_set1_DSA";
  PK_SCRIPT_INT(kFunc);
  Key* k = as_key(pkey);
  auto* v = reinterpret_cast<FfValues*>(dsa);
  if (k == nullptr || v == nullptr) return fail(0, kFunc, kErrNullArgument, "null argument");
  // A new libcrypto key is built from the values, and the DSA object stays the caller's.
  EVP_PKEY* made = dsa_pkey(*v);
  if (made == nullptr) {
    ERR_clear_error();
    return fail(0, kFunc, kErrKeyInvalid, "the DSA object holds no usable key");
  }
  // Reached only with a usable new key, so a failure keeps the old one. The object is changed in
  // place: every handle that shares it sees the DSA key from now on.
  key_set(k, Kind::Dsa, made);
  return 1;
}

JEM_EVP_PKEY_CTX* JEM_EVP_PKEY_CTX_new(JEM_CTX* ctx, JEM_EVP_PKEY* pkey, void* e) {
  static const char kFunc[] = "JEM_EVP_PKEY_CTX_new";
  PK_SCRIPT_PTR(kFunc);
  Key* k = as_key(pkey);
  // A non-null |e| is refused with the same error as a missing key.
  if (k == nullptr || k->pkey == nullptr || e != nullptr)
    return fail<JEM_EVP_PKEY_CTX*>(nullptr, kFunc, kErrNullArgument, "no key");
  EVP_PKEY_CTX* c = pctx_for(ctx, k->pkey);
  if (c == nullptr) return crypto_fail<JEM_EVP_PKEY_CTX*>(nullptr, kFunc);
  return as_jem(c);
}

JEM_EVP_PKEY_CTX* JEM_EVP_PKEY_CTX_new_id(JEM_CTX* ctx, int id, void* e) {
  static const char kFunc[] = "JEM_EVP_PKEY_CTX_new_id";
  PK_SCRIPT_PTR(kFunc);
  const XCurve* curve = x_curve_by_id(id);
  // The id is checked before the mode, so an unknown type reports unsupported in FIPS mode as
  // well.
  if (curve == nullptr || e != nullptr)
    return fail<JEM_EVP_PKEY_CTX*>(nullptr, kFunc, kErrUnsupported, "key type not offered");
  if (x_fips_refused(ctx))
    return fail<JEM_EVP_PKEY_CTX*>(nullptr, kFunc, kErrFipsRefused, "not offered in FIPS mode");
  // The context has a type but no key, so it serves key generation; JEM_EVP_PKEY_derive_set_peer
  // turns it down for want of an own key.
  EVP_PKEY_CTX* c = EVP_PKEY_CTX_new_from_name(jem::libctx(ctx), curve->name, jem::propq(ctx));
  if (c == nullptr) return crypto_fail<JEM_EVP_PKEY_CTX*>(nullptr, kFunc);
  return as_jem(c);
}

void JEM_EVP_PKEY_CTX_free(JEM_CTX* ctx, JEM_EVP_PKEY_CTX* pctx) {
  PK_SCRIPT_VOID("JEM_EVP_PKEY_CTX_free");
  EVP_PKEY_CTX_free(as_evp(pctx));
}

int JEM_EVP_PKEY_CTX_ctrl(JEM_CTX* ctx, JEM_EVP_PKEY_CTX* pctx, int keytype, int optype, int cmd,
                          int p1, void* p2) {
  static const char kFunc[] = "JEM_EVP_PKEY_CTX_ctrl";
  PK_SCRIPT_INT(kFunc);
  EVP_PKEY_CTX* c = as_evp(pctx);
  if (c == nullptr) return fail(0, kFunc, kErrNullArgument, "no key context");
  // Here -1 stands for any key type. A refusal returns -2, apart from the 0 of a bad value, so
  // callers can tell an unknown control from a rejected setting.
  if (keytype != JEM_EVP_PKEY_RSA && keytype != -1)
    return fail(-2, kFunc, kErrUnsupported, "unknown key type");
  int r = 0;
  switch (cmd) {
    case JEM_EVP_PKEY_CTRL_RSA_PADDING:
      if (p1 != JEM_RSA_PKCS1_PADDING && p1 != JEM_RSA_NO_PADDING && p1 != JEM_RSA_PKCS1_PSS_PADDING)
        return fail(0, kFunc, kErrUnsupported, "unknown padding");
      // p1 goes through unchanged, so the JEM padding constants must have the same values as
      // libcrypto's.
      r = EVP_PKEY_CTX_set_rsa_padding(c, p1);
      break;
    case JEM_EVP_PKEY_CTRL_RSA_PSS_SALTLEN:
      // libcrypto judges the length, including its negative special values. PSS padding has to be
      // set on the context before this, or the call is refused.
      r = EVP_PKEY_CTX_set_rsa_pss_saltlen(c, p1);
      break;
    case JEM_EVP_PKEY_CTRL_RSA_MGF1_MD: {
      const EVP_MD* md = jem::md_evp(static_cast<const JEM_EVP_MD*>(p2));
      if (md == nullptr) return fail(0, kFunc, kErrUnsupported, "no MGF1 digest");
      r = EVP_PKEY_CTX_set_rsa_mgf1_md(c, md);
      break;
    }
    default:
      return fail(-2, kFunc, kErrUnsupported, "unknown control");
  }
  // Zero and negative results are passed on as they are, which keeps libcrypto's -2 for an
  // unsupported operation; an unexpected positive one becomes 0.
  if (r != 1) return crypto_fail(r <= 0 ? r : 0, kFunc);
  return 1;
}

int JEM_EVP_PKEY_keygen_init(JEM_CTX* ctx, JEM_EVP_PKEY_CTX* pctx) {
  static const char kFunc[] = "JEM_EVP_PKEY_keygen_init";
  PK_SCRIPT_INT(kFunc);
  if (pctx == nullptr) return fail(0, kFunc, kErrNullArgument, "no key context");
  int r = EVP_PKEY_keygen_init(as_evp(pctx));
  return r == 1 ? 1 : crypto_fail(r < 0 ? r : 0, kFunc);
}

int JEM_EVP_PKEY_keygen(JEM_CTX* ctx, JEM_EVP_PKEY_CTX* pctx, JEM_EVP_PKEY** ppkey) {
  static const char kFunc[] = "JEM_EVP_PKEY_keygen";
  PK_SCRIPT_INT(kFunc);
  if (pctx == nullptr || ppkey == nullptr) return fail(0, kFunc, kErrNullArgument, "null argument");
  // Must start null: EVP_PKEY_generate then allocates the key, where a non-null pointer would be
  // taken as a key to fill.
  EVP_PKEY* pkey = nullptr;
  int r = EVP_PKEY_generate(as_evp(pctx), &pkey);
  if (r != 1) return crypto_fail(r < 0 ? r : 0, kFunc);
  Kind kind = kind_of(pkey);
  // The context does not say which family it serves, so the check is made on the finished key,
  // which is discarded when refused.
  if (kind == Kind::Dsa && !dsa_signing_allowed(ctx)) {
    EVP_PKEY_free(pkey);
    return fail(0, kFunc, kErrFipsRefused, "DSA key generation refused in FIPS mode");
  }
  Key* k = key_new(ctx, kind, pkey);
  if (k == nullptr) return fail(0, kFunc, kErrOutOfMemory, "out of memory");
  // The old handle is released only once the new one exists, so an error leaves *ppkey alone.
  // *ppkey must hold null or a live handle on entry.
  key_unref(as_key(*ppkey));
  *ppkey = as_pkey(k);
  return 1;
}

int JEM_EVP_PKEY_derive_init(JEM_CTX* ctx, JEM_EVP_PKEY_CTX* pctx) {
  static const char kFunc[] = "JEM_EVP_PKEY_derive_init";
  PK_SCRIPT_INT(kFunc);
  if (pctx == nullptr) return fail(0, kFunc, kErrNullArgument, "no key context");
  int r = EVP_PKEY_derive_init(as_evp(pctx));
  return r == 1 ? 1 : crypto_fail(r < 0 ? r : 0, kFunc);
}

int JEM_EVP_PKEY_derive_set_peer(JEM_CTX* ctx, JEM_EVP_PKEY_CTX* pctx, JEM_EVP_PKEY* peer) {
  static const char kFunc[] = "JEM_EVP_PKEY_derive_set_peer";
  PK_SCRIPT_INT(kFunc);
  Key* k = as_key(peer);
  if (pctx == nullptr || k == nullptr || k->pkey == nullptr)
    return fail(0, kFunc, kErrNullArgument, "null argument");
  // The context is asked for its own key because the handle carries no engine object. An X448 peer
  // on an X25519 context is stopped here, before libcrypto sees it.
  const EVP_PKEY* own = EVP_PKEY_CTX_get0_pkey(as_evp(pctx));
  if (own == nullptr || kind_of(own) != k->kind)
    return fail(0, kFunc, kErrInvalidPeer, "peer key of another type");
  int r = EVP_PKEY_derive_set_peer(as_evp(pctx), k->pkey);
  return r == 1 ? 1 : crypto_fail(r < 0 ? r : 0, kFunc);
}

int JEM_EVP_PKEY_derive(JEM_CTX* ctx, JEM_EVP_PKEY_CTX* pctx, unsigned char* key, size_t* keylen) {
  static const char kFunc[] = "JEM_EVP_PKEY_derive";
  PK_SCRIPT_INT_OUT(kFunc, keylen);
  if (pctx == nullptr || keylen == nullptr) return fail(0, kFunc, kErrNullArgument, "null argument");
  EVP_PKEY_CTX* c = as_evp(pctx);
  size_t need = 0;
  // A first call without a buffer only asks for the size, 32 for X25519. With |key| null that size
  // is the answer; otherwise *keylen must state at least that capacity, so 31 is refused.
  if (EVP_PKEY_derive(c, nullptr, &need) != 1) return crypto_fail(0, kFunc);
  if (key == nullptr) {
    *keylen = need;
    return 1;
  }
  if (*keylen < need) return fail(0, kFunc, kErrBufferTooSmall, "output too small");
  // The secret is derived into a wiping buffer and copied out after the checks, so a refused
  // result never reaches |key| and the local copy is erased on every return.
  Bytes secret(need, 0);
  size_t got = need;
  if (EVP_PKEY_derive(c, secret.data(), &got) != 1) return crypto_fail(0, kFunc);
  // A low-order X25519/X448 peer gives the all-zero secret, which carries
  // no key; RFC 7748, 6.1 lets us refuse it, and we do.
  unsigned acc = 0;
  // ORs all bytes together without an early exit, so the time does not show where the first
  // non-zero byte lies. acc ends as 0 only if every byte is 0.
  for (size_t i = 0; i < got; ++i) acc |= secret[i];
  const EVP_PKEY* own = EVP_PKEY_CTX_get0_pkey(c);
  Kind kind = own != nullptr ? kind_of(own) : Kind::None;
  // The refusal is limited to the two X kinds; other families hand out their result without this
  // test.
  if ((kind == Kind::X25519 || kind == Kind::X448) && acc == 0)
    return fail(0, kFunc, kErrInvalidPeer, "all-zero shared secret");
  std::memcpy(key, secret.data(), got);
  *keylen = got;
  return 1;
}

size_t JEM_EVP_PKEY_get1_tls_encodedpoint(JEM_CTX* ctx, JEM_EVP_PKEY* pkey, unsigned char** ppt) {
  static const char kFunc[] = "JEM_EVP_PKEY_get1_tls_encodedpoint";
  PK_SCRIPT_INT(kFunc);
  Key* k = as_key(pkey);
  if (k == nullptr || k->pkey == nullptr || ppt == nullptr)
    return fail<size_t>(0, kFunc, kErrNullArgument, "null argument");
  // Finite-field keys are refused here even though libcrypto can encode their public value as
  // well.
  if (k->kind != Kind::X25519 && k->kind != Kind::X448 && k->kind != Kind::Ec)
    return fail<size_t>(0, kFunc, kErrWrongKeyType, "no encoded point for this key type");
  unsigned char* pt = nullptr;
  size_t n = EVP_PKEY_get1_encoded_public_key(k->pkey, &pt);
  if (n == 0) return crypto_fail<size_t>(0, kFunc);
  // Handed out in a block of the engine's own, which JEM_CRYPTO_free knows.
  unsigned char* copy = out_alloc(n);
  if (copy != nullptr) std::memcpy(copy, pt, n);
  // Freed before the null check so that both outcomes release libcrypto's block. *ppt is set only
  // on success, and a return of 0 means failure.
  OPENSSL_free(pt);
  if (copy == nullptr) return fail<size_t>(0, kFunc, kErrOutOfMemory, "out of memory");
  *ppt = copy;
  return n;
}

int JEM_EVP_PKEY_set1_tls_encodedpoint(JEM_CTX* ctx, JEM_EVP_PKEY* pkey, const unsigned char* pt,
                                       size_t ptlen) {
  static const char kFunc[] = "JEM_EVP_PKEY_set1_tls_encodedpoint";
  PK_SCRIPT_INT(kFunc);
  Key* k = as_key(pkey);
  if (k == nullptr || pt == nullptr) return fail(0, kFunc, kErrNullArgument, "null argument");
  // The length and type come from the key already in the object, so an empty one from
  // JEM_EVP_PKEY_new, whose kind is None, is refused.
  const XCurve* curve = x_curve_by_kind(k->kind);
  if (curve == nullptr) return fail(0, kFunc, kErrWrongKeyType, "not an X25519 or X448 key");
  if (ptlen != curve->bytes) return fail(0, kFunc, kErrBadLength, "public value of another length");
  EVP_PKEY* fresh =
      EVP_PKEY_new_raw_public_key_ex(jem::libctx(ctx), curve->name, jem::propq(ctx), pt, ptlen);
  if (fresh == nullptr) return crypto_fail(0, kFunc);
  // The whole key is replaced by a public-only one: a private value held before is gone, and so
  // are the cached contexts. Until this line a failure leaves the old key in place.
  key_set(k, curve->kind, fresh);
  return 1;
}

namespace {
// Shared by the two raw constructors below; |priv| picks only which libcrypto call reads the
// bytes, as private and public values have the same length on these curves.
JEM_EVP_PKEY* new_raw(JEM_CTX* ctx, int type, const unsigned char* bytes, size_t len, bool priv,
                      const char* func) {
  const XCurve* curve = x_curve_by_id(type);
  if (curve == nullptr) return fail<JEM_EVP_PKEY*>(nullptr, func, kErrUnsupported, "unsupported key type");
  if (x_fips_refused(ctx))
    return fail<JEM_EVP_PKEY*>(nullptr, func, kErrFipsRefused, "not offered in FIPS mode");
  // Exact length is required, 32 for X25519 and 56 for X448; nothing is padded or cut. Null bytes
  // report the same error.
  if (bytes == nullptr || len != curve->bytes)
    return fail<JEM_EVP_PKEY*>(nullptr, func, kErrBadLength, "raw key of another length");
  EVP_PKEY* pkey =
      priv ? EVP_PKEY_new_raw_private_key_ex(jem::libctx(ctx), curve->name, jem::propq(ctx), bytes, len)
           : EVP_PKEY_new_raw_public_key_ex(jem::libctx(ctx), curve->name, jem::propq(ctx), bytes, len);
  if (pkey == nullptr) return crypto_fail<JEM_EVP_PKEY*>(nullptr, func);
  // From here key_new owns |pkey|, including on failure, so the error return below has nothing to
  // free.
  Key* k = key_new(ctx, curve->kind, pkey);
  if (k == nullptr) return fail<JEM_EVP_PKEY*>(nullptr, func, kErrOutOfMemory, "out of memory");
  return as_pkey(k);
}
}  // namespace

JEM_EVP_PKEY* JEM_EVP_PKEY_new_raw_private_key(JEM_CTX* ctx, int type, const unsigned char* priv,
                                               size_t len) {
  static const char kFunc[] = "JEM_EVP_PKEY_new_raw_private_key";
  PK_SCRIPT_PTR(kFunc);
  return new_raw(ctx, type, priv, len, true, kFunc);
}

JEM_EVP_PKEY* JEM_EVP_PKEY_new_raw_public_key(JEM_CTX* ctx, int type, const unsigned char* pub,
                                              size_t len) {
  static const char kFunc[] = "JEM_EVP_PKEY_new_raw_public_key";
  PK_SCRIPT_PTR(kFunc);
  return new_raw(ctx, type, pub, len, false, kFunc);
}

}  // extern "C"
