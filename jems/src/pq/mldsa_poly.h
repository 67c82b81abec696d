// mldsa_poly.h: polynomials of R_q = Z_8380417[X]/(X^256 + 1) for ML-DSA
// (FIPS 204), their arithmetic, the NTT and the rounding functions.
#ifndef VOK_JEMS_PQ_MLDSA_POLY_H
#define VOK_JEMS_PQ_MLDSA_POLY_H

#include <cstdint>

namespace jem::pq::mldsa {

inline constexpr int kN = 256;
inline constexpr int32_t kQ = 8380417;
inline constexpr int kD = 13;          // dropped bits of t
inline constexpr int kMaxK = 8;
inline constexpr int kMaxL = 7;

struct Poly {
  int32_t c[kN];
};
struct PolyVecK {
  Poly p[kMaxK];
};
struct PolyVecL {
  Poly p[kMaxL];
};

// reduce32 returns a representative of a mod q in [-6283008, 6283008] for
// any a below 2^31 - 2^22 in absolute value.
inline int32_t reduce32(int32_t a) {
  int32_t t = (a + (1 << 22)) >> 23;
  return a - t * kQ;
}
// caddq adds q to a negative a (|a| < q) without a branch.
inline int32_t caddq(int32_t a) { return a + ((a >> 31) & kQ); }
// freeze returns the canonical representative in [0, q).
inline int32_t freeze(int32_t a) { return caddq(reduce32(a)); }
// centre maps a in [0, q) to a mod+- q in [-(q-1)/2, (q-1)/2].
inline int32_t centre(int32_t a) { return a - (((((kQ - 1) / 2) - a) >> 31) & kQ); }

void poly_add(Poly& r, const Poly& a, const Poly& b);
void poly_sub(Poly& r, const Poly& a, const Poly& b);
// poly_freeze maps every coefficient to [0, q).
void poly_freeze(Poly& a);
// poly_freeze_centred maps every coefficient (|c| < 2^31 - 2^22) to its
// centred representative in [-(q-1)/2, (q-1)/2].
void poly_freeze_centred(Poly& a);
// poly_shiftl multiplies by 2^d (Algorithm 8, line 9: t1 2^d).
void poly_shiftl(Poly& a);

// ntt implements NTT of FIPS 204, Algorithm 41. Input: coefficients of
// absolute value below q. Output: absolute value below 9q.
void ntt(Poly& a);

// invntt implements NTT^-1 of FIPS 204, Algorithm 42, and removes the
// factor 2^-32 that pointwise multiplication leaves. Input: absolute value
// below 8q (a sum of at most eight products of pointwise). Output: absolute
// value below q.
void invntt(Poly& a);

// pointwise sets r = a o b in T_q (MultiplyNTT, Algorithm 45) times 2^-32;
// pointwise_acc adds that product to r. Inputs: absolute value below 9q.
// Each product added is below q in absolute value.
void pointwise(Poly& r, const Poly& a, const Poly& b);
void pointwise_acc(Poly& r, const Poly& a, const Poly& b);

// norm_exceeds returns all ones when some coefficient of |a| (centred
// representatives, absolute value at most (q-1)/2) has absolute value at
// least |bound|, and zero otherwise, in constant time: the infinity-norm
// tests of Algorithm 7, lines 23 and 28, and Algorithm 8, line 13.
uint32_t norm_exceeds(const Poly& a, int32_t bound);

// ---- Rounding (FIPS 204, Section 7.4) -----------------------------------

// power2round implements Power2Round (Algorithm 35) on every coefficient of
// a (in [0, q)): a1 gets r1, a0 gets r0 in (-2^12, 2^12].
void power2round(Poly& a1, Poly& a0, const Poly& a);

// decompose implements Decompose (Algorithm 36) for r in [0, q) and
// gamma2 of (q-1)/88 or (q-1)/32, in constant time: returns r1, sets r0.
int32_t decompose(int32_t& r0, int32_t r, int32_t gamma2);

// highbits implements HighBits (Algorithm 37) on every coefficient.
void poly_highbits(Poly& a1, const Poly& a, int32_t gamma2);

// poly_lowbits implements LowBits (Algorithm 38) on every coefficient, in
// constant time: a0 gets the r0 of Decompose.
void poly_lowbits(Poly& a0, const Poly& a, int32_t gamma2);

// make_hint implements MakeHint(z, r) (Algorithm 39) as the test
// HighBits(r) != HighBits(r + z), given r and r + z in [0, q); constant
// time. Returns 0 or 1.
int32_t make_hint(int32_t r, int32_t r_plus_z, int32_t gamma2);

// poly_make_hint applies make_hint to every coefficient pair.
void poly_make_hint(Poly& h, const Poly& r, const Poly& r_plus_z, int32_t gamma2);

// use_hint implements UseHint (Algorithm 40) for r in [0, q) (public data).
int32_t use_hint(int32_t h, int32_t r, int32_t gamma2);
// poly_use_hint applies use_hint to every coefficient, with h of 0s and 1s.
void poly_use_hint(Poly& out, const Poly& h, const Poly& r, int32_t gamma2);

}  // namespace jem::pq::mldsa

#endif  // VOK_JEMS_PQ_MLDSA_POLY_H
