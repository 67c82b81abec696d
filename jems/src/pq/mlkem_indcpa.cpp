// mlkem_indcpa.cpp: K-PKE key generation, encryption and decryption
// (FIPS 203, Algorithms 13 to 15).
#include "mlkem_indcpa.h"

#include "ct.h"
#include "fips202.h"
#include "mlkem_sampling.h"

#include <cstring>

namespace jem::pq::mlkem {
namespace {

// canonical_encode writes ByteEncode_12 of a vector whose coefficients are
// below q in absolute value.
void encode_vec(uint8_t* out, PolyVec& v, int k) {
  for (int i = 0; i < k; ++i) {
    poly_canonical(v.p[i]);
    byte_encode12(out + kPolyBytes * i, v.p[i]);
  }
}

struct KeygenWork {
  uint8_t seed[2 * kSymBytes];  // rho || sigma (Algorithm 13, line 1)
  uint8_t input[kSymBytes + 1];
  PolyVec s, e, t;
};

struct EncryptWork {
  PolyVec y, u;
  Poly e1[kMaxK];
  Poly e2, v, mu;
};

using Matrix = PublicMatrix<PolyVec>;

}  // namespace

uint32_t decode_ek(const Params& p, PublicKey& pk, const uint8_t* ek) {
  uint32_t over = 0;
  for (int i = 0; i < p.k; ++i) over |= byte_decode12(pk.t.p[i], ek + kPolyBytes * i);
  std::memcpy(pk.rho, ek + kPolyBytes * p.k, kSymBytes);
  return over;
}

void pke_keygen(const Params& p, const uint8_t d[kSymBytes], uint8_t* ek, uint8_t* dk) {
  WipedWide<KeygenWork> w;
  // Line 1: (rho, sigma) <- G(d || k).
  std::memcpy(w->input, d, kSymBytes);
  w->input[kSymBytes] = static_cast<uint8_t>(p.k);
  sha3_512(w->seed, w->input, sizeof w->input);
  const uint8_t* rho = w->seed;
  const uint8_t* sigma = w->seed + kSymBytes;
  ct_public(rho, kSymBytes);  // rho goes into the public key

  Matrix a(p.k);
  gen_matrix(a.rows(), rho, p.k, false);  // lines 3-7
  {  // lines 8-15: s with nonces 0..k-1, e with k..2k-1, all eta1
    Poly* se[2 * kMaxK];
    for (int i = 0; i < p.k; ++i) {
      se[i] = &w->s.p[i];
      se[p.k + i] = &w->e.p[i];
    }
    sample_cbd_vec(se, 2 * p.k, sigma, 0, p.eta1);
  }
  for (int i = 0; i < p.k; ++i) {  // lines 16-17
    ntt(w->s.p[i]);
    ntt(w->e.p[i]);
  }
  for (int i = 0; i < p.k; ++i) {  // line 18: t = A s + e
    polyvec_basemul_acc(w->t.p[i], a.rows()[i], w->s, p.k);
    poly_tomont(w->t.p[i]);
    poly_add(w->t.p[i], w->t.p[i], w->e.p[i]);
    poly_reduce(w->t.p[i]);
  }
  encode_vec(ek, w->t, p.k);  // line 19
  std::memcpy(ek + kPolyBytes * p.k, rho, kSymBytes);
  encode_vec(dk, w->s, p.k);  // line 20
}

void pke_encrypt(const Params& p, const PublicKey& pk, const uint8_t m[kSymBytes],
                 const uint8_t r[kSymBytes], uint8_t* ct) {
  WipedWide<EncryptWork> w;
  Matrix at(p.k);
  gen_matrix(at.rows(), pk.rho, p.k, true);  // lines 4-8, transposed for line 19
  {
    Poly* y[kMaxK];
    Poly* e[kMaxK + 1];
    for (int i = 0; i < p.k; ++i) {
      y[i] = &w->y.p[i];
      e[i] = &w->e1[i];
    }
    e[p.k] = &w->e2;
    sample_cbd_vec(y, p.k, r, 0, p.eta1);                                  // lines 9-12
    sample_cbd_vec(e, p.k + 1, r, static_cast<uint8_t>(p.k), p.eta2);      // lines 13-17
  }
  for (int i = 0; i < p.k; ++i) ntt(w->y.p[i]);                          // line 18
  for (int i = 0; i < p.k; ++i) {                                        // line 19
    polyvec_basemul_acc(w->u.p[i], at.rows()[i], w->y, p.k);
    invntt(w->u.p[i]);
    poly_add(w->u.p[i], w->u.p[i], w->e1[i]);
    poly_reduce(w->u.p[i]);
    poly_canonical(w->u.p[i]);
  }
  poly_from_msg(w->mu, m);                                               // line 20
  polyvec_basemul_acc(w->v, pk.t, w->y, p.k);                            // line 21
  invntt(w->v);
  poly_add(w->v, w->v, w->e2);
  poly_add(w->v, w->v, w->mu);
  poly_reduce(w->v);
  poly_canonical(w->v);
  for (int i = 0; i < p.k; ++i)                                          // line 22
    compress_encode(ct + 32 * p.du * i, w->u.p[i], p.du);
  compress_encode(ct + 32 * p.du * p.k, w->v, p.dv);                     // line 23
}

void pke_decrypt(const Params& p, const uint8_t* dk, const uint8_t* ct, uint8_t m[kSymBytes]) {
  struct Work {
    Poly u, s, acc, v;
    PolyVec uv, sv;
  };
  WipedWide<Work> w;
  for (int i = 0; i < p.k; ++i) {  // lines 3, 5
    decode_decompress(w->uv.p[i], ct + 32 * p.du * i, p.du);
    ntt(w->uv.p[i]);
    byte_decode12(w->sv.p[i], dk + kPolyBytes * i);
  }
  decode_decompress(w->v, ct + 32 * p.du * p.k, p.dv);  // line 4
  polyvec_basemul_acc(w->acc, w->sv, w->uv, p.k);       // line 6
  invntt(w->acc);
  poly_sub(w->v, w->v, w->acc);
  poly_reduce(w->v);
  poly_to_msg(m, w->v);  // line 7
}

}  // namespace jem::pq::mlkem
