// mldsa_poly.cpp: arithmetic in R_q and T_q for ML-DSA (FIPS 204,
// Section 7.5) with Montgomery reduction modulo 2^32.
#include "mldsa_poly.h"

#include "cpu.h"
#include "ct.h"

#include <immintrin.h>

namespace jem::pq::mldsa {
namespace {

constexpr uint32_t kQInv = 58728449;  // q^-1 mod 2^32
static_assert(static_cast<uint32_t>(kQ) * kQInv == 1u);
constexpr int64_t kZeta = 1753;       // primitive 512-th root of unity mod q

constexpr int64_t powmod(int64_t b, int64_t e) {
  int64_t r = 1;
  b %= kQ;
  for (; e > 0; e >>= 1) {
    if (e & 1) r = r * b % kQ;
    b = b * b % kQ;
  }
  return r;
}
constexpr int bitrev8(int i) {
  int r = 0;
  for (int b = 0; b < 8; ++b) r |= ((i >> b) & 1) << (7 - b);
  return r;
}
constexpr int64_t kMont = (int64_t{1} << 32) % kQ;
constexpr int32_t to_mont(int64_t x) {
  int64_t v = x % kQ * kMont % kQ;
  if (v > kQ / 2) v -= kQ;
  return static_cast<int32_t>(v);
}

struct Tables {
  int32_t zetas[kN];  // 1753^BitRev8(k), Montgomery form (Algorithms 41, 42)
};
constexpr Tables make_tables() {
  Tables t{};
  for (int i = 0; i < kN; ++i) t.zetas[i] = to_mont(powmod(kZeta, bitrev8(i)));
  return t;
}
constexpr Tables kT = make_tables();

// 256^-1 2^64 mod q: the final scaling by 256^-1 of Algorithm 42, which also
// cancels the 2^-32 of pointwise multiplication.
constexpr int32_t kInvNttScale = to_mont(powmod(256, kQ - 2) * kMont % kQ);

// The last inverse layer's factor -zetas[1] times that scaling, 2^-32 for
// the Montgomery product, as one Montgomery constant.
constexpr int32_t kInvNttLastScaled = [] {
  const int64_t z = (kQ - kT.zetas[1]) % kQ;  // -zetas[1] mod q
  const int64_t v = z * (kInvNttScale + kQ) % kQ * powmod(kMont, kQ - 2) % kQ;
  return static_cast<int32_t>(v > kQ / 2 ? v - kQ : v);
}();

// montgomery_reduce returns a 2^-32 mod q, of absolute value below q for
// |a| < q 2^31.
[[gnu::always_inline]] inline int32_t montgomery_reduce(int64_t a) {
  int32_t t = static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(a)) * kQInv);
  return static_cast<int32_t>((a - static_cast<int64_t>(t) * kQ) >> 32);
}

}  // namespace

void poly_add(Poly& r, const Poly& a, const Poly& b) {
  for (int i = 0; i < kN; ++i) r.c[i] = a.c[i] + b.c[i];
}

void poly_sub(Poly& r, const Poly& a, const Poly& b) {
  for (int i = 0; i < kN; ++i) r.c[i] = a.c[i] - b.c[i];
}


void poly_shiftl(Poly& a) {
  for (auto& c : a.c) c <<= kD;
}

namespace {

// ntt_layer runs one layer of Algorithm 41 (the loop body for len = L).
template <int L>
[[gnu::always_inline]] inline void ntt_layer(Poly& a, int& m) {
  for (int start = 0; start < kN; start += 2 * L) {
    const int64_t z = kT.zetas[++m];
    int32_t* lo = a.c + start;
    int32_t* hi = lo + L;
    for (int j = 0; j < L; ++j) {
      int32_t t = montgomery_reduce(z * hi[j]);
      hi[j] = lo[j] - t;
      lo[j] = lo[j] + t;
    }
  }
}

// invntt_layer runs one layer of Algorithm 42 (the loop body for len = L).
// Sums grow by one bit a layer; with inputs below 8q, reducing them in the
// fourth layer only keeps every value inside int32 and every product below
// q 2^31, the bound of montgomery_reduce.
template <int L>
[[gnu::always_inline]] inline void invntt_layer(Poly& a, int& m) {
  constexpr bool kReduce = L == 8;
  for (int start = 0; start < kN; start += 2 * L) {
    const int64_t z = -kT.zetas[--m];
    int32_t* lo = a.c + start;
    int32_t* hi = lo + L;
    for (int j = 0; j < L; ++j) {
      int32_t t = lo[j];
      lo[j] = kReduce ? reduce32(t + hi[j]) : t + hi[j];
      hi[j] = montgomery_reduce(z * (t - hi[j]));
    }
  }
}

// The layers in the order of the algorithm, one instance per length.
template <int... L>
[[gnu::always_inline]] inline void ntt_layers(Poly& a, int& m) {
  (ntt_layer<L>(a, m), ...);
}
template <int... L>
[[gnu::always_inline]] inline void invntt_layers(Poly& a, int& m) {
  (invntt_layer<L>(a, m), ...);
}

// ---- 256-bit forms ------------------------------------------------------
// Eight coefficients at once. montmul8 gives exactly montgomery_reduce(a b)
// lane by lane: the 64-bit products of the even and of the odd lanes are
// formed apart (the vector multiply reads the low half of each 64-bit lane),
// t = a b q^-1 mod 2^32 is the low half of a (b q^-1), and the result is the
// high half of a b - t q, whose low half is zero.

[[gnu::target("avx2"), gnu::always_inline]] inline __m256i montmul8(__m256i a, __m256i b, __m256i bq) {
  const __m256i q = _mm256_set1_epi32(kQ);
  const __m256i ao = _mm256_srli_epi64(a, 32), bo = _mm256_srli_epi64(b, 32), bqo = _mm256_srli_epi64(bq, 32);
  const __m256i re = _mm256_sub_epi64(_mm256_mul_epi32(a, b), _mm256_mul_epi32(_mm256_mul_epi32(a, bq), q));
  const __m256i ro = _mm256_sub_epi64(_mm256_mul_epi32(ao, bo), _mm256_mul_epi32(_mm256_mul_epi32(ao, bqo), q));
  return _mm256_blend_epi32(_mm256_srli_epi64(re, 32), ro, 0xAA);
}
// b q^-1 mod 2^32 for every lane of b.
[[gnu::target("avx2"), gnu::always_inline]] inline __m256i times_qinv(__m256i b) {
  return _mm256_mullo_epi32(b, _mm256_set1_epi32(static_cast<int32_t>(kQInv)));
}
[[gnu::target("avx2"), gnu::always_inline]] inline __m256i reduce32_8(__m256i a) {
  const __m256i t = _mm256_srai_epi32(_mm256_add_epi32(a, _mm256_set1_epi32(1 << 22)), 23);
  return _mm256_sub_epi32(a, _mm256_mullo_epi32(t, _mm256_set1_epi32(kQ)));
}
[[gnu::target("avx2"), gnu::always_inline]] inline __m256i load8(const int32_t* p) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}
[[gnu::target("avx2"), gnu::always_inline]] inline void store8(int32_t* p, __m256i v) {
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v);
}

template <int L>
[[gnu::target("avx2"), gnu::always_inline]] inline void ntt_layer_avx2(Poly& a, int& m) {
  static_assert(L >= 8);
  for (int start = 0; start < kN; start += 2 * L) {
    const __m256i z = _mm256_set1_epi32(kT.zetas[++m]), zq = times_qinv(z);
    int32_t* lo = a.c + start;
    int32_t* hi = lo + L;
    for (int j = 0; j < L; j += 8) {
      const __m256i l = load8(lo + j), t = montmul8(load8(hi + j), z, zq);
      store8(hi + j, _mm256_sub_epi32(l, t));
      store8(lo + j, _mm256_add_epi32(l, t));
    }
  }
}

template <int L>
[[gnu::target("avx2"), gnu::always_inline]] inline void invntt_layer_avx2(Poly& a, int& m) {
  static_assert(L >= 8);
  for (int start = 0; start < kN; start += 2 * L) {
    const __m256i z = _mm256_set1_epi32(-kT.zetas[--m]), zq = times_qinv(z);
    int32_t* lo = a.c + start;
    int32_t* hi = lo + L;
    for (int j = 0; j < L; j += 8) {
      const __m256i t = load8(lo + j), h = load8(hi + j);
      const __m256i sum = _mm256_add_epi32(t, h);
      store8(lo + j, L == 8 ? reduce32_8(sum) : sum);
      store8(hi + j, montmul8(_mm256_sub_epi32(t, h), z, zq));
    }
  }
}

// The last three layers of the NTT (and the first three of its inverse)
// pair coefficients within blocks of eight. They run on 64 coefficients at a
// time transposed, so that vector r holds coefficient r of eight blocks and
// every butterfly pairs two whole vectors; lane b then needs the zeta of
// block b, which these tables hold in that order, with zeta q^-1 beside it.
// For block g (of the 32) and pair s within it: forward len 4: zetas[32 + g];
// len 2: zetas[64 + 2g + s]; len 1: zetas[128 + 4g + s]. The inverse uses
// -zetas[255 - 4g - s], -zetas[127 - 2g - s] and -zetas[63 - g].
struct BlockZetas {
  int32_t z[4][7][8];   // [64-coefficient group][len 4; len 2, s = 0, 1; len 1, s = 0..3][lane]
  int32_t zq[4][7][8];
};
constexpr BlockZetas make_block_zetas(bool inverse) {
  BlockZetas t{};
  for (int G = 0; G < 4; ++G)
    for (int b = 0; b < 8; ++b) {
      const int g = 8 * G + b;
      int idx[7] = {32 + g, 64 + 2 * g, 65 + 2 * g, 128 + 4 * g, 129 + 4 * g, 130 + 4 * g, 131 + 4 * g};
      if (inverse) {
        const int inv[7] = {63 - g, 127 - 2 * g, 126 - 2 * g, 255 - 4 * g, 254 - 4 * g, 253 - 4 * g, 252 - 4 * g};
        for (int v = 0; v < 7; ++v) idx[v] = inv[v];
      }
      for (int v = 0; v < 7; ++v) {
        const int32_t z = inverse ? -kT.zetas[idx[v]] : kT.zetas[idx[v]];
        t.z[G][v][b] = z;
        t.zq[G][v][b] = static_cast<int32_t>(static_cast<uint32_t>(z) * kQInv);
      }
    }
  return t;
}
constexpr BlockZetas kFwdBlock = make_block_zetas(false);
constexpr BlockZetas kInvBlock = make_block_zetas(true);

[[gnu::target("avx2"), gnu::always_inline]] inline void transpose8(__m256i (&r)[8]) {
  __m256i t[8], u[8];
#pragma GCC unroll 8
  for (int i = 0; i < 8; i += 2) {
    t[i] = _mm256_unpacklo_epi32(r[i], r[i + 1]);
    t[i + 1] = _mm256_unpackhi_epi32(r[i], r[i + 1]);
  }
#pragma GCC unroll 8
  for (int i = 0; i < 8; i += 4) {
    u[i] = _mm256_unpacklo_epi64(t[i], t[i + 2]);
    u[i + 1] = _mm256_unpackhi_epi64(t[i], t[i + 2]);
    u[i + 2] = _mm256_unpacklo_epi64(t[i + 1], t[i + 3]);
    u[i + 3] = _mm256_unpackhi_epi64(t[i + 1], t[i + 3]);
  }
#pragma GCC unroll 8
  for (int i = 0; i < 4; ++i) {
    r[i] = _mm256_permute2x128_si256(u[i], u[i + 4], 0x20);
    r[i + 4] = _mm256_permute2x128_si256(u[i], u[i + 4], 0x31);
  }
}

[[gnu::target("avx2"), gnu::always_inline]] inline __m256i zv(const int32_t (&z)[8]) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(z));
}

// Forward butterfly of Algorithm 41 on whole vectors: lo + z hi, lo - z hi.
[[gnu::target("avx2"), gnu::always_inline]] inline void fwd_bfly(__m256i& lo, __m256i& hi, __m256i z, __m256i zq) {
  const __m256i t = montmul8(hi, z, zq);
  hi = _mm256_sub_epi32(lo, t);
  lo = _mm256_add_epi32(lo, t);
}
// Inverse butterfly of Algorithm 42 with z = -zeta: lo + hi, z (lo - hi).
[[gnu::target("avx2"), gnu::always_inline]] inline void inv_bfly(__m256i& lo, __m256i& hi, __m256i z, __m256i zq) {
  const __m256i t = lo;
  lo = _mm256_add_epi32(t, hi);
  hi = montmul8(_mm256_sub_epi32(t, hi), z, zq);
}

[[gnu::target("avx2")]] void ntt_last_layers_avx2(Poly& a) {
  for (int G = 0; G < 4; ++G) {
    __m256i r[8];
  #pragma GCC unroll 8
    for (int b = 0; b < 8; ++b) r[b] = load8(a.c + 64 * G + 8 * b);
    transpose8(r);
    const auto& z = kFwdBlock.z[G];
    const auto& zq = kFwdBlock.zq[G];
  #pragma GCC unroll 8
    for (int i = 0; i < 4; ++i) fwd_bfly(r[i], r[i + 4], zv(z[0]), zv(zq[0]));
  #pragma GCC unroll 8
    for (int s = 0; s < 2; ++s)
#pragma GCC unroll 8
      for (int i = 0; i < 2; ++i) fwd_bfly(r[4 * s + i], r[4 * s + i + 2], zv(z[1 + s]), zv(zq[1 + s]));
  #pragma GCC unroll 8
    for (int s = 0; s < 4; ++s) fwd_bfly(r[2 * s], r[2 * s + 1], zv(z[3 + s]), zv(zq[3 + s]));
    transpose8(r);
  #pragma GCC unroll 8
    for (int b = 0; b < 8; ++b) store8(a.c + 64 * G + 8 * b, r[b]);
  }
}

[[gnu::target("avx2")]] void invntt_first_layers_avx2(Poly& a) {
  for (int G = 0; G < 4; ++G) {
    __m256i r[8];
  #pragma GCC unroll 8
    for (int b = 0; b < 8; ++b) r[b] = load8(a.c + 64 * G + 8 * b);
    transpose8(r);
    const auto& z = kInvBlock.z[G];
    const auto& zq = kInvBlock.zq[G];
  #pragma GCC unroll 8
    for (int s = 0; s < 4; ++s) inv_bfly(r[2 * s], r[2 * s + 1], zv(z[3 + s]), zv(zq[3 + s]));
  #pragma GCC unroll 8
    for (int s = 0; s < 2; ++s)
#pragma GCC unroll 8
      for (int i = 0; i < 2; ++i) inv_bfly(r[4 * s + i], r[4 * s + i + 2], zv(z[1 + s]), zv(zq[1 + s]));
  #pragma GCC unroll 8
    for (int i = 0; i < 4; ++i) inv_bfly(r[i], r[i + 4], zv(z[0]), zv(zq[0]));
    transpose8(r);
  #pragma GCC unroll 8
    for (int b = 0; b < 8; ++b) store8(a.c + 64 * G + 8 * b, r[b]);
  }
}

[[gnu::target("avx2")]] void ntt_avx2(Poly& a) {
  int m = 0;
  ntt_layer_avx2<128>(a, m);
  ntt_layer_avx2<64>(a, m);
  ntt_layer_avx2<32>(a, m);
  ntt_layer_avx2<16>(a, m);
  ntt_layer_avx2<8>(a, m);
  ntt_last_layers_avx2(a);
}

[[gnu::target("avx2")]] void invntt_avx2(Poly& a) {
  invntt_first_layers_avx2(a);
  int m = kN / 8;
  invntt_layer_avx2<8>(a, m);
  invntt_layer_avx2<16>(a, m);
  invntt_layer_avx2<32>(a, m);
  invntt_layer_avx2<64>(a, m);
  // The last layer with the final scaling folded in: f (lo + hi) and
  // (z f 2^-32) (lo - hi), the same values mod q as scaling afterwards.
  const __m256i f = _mm256_set1_epi32(kInvNttScale), fq = times_qinv(f);
  const __m256i zf = _mm256_set1_epi32(kInvNttLastScaled), zfq = times_qinv(zf);
  for (int j = 0; j < kN / 2; j += 8) {
    const __m256i t = load8(a.c + j), h = load8(a.c + j + kN / 2);
    store8(a.c + j, montmul8(_mm256_add_epi32(t, h), f, fq));
    store8(a.c + j + kN / 2, montmul8(_mm256_sub_epi32(t, h), zf, zfq));
  }
}

template <bool kAdd>
[[gnu::target("avx2")]] void pointwise_avx2(Poly& r, const Poly& a, const Poly& b) {
  for (int i = 0; i < kN; i += 8) {
    const __m256i bv = load8(b.c + i);
    const __m256i p = montmul8(load8(a.c + i), bv, times_qinv(bv));
    store8(r.c + i, kAdd ? _mm256_add_epi32(load8(r.c + i), p) : p);
  }
}

}  // namespace

void ntt(Poly& a) {
  if (cpu_has_avx2()) {
    ntt_avx2(a);
    return;
  }
  int m = 0;
  ntt_layers<128, 64, 32, 16, 8, 4, 2, 1>(a, m);
}

void invntt(Poly& a) {
  if (cpu_has_avx2()) {
    invntt_avx2(a);
    return;
  }
  int m = kN;
  invntt_layers<1, 2, 4, 8, 16, 32, 64, 128>(a, m);
  for (auto& c : a.c) c = montgomery_reduce(static_cast<int64_t>(kInvNttScale) * c);
}

void pointwise(Poly& r, const Poly& a, const Poly& b) {
  if (cpu_has_avx2()) {
    pointwise_avx2<false>(r, a, b);
    return;
  }
  for (int i = 0; i < kN; ++i) r.c[i] = montgomery_reduce(static_cast<int64_t>(a.c[i]) * b.c[i]);
}

void pointwise_acc(Poly& r, const Poly& a, const Poly& b) {
  if (cpu_has_avx2()) {
    pointwise_avx2<true>(r, a, b);
    return;
  }
  for (int i = 0; i < kN; ++i) r.c[i] += montgomery_reduce(static_cast<int64_t>(a.c[i]) * b.c[i]);
}

namespace {

[[gnu::target("avx2"), gnu::always_inline]] inline __m256i freeze8(__m256i a) {
  const __m256i r = reduce32_8(a);
  return _mm256_add_epi32(r, _mm256_and_si256(_mm256_srai_epi32(r, 31), _mm256_set1_epi32(kQ)));
}

[[gnu::target("avx2")]] void poly_freeze_avx2(Poly& a) {
  for (int i = 0; i < kN; i += 8) store8(a.c + i, freeze8(load8(a.c + i)));
}

[[gnu::target("avx2")]] void poly_freeze_centred_avx2(Poly& a) {
  const __m256i half = _mm256_set1_epi32((kQ - 1) / 2), q = _mm256_set1_epi32(kQ);
  for (int i = 0; i < kN; i += 8) {
    const __m256i f = freeze8(load8(a.c + i));
    store8(a.c + i, _mm256_sub_epi32(f, _mm256_and_si256(_mm256_cmpgt_epi32(f, half), q)));
  }
}

[[gnu::target("avx2")]] uint32_t norm_exceeds_avx2(const Poly& a, int32_t bound) {
  const __m256i limit = _mm256_set1_epi32(bound - 1);
  __m256i over = _mm256_setzero_si256();
  for (int i = 0; i < kN; i += 8)
    over = _mm256_or_si256(over, _mm256_cmpgt_epi32(_mm256_abs_epi32(load8(a.c + i)), limit));
  return ct_mask_nonzero(static_cast<uint32_t>(_mm256_movemask_ps(_mm256_castsi256_ps(over))));
}

}  // namespace

void poly_freeze(Poly& a) {
  if (cpu_has_avx2()) {
    poly_freeze_avx2(a);
    return;
  }
  for (auto& c : a.c) c = freeze(c);
}

void poly_freeze_centred(Poly& a) {
  if (cpu_has_avx2()) {
    poly_freeze_centred_avx2(a);
    return;
  }
  for (auto& c : a.c) c = centre(freeze(c));
}

uint32_t norm_exceeds(const Poly& a, int32_t bound) {
  if (cpu_has_avx2()) return norm_exceeds_avx2(a, bound);
  uint32_t over = 0;
  for (int32_t c : a.c) {
    int32_t abs = c - ((c >> 31) & (2 * c));
    over |= ct_mask_neg(bound - 1 - abs);
  }
  return over;
}

}  // namespace jem::pq::mldsa
