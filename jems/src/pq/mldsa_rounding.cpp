// mldsa_rounding.cpp: Power2Round, Decompose, HighBits, MakeHint and UseHint
// of FIPS 204, Section 7.4, branch-free where the input is secret.
#include "mldsa_poly.h"

#include "cpu.h"
#include "ct.h"
#include "mldsa_avx2.h"

namespace jem::pq::mldsa {
namespace {

constexpr int32_t kGamma2Small = (kQ - 1) / 88;  // ML-DSA-44
constexpr int32_t kGamma2Large = (kQ - 1) / 32;  // ML-DSA-65, -87

// div_exact returns floor(x / D) for 0 <= x < 2^24 as a multiply and shift:
// with s = 48 the error x (M - 2^s/D) / 2^s is below 2^-24, smaller than
// the 1/D gap between a fraction and the next integer.
template <uint32_t D>
inline uint32_t div_exact(uint32_t x) {
  constexpr int kShift = 48;
  constexpr uint64_t kM = ((uint64_t{1} << kShift) + D - 1) / D;
  static_assert(D < (1u << 23) && kM < (uint64_t{1} << 40));
  return static_cast<uint32_t>((uint64_t{x} * kM) >> kShift);
}

template <int32_t G2>
inline int32_t decompose_t(int32_t& r0, int32_t r) {
  constexpr int32_t kAlpha = 2 * G2;
  constexpr int32_t kTop = (kQ - 1) / kAlpha;  // r1 = kTop wraps to 0 (line 3)
  int32_t r1 = static_cast<int32_t>(div_exact<static_cast<uint32_t>(kAlpha)>(
      static_cast<uint32_t>(r + G2 - 1)));
  r1 &= ~static_cast<int32_t>(ct_mask_neg(kTop - 1 - r1));
  r0 = r - r1 * kAlpha;
  // Only the wrapped case leaves r0 above (q-1)/2; it becomes r0 - q, which is
  // the standard's r0 - 1 relative to r+ - (q - 1).
  r0 -= static_cast<int32_t>(ct_mask_neg((kQ - 1) / 2 - r0)) & kQ;
  return r1;
}

// ---- 256-bit forms ------------------------------------------------------
// The same r1 and r0 as decompose_t, lane by lane. floor(x / (2 gamma2)) is
// taken as floor(floor(x / 2^s) / D) with 2 gamma2 = D 2^s, the inner shift
// exact and the division by D a multiply and shift that fits 32 bits:
// gamma2 = (q-1)/32: 2 gamma2 = 1023 2^9, floor(y / 1023) = (16401 y) >> 24;
// gamma2 = (q-1)/88: 2 gamma2 = 93 2^11, floor(y / 93) = (2819 y) >> 18;
// both exact for every y the range of r gives (checked exhaustively by the
// tests).

template <int32_t G2>
[[gnu::target("avx2"), gnu::always_inline]] inline __m256i decompose8(__m256i& r0, __m256i r) {
  constexpr int32_t kAlpha = 2 * G2;
  constexpr int32_t kTop = (kQ - 1) / kAlpha;
  constexpr bool kLarge = G2 == kGamma2Large;
  constexpr int kPre = kLarge ? 9 : 11;
  constexpr int kPost = kLarge ? 24 : 18;
  constexpr int32_t kMul = kLarge ? 16401 : 2819;
  static_assert((kAlpha >> kPre) * (1 << kPre) == kAlpha);
  const __m256i x = _mm256_srli_epi32(_mm256_add_epi32(r, _mm256_set1_epi32(G2 - 1)), kPre);
  __m256i r1 = _mm256_srli_epi32(_mm256_mullo_epi32(x, _mm256_set1_epi32(kMul)), kPost);
  r1 = _mm256_and_si256(r1, _mm256_cmpgt_epi32(_mm256_set1_epi32(kTop), r1));  // r1 = kTop wraps to 0
  r0 = _mm256_sub_epi32(r, _mm256_mullo_epi32(r1, _mm256_set1_epi32(kAlpha)));
  r0 = _mm256_sub_epi32(r0, _mm256_and_si256(_mm256_cmpgt_epi32(r0, _mm256_set1_epi32((kQ - 1) / 2)),
                                              _mm256_set1_epi32(kQ)));
  return r1;
}

template <int32_t G2>
[[gnu::target("avx2")]] void poly_decompose_avx2(Poly* a1, Poly* a0, const Poly& a) {
  for (int i = 0; i < kN; i += 8) {
    __m256i r0;
    const __m256i r1 = decompose8<G2>(r0, avx2::load8(a.c + i));
    if (a1) avx2::store8(a1->c + i, r1);
    if (a0) avx2::store8(a0->c + i, r0);
  }
}

template <int32_t G2>
[[gnu::target("avx2")]] void poly_make_hint_avx2(Poly& h, const Poly& r, const Poly& rz) {
  const __m256i one = _mm256_set1_epi32(1);
  for (int i = 0; i < kN; i += 8) {
    __m256i r0;
    const __m256i a = decompose8<G2>(r0, avx2::load8(r.c + i));
    const __m256i b = decompose8<G2>(r0, avx2::load8(rz.c + i));
    avx2::store8(h.c + i, _mm256_andnot_si256(_mm256_cmpeq_epi32(a, b), one));
  }
}

template <int32_t G2>
[[gnu::target("avx2")]] void poly_use_hint_avx2(Poly& out, const Poly& h, const Poly& r) {
  constexpr int32_t kM = (kQ - 1) / (2 * G2);
  const __m256i zero = _mm256_setzero_si256(), m = _mm256_set1_epi32(kM);
  for (int i = 0; i < kN; i += 8) {
    __m256i r0;
    const __m256i r1 = decompose8<G2>(r0, avx2::load8(r.c + i));
    // +1 where r0 > 0, -1 elsewhere, only where the hint is set; then mod m.
    const __m256i step = _mm256_sub_epi32(_mm256_and_si256(_mm256_cmpgt_epi32(r0, zero), _mm256_set1_epi32(2)),
                                          _mm256_set1_epi32(1));
    __m256i t = _mm256_add_epi32(r1, _mm256_and_si256(step, _mm256_sub_epi32(zero, avx2::load8(h.c + i))));
    t = _mm256_add_epi32(t, _mm256_and_si256(_mm256_cmpgt_epi32(zero, t), m));
    t = _mm256_sub_epi32(t, _mm256_and_si256(_mm256_cmpgt_epi32(t, _mm256_set1_epi32(kM - 1)), m));
    avx2::store8(out.c + i, t);
  }
}

}  // namespace

void power2round(Poly& a1, Poly& a0, const Poly& a) {
  for (int i = 0; i < kN; ++i) {
    int32_t r = a.c[i];
    int32_t r1 = (r + (1 << (kD - 1)) - 1) >> kD;
    a1.c[i] = r1;
    a0.c[i] = r - (r1 << kD);
  }
}

int32_t decompose(int32_t& r0, int32_t r, int32_t gamma2) {
  // gamma2 is a public parameter: choosing the instance is no secret branch.
  return gamma2 == kGamma2Small ? decompose_t<kGamma2Small>(r0, r)
                                : decompose_t<kGamma2Large>(r0, r);
}

void poly_highbits(Poly& a1, const Poly& a, int32_t gamma2) {
  if (cpu_has_avx2()) {
    if (gamma2 == kGamma2Small)
      poly_decompose_avx2<kGamma2Small>(&a1, nullptr, a);
    else
      poly_decompose_avx2<kGamma2Large>(&a1, nullptr, a);
    return;
  }
  int32_t r0;
  if (gamma2 == kGamma2Small)
    for (int i = 0; i < kN; ++i) a1.c[i] = decompose_t<kGamma2Small>(r0, a.c[i]);
  else
    for (int i = 0; i < kN; ++i) a1.c[i] = decompose_t<kGamma2Large>(r0, a.c[i]);
}

void poly_lowbits(Poly& a0, const Poly& a, int32_t gamma2) {
  if (cpu_has_avx2()) {
    if (gamma2 == kGamma2Small)
      poly_decompose_avx2<kGamma2Small>(nullptr, &a0, a);
    else
      poly_decompose_avx2<kGamma2Large>(nullptr, &a0, a);
    return;
  }
  if (gamma2 == kGamma2Small)
    for (int i = 0; i < kN; ++i) decompose_t<kGamma2Small>(a0.c[i], a.c[i]);
  else
    for (int i = 0; i < kN; ++i) decompose_t<kGamma2Large>(a0.c[i], a.c[i]);
}

int32_t make_hint(int32_t r, int32_t r_plus_z, int32_t gamma2) {
  int32_t r0;
  int32_t a = decompose(r0, r, gamma2);
  int32_t b = decompose(r0, r_plus_z, gamma2);
  return static_cast<int32_t>(ct_mask_nonzero(static_cast<uint32_t>(a ^ b)) & 1);
}

void poly_make_hint(Poly& h, const Poly& r, const Poly& r_plus_z, int32_t gamma2) {
  if (cpu_has_avx2()) {
    if (gamma2 == kGamma2Small)
      poly_make_hint_avx2<kGamma2Small>(h, r, r_plus_z);
    else
      poly_make_hint_avx2<kGamma2Large>(h, r, r_plus_z);
    return;
  }
  for (int i = 0; i < kN; ++i) h.c[i] = make_hint(r.c[i], r_plus_z.c[i], gamma2);
}

int32_t use_hint(int32_t h, int32_t r, int32_t gamma2) {
  const int32_t m = (kQ - 1) / (2 * gamma2);
  int32_t r0;
  int32_t r1 = decompose(r0, r, gamma2);
  if (h == 0) return r1;
  if (r0 > 0) return r1 + 1 == m ? 0 : r1 + 1;
  return r1 == 0 ? m - 1 : r1 - 1;
}

void poly_use_hint(Poly& out, const Poly& h, const Poly& r, int32_t gamma2) {
  if (cpu_has_avx2()) {
    if (gamma2 == kGamma2Small)
      poly_use_hint_avx2<kGamma2Small>(out, h, r);
    else
      poly_use_hint_avx2<kGamma2Large>(out, h, r);
    return;
  }
  for (int i = 0; i < kN; ++i) out.c[i] = use_hint(h.c[i], r.c[i], gamma2);
}

}  // namespace jem::pq::mldsa
