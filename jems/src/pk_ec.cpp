// pk_ec.cpp: EC keys on the NIST prime curves (SEC 1 encodings), ECDSA and
// ECDH.
#include "pk_internal.h"

#include "core.h"

#include <openssl/core_names.h>
#include <openssl/err.h>
#include <openssl/obj_mac.h>
#include <openssl/sha.h>

#include <climits>
#include <cstring>

namespace jem::pk {

// A curve the engine offers.
struct Curve {
  const char* name;  // libcrypto group name
  int nid;
  const uint8_t* oid;
  size_t oid_len;
  size_t field_bytes;
  size_t order_bytes;
  int order_bits;
};

namespace {

constexpr long kEcPrivateKeyVersion = 1;  // SEC 1, C.4
constexpr uint8_t kPointInfinity = 0x00;

// DER contents of the namedCurve identifiers (RFC 5480, 2.1.1.1).
constexpr uint8_t kOidP256[] = {0x2A, 0x86, 0x48, 0xCE, 0x3D, 0x03, 0x01, 0x07};
constexpr uint8_t kOidP384[] = {0x2B, 0x81, 0x04, 0x00, 0x22};
constexpr uint8_t kOidP521[] = {0x2B, 0x81, 0x04, 0x00, 0x23};

constexpr Curve kCurves[] = {
    {"prime256v1", NID_X9_62_prime256v1, kOidP256, sizeof(kOidP256), 32, 32, 256},
    {"secp384r1", NID_secp384r1, kOidP384, sizeof(kOidP384), 48, 48, 384},
    {"secp521r1", NID_secp521r1, kOidP521, sizeof(kOidP521), 66, 66, 521},
};

const Curve* curve_by_oid(const der::Span& oid) {
  for (const Curve& c : kCurves)
    if (oid.size == c.oid_len && std::memcmp(oid.data, c.oid, c.oid_len) == 0) return &c;
  return nullptr;
}

// read_named_curve reads ECParameters and accepts only the namedCurve
// choice of a curve we offer: explicit parameters are how invalid-curve
// attacks get in, and implicitlyCA names no curve at all.
const Curve* read_named_curve(der::Reader* r) {
  der::Span oid;
  if (!r->tlv(der::kOid, &oid)) return nullptr;
  return curve_by_oid(oid);
}

constexpr size_t kCurveCount = sizeof(kCurves) / sizeof(kCurves[0]);
// Keys whose public point the context remembers; a host agreeing with a few
// keys over and over decodes each of them every time.
constexpr size_t kKnownKeys = 16;
constexpr size_t kKeyTagBytes = SHA256_DIGEST_LENGTH;

}  // namespace
}  // namespace jem::pk

// What the EC family builds once per context: the curve groups (building one
// costs more than the point arithmetic of a P-256 agreement), and the public
// points of the private values decoded lately, so that a key read again is
// not multiplied out again (on P-384 that multiplication costs as much as the
// agreement itself). A remembered key is known by a digest of its curve and
// private value, never by the value: the cache holds nothing secret.
struct jem::EcCache {
  std::atomic<EC_GROUP*> groups[pk::kCurveCount] = {};
  EVP_MD* sha256 = nullptr;
  struct Known {
    const pk::Curve* curve = nullptr;
    uint8_t tag[pk::kKeyTagBytes] = {};
    pk::Bytes pub;
  };
  std::mutex known_lock;
  Known known[pk::kKnownKeys];
  size_t next = 0;

  ~EcCache() {
    for (auto& g : groups) EC_GROUP_free(g.load(std::memory_order_relaxed));
    EVP_MD_free(sha256);
  }
};

void jem::release_ec(JEM_CTX* ctx) {
  delete ctx->ec.exchange(nullptr, std::memory_order_acq_rel);
}

namespace jem::pk {
namespace {

// ec_cache gives the context's cache, made by the first caller that needs
// it; null when the context has no library context yet or memory ran out.
jem::EcCache* ec_cache(JEM_CTX* ctx) {
  if (ctx == nullptr || jem::libctx(ctx) == nullptr) return nullptr;
  jem::EcCache* c = ctx->ec.load(std::memory_order_acquire);
  if (c != nullptr) return c;
  auto* made = new (std::nothrow) jem::EcCache;
  if (made == nullptr) return nullptr;
  made->sha256 = EVP_MD_fetch(jem::libctx(ctx), "SHA2-256", jem::propq(ctx));
  if (ctx->ec.compare_exchange_strong(c, made, std::memory_order_acq_rel)) return made;
  delete made;  // another thread was first
  return c;
}

// GroupRef is the group of a curve: the context's own, shared and never
// changed, or (for a context without a library context) one of its own.
class GroupRef {
 public:
  GroupRef(JEM_CTX* ctx, const Curve* c) {
    jem::EcCache* cache = ec_cache(ctx);
    if (cache == nullptr) {
      own_.reset(EC_GROUP_new_by_curve_name_ex(jem::libctx(ctx), jem::propq(ctx), c->nid));
      g_ = own_.get();
      return;
    }
    std::atomic<EC_GROUP*>& slot = cache->groups[static_cast<size_t>(c - kCurves)];
    EC_GROUP* g = slot.load(std::memory_order_acquire);
    if (g == nullptr) {
      EC_GROUP* made = EC_GROUP_new_by_curve_name_ex(jem::libctx(ctx), jem::propq(ctx), c->nid);
      if (made == nullptr) return;
      if (slot.compare_exchange_strong(g, made, std::memory_order_acq_rel)) g = made;
      else EC_GROUP_free(made);
    }
    g_ = g;
  }
  const EC_GROUP* get() const { return g_; }
  explicit operator bool() const { return g_ != nullptr; }

 private:
  const EC_GROUP* g_ = nullptr;
  Group own_;
};

bool to_uncompressed(const EC_GROUP* g, const EC_POINT* p, BN_CTX* bctx, Bytes* out) {
  size_t n = EC_POINT_point2oct(g, p, POINT_CONVERSION_UNCOMPRESSED, nullptr, 0, bctx);
  out->assign(n, 0);
  return n > 0 && EC_POINT_point2oct(g, p, POINT_CONVERSION_UNCOMPRESSED, out->data(), n, bctx) == n;
}

// decode_point reads a SEC 1 point (2.3.4) on |c|, refusing the point at
// infinity and points off the curve or outside the prime-order subgroup, and
// gives it back uncompressed and, when |point| is given, as a point.
bool decode_point(JEM_CTX* ctx, const Curve* c, const uint8_t* data, size_t len, Bytes* out,
                  Point* point = nullptr) {
  if (len == 0 || data[0] == kPointInfinity) return false;
  GroupRef g(ctx, c);
  BnCtx bctx(BN_CTX_new_ex(jem::libctx(ctx)));
  if (!g || !bctx) return false;
  Point p(EC_POINT_new(g.get()));
  if (!p || EC_POINT_oct2point(g.get(), p.get(), data, len, bctx.get()) != 1 ||
      EC_POINT_is_at_infinity(g.get(), p.get()) || EC_POINT_is_on_curve(g.get(), p.get(), bctx.get()) != 1)
    return false;
  // With cofactor 1 the curve's points other than infinity are the group of
  // prime order, so a point on the curve needs no multiplication by the
  // order; any other cofactor would.
  if (!BN_is_one(EC_GROUP_get0_cofactor(g.get()))) {
    Point t(EC_POINT_new(g.get()));
    if (!t || EC_POINT_mul(g.get(), t.get(), nullptr, p.get(), EC_GROUP_get0_order(g.get()), bctx.get()) != 1 ||
        !EC_POINT_is_at_infinity(g.get(), t.get()))
      return false;
  }
  if (!to_uncompressed(g.get(), p.get(), bctx.get(), out)) return false;
  if (point != nullptr) *point = std::move(p);
  return true;
}

// point_of gives the point of uncompressed bytes that this file made or
// checked before.
Point point_of(JEM_CTX* ctx, const Curve* c, const Bytes& pub) {
  GroupRef g(ctx, c);
  if (!g) return nullptr;
  Point p(EC_POINT_new(g.get()));
  if (!p || EC_POINT_oct2point(g.get(), p.get(), pub.data(), pub.size(), nullptr) != 1) return nullptr;
  return p;
}

// key_tag is SHA-256 over the curve's identifier and the private value at
// the order's length: how the cache knows a key without holding it.
bool key_tag(const jem::EcCache* cache, const Curve* c, const BIGNUM* d, uint8_t tag[kKeyTagBytes]) {
  if (cache->sha256 == nullptr) return false;
  Bytes in(c->oid, c->oid + c->oid_len);
  in.resize(c->oid_len + c->order_bytes);
  unsigned n = 0;
  return BN_bn2binpad(d, in.data() + c->oid_len, static_cast<int>(c->order_bytes)) >= 0 &&
         EVP_Digest(in.data(), in.size(), tag, &n, cache->sha256, nullptr) == 1 && n == kKeyTagBytes;
}

// public_of computes d G uncompressed, after checking 1 <= d < n; a private
// value decoded lately takes the point remembered for it.
bool public_of(JEM_CTX* ctx, const Curve* c, const BIGNUM* d, Bytes* out) {
  GroupRef g(ctx, c);
  if (!g) return false;
  const BIGNUM* order = EC_GROUP_get0_order(g.get());
  if (BN_is_zero(d) || BN_is_negative(d) || BN_cmp(d, order) >= 0) return false;
  jem::EcCache* cache = ec_cache(ctx);
  uint8_t tag[kKeyTagBytes];
  const bool tagged = cache != nullptr && key_tag(cache, c, d, tag);
  if (tagged) {
    std::lock_guard<std::mutex> guard(cache->known_lock);
    for (const jem::EcCache::Known& k : cache->known) {
      if (k.curve == c && std::memcmp(k.tag, tag, kKeyTagBytes) == 0) {
        *out = k.pub;
        return true;
      }
    }
  }
  BnCtx bctx(BN_CTX_new_ex(jem::libctx(ctx)));
  Point p(EC_POINT_new(g.get()));
  if (!bctx || !p || EC_POINT_mul(g.get(), p.get(), d, nullptr, nullptr, bctx.get()) != 1 ||
      !to_uncompressed(g.get(), p.get(), bctx.get(), out))
    return false;
  if (tagged) {
    std::lock_guard<std::mutex> guard(cache->known_lock);
    jem::EcCache::Known& k = cache->known[cache->next];
    cache->next = (cache->next + 1) % kKnownKeys;
    k.curve = c;
    std::memcpy(k.tag, tag, kKeyTagBytes);
    k.pub = *out;
  }
  return true;
}

EVP_PKEY* make_pkey(JEM_CTX* ctx, const Curve* c, const Bytes& pub, const BIGNUM* priv) {
  Params params;
  params.utf8(OSSL_PKEY_PARAM_GROUP_NAME, c->name);
  params.octets(OSSL_PKEY_PARAM_PUB_KEY, pub.data(), pub.size());
  if (priv != nullptr) params.bn(OSSL_PKEY_PARAM_PRIV_KEY, priv);
  return fromdata(ctx, "EC", priv != nullptr ? EVP_PKEY_KEYPAIR : EVP_PKEY_PUBLIC_KEY, params.get());
}

// ecdsa_size is the longest DER SEQUENCE {r, s} of the curve: two INTEGERs
// of the order's length (one more when its top bit would read as a sign).
int ecdsa_size(const Curve* c) {
  size_t int_len = c->order_bytes + (c->order_bits % 8 == 0 ? 1 : 0);
  size_t int_tlv = 2 + int_len;  // int_len < 128 for every curve we offer
  size_t content = 2 * int_tlv;
  size_t header = content < 0x80 ? 2 : 3;
  return static_cast<int>(header + content);
}

}  // namespace
}  // namespace jem::pk

using namespace jem::pk;

struct jem_ec_group_st {
  const Curve* curve = nullptr;
};

struct jem_ec_key_st;
struct jem_ec_point_st {
  jem_ec_key_st* owner = nullptr;
};

// An EC key: a curve and, once loaded or generated, its public point (as a
// point and uncompressed) and for a private key the private value.
// Agreement works on these alone; the libcrypto key that ECDSA signs and
// verifies with is made from them the first time it is asked for.
struct jem_ec_key_st {
  JEM_CTX* ctx = nullptr;
  const Curve* curve = nullptr;
  Bn d;     // the private value, null for a public key
  Point q;  // the public point, null until loaded
  Bytes pub;
  jem_ec_point_st point;

  ~jem_ec_key_st() { drop(); }
  void drop() {
    key_unref(evp_);
    evp_ = nullptr;
    d.reset();
    q.reset();
    pub.clear();
  }
  // install takes the values of a key, and |pkey| as its libcrypto key when
  // the caller has one already.
  bool install(Bn priv, Point public_point, Bytes public_bytes, EVP_PKEY* pkey = nullptr) {
    drop();
    if (pkey != nullptr && (evp_ = key_new(ctx, Kind::Ec, pkey)) == nullptr) return false;
    d = std::move(priv);
    q = std::move(public_point);
    pub = std::move(public_bytes);
    return true;
  }
  // libcrypto_key is the libcrypto form of the values, made on first use
  // (null when nothing is loaded or libcrypto refuses).
  Key* libcrypto_key(JEM_CTX* call_ctx) {
    std::lock_guard<std::mutex> guard(evp_lock_);
    if (evp_ == nullptr && q != nullptr) {
      EVP_PKEY* made = make_pkey(call_ctx, curve, pub, d.get());
      if (made != nullptr) evp_ = key_new(ctx, Kind::Ec, made);
    }
    return evp_;
  }

 private:
  std::mutex evp_lock_;
  Key* evp_ = nullptr;
};

namespace {

// release_on_failure implements the failure rule of the decoders: the
// object the caller handed in is released and its pointer cleared.
JEM_EC_KEY* release_on_failure(JEM_EC_KEY** a, JEM_EC_KEY* made) {
  if (a != nullptr && *a != nullptr) {
    if (*a == made) made = nullptr;
    delete *a;
    *a = nullptr;
  }
  delete made;
  return nullptr;
}

}  // namespace

extern "C" {

JEM_EC_KEY* JEM_EC_KEY_new(JEM_CTX* ctx) {
  static const char kFunc[] = "JEM_EC_KEY_new";
  PK_SCRIPT_PTR(kFunc);
  auto* k = new (std::nothrow) jem_ec_key_st;
  if (k == nullptr) return fail<JEM_EC_KEY*>(nullptr, kFunc, kErrOutOfMemory, "out of memory");
  k->ctx = ctx;
  k->point.owner = k;
  return k;
}

void JEM_EC_KEY_free(JEM_CTX* ctx, JEM_EC_KEY* key) {
  PK_SCRIPT_VOID("JEM_EC_KEY_free");
  delete key;
}

int JEM_EC_KEY_set_group(JEM_CTX* ctx, JEM_EC_KEY* key, const JEM_EC_GROUP* group) {
  static const char kFunc[] = "JEM_EC_KEY_set_group";
  PK_SCRIPT_INT(kFunc);
  if (key == nullptr || group == nullptr || group->curve == nullptr)
    return fail(0, kFunc, kErrNullArgument, "null argument");
  if (key->curve != group->curve) key->drop();
  key->curve = group->curve;
  return 1;
}

int JEM_EC_KEY_generate_key(JEM_CTX* ctx, JEM_EC_KEY* key) {
  static const char kFunc[] = "JEM_EC_KEY_generate_key";
  PK_SCRIPT_INT(kFunc);
  if (key == nullptr || key->curve == nullptr) return fail(0, kFunc, kErrNullArgument, "no curve");
  Pctx c(EVP_PKEY_CTX_new_from_name(jem::libctx(ctx), "EC", jem::propq(ctx)));
  EVP_PKEY* raw = nullptr;
  if (!c || EVP_PKEY_keygen_init(c.get()) != 1 ||
      EVP_PKEY_CTX_set_group_name(c.get(), key->curve->name) != 1 || EVP_PKEY_generate(c.get(), &raw) != 1)
    return crypto_fail(0, kFunc);
  Pkey pkey(raw);
  Bn d = get_bn(pkey.get(), OSSL_PKEY_PARAM_PRIV_KEY);
  Bytes pub;
  if (!d || !public_of(ctx, key->curve, d.get(), &pub)) return crypto_fail(0, kFunc);
  BN_set_flags(d.get(), BN_FLG_CONSTTIME);
  Point q = point_of(ctx, key->curve, pub);
  if (!q) return crypto_fail(0, kFunc);
  if (!key->install(std::move(d), std::move(q), std::move(pub), pkey.release()))
    return fail(0, kFunc, kErrOutOfMemory, "out of memory");
  return 1;
}

const JEM_EC_POINT* JEM_EC_KEY_get0_public_key(JEM_CTX* ctx, const JEM_EC_KEY* key) {
  static const char kFunc[] = "JEM_EC_KEY_get0_public_key";
  PK_SCRIPT_PTR(kFunc);
  if (key == nullptr || key->q == nullptr)
    return fail<const JEM_EC_POINT*>(nullptr, kFunc, kErrNullArgument, "no public key");
  return &key->point;
}

void JEM_EC_GROUP_free(JEM_CTX* ctx, JEM_EC_GROUP* group) {
  PK_SCRIPT_VOID("JEM_EC_GROUP_free");
  delete group;
}

JEM_EC_GROUP* JEM_d2i_ECPKParameters(JEM_CTX* ctx, JEM_EC_GROUP** a, const unsigned char** in,
                                     long len) {
  static const char kFunc[] = "JEM_d2i_ECPKParameters";
  PK_SCRIPT_PTR(kFunc);
  if (in == nullptr || *in == nullptr || len <= 0)
    return fail<JEM_EC_GROUP*>(nullptr, kFunc, kErrNullArgument, "no input");
  const unsigned char* start = *in;
  der::Reader r(start, static_cast<size_t>(len));
  const Curve* c = read_named_curve(&r);
  if (c == nullptr)
    return fail<JEM_EC_GROUP*>(nullptr, kFunc, kErrUnsupported, "not a named curve we offer");
  auto* g = new (std::nothrow) jem_ec_group_st;
  if (g == nullptr) return fail<JEM_EC_GROUP*>(nullptr, kFunc, kErrOutOfMemory, "out of memory");
  g->curve = c;
  *in = start + r.position(start);
  if (a != nullptr) {
    delete *a;
    *a = g;
  }
  return g;
}

JEM_EC_KEY* JEM_d2i_ECPrivateKey(JEM_CTX* ctx, JEM_EC_KEY** a, const unsigned char** in, long len) {
  static const char kFunc[] = "JEM_d2i_ECPrivateKey";
  PK_SCRIPT_PTR(kFunc);
  JEM_EC_KEY* target = a != nullptr && *a != nullptr ? *a : nullptr;
  auto refuse = [&](jem::Reason code, const char* why) {
    jem::err_fail(code, kFunc, why);
    return release_on_failure(a, target);
  };
  if (in == nullptr || *in == nullptr || len <= 0) return refuse(kErrNullArgument, "no input");
  const unsigned char* start = *in;
  der::Reader r(start, static_cast<size_t>(len));
  der::Span seq, d_octets, params, pub_field;
  long version = 0;
  if (!r.tlv(der::kSequence, &seq)) return refuse(kErrBadEncoding, "not an ECPrivateKey");
  der::Reader body(seq);
  if (!body.small_integer(&version) || version != kEcPrivateKeyVersion ||
      !body.tlv(der::kOctetString, &d_octets))
    return refuse(kErrBadEncoding, "not an ECPrivateKey");
  const Curve* c = target != nullptr ? target->curve : nullptr;
  if (body.peek(der::kContext0)) {
    if (!body.tlv(der::kContext0, &params)) return refuse(kErrBadEncoding, "bad parameters");
    der::Reader pr(params);
    c = read_named_curve(&pr);
    if (c == nullptr || !pr.empty()) return refuse(kErrUnsupported, "not a named curve we offer");
  }
  bool has_pub = body.peek(der::kContext1);
  if (has_pub && !body.tlv(der::kContext1, &pub_field)) return refuse(kErrBadEncoding, "bad public key");
  if (!body.empty()) return refuse(kErrBadEncoding, "trailing data in ECPrivateKey");
  if (c == nullptr) return refuse(kErrUnsupported, "no curve");
  if (d_octets.size == 0 || d_octets.size > c->order_bytes)
    return refuse(kErrBadEncoding, "private value of a wrong length");
  Bn d(BN_bin2bn(d_octets.data, static_cast<int>(d_octets.size), nullptr));
  if (!d) return refuse(kErrOutOfMemory, "out of memory");
  BN_set_flags(d.get(), BN_FLG_CONSTTIME);
  Bytes pub;
  if (!public_of(ctx, c, d.get(), &pub)) return refuse(kErrKeyInvalid, "private value out of range");
  Point q;
  if (has_pub) {
    der::Reader pr(pub_field);
    der::Span bits;
    Bytes given;
    if (!pr.tlv(der::kBitString, &bits) || !pr.empty() || bits.size < 2 || bits.data[0] != 0 ||
        !decode_point(ctx, c, bits.data + 1, bits.size - 1, &given, &q)) {
      ERR_clear_error();  // the refusal is ours; libcrypto's reasons would outlive it
      return refuse(kErrBadEncoding, "bad public key");
    }
    if (given != pub) return refuse(kErrKeyInvalid, "public key does not belong to the private value");
  } else {
    q = point_of(ctx, c, pub);
    if (!q) {
      jem::err_from_libcrypto(kFunc);
      return release_on_failure(a, target);
    }
  }
  JEM_EC_KEY* out = target;
  if (out == nullptr) {
    out = JEM_EC_KEY_new(ctx);
    if (out == nullptr) return nullptr;
    target = out;  // released with the caller's object on a failure below
  }
  out->curve = c;
  if (!out->install(std::move(d), std::move(q), std::move(pub)))
    return refuse(kErrOutOfMemory, "out of memory");
  *in = start + r.position(start);
  if (a != nullptr) *a = out;
  return out;
}

int JEM_i2d_ECPrivateKey(JEM_CTX* ctx, const JEM_EC_KEY* key, unsigned char** out) {
  static const char kFunc[] = "JEM_i2d_ECPrivateKey";
  PK_SCRIPT_INT(kFunc);
  if (key == nullptr || key->q == nullptr || key->d == nullptr)
    return fail(-1, kFunc, kErrNullArgument, "no private key");
  const Curve* c = key->curve;
  Bytes d_octets(c->order_bytes, 0);
  if (BN_bn2binpad(key->d.get(), d_octets.data(), static_cast<int>(d_octets.size())) < 0)
    return crypto_fail(-1, kFunc);
  der::Writer w;
  size_t seq = w.begin(der::kSequence);
  w.small_integer(kEcPrivateKeyVersion);
  w.tlv(der::kOctetString, d_octets.data(), d_octets.size());
  size_t params = w.begin(der::kContext0);
  w.tlv(der::kOid, c->oid, c->oid_len);
  w.end(params);
  size_t pubf = w.begin(der::kContext1);
  Bytes bits(1, 0);  // no unused bits
  bits.insert(bits.end(), key->pub.begin(), key->pub.end());
  w.tlv(der::kBitString, bits.data(), bits.size());
  w.end(pubf);
  w.end(seq);
  return der::emit(w.bytes(), out);
}

JEM_EC_KEY* JEM_o2i_ECPublicKey(JEM_CTX* ctx, JEM_EC_KEY** a, const unsigned char** in, long len) {
  static const char kFunc[] = "JEM_o2i_ECPublicKey";
  PK_SCRIPT_PTR(kFunc);
  if (a == nullptr || *a == nullptr || (*a)->curve == nullptr) {
    jem::err_fail(kErrNullArgument, kFunc, "no key with a curve");
    return release_on_failure(a, nullptr);
  }
  JEM_EC_KEY* key = *a;
  Bytes pub;
  Point q;
  if (in == nullptr || *in == nullptr || len <= 0 ||
      !decode_point(ctx, key->curve, *in, static_cast<size_t>(len), &pub, &q)) {
    ERR_clear_error();
    jem::err_fail(kErrInvalidPeer, kFunc, "not a point on the curve");
    return release_on_failure(a, nullptr);
  }
  if (!key->install(nullptr, std::move(q), std::move(pub))) {
    jem::err_fail(kErrOutOfMemory, kFunc, "out of memory");
    return release_on_failure(a, nullptr);
  }
  *in += len;
  return key;
}

int JEM_ECDSA_size(JEM_CTX* ctx, const JEM_EC_KEY* key) {
  PK_SCRIPT_INT("JEM_ECDSA_size");
  if (key == nullptr || key->curve == nullptr) return 0;
  return ecdsa_size(key->curve);
}

int JEM_ECDSA_sign(JEM_CTX* ctx, int type, const unsigned char* dgst, int dlen, unsigned char* sig,
                   unsigned int* siglen, JEM_EC_KEY* key) {
  static const char kFunc[] = "JEM_ECDSA_sign";
  PK_SCRIPT_INT_OUT(kFunc, siglen);
  if (key == nullptr || key->q == nullptr || key->d == nullptr)
    return fail(0, kFunc, kErrNullArgument, "no private key");
  if (sig == nullptr || siglen == nullptr || dlen < 0 || (dgst == nullptr && dlen > 0))
    return fail(0, kFunc, kErrNullArgument, "null argument");
  Key* k = key->libcrypto_key(ctx);
  if (k == nullptr) return crypto_fail(0, kFunc);
  Lease lease(k, Op::Sign);
  size_t outlen = static_cast<size_t>(ecdsa_size(key->curve));
  static const unsigned char kEmpty[1] = {0};
  if (lease.get() == nullptr ||
      EVP_PKEY_sign(lease.get(), sig, &outlen, dlen > 0 ? dgst : kEmpty, static_cast<size_t>(dlen)) != 1)
    return crypto_fail(0, kFunc);
  *siglen = static_cast<unsigned>(outlen);
  return 1;
}

int JEM_ECDSA_verify(JEM_CTX* ctx, int type, const unsigned char* dgst, int dlen,
                     const unsigned char* sig, int siglen, JEM_EC_KEY* key) {
  static const char kFunc[] = "JEM_ECDSA_verify";
  PK_SCRIPT_INT(kFunc);
  if (key == nullptr || key->q == nullptr) return fail(-1, kFunc, kErrNullArgument, "no key");
  if (dlen < 0 || (dgst == nullptr && dlen > 0)) return fail(-1, kFunc, kErrNullArgument, "no digest");
  Key* k = key->libcrypto_key(ctx);
  if (k == nullptr) return crypto_fail(-1, kFunc);
  Lease lease(k, Op::Verify);
  if (lease.get() == nullptr) return crypto_fail(-1, kFunc);
  if (sig == nullptr || siglen <= 0) return 0;
  static const unsigned char kEmpty[1] = {0};
  int r = EVP_PKEY_verify(lease.get(), sig, static_cast<size_t>(siglen), dlen > 0 ? dgst : kEmpty,
                          static_cast<size_t>(dlen));
  if (r != 1) ERR_clear_error();  // every refusal here comes from the signature bytes
  return r == 1 ? 1 : 0;
}

int JEM_ECDH_compute_key(JEM_CTX* ctx, void* out, size_t outlen, const JEM_EC_POINT* pub,
                         const JEM_EC_KEY* key, JEM_ECDH_KDF kdf) {
  static const char kFunc[] = "JEM_ECDH_compute_key";
  PK_SCRIPT_INT(kFunc);
  if (out == nullptr || pub == nullptr || pub->owner == nullptr || pub->owner->q == nullptr)
    return fail(-1, kFunc, kErrNullArgument, "no peer point");
  if (key == nullptr || key->q == nullptr || key->d == nullptr)
    return fail(-1, kFunc, kErrNullArgument, "no private key");
  if (pub->owner->curve != key->curve) return fail(-1, kFunc, kErrInvalidPeer, "peer on another curve");
  // The ECDH primitive of SEC 1, 3.3.1, on the points themselves: the peer
  // point was checked when it was loaded, and a curve of cofactor 1 needs
  // nothing more (the product is never the point at infinity).
  GroupRef g(ctx, key->curve);
  BnCtx bctx(BN_CTX_new_ex(jem::libctx(ctx)));
  Point shared(g ? EC_POINT_new(g.get()) : nullptr);
  Bn x(BN_new());
  Bytes secret(key->curve->field_bytes, 0);
  const size_t got = secret.size();
  if (!shared || !bctx || !x ||
      EC_POINT_mul(g.get(), shared.get(), nullptr, pub->owner->q.get(), key->d.get(), bctx.get()) != 1 ||
      EC_POINT_get_affine_coordinates(g.get(), shared.get(), x.get(), nullptr, bctx.get()) != 1 ||
      BN_bn2binpad(x.get(), secret.data(), static_cast<int>(got)) != static_cast<int>(got))
    return crypto_fail(-1, kFunc);
  if (kdf != nullptr) {
    size_t n = outlen;
    if (kdf(secret.data(), got, out, &n) == nullptr || n > static_cast<size_t>(INT_MAX))
      return fail(-1, kFunc, kErrUnsupported, "key derivation failed");
    return static_cast<int>(n);
  }
  size_t n = got < outlen ? got : outlen;
  if (n > static_cast<size_t>(INT_MAX)) return fail(-1, kFunc, kErrBadLength, "output too long");
  std::memcpy(out, secret.data(), n);
  return static_cast<int>(n);
}

}  // extern "C"
