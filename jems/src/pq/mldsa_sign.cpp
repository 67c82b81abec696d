// mldsa_sign.cpp: ML-DSA key generation, signing and verification
// (FIPS 204, Algorithms 1 to 3 and 6 to 8).
#include "mldsa.h"

#include "ct.h"
#include "fips202.h"
#include "mldsa_packing.h"
#include "mldsa_poly.h"
#include "mldsa_sampling.h"
#include "random.h"

#include <cstring>
#include <memory>

namespace jem::pq::mldsa {
namespace {

constexpr size_t kT1PolyBytes = 320;  // 32 (bitlen(q-1) - d)
constexpr size_t kT0PolyBytes = 32 * kD;

constexpr Params make_params(int level, int k, int l, int eta, int tau, int g1bits, int32_t g2,
                             int omega, int lambda) {
  const size_t eta_poly = 32 * (eta == 2 ? 3 : 4);
  return Params{level, k, l, eta, tau, tau * eta, g1bits, g2, omega, lambda,
                kSeedBytes + kT1PolyBytes * k,
                2 * kSeedBytes + kCrhBytes + eta_poly * (k + l) + kT0PolyBytes * k,
                static_cast<size_t>(lambda / 4) + 32 * static_cast<size_t>(g1bits + 1) * l +
                    static_cast<size_t>(omega + k)};
}

// FIPS 204, Table 1.
constexpr Params kParams[] = {
    make_params(44, 4, 4, 2, 39, 17, (kQ - 1) / 88, 80, 128),
    make_params(65, 6, 5, 4, 49, 19, (kQ - 1) / 32, 55, 192),
    make_params(87, 8, 7, 2, 60, 19, (kQ - 1) / 32, 75, 256),
};
static_assert(kParams[0].pk_bytes == 1312 && kParams[0].sk_bytes == 2560 && kParams[0].sig_bytes == 2420);
static_assert(kParams[1].pk_bytes == 1952 && kParams[1].sk_bytes == 4032 && kParams[1].sig_bytes == 3309);
static_assert(kParams[2].pk_bytes == 2592 && kParams[2].sk_bytes == 4896 && kParams[2].sig_bytes == 4627);

constexpr size_t kMaxCtilde = 64;
// ExpandMask encodes kappa + r in two bytes (Algorithm 34).
constexpr int kMaxKappa = 1 << 16;
constexpr size_t kMaxW1Bytes = 32 * 6 * kMaxK;

// matrix_row sets r = NTT^-1(a o v) for one row a of A, and matrix_mul
// r = NTT^-1(A o v), with coefficients in [0, q)
// (Algorithm 6, line 5; Algorithm 7, line 12).
void matrix_row(Poly& r, const PolyVecL& a, const PolyVecL& v, const Params& p) {
  pointwise(r, a.p[0], v.p[0]);
  for (int j = 1; j < p.l; ++j) pointwise_acc(r, a.p[j], v.p[j]);
  invntt(r);
  poly_freeze(r);
}
void matrix_mul(PolyVecK& r, const PolyVecL* a, const PolyVecL& v, const Params& p) {
  for (int i = 0; i < p.k; ++i) matrix_row(r.p[i], a[i], v, p);
}

// absorb_mprime feeds M' = IntegerToBytes(0, 1) || IntegerToBytes(|ctx|, 1)
// || ctx || M (Algorithm 2, line 10) into |h|.
void absorb_mprime(Sponge& h, const uint8_t* msg, size_t msg_len, const uint8_t* ctx,
                   size_t ctx_len) {
  const uint8_t head[2] = {0, static_cast<uint8_t>(ctx_len)};
  h.absorb(head, sizeof head);
  h.absorb(ctx, ctx_len);
  h.absorb(msg, msg_len);
}

// compute_mu implements line 6 of Algorithm 7: mu = H(tr || M', 64).
void compute_mu(uint8_t mu[kCrhBytes], const uint8_t tr[kCrhBytes], const uint8_t* msg,
                size_t msg_len, const uint8_t* ctx, size_t ctx_len) {
  Shake256 h;
  h.absorb(tr, kCrhBytes);
  absorb_mprime(h, msg, msg_len, ctx, ctx_len);
  h.squeeze(mu, kCrhBytes);
}

// nc_centred multiplies c-hat by v-hat and returns the centred result of NTT^-1
// (|.| <= (q-1)/2), so that small true values come out as small integers.
void nc_centred(Poly& r, const Poly& chat, const Poly& vhat) {
  pointwise(r, chat, vhat);
  invntt(r);
  poly_freeze_centred(r);
}

using Matrix = PublicMatrix<PolyVecL>;

// Only the secrets live here, wiped at the end; t is built a row at a time,
// and t1, the public key, lives apart.
struct KeygenWork {
  uint8_t seeds[kSeedBytes + kCrhBytes + kSeedBytes];  // rho || rho' || K
  uint8_t tr[kCrhBytes];
  PolyVecL s1, s1hat;
  PolyVecK s2, t0;
  Poly t;
};

// KeygenArea holds a KeygenWork on the heap and wipes, when it goes, only
// what the parameter set used: the smaller sets fill about half of it.
class KeygenArea {
 public:
  explicit KeygenArea(const Params& p) : w_(new KeygenWork), l_(p.l), k_(p.k) {}
  ~KeygenArea() {
    wipe(w_->seeds, sizeof w_->seeds);
    wipe(w_->tr, sizeof w_->tr);
    wipe_wide(w_->s1.p, sizeof(Poly) * static_cast<size_t>(l_));
    wipe_wide(w_->s1hat.p, sizeof(Poly) * static_cast<size_t>(l_));
    wipe_wide(w_->s2.p, sizeof(Poly) * static_cast<size_t>(k_));
    wipe_wide(w_->t0.p, sizeof(Poly) * static_cast<size_t>(k_));
    wipe_wide(&w_->t, sizeof w_->t);
    delete w_;
  }
  KeygenArea(const KeygenArea&) = delete;
  KeygenArea& operator=(const KeygenArea&) = delete;
  KeygenWork* operator->() { return w_; }

 private:
  KeygenWork* w_;
  int l_, k_;
};

struct SignWork {
  uint8_t rho[kSeedBytes], key[kSeedBytes], tr[kCrhBytes];
  uint8_t rhopp[kCrhBytes];
  uint8_t ctilde[kMaxCtilde];
  uint8_t w1bytes[kMaxW1Bytes];
  PolyVecL s1, y, yhat, z;
  PolyVecK s2, t0, w, w1, h;
  Poly c, chat, tmp;
};

struct VerifyWork {
  uint8_t rho[kSeedBytes], tr[kCrhBytes], mu[kCrhBytes];
  uint8_t ctilde[kMaxCtilde], ctilde2[kMaxCtilde];
  uint8_t w1bytes[kMaxW1Bytes];
  PolyVecL a[kMaxK];
  PolyVecL z;
  PolyVecK t1, h, w;
  Poly chat, tmp;
};

}  // namespace

const Params* params_for_level(int level) {
  for (const auto& p : kParams)
    if (p.level == level) return &p;
  return nullptr;
}

void keygen_internal(const Params& p, const uint8_t xi[kSeedBytes], uint8_t* pk, uint8_t* sk) {
  KeygenArea w(p);
  {  // line 1: (rho, rho', K) <- H(xi || k || l, 128)
    Shake256 h;
    const uint8_t kl[2] = {static_cast<uint8_t>(p.k), static_cast<uint8_t>(p.l)};
    h.absorb(xi, kSeedBytes);
    h.absorb(kl, sizeof kl);
    h.squeeze(w->seeds, sizeof w->seeds);
  }
  const uint8_t* rho = w->seeds;
  const uint8_t* rhop = w->seeds + kSeedBytes;
  const uint8_t* key = rhop + kCrhBytes;
  ct_public(rho, kSeedBytes);  // rho is part of the public key

  Matrix a(p.k);
  expand_a(a.rows(), rho, p.k, p.l);  // line 3
  expand_s(w->s1, w->s2, rhop, p);  // line 4
  w->s1hat = w->s1;
  for (int j = 0; j < p.l; ++j) ntt(w->s1hat.p[j]);
  std::unique_ptr<PolyVecK> t1(new PolyVecK);
  for (int i = 0; i < p.k; ++i) {
    matrix_row(w->t, a.rows()[i], w->s1hat, p);  // line 5
    poly_add(w->t, w->t, w->s2.p[i]);
    poly_freeze(w->t);
    power2round(t1->p[i], w->t0.p[i], w->t);  // line 6
  }
  ct_public(t1.get(), sizeof *t1);  // t1 is the public key
  pk_encode(pk, rho, *t1, p);  // line 8
  shake256(w->tr, kCrhBytes, pk, p.pk_bytes);  // line 9
  sk_encode(sk, rho, key, w->tr, w->s1, w->s2, w->t0, p);  // line 10
}

int sign_mu(const Params& p, const uint8_t* sk, const uint8_t mu[kCrhBytes],
            const uint8_t rnd[kSeedBytes], uint8_t* sig) {
  WipedWide<SignWork> w;
  uint32_t bad = sk_decode(w->rho, w->key, w->tr, w->s1, w->s2, w->t0, sk, p);  // line 1
  ct_public(&bad, sizeof bad);  // says whether the key is malformed, nothing more
  if (bad) return kBadKey;
  ct_public(w->rho, kSeedBytes);
  for (int j = 0; j < p.l; ++j) ntt(w->s1.p[j]);  // lines 2-4: s1, s2, t0 in T_q
  for (int i = 0; i < p.k; ++i) {
    ntt(w->s2.p[i]);
    ntt(w->t0.p[i]);
  }
  Matrix a(p.k);
  expand_a(a.rows(), w->rho, p.k, p.l);  // line 5
  {  // line 7: rho'' <- H(K || rnd || mu, 64)
    Shake256 h;
    h.absorb(w->key, kSeedBytes);
    h.absorb(rnd, kSeedBytes);
    h.absorb(mu, kCrhBytes);
    h.squeeze(w->rhopp, kCrhBytes);
  }
  const int32_t g1 = int32_t{1} << p.gamma1_bits;
  for (int kappa = 0; kappa + p.l <= kMaxKappa; kappa += p.l) {  // lines 8-32
    expand_mask(w->y, w->rhopp, kappa, p);  // line 11
    w->yhat = w->y;
    for (int j = 0; j < p.l; ++j) ntt(w->yhat.p[j]);
    matrix_mul(w->w, a.rows(), w->yhat, p);  // line 12
    for (int i = 0; i < p.k; ++i) poly_highbits(w->w1.p[i], w->w.p[i], p.gamma2);  // line 13
    {  // line 15: c-tilde <- H(mu || w1Encode(w1), lambda/4)
      size_t n = w1_encode(w->w1bytes, w->w1, p);
      Shake256 h;
      h.absorb(mu, kCrhBytes);
      h.absorb(w->w1bytes, n);
      h.squeeze(w->ctilde, p.ctilde_bytes());
    }
    sample_in_ball(w->c, w->ctilde, p);  // line 16
    w->chat = w->c;
    ntt(w->chat);  // line 17

    // Each rejection test of line 23 and 28 ends the attempt as soon as it
    // fails, as the standard's loop does. Only the outcome of the whole test
    // is declassified (a rejected candidate is discarded, so which test
    // rejected it says nothing of the key); the coefficient that failed is not.
    uint32_t reject = 0;
    for (int j = 0; j < p.l; ++j) {  // lines 18, 20: z = y + <<c s1>>
      nc_centred(w->tmp, w->chat, w->s1.p[j]);
      poly_add(w->z.p[j], w->y.p[j], w->tmp);
      reject |= norm_exceeds(w->z.p[j], g1 - p.beta);  // line 23, ||z||
    }
    ct_public(&reject, sizeof reject);
    if (reject) continue;
    for (int i = 0; i < p.k; ++i) {
      nc_centred(w->tmp, w->chat, w->s2.p[i]);  // line 19
      // w - cs2 in [0, q); its low bits r0 (line 21) must stay below gamma2 - beta.
      for (int n = 0; n < kN; ++n) w->w.p[i].c[n] = freeze(w->w.p[i].c[n] - w->tmp.c[n]);
      Poly& r0 = w->tmp;
      poly_lowbits(r0, w->w.p[i], p.gamma2);
      reject |= norm_exceeds(r0, p.gamma2 - p.beta);  // line 23, ||r0||
    }
    ct_public(&reject, sizeof reject);
    if (reject) continue;
    for (int i = 0; i < p.k; ++i) {
      nc_centred(w->tmp, w->chat, w->t0.p[i]);  // line 25: <<c t0>>
      reject |= norm_exceeds(w->tmp, p.gamma2);  // line 28, ||c t0||
      for (int n = 0; n < kN; ++n) w->tmp.c[n] = freeze(w->w.p[i].c[n] + w->tmp.c[n]);
      poly_make_hint(w->h.p[i], w->tmp, w->w.p[i], p.gamma2);  // line 26: MakeHint(-ct0, w - cs2 + ct0)
    }
    int32_t ones = 0;
    for (int i = 0; i < p.k; ++i)
      for (int32_t v : w->h.p[i].c) ones += v;
    reject |= ct_mask_neg(p.omega - ones);  // line 28: more than omega 1s
    ct_public(&reject, sizeof reject);
    if (reject) continue;
    ct_public(w->ctilde, sizeof w->ctilde);
    ct_public(&w->z, sizeof w->z);
    ct_public(&w->h, sizeof w->h);
    sig_encode(sig, w->ctilde, w->z, w->h, p);  // line 33
    return kOk;
  }
  return kNoSignature;
}

int sign_internal(const Params& p, const uint8_t* sk, size_t sk_len, const uint8_t* msg,
                  size_t msg_len, const uint8_t* ctx, size_t ctx_len, const uint8_t rnd[kSeedBytes],
                  uint8_t* sig) {
  if (sk_len != p.sk_bytes || ctx_len > kMaxContext) return kBadLength;  // Algorithm 2, line 1
  uint8_t mu[kCrhBytes];
  compute_mu(mu, sk + 2 * kSeedBytes, msg, msg_len, ctx, ctx_len);  // tr sits after rho and K
  int r = sign_mu(p, sk, mu, rnd, sig);
  wipe(mu, sizeof mu);
  return r;
}

int sign(const Params& p, const uint8_t* sk, size_t sk_len, const uint8_t* msg, size_t msg_len,
         const uint8_t* ctx, size_t ctx_len, uint8_t* sig) {
  uint8_t rnd[kSeedBytes];
  WipeOnExit guard(rnd, sizeof rnd);
  if (!random_bytes(rnd, sizeof rnd)) return kNoRandom;  // Algorithm 2, line 5
  return sign_internal(p, sk, sk_len, msg, msg_len, ctx, ctx_len, rnd, sig);
}

bool verify(const Params& p, const uint8_t* pk, size_t pk_len, const uint8_t* msg, size_t msg_len,
            const uint8_t* ctx, size_t ctx_len, const uint8_t* sig, size_t sig_len) {
  if (pk_len != p.pk_bytes || sig_len != p.sig_bytes || ctx_len > kMaxContext) return false;
  // Public data: no wipe needed, and every field is written before it is read.
  std::unique_ptr<VerifyWork> w(new VerifyWork);
  pk_decode(w->rho, w->t1, pk, p);  // Algorithm 8, line 1
  if (!sig_decode(w->ctilde, w->z, w->h, sig, p)) return false;  // lines 2-4
  const int32_t g1 = int32_t{1} << p.gamma1_bits;
  for (int j = 0; j < p.l; ++j)  // line 13, checked early: z is public
    if (norm_exceeds(w->z.p[j], g1 - p.beta)) return false;
  expand_a(w->a, w->rho, p.k, p.l);  // line 5
  shake256(w->tr, kCrhBytes, pk, p.pk_bytes);  // line 6
  compute_mu(w->mu, w->tr, msg, msg_len, ctx, ctx_len);  // line 7
  sample_in_ball(w->chat, w->ctilde, p);  // line 8
  ntt(w->chat);
  for (int j = 0; j < p.l; ++j) ntt(w->z.p[j]);
  for (int i = 0; i < p.k; ++i) {  // line 9: A z - c t1 2^d
    poly_shiftl(w->t1.p[i]);
    ntt(w->t1.p[i]);
    pointwise(w->tmp, w->chat, w->t1.p[i]);
    pointwise(w->w.p[i], w->a[i].p[0], w->z.p[0]);
    for (int j = 1; j < p.l; ++j) pointwise_acc(w->w.p[i], w->a[i].p[j], w->z.p[j]);
    poly_sub(w->w.p[i], w->w.p[i], w->tmp);
    invntt(w->w.p[i]);
    poly_freeze(w->w.p[i]);
    poly_use_hint(w->w.p[i], w->h.p[i], w->w.p[i], p.gamma2);  // line 10
  }
  size_t n = w1_encode(w->w1bytes, w->w, p);  // line 12
  Shake256 h;
  h.absorb(w->mu, kCrhBytes);
  h.absorb(w->w1bytes, n);
  h.squeeze(w->ctilde2, p.ctilde_bytes());
  return std::memcmp(w->ctilde, w->ctilde2, p.ctilde_bytes()) == 0;
}

int keygen(const Params& p, uint8_t* pk, uint8_t* sk) {
  uint8_t xi[kSeedBytes];
  WipeOnExit guard(xi, sizeof xi);
  if (!random_bytes(xi, sizeof xi)) return kNoRandom;  // Algorithm 1, line 1
  keygen_internal(p, xi, pk, sk);
  return kOk;
}

}  // namespace jem::pq::mldsa
