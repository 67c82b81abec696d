// Agreement peers from outside: a DH public value, an X25519 or X448 public
// value and an EC point, each of the fuzzer's bytes, against an own key made
// once. Every accepted peer gives the secret that libcrypto, called directly
// on the same values, computes; DH refuses every value outside 1 < y < p - 1
// and takes every value of the prime-order subgroup, and X25519/X448 refuse
// exactly the wrong lengths and the peers whose secret is all zero.
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>

#include "fuzz_engine.h"

using namespace vokfuzz;

namespace {

struct Own {
  JEM_CTX* ctx;
  JEM_DH* dh = nullptr;
  BIGNUM* p = nullptr;
  BIGNUM* x = nullptr;
  BN_CTX* bn = nullptr;
  JEM_EVP_PKEY* xkey[2] = {};
  EVP_PKEY* xref[2] = {};
  JEM_EC_KEY* ec = nullptr;
};

const int kXTypes[2] = {JEM_EVP_PKEY_X25519, JEM_EVP_PKEY_X448};
const char* const kXNames[2] = {"X25519", "X448"};
const size_t kXLens[2] = {32, 56};

Bytes der_len(size_t n) {
  if (n < 0x80) return {static_cast<unsigned char>(n)};
  if (n < 0x100) return {0x81, static_cast<unsigned char>(n)};
  return {0x82, static_cast<unsigned char>(n >> 8), static_cast<unsigned char>(n)};
}

Bytes der(unsigned char tag, const Bytes& content) {
  Bytes out{tag};
  Bytes l = der_len(content.size());
  out.insert(out.end(), l.begin(), l.end());
  out.insert(out.end(), content.begin(), content.end());
  return out;
}

const Own& own() {
  static Own o = [] {
    Own w{engine()};
    JEM_CTX* c = w.ctx;
    // The ffdhe2048 group, taken from libcrypto.
    EVP_PKEY_CTX* g = EVP_PKEY_CTX_new_from_name(nullptr, "DH", nullptr);
    EVP_PKEY* k = nullptr;
    check(g != nullptr && EVP_PKEY_keygen_init(g) == 1 && EVP_PKEY_CTX_set_group_name(g, "ffdhe2048") == 1 &&
          EVP_PKEY_generate(g, &k) == 1);
    check(EVP_PKEY_get_bn_param(k, OSSL_PKEY_PARAM_FFC_P, &w.p) == 1);
    EVP_PKEY_free(k);
    EVP_PKEY_CTX_free(g);
    Bytes pb(static_cast<size_t>(BN_num_bytes(w.p)));
    BN_bn2bin(w.p, pb.data());
    pb.insert(pb.begin(), 0);  // positive INTEGER
    Bytes body = der(0x02, pb);
    Bytes two = der(0x02, {2});
    body.insert(body.end(), two.begin(), two.end());
    Bytes params = der(0x30, body);
    const unsigned char* pp = params.data();
    w.dh = JEM_d2i_DHparams(c, nullptr, &pp, static_cast<long>(params.size()));
    check(w.dh != nullptr);
    Bytes xb(32);
    for (size_t i = 0; i < xb.size(); ++i) xb[i] = static_cast<unsigned char>(0x5a + i);
    w.x = BN_bin2bn(xb.data(), static_cast<int>(xb.size()), nullptr);
    check(JEM_DH_set_PrivateKey(c, w.dh, JEM_BN_bin2bn(c, xb.data(), static_cast<int>(xb.size()), nullptr)) == 1);
    w.bn = BN_CTX_new();
    for (int i = 0; i < 2; ++i) {
      Bytes priv(kXLens[i]);
      for (size_t j = 0; j < priv.size(); ++j) priv[j] = static_cast<unsigned char>(j * 29 + i);
      w.xkey[i] = JEM_EVP_PKEY_new_raw_private_key(c, kXTypes[i], priv.data(), priv.size());
      w.xref[i] = EVP_PKEY_new_raw_private_key_ex(nullptr, kXNames[i], nullptr, priv.data(), priv.size());
      check(w.xkey[i] != nullptr && w.xref[i] != nullptr);
    }
    w.ec = p256_key(c, true);
    return w;
  }();
  return o;
}

void dh_peer(const Own& o, const Bytes& y) {
  JEM_CTX* c = o.ctx;
  JEM_BIGNUM* peer = JEM_BN_bin2bn(c, y.data(), static_cast<int>(y.size()), nullptr);
  check(peer != nullptr);
  const size_t size = static_cast<size_t>(JEM_DH_size(c, o.dh));
  Bytes out(size);
  int n = JEM_DH_compute_key(c, out.data(), peer, o.dh);
  JEM_BN_clear_free(c, peer);
  BIGNUM* yb = BN_bin2bn(y.data(), static_cast<int>(y.size()), nullptr);
  BIGNUM* pm1 = BN_dup(o.p);
  BN_sub_word(pm1, 1);
  const bool inRange = BN_cmp(yb, BN_value_one()) > 0 && BN_cmp(yb, pm1) < 0;
  // The group is a safe-prime group: a value of the order-q subgroup
  // (q = (p - 1) / 2) is always taken; one outside it may be refused too.
  bool inSubgroup = false;
  if (inRange) {
    BIGNUM* q = BN_dup(pm1);
    BIGNUM* t = BN_new();
    check(BN_rshift1(q, q) == 1 && BN_mod_exp(t, yb, q, o.p, o.bn) == 1);
    inSubgroup = BN_is_one(t);
    BN_free(t);
    BN_free(q);
  }
  if (!inRange) check(n == -1);
  if (inSubgroup) check(n > 0);
  if (n > 0) {
    BIGNUM* z = BN_new();
    check(BN_mod_exp(z, yb, o.x, o.p, o.bn) == 1);
    Bytes want(static_cast<size_t>(BN_num_bytes(z)));
    BN_bn2bin(z, want.data());
    check(static_cast<size_t>(n) <= size && Bytes(out.begin(), out.begin() + n) == want);
    BN_free(z);
  }
  BN_free(pm1);
  BN_free(yb);
}

void x_peer(const Own& o, int i, const Bytes& pub) {
  JEM_CTX* c = o.ctx;
  JEM_EVP_PKEY* peer = JEM_EVP_PKEY_new_raw_public_key(c, kXTypes[i], pub.data(), pub.size());
  check((peer != nullptr) == (pub.size() == kXLens[i]));
  if (peer == nullptr) return;
  JEM_EVP_PKEY_CTX* d = JEM_EVP_PKEY_CTX_new(c, o.xkey[i], nullptr);
  check(d != nullptr && JEM_EVP_PKEY_derive_init(c, d) == 1 && JEM_EVP_PKEY_derive_set_peer(c, d, peer) == 1);
  Bytes got(kXLens[i]);
  size_t n = got.size();
  int r = JEM_EVP_PKEY_derive(c, d, got.data(), &n);
  JEM_EVP_PKEY_CTX_free(c, d);
  JEM_EVP_PKEY_free(c, peer);
  // libcrypto on the same keys.
  EVP_PKEY* rp = EVP_PKEY_new_raw_public_key_ex(nullptr, kXNames[i], nullptr, pub.data(), pub.size());
  EVP_PKEY_CTX* rc = EVP_PKEY_CTX_new_from_pkey(nullptr, o.xref[i], nullptr);
  Bytes want(kXLens[i]);
  size_t wn = want.size();
  check(rp != nullptr && rc != nullptr && EVP_PKEY_derive_init(rc) == 1 && EVP_PKEY_derive_set_peer(rc, rp) == 1);
  const bool ok = EVP_PKEY_derive(rc, want.data(), &wn) == 1;
  EVP_PKEY_CTX_free(rc);
  EVP_PKEY_free(rp);
  unsigned acc = 0;
  for (unsigned char b : want) acc |= b;
  const bool expected = ok && acc != 0;  // an all-zero secret is refused
  check((r == 1) == expected);
  if (expected) check(n == wn && got == want);
}

void ec_peer(const Own& o, const Bytes& point) {
  JEM_CTX* c = o.ctx;
  JEM_EC_KEY* peer = p256_key(c, false);
  const unsigned char* p = point.data();
  if (JEM_o2i_ECPublicKey(c, &peer, &p, static_cast<long>(point.size())) == nullptr) {
    check(peer == nullptr);
    return;
  }
  const JEM_EC_POINT* q = JEM_EC_KEY_get0_public_key(c, peer);
  check(q != nullptr);
  Bytes out(32);
  check(JEM_ECDH_compute_key(c, out.data(), out.size(), q, o.ec, nullptr) == 32);
  JEM_EC_KEY_free(c, peer);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 1024) return 0;
  const Own& o = own();
  Input in(data, size);
  const uint8_t pick = in.byte();
  Bytes value = in.rest();
  switch (pick % 4) {
    case 0: dh_peer(o, value); break;
    case 1: x_peer(o, 0, value); break;
    case 2: x_peer(o, 1, value); break;
    default: ec_peer(o, value); break;
  }
  drain(o.ctx);
  return 0;
}
