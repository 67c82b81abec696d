// mlkem_poly.cpp: arithmetic in R_q and T_q for ML-KEM (FIPS 203,
// Section 4.3), with Montgomery and Barrett reductions.
#include "mlkem_poly.h"

#include "ct.h"
#include "cpu.h"

#include <immintrin.h>

// The vectors only live inside functions compiled for AVX2, so the note that
// passing them by value changes the ABI does not apply.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wpsabi"
#endif

namespace jem::pq::mlkem {
namespace {

constexpr int32_t kQ32 = kQ;
constexpr uint32_t kQInv = 62209;   // q^-1 mod 2^16
constexpr int32_t kZeta = 17;       // primitive 256-th root of unity mod q
constexpr int32_t kBarrettV = ((1 << 26) + kQ32 / 2) / kQ32;

constexpr int32_t powmod(int32_t b, int e) {
  int64_t r = 1;
  for (int i = 0; i < e; ++i) r = r * b % kQ32;
  return static_cast<int32_t>(r);
}
constexpr int bitrev7(int i) {
  int r = 0;
  for (int b = 0; b < 7; ++b) r |= ((i >> b) & 1) << (6 - b);
  return r;
}
constexpr int32_t kMont = powmod(2, 16);  // R = 2^16 mod q
// to_mont gives the centred representative of x * 2^16 mod q.
constexpr int16_t to_mont(int32_t x) {
  int32_t v = static_cast<int32_t>(int64_t{x} * kMont % kQ32);
  if (v > kQ32 / 2) v -= kQ32;
  return static_cast<int16_t>(v);
}

struct Tables {
  int16_t zetas[128];   // 17^BitRev7(i), Montgomery form (Algorithms 9, 10)
  int16_t gammas[128];  // 17^(2 BitRev7(i) + 1), Montgomery form (Algorithm 11)
};
constexpr Tables make_tables() {
  Tables t{};
  for (int i = 0; i < 128; ++i) {
    t.zetas[i] = to_mont(powmod(kZeta, bitrev7(i)));
    t.gammas[i] = to_mont(powmod(kZeta, 2 * bitrev7(i) + 1));
  }
  return t;
}
constexpr Tables kT = make_tables();

// 128^-1 * 2^32 mod q: the final scaling of NTT^-1, which also cancels the
// 2^-16 of the base multiplication.
constexpr int16_t kInvNttScale =
    to_mont(static_cast<int32_t>(int64_t{powmod(128, kQ32 - 2)} * kMont % kQ32));
constexpr int16_t kMontSquare = to_mont(kMont);  // 2^32 mod q

// montgomery_reduce returns a * 2^-16 mod q, of absolute value below q for
// |a| < q 2^15.
[[gnu::always_inline]] inline int16_t montgomery_reduce(int32_t a) {
  int16_t t = static_cast<int16_t>(static_cast<uint32_t>(a) * kQInv);
  return static_cast<int16_t>((a - static_cast<int32_t>(t) * kQ32) >> 16);
}
[[gnu::always_inline]] inline int16_t fqmul(int16_t a, int16_t b) {
  return montgomery_reduce(static_cast<int32_t>(a) * b);
}
// barrett_reduce returns a mod q, of absolute value at most (q-1)/2 + 1.
[[gnu::always_inline]] inline int16_t barrett_reduce(int16_t a) {
  int32_t t = (kBarrettV * a + (1 << 25)) >> 26;
  return static_cast<int16_t>(a - t * kQ32);
}

}  // namespace

void poly_reduce(Poly& a) {
  for (auto& c : a.c) c = barrett_reduce(c);
}

void poly_canonical(Poly& a) {
  for (auto& c : a.c) c = static_cast<int16_t>(c + ((c >> 15) & kQ));
}

void poly_add(Poly& r, const Poly& a, const Poly& b) {
  for (int i = 0; i < kN; ++i) r.c[i] = static_cast<int16_t>(a.c[i] + b.c[i]);
}

void poly_sub(Poly& r, const Poly& a, const Poly& b) {
  for (int i = 0; i < kN; ++i) r.c[i] = static_cast<int16_t>(a.c[i] - b.c[i]);
}

namespace {

// ntt_layer runs one layer of Algorithm 9 (the loop body for len = L).
template <int L>
[[gnu::always_inline]] inline void ntt_layer(Poly& a, int& k) {
  for (int start = 0; start < kN; start += 2 * L) {
    const int16_t zeta = kT.zetas[k++];
    int16_t* lo = a.c + start;
    int16_t* hi = lo + L;
    for (int j = 0; j < L; ++j) {
      int16_t t = fqmul(zeta, hi[j]);
      hi[j] = static_cast<int16_t>(lo[j] - t);
      lo[j] = static_cast<int16_t>(lo[j] + t);
    }
  }
}

// invntt_layer runs one layer of Algorithm 10 (the loop body for len = L).
template <int L>
[[gnu::always_inline]] inline void invntt_layer(Poly& a, int& k) {
  for (int start = 0; start < kN; start += 2 * L) {
    const int16_t zeta = kT.zetas[k--];
    int16_t* lo = a.c + start;
    int16_t* hi = lo + L;
    for (int j = 0; j < L; ++j) {
      int16_t t = lo[j];
      lo[j] = barrett_reduce(static_cast<int16_t>(t + hi[j]));
      hi[j] = fqmul(zeta, static_cast<int16_t>(hi[j] - t));
    }
  }
}

// The layers in the order of the algorithm, one instance per length.
template <int... L>
[[gnu::always_inline]] inline void ntt_layers(Poly& a, int& k) {
  (ntt_layer<L>(a, k), ...);
}
template <int... L>
[[gnu::always_inline]] inline void invntt_layers(Poly& a, int& k) {
  (invntt_layer<L>(a, k), ...);
}

// ---- 256-bit forms ------------------------------------------------------
// The same arithmetic on 16 coefficients at once (8 for the layer of length
// 8). Each vector step gives exactly the scalar step's value: the Montgomery
// product as the difference of two high halves (the low halves of a*b and
// t*q are equal by the choice of t), and the Barrett quotient as
// ((a v >> 16) + 2^9) >> 10, which equals (a v + 2^25) >> 26.

[[gnu::target("avx2"), gnu::always_inline]] inline __m256i fqmul16(__m256i x, __m256i zeta, __m256i zetaQinv) {
  const __m256i t = _mm256_mullo_epi16(x, zetaQinv);
  return _mm256_sub_epi16(_mm256_mulhi_epi16(x, zeta), _mm256_mulhi_epi16(t, _mm256_set1_epi16(kQ)));
}
[[gnu::target("avx2"), gnu::always_inline]] inline __m256i barrett16(__m256i a) {
  __m256i t = _mm256_mulhi_epi16(a, _mm256_set1_epi16(static_cast<int16_t>(kBarrettV)));
  t = _mm256_srai_epi16(_mm256_add_epi16(t, _mm256_set1_epi16(1 << 9)), 10);
  return _mm256_sub_epi16(a, _mm256_mullo_epi16(t, _mm256_set1_epi16(kQ)));
}
[[gnu::target("avx2"), gnu::always_inline]] inline __m128i fqmul8(__m128i x, __m128i zeta, __m128i zetaQinv) {
  const __m128i t = _mm_mullo_epi16(x, zetaQinv);
  return _mm_sub_epi16(_mm_mulhi_epi16(x, zeta), _mm_mulhi_epi16(t, _mm_set1_epi16(kQ)));
}
[[gnu::target("avx2"), gnu::always_inline]] inline __m128i barrett8(__m128i a) {
  __m128i t = _mm_mulhi_epi16(a, _mm_set1_epi16(static_cast<int16_t>(kBarrettV)));
  t = _mm_srai_epi16(_mm_add_epi16(t, _mm_set1_epi16(1 << 9)), 10);
  return _mm_sub_epi16(a, _mm_mullo_epi16(t, _mm_set1_epi16(kQ)));
}

// zeta * q^-1 mod 2^16, the multiplier of the Montgomery reduction by zeta.
constexpr int16_t zeta_qinv(int16_t zeta) {
  return static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint32_t>(static_cast<uint16_t>(zeta)) * kQInv));
}


// The layers of length 4 and 2 work on 32 coefficients in two vectors A, B:
// split gathers the low halves of their butterflies in one vector and the
// high halves in another (64-bit units for length 4, 32-bit units after a
// shuffle for length 2), join puts them back. lo_index gives the coefficient
// of the block that element e of the low vector holds.
template <int L>
constexpr int lo_index(int e) {
  const int lane = e / 8;
  if constexpr (L == 4) {
    return 8 * lane + 16 * ((e % 8) / 4) + e % 4;
  } else {
    const int w = (e % 8) / 2;  // 32-bit unit within the lane
    return 16 * (w / 2) + 2 * (4 * lane + 2 * (w % 2)) + e % 2;
  }
}

// ShortZetas holds, per block of 32 coefficients, the zeta of every element
// of the low vector and its multiplier zeta q^-1, for the forward (first
// zeta index kFirst, counting up) or inverse (counting down) transform.
template <int L>
struct ShortZetas {
  int16_t z[8][16], zq[8][16];
};
template <int L>
constexpr ShortZetas<L> make_short_zetas(int first, int step) {
  ShortZetas<L> t{};
  for (int blk = 0; blk < kN / 32; ++blk)
    for (int e = 0; e < 16; ++e) {
      const int16_t zeta = kT.zetas[first + step * ((32 * blk + lo_index<L>(e)) / (2 * L))];
      t.z[blk][e] = zeta;
      t.zq[blk][e] = zeta_qinv(zeta);
    }
  return t;
}
// Zeta indexes: the forward layers of length 4 and 2 start at 32 and 64,
// the inverse ones at 63 and 127 (Algorithms 9 and 10).
constexpr ShortZetas<4> kNtt4 = make_short_zetas<4>(32, 1);
constexpr ShortZetas<2> kNtt2 = make_short_zetas<2>(64, 1);
constexpr ShortZetas<4> kInvNtt4 = make_short_zetas<4>(63, -1);
constexpr ShortZetas<2> kInvNtt2 = make_short_zetas<2>(127, -1);

template <int L>
[[gnu::target("avx2"), gnu::always_inline]] inline void split(__m256i a, __m256i b, __m256i& lo, __m256i& hi) {
  if constexpr (L == 2) {
    a = _mm256_shuffle_epi32(a, 0xD8);
    b = _mm256_shuffle_epi32(b, 0xD8);
  }
  lo = _mm256_unpacklo_epi64(a, b);
  hi = _mm256_unpackhi_epi64(a, b);
}
template <int L>
[[gnu::target("avx2"), gnu::always_inline]] inline void join(__m256i lo, __m256i hi, __m256i& a, __m256i& b) {
  if constexpr (L == 4) {
    a = _mm256_unpacklo_epi64(lo, hi);
    b = _mm256_unpackhi_epi64(lo, hi);
  } else {
    a = _mm256_unpacklo_epi32(lo, hi);
    b = _mm256_unpackhi_epi32(lo, hi);
  }
}

template <int L, bool kInverse>
[[gnu::target("avx2"), gnu::always_inline]] inline void short_layer_avx2(Poly& a, const ShortZetas<L>& t) {
  for (int blk = 0; blk < kN / 32; ++blk) {
    __m256i* p = reinterpret_cast<__m256i*>(a.c + 32 * blk);
    __m256i lo, hi;
    split<L>(_mm256_loadu_si256(p), _mm256_loadu_si256(p + 1), lo, hi);
    const __m256i z = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(t.z[blk]));
    const __m256i zq = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(t.zq[blk]));
    __m256i nlo, nhi;
    if constexpr (!kInverse) {
      const __m256i x = fqmul16(hi, z, zq);
      nlo = _mm256_add_epi16(lo, x);
      nhi = _mm256_sub_epi16(lo, x);
    } else {
      nlo = barrett16(_mm256_add_epi16(lo, hi));
      nhi = fqmul16(_mm256_sub_epi16(hi, lo), z, zq);
    }
    __m256i x0, x1;
    join<L>(nlo, nhi, x0, x1);
    _mm256_storeu_si256(p, x0);
    _mm256_storeu_si256(p + 1, x1);
  }
}

template <int L>
[[gnu::target("avx2"), gnu::always_inline]] inline void ntt_layer_avx2(Poly& a, int& k) {
  for (int start = 0; start < kN; start += 2 * L) {
    const int16_t zeta = kT.zetas[k++];
    int16_t* lo = a.c + start;
    int16_t* hi = lo + L;
    if constexpr (L >= 16) {
      const __m256i z = _mm256_set1_epi16(zeta), zq = _mm256_set1_epi16(zeta_qinv(zeta));
      for (int j = 0; j < L; j += 16) {
        const __m256i l = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(lo + j));
        const __m256i t = fqmul16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(hi + j)), z, zq);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(hi + j), _mm256_sub_epi16(l, t));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(lo + j), _mm256_add_epi16(l, t));
      }
    } else {
      static_assert(L == 8);
      const __m128i z = _mm_set1_epi16(zeta), zq = _mm_set1_epi16(zeta_qinv(zeta));
      const __m128i l = _mm_loadu_si128(reinterpret_cast<const __m128i*>(lo));
      const __m128i t = fqmul8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(hi)), z, zq);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(hi), _mm_sub_epi16(l, t));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(lo), _mm_add_epi16(l, t));
    }
  }
}

template <int L>
[[gnu::target("avx2"), gnu::always_inline]] inline void invntt_layer_avx2(Poly& a, int& k) {
  for (int start = 0; start < kN; start += 2 * L) {
    const int16_t zeta = kT.zetas[k--];
    int16_t* lo = a.c + start;
    int16_t* hi = lo + L;
    if constexpr (L >= 16) {
      const __m256i z = _mm256_set1_epi16(zeta), zq = _mm256_set1_epi16(zeta_qinv(zeta));
      for (int j = 0; j < L; j += 16) {
        const __m256i t = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(lo + j));
        const __m256i h = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(hi + j));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(lo + j), barrett16(_mm256_add_epi16(t, h)));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(hi + j), fqmul16(_mm256_sub_epi16(h, t), z, zq));
      }
    } else {
      static_assert(L == 8);
      const __m128i z = _mm_set1_epi16(zeta), zq = _mm_set1_epi16(zeta_qinv(zeta));
      const __m128i t = _mm_loadu_si128(reinterpret_cast<const __m128i*>(lo));
      const __m128i h = _mm_loadu_si128(reinterpret_cast<const __m128i*>(hi));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(lo), barrett8(_mm_add_epi16(t, h)));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(hi), fqmul8(_mm_sub_epi16(h, t), z, zq));
    }
  }
}

[[gnu::target("avx2")]] void ntt_avx2(Poly& a) {
  int k = 1;
  ntt_layer_avx2<128>(a, k);
  ntt_layer_avx2<64>(a, k);
  ntt_layer_avx2<32>(a, k);
  ntt_layer_avx2<16>(a, k);
  ntt_layer_avx2<8>(a, k);
  short_layer_avx2<4, false>(a, kNtt4);
  short_layer_avx2<2, false>(a, kNtt2);
  for (int i = 0; i < kN; i += 16) {
    __m256i* p = reinterpret_cast<__m256i*>(a.c + i);
    _mm256_storeu_si256(p, barrett16(_mm256_loadu_si256(p)));
  }
}

[[gnu::target("avx2")]] void invntt_avx2(Poly& a) {
  short_layer_avx2<2, true>(a, kInvNtt2);
  short_layer_avx2<4, true>(a, kInvNtt4);
  int k = 31;  // the layers of length 2 and 4 took zetas 127 down to 32
  invntt_layer_avx2<8>(a, k);
  invntt_layer_avx2<16>(a, k);
  invntt_layer_avx2<32>(a, k);
  invntt_layer_avx2<64>(a, k);
  invntt_layer_avx2<128>(a, k);
  const __m256i z = _mm256_set1_epi16(kInvNttScale), zq = _mm256_set1_epi16(zeta_qinv(kInvNttScale));
  for (int i = 0; i < kN; i += 16) {
    __m256i* p = reinterpret_cast<__m256i*>(a.c + i);
    _mm256_storeu_si256(p, fqmul16(_mm256_loadu_si256(p), z, zq));
  }
}

}  // namespace

void ntt(Poly& a) {
  if (cpu_has_avx2()) {
    ntt_avx2(a);
    return;
  }
  int k = 1;
  ntt_layers<128, 64, 32, 16, 8, 4, 2>(a, k);
  // Seven layers grow |a| below 8q, which still fits int16.
  poly_reduce(a);
}

void invntt(Poly& a) {
  if (cpu_has_avx2()) {
    invntt_avx2(a);
    return;
  }
  int k = 127;
  invntt_layers<2, 4, 8, 16, 32, 64, 128>(a, k);
  for (auto& c : a.c) c = fqmul(c, kInvNttScale);
}

namespace {

// basemul_into computes the unreduced products of BaseCaseMultiply
// (Algorithm 12) for every pair of coefficients, setting (kAdd false) or adding
// them to |acc|; |acc| keeps the even and odd results at even and odd indexes.
template <bool kAdd>
[[gnu::always_inline]] inline void basemul_into(int32_t acc[kN], const Poly& a, const Poly& b) {
  for (int i = 0; i < kN / 2; ++i) {
    const int16_t a0 = a.c[2 * i], a1 = a.c[2 * i + 1];
    const int16_t b0 = b.c[2 * i], b1 = b.c[2 * i + 1];
    const int32_t c0 = static_cast<int32_t>(a0) * b0 +
                       static_cast<int32_t>(fqmul(a1, b1)) * kT.gammas[i];
    const int32_t c1 = static_cast<int32_t>(a0) * b1 + static_cast<int32_t>(a1) * b0;
    acc[2 * i] = kAdd ? acc[2 * i] + c0 : c0;
    acc[2 * i + 1] = kAdd ? acc[2 * i + 1] + c1 : c1;
  }
}

// Gamma of pair i at both of its coefficients, for the vector form.
struct PairGammas {
  int16_t g[kN];
};
constexpr PairGammas make_pair_gammas() {
  PairGammas t{};
  for (int i = 0; i < kN; ++i) t.g[i] = kT.gammas[i / 2];
  return t;
}
constexpr PairGammas kPairGammas = make_pair_gammas();

[[gnu::target("avx2"), gnu::always_inline]] inline __m256i ld(const int16_t* p) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}

// mont32 is montgomery_reduce of eight 32-bit sums, each result in the low
// half of its lane: the low halves of c and t q agree by the choice of t, so
// the result is the difference of their high halves.
[[gnu::target("avx2"), gnu::always_inline]] inline __m256i mont32(__m256i c) {
  const __m256i t = _mm256_mullo_epi16(c, _mm256_set1_epi16(static_cast<int16_t>(kQInv)));
  return _mm256_sub_epi16(_mm256_srli_epi32(c, 16), _mm256_mulhi_epi16(t, _mm256_set1_epi16(kQ)));
}

// The vector form of polyvec_basemul_acc: eight coefficient pairs per
// vector, each pair's two sums built by multiply-and-add of 16-bit pairs
// into 32 bits and kept in registers across the k products, with the same
// terms, the same sums and the same final reductions as the scalar form.
[[gnu::target("avx2")]] void polyvec_basemul_acc_avx2(Poly& r, const PolyVec& a, const PolyVec& b, int k) {
  const __m256i q = _mm256_set1_epi16(kQ), qinv = _mm256_set1_epi16(static_cast<int16_t>(kQInv));
  for (int i = 0; i < kN; i += 16) {
    const __m256i g = ld(kPairGammas.g + i);
    __m256i even = _mm256_setzero_si256(), odd = _mm256_setzero_si256();
    for (int v = 0; v < k; ++v) {
      const __m256i x = ld(a.p[v].c + i), y = ld(b.p[v].c + i);
      // fqmul(a1, b1) in every lane; only the odd lanes are used.
      const __m256i t = _mm256_mullo_epi16(_mm256_mullo_epi16(x, y), qinv);
      const __m256i p = _mm256_sub_epi16(_mm256_mulhi_epi16(x, y), _mm256_mulhi_epi16(t, q));
      // a0 b0 + fqmul(a1, b1) gamma, and a0 b1 + a1 b0 with b's pair swapped.
      even = _mm256_add_epi32(even, _mm256_madd_epi16(_mm256_blend_epi16(x, p, 0xAA), _mm256_blend_epi16(y, g, 0xAA)));
      const __m256i ys = _mm256_or_si256(_mm256_slli_epi32(y, 16), _mm256_srli_epi32(y, 16));
      odd = _mm256_add_epi32(odd, _mm256_madd_epi16(x, ys));
    }
    const __m256i res = _mm256_blend_epi16(mont32(even), _mm256_slli_epi32(mont32(odd), 16), 0xAA);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(r.c + i), barrett16(res));
  }
}

}  // namespace

void polyvec_basemul_acc(Poly& r, const PolyVec& a, const PolyVec& b, int k) {
  if (cpu_has_avx2()) {
    polyvec_basemul_acc_avx2(r, a, b, k);
    return;
  }
  // Products are summed in 32 bits and reduced once per coefficient. With
  // inputs below q each product is below q^2 (a1*b1 is reduced first, as
  // Algorithm 12 multiplies it by gamma), so 2k <= 8 terms stay below
  // q 2^15, the bound of montgomery_reduce. The vector index runs outermost
  // so that the inner loop walks both polynomials with unit stride and the
  // compiler can vectorise it.
  int32_t acc[kN];
  WipeOnExit guard(acc, sizeof acc);  // products of secret coefficients
  basemul_into<false>(acc, a.p[0], b.p[0]);
  for (int v = 1; v < k; ++v) basemul_into<true>(acc, a.p[v], b.p[v]);
  for (int i = 0; i < kN; ++i) r.c[i] = barrett_reduce(montgomery_reduce(acc[i]));
}

void poly_tomont(Poly& a) {
  for (auto& c : a.c) c = fqmul(c, kMontSquare);
}

}  // namespace jem::pq::mlkem
