// mlkem_compress.cpp: ByteEncode, ByteDecode, Compress and Decompress of
// FIPS 203, Section 4.2.1, without branches or table lookups on coefficients.
#include "mlkem_poly.h"

#include "cpu.h"
#include "ct.h"

#include <immintrin.h>

#include <cstring>

// The vectors only live inside functions compiled for AVX2, so the note that
// passing them by value changes the ABI does not apply.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wpsabi"
#endif

namespace jem::pq::mlkem {
namespace {

constexpr uint32_t kQu = kQ;
// floor(x / q) as (x * kDivM) >> kDivShift, exact for x < 2^23 (the largest
// numerator is 2^11 q + q/2): the error x (kDivM - 2^s/q) / 2^s stays below
// 2^-13, less than the 1/q gap between a fraction and the next integer.
constexpr int kDivShift = 36;
constexpr uint64_t kDivM = ((uint64_t{1} << kDivShift) + kQu - 1) / kQu;

// compress implements Compress_d (Section 4.2.1, eq. 4.7) for x in [0, q).
inline uint32_t compress(uint32_t x, int d) {
  uint64_t num = (uint64_t{x} << d) + kQu / 2;
  return static_cast<uint32_t>((num * kDivM) >> kDivShift) & ((1u << d) - 1);
}
// decompress implements Decompress_d (eq. 4.8) for y in [0, 2^d).
inline int16_t decompress(uint32_t y, int d) {
  return static_cast<int16_t>((y * kQu + (1u << (d - 1))) >> d);
}


// ---- 256-bit forms --------------------------------------------------------
// Sixteen coefficients per vector. Every form gives exactly the portable
// form's bytes; the arithmetic is branch-free and indexes nothing by a
// coefficient, as above.

// compress16 implements Compress_d on 16 coefficients in [0, q). For d <= 5
// x 315 / 2^12 approximates x 2^8 / q closely enough that rounding it to d
// bits is exact for every x below q; for d = 10, 11 the quotient of the
// portable form is taken in 64-bit lanes.
// quot64 gives ((v << D) + q/2) kDivM >> kDivShift in eight 32-bit lanes.
template <int D>
[[gnu::target("avx2"), gnu::always_inline]] inline __m256i quot64(__m256i v) {
  const __m256i m = _mm256_set1_epi64x(static_cast<int64_t>(kDivM));
  const __m256i n = _mm256_add_epi32(_mm256_slli_epi32(v, D), _mm256_set1_epi32(kQu / 2));
  const __m256i even = _mm256_srli_epi64(_mm256_mul_epu32(n, m), kDivShift);
  const __m256i odd = _mm256_srli_epi64(_mm256_mul_epu32(_mm256_srli_epi64(n, 32), m), kDivShift);
  return _mm256_or_si256(even, _mm256_slli_epi64(odd, 32));
}

template <int D>
[[gnu::target("avx2"), gnu::always_inline]] inline __m256i compress16(__m256i x) {
  const __m256i mask = _mm256_set1_epi16((1 << D) - 1);
  if constexpr (D <= 5) {
    constexpr int kDrop = 8 - D;
    __m256i t = _mm256_mulhi_epu16(_mm256_slli_epi16(x, 4), _mm256_set1_epi16(315));
    t = _mm256_srli_epi16(_mm256_add_epi16(t, _mm256_set1_epi16(1 << (kDrop - 1))), kDrop);
    return _mm256_and_si256(t, mask);
  } else {
    const __m256i lo = quot64<D>(_mm256_cvtepu16_epi32(_mm256_castsi256_si128(x)));
    const __m256i hi = quot64<D>(_mm256_cvtepu16_epi32(_mm256_extracti128_si256(x, 1)));
    // packus interleaves the 128-bit halves; the permutation restores the order.
    const __m256i r = _mm256_permute4x64_epi64(_mm256_packus_epi32(lo, hi), 0xD8);
    return _mm256_and_si256(r, mask);
  }
}

// decompress16 implements Decompress_d on 16 values below 2^d: with y
// shifted to 15 bits, the rounding multiplication gives (y q + 2^(d-1)) >> d.
template <int D>
[[gnu::target("avx2"), gnu::always_inline]] inline __m256i decompress16(__m256i y) {
  return _mm256_mulhrs_epi16(_mm256_slli_epi16(y, 15 - D), _mm256_set1_epi16(kQ));
}

// pack16 writes 16 values of D bits, little-endian (ByteEncode_d), as 2 D
// bytes: pairs become 32-bit words, words 64-bit, and each 128-bit half then
// holds the D bytes of its eight values. The bytes leave through general
// registers with exact lengths, so nothing is written past the output.
template <int D>
[[gnu::target("avx2"), gnu::always_inline]] inline void pack16(uint8_t* out, __m256i x) {
  __m256i v = _mm256_madd_epi16(x, _mm256_set1_epi32(((1 << D) << 16) | 1));
  v = _mm256_or_si256(_mm256_and_si256(v, _mm256_set1_epi64x(0xFFFFFFFF)),
                      _mm256_slli_epi64(_mm256_srli_epi64(v, 32), 2 * D));
  const __m256i up = _mm256_bsrli_epi128(_mm256_slli_epi64(v, 4 * D), 8);
  v = _mm256_or_si256(_mm256_blend_epi32(v, _mm256_srli_epi64(v, 64 - 4 * D), 0xCC), up);
  const __m128i halves[2] = {_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1)};
  for (const __m128i& h : halves) {
    const uint64_t w0 = static_cast<uint64_t>(_mm_cvtsi128_si64(h));
    if constexpr (D <= 8) {
      std::memcpy(out, &w0, D);
    } else {
      const uint64_t w1 = static_cast<uint64_t>(_mm_extract_epi64(h, 1));
      std::memcpy(out, &w0, 8);
      std::memcpy(out + 8, &w1, D - 8);
    }
    out += D;
  }
}

// Unpack holds, for D-bit values, where value i of a 128-bit half starts:
// the byte pair (or triple, for 11 bits) that holds it and the multiplier
// that moves its top bit to bit 15.
template <int D>
struct Unpack {
  int8_t shuf[32];    // bytes per 16-bit lane (D != 11) or 32-bit lane (D = 11)
  int8_t shuf2[32];   // D = 11: the second four values of each half
  int16_t mul[16];    // D != 11
  int32_t shift[8];   // D = 11, per 32-bit lane of shuf
  int32_t shift2[8];  // D = 11, per 32-bit lane of shuf2
};
template <int D>
constexpr Unpack<D> make_unpack() {
  Unpack<D> u{};
  for (int lane = 0; lane < 2; ++lane)
    for (int i = 0; i < 8; ++i) {
      const int byte = D * i / 8, off = D * i % 8;
      if constexpr (D == 11) {
        int8_t* dst = i < 4 ? u.shuf : u.shuf2;
        const int e = 16 * lane + 4 * (i % 4);
        for (int b = 0; b < 4; ++b) dst[e + b] = static_cast<int8_t>(b < 3 ? byte + b : -1);
        int32_t* sh = i < 4 ? u.shift : u.shift2;
        sh[i % 4] = sh[4 + i % 4] = off;
      } else {
        u.shuf[16 * lane + 2 * i] = static_cast<int8_t>(byte);
        u.shuf[16 * lane + 2 * i + 1] = static_cast<int8_t>(byte + 1);
        u.mul[8 * lane + i] = static_cast<int16_t>(1 << (16 - off - D));
      }
    }
  return u;
}
template <int D>
constexpr Unpack<D> kUnpack = make_unpack<D>();

// load_halves reads 2 D bytes: the first D into the low half, the rest into
// the high half, each at its start, reading nothing past the input.
template <int D>
[[gnu::target("avx2"), gnu::always_inline]] inline __m256i load_halves(const uint8_t* in) {
  __m128i h[2];
  for (int j = 0; j < 2; ++j, in += D) {
    uint64_t w0 = 0, w1 = 0;
    if constexpr (D <= 8) {
      std::memcpy(&w0, in, D);
    } else {
      std::memcpy(&w0, in, 8);
      std::memcpy(&w1, in + 8, D - 8);
    }
    h[j] = _mm_set_epi64x(static_cast<int64_t>(w1), static_cast<int64_t>(w0));
  }
  return _mm256_set_m128i(h[1], h[0]);
}

[[gnu::target("avx2"), gnu::always_inline]] inline __m256i ld(const void* p) {
  return _mm256_loadu_si256(static_cast<const __m256i*>(p));
}

// unpack16 reads 16 values of D bits (ByteDecode_d) from 2 D bytes.
template <int D>
[[gnu::target("avx2"), gnu::always_inline]] inline __m256i unpack16(const uint8_t* in) {
  const __m256i v = load_halves<D>(in);
  const Unpack<D>& u = kUnpack<D>;
  if constexpr (D == 11) {
    const __m256i mask = _mm256_set1_epi32((1 << D) - 1);
    const __m256i a = _mm256_and_si256(_mm256_srlv_epi32(_mm256_shuffle_epi8(v, ld(u.shuf)), ld(u.shift)), mask);
    const __m256i b = _mm256_and_si256(_mm256_srlv_epi32(_mm256_shuffle_epi8(v, ld(u.shuf2)), ld(u.shift2)), mask);
    return _mm256_packus_epi32(a, b);  // per half: values 0-3 from a, 4-7 from b
  } else {
    const __m256i t = _mm256_mullo_epi16(_mm256_shuffle_epi8(v, ld(u.shuf)), ld(u.mul));
    return _mm256_srli_epi16(t, 16 - D);
  }
}

[[gnu::target("avx2"), gnu::always_inline]] inline __m256i load16(const Poly& a, int i) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(a.c + 16 * i));
}
[[gnu::target("avx2"), gnu::always_inline]] inline void store16(Poly& a, int i, __m256i v) {
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(a.c + 16 * i), v);
}

template <int D>
[[gnu::target("avx2")]] void compress_encode_avx2(uint8_t* out, const Poly& a) {
  for (int i = 0; i < kN / 16; ++i) pack16<D>(out + 2 * D * i, compress16<D>(load16(a, i)));
}

template <int D>
[[gnu::target("avx2")]] void decode_decompress_avx2(Poly& a, const uint8_t* in) {
  for (int i = 0; i < kN / 16; ++i) store16(a, i, decompress16<D>(unpack16<D>(in + 2 * D * i)));
}

[[gnu::target("avx2")]] void byte_encode12_avx2(uint8_t out[kPolyBytes], const Poly& a) {
  for (int i = 0; i < kN / 16; ++i) pack16<12>(out + 24 * i, load16(a, i));
}

[[gnu::target("avx2")]] uint32_t byte_decode12_avx2(Poly& a, const uint8_t in[kPolyBytes]) {
  // A 12-bit value is below 2q, so one masked subtraction reduces it.
  const __m256i q = _mm256_set1_epi16(kQ), qm1 = _mm256_set1_epi16(kQ - 1);
  __m256i over = _mm256_setzero_si256();
  for (int i = 0; i < kN / 16; ++i) {
    const __m256i x = unpack16<12>(in + 24 * i);
    const __m256i ge = _mm256_cmpgt_epi16(x, qm1);
    over = _mm256_or_si256(over, ge);
    store16(a, i, _mm256_sub_epi16(x, _mm256_and_si256(ge, q)));
  }
  return ct_mask_nonzero(static_cast<uint32_t>(_mm256_movemask_epi8(over)));
}

[[gnu::target("avx2")]] void poly_from_msg_avx2(Poly& a, const uint8_t m[kSymBytes]) {
  const __m256i bits = _mm256_setr_epi16(1, 2, 4, 8, 16, 32, 64, 128, 256, 512, 1024, 2048, 4096,
                                         8192, 16384, static_cast<int16_t>(-32768));
  const __m256i half_q = _mm256_set1_epi16((kQ + 1) / 2);
  for (int i = 0; i < kN / 16; ++i) {
    uint16_t w;
    std::memcpy(&w, m + 2 * i, 2);
    const __m256i set = _mm256_and_si256(_mm256_set1_epi16(static_cast<int16_t>(w)), bits);
    store16(a, i, _mm256_and_si256(_mm256_cmpeq_epi16(set, bits), half_q));
  }
}

// msg_bits16 gives Compress_1 of coefficients 16 i to 16 i + 15, of
// absolute value below q.
[[gnu::target("avx2"), gnu::always_inline]] inline __m256i msg_bits16(const Poly& a, int i) {
  __m256i x = load16(a, i);
  x = _mm256_add_epi16(x, _mm256_and_si256(_mm256_srai_epi16(x, 15), _mm256_set1_epi16(kQ)));
  return compress16<1>(x);
}

[[gnu::target("avx2")]] void poly_to_msg_avx2(uint8_t m[kSymBytes], const Poly& a) {
  for (int i = 0; i < kN / 32; ++i) {
    // Bytes of 0 or 1 in coefficient order, then bit 0 moved to bit 7 for
    // the byte mask.
    __m256i b = _mm256_permute4x64_epi64(_mm256_packs_epi16(msg_bits16(a, 2 * i), msg_bits16(a, 2 * i + 1)), 0xD8);
    const uint32_t w = static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_slli_epi16(b, 7)));
    std::memcpy(m + 4 * i, &w, 4);
  }
}

}  // namespace

// Portable forms.
namespace {
void byte_encode12_portable(uint8_t out[kPolyBytes], const Poly& a) {
  for (int i = 0; i < kN / 2; ++i) {
    const uint16_t x = static_cast<uint16_t>(a.c[2 * i]);
    const uint16_t y = static_cast<uint16_t>(a.c[2 * i + 1]);
    out[3 * i] = static_cast<uint8_t>(x);
    out[3 * i + 1] = static_cast<uint8_t>((x >> 8) | (y << 4));
    out[3 * i + 2] = static_cast<uint8_t>(y >> 4);
  }
}

uint32_t byte_decode12_portable(Poly& a, const uint8_t in[kPolyBytes]) {
  uint32_t over = 0;
  for (int i = 0; i < kN / 2; ++i) {
    const uint32_t b0 = in[3 * i], b1 = in[3 * i + 1], b2 = in[3 * i + 2];
    int32_t x = static_cast<int32_t>(b0 | ((b1 & 0x0F) << 8));
    int32_t y = static_cast<int32_t>((b1 >> 4) | (b2 << 4));
    // A 12-bit value is below 2q, so one conditional subtraction reduces it.
    int32_t xs = x - kQ, ys = y - kQ;
    over |= ~ct_mask_neg(xs) | ~ct_mask_neg(ys);
    a.c[2 * i] = static_cast<int16_t>(xs + (kQ & ct_mask_neg(xs)));
    a.c[2 * i + 1] = static_cast<int16_t>(ys + (kQ & ct_mask_neg(ys)));
  }
  return over;
}

void compress_encode_portable(uint8_t* out, const Poly& a, int d) {
  // Bits are packed little-endian, coefficient i at bit offset d i
  // (ByteEncode_d, Algorithm 5).
  uint64_t acc = 0;
  int bits = 0;
  for (int i = 0; i < kN; ++i) {
    acc |= static_cast<uint64_t>(compress(static_cast<uint32_t>(a.c[i]), d)) << bits;
    bits += d;
    while (bits >= 8) {
      *out++ = static_cast<uint8_t>(acc);
      acc >>= 8;
      bits -= 8;
    }
  }
}

void decode_decompress_portable(Poly& a, const uint8_t* in, int d) {
  uint64_t acc = 0;
  int bits = 0;
  const uint32_t mask = (1u << d) - 1;
  for (int i = 0; i < kN; ++i) {
    while (bits < d) {
      acc |= static_cast<uint64_t>(*in++) << bits;
      bits += 8;
    }
    a.c[i] = decompress(static_cast<uint32_t>(acc) & mask, d);
    acc >>= d;
    bits -= d;
  }
}

void poly_from_msg_portable(Poly& a, const uint8_t m[kSymBytes]) {
  constexpr int16_t kHalfQ = (kQ + 1) / 2;  // Decompress_1(1) = 1665
  for (int i = 0; i < kN; ++i) {
    int16_t bit = static_cast<int16_t>((m[i / 8] >> (i % 8)) & 1);
    a.c[i] = static_cast<int16_t>(-ct_value_barrier(bit) & kHalfQ);
  }
}

void poly_to_msg_portable(uint8_t m[kSymBytes], const Poly& a) {
  for (size_t i = 0; i < kSymBytes; ++i) m[i] = 0;
  for (int i = 0; i < kN; ++i) {
    int32_t x = a.c[i];
    x += kQ & static_cast<int32_t>(ct_mask_neg(x));
    m[i / 8] = static_cast<uint8_t>(m[i / 8] | (compress(static_cast<uint32_t>(x), 1) << (i % 8)));
  }
}


}  // namespace

void byte_encode12(uint8_t out[kPolyBytes], const Poly& a) {
  if (cpu_has_avx2()) return byte_encode12_avx2(out, a);
  byte_encode12_portable(out, a);
}

uint32_t byte_decode12(Poly& a, const uint8_t in[kPolyBytes]) {
  if (cpu_has_avx2()) return byte_decode12_avx2(a, in);
  return byte_decode12_portable(a, in);
}

void compress_encode(uint8_t* out, const Poly& a, int d) {
  if (cpu_has_avx2()) {
    switch (d) {
      case 4: return compress_encode_avx2<4>(out, a);
      case 5: return compress_encode_avx2<5>(out, a);
      case 10: return compress_encode_avx2<10>(out, a);
      case 11: return compress_encode_avx2<11>(out, a);
    }
  }
  compress_encode_portable(out, a, d);
}

void decode_decompress(Poly& a, const uint8_t* in, int d) {
  if (cpu_has_avx2()) {
    switch (d) {
      case 4: return decode_decompress_avx2<4>(a, in);
      case 5: return decode_decompress_avx2<5>(a, in);
      case 10: return decode_decompress_avx2<10>(a, in);
      case 11: return decode_decompress_avx2<11>(a, in);
    }
  }
  decode_decompress_portable(a, in, d);
}

void poly_from_msg(Poly& a, const uint8_t m[kSymBytes]) {
  if (cpu_has_avx2()) return poly_from_msg_avx2(a, m);
  poly_from_msg_portable(a, m);
}

void poly_to_msg(uint8_t m[kSymBytes], const Poly& a) {
  if (cpu_has_avx2()) return poly_to_msg_avx2(m, a);
  poly_to_msg_portable(m, a);
}

}  // namespace jem::pq::mlkem
