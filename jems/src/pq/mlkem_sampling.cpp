// mlkem_sampling.cpp: SampleNTT and SamplePolyCBD of FIPS 203.
#include "mlkem_sampling.h"

#include "cpu.h"
#include "ct.h"
#include "fips202.h"

#include <immintrin.h>

#include <cstring>

// The vectors only live inside functions compiled for AVX2, so the note that
// passing them by value changes the ABI does not apply.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wpsabi"
#endif

namespace jem::pq::mlkem {

namespace {

// Three blocks give 168 candidates, enough in almost every case; further
// blocks are squeezed one at a time. The block length is a multiple of 3.
constexpr size_t kFirstBlocks = 3;

// RejState is one SampleNTT in progress: the candidates of the blocks
// squeezed so far and the coefficients accepted from them.
struct RejState {
  Poly* out;
  uint8_t buf[kFirstBlocks * kShake128Rate];
  size_t len;
  int n = 0;
};

// Compaction of eight 16-bit lanes by an acceptance mask: the byte shuffle
// that moves the accepted lanes to the front, in order, and their count.
// The mask comes from public data (the expansion of the public seed rho), so
// indexing by it leaks nothing.
struct Compact {
  int8_t shuf[256][16];
  uint8_t count[256];
};
constexpr Compact make_compact() {
  Compact t{};
  for (int m = 0; m < 256; ++m) {
    int n = 0;
    for (int j = 0; j < 8; ++j)
      if (m >> j & 1) {
        t.shuf[m][2 * n] = static_cast<int8_t>(2 * j);
        t.shuf[m][2 * n + 1] = static_cast<int8_t>(2 * j + 1);
        ++n;
      }
    for (int b = 2 * n; b < 16; ++b) t.shuf[m][b] = -1;
    t.count[m] = static_cast<uint8_t>(n);
  }
  return t;
}
constexpr Compact kCompact = make_compact();

// Where candidate i of a 128-bit half starts: d1 of triple j at bytes 3j and
// 3j + 1 (low 12 bits), d2 at 3j + 1 and 3j + 2 (high 12 bits). The high
// half is loaded from byte 8, so its triples start at byte 4.
struct Triples {
  int8_t idx[32];
};
constexpr Triples kTriples = [] {
  Triples t{};
  for (int lane = 0; lane < 2; ++lane)
    for (int i = 0; i < 8; ++i) {
      const int b = 4 * lane + 3 * (i / 2) + i % 2;
      t.idx[16 * lane + 2 * i] = static_cast<int8_t>(b);
      t.idx[16 * lane + 2 * i + 1] = static_cast<int8_t>(b + 1);
    }
  return t;
}();

// take_candidates_avx2 runs lines 4-15 of Algorithm 7 on 16 candidates (24
// bytes) at a time while there are that many and room for all of them,
// starting at byte |pos| with |n| coefficients taken; the scalar loops
// finish the rest. It returns the byte position reached.
[[gnu::target("avx2")]] size_t take_candidates_avx2(RejState& r, int& n_io) {
  size_t pos = 0;
  int n = n_io;
  int16_t* c = r.out->c;
  const __m256i idx = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(kTriples.idx));
  const __m256i low12 = _mm256_set1_epi16(0x0FFF), q = _mm256_set1_epi16(kQ);
  for (; pos + 24 <= r.len && n <= kN - 16; pos += 24) {
    const uint8_t* b = r.buf + pos;
    const __m256i v = _mm256_set_m128i(_mm_loadu_si128(reinterpret_cast<const __m128i*>(b + 8)),
                                       _mm_loadu_si128(reinterpret_cast<const __m128i*>(b)));
    const __m256i w = _mm256_shuffle_epi8(v, idx);
    const __m256i d = _mm256_blend_epi16(_mm256_and_si256(w, low12), _mm256_srli_epi16(w, 4), 0xAA);
    const __m256i good = _mm256_cmpgt_epi16(q, d);
    const uint32_t bits = static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_packs_epi16(good, _mm256_setzero_si256())));
    const uint32_t m0 = bits & 0xFF, m1 = (bits >> 16) & 0xFF;
    const __m128i lo = _mm_shuffle_epi8(_mm256_castsi256_si128(d),
                                        _mm_loadu_si128(reinterpret_cast<const __m128i*>(kCompact.shuf[m0])));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(c + n), lo);
    n += kCompact.count[m0];
    const __m128i hi = _mm_shuffle_epi8(_mm256_extracti128_si256(d, 1),
                                        _mm_loadu_si128(reinterpret_cast<const __m128i*>(kCompact.shuf[m1])));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(c + n), hi);
    n += kCompact.count[m1];
  }
  n_io = n;
  return pos;
}

// take_candidates runs lines 4-15 of Algorithm 7 over the bytes held. The
// data is public, but which candidates pass is random, so while there is
// room for two more coefficients each candidate is stored unconditionally
// and the count advances by the comparison: no branch to mispredict.
void take_candidates(RejState& r) {
  int n = r.n;
  size_t pos = cpu_has_avx2() ? take_candidates_avx2(r, n) : 0;
  int16_t* c = r.out->c;
  for (; pos + 3 <= r.len && n <= kN - 2; pos += 3) {
    const uint8_t* b = r.buf + pos;
    const uint16_t d1 = static_cast<uint16_t>(b[0] | ((b[1] & 0x0F) << 8));
    const uint16_t d2 = static_cast<uint16_t>((b[1] >> 4) | (b[2] << 4));
    c[n] = static_cast<int16_t>(d1);
    n += d1 < kQ;
    c[n] = static_cast<int16_t>(d2);
    n += d2 < kQ;
  }
  for (; pos + 3 <= r.len && n < kN; pos += 3) {
    const uint8_t* b = r.buf + pos;
    const uint16_t d1 = static_cast<uint16_t>(b[0] | ((b[1] & 0x0F) << 8));
    const uint16_t d2 = static_cast<uint16_t>((b[1] >> 4) | (b[2] << 4));
    if (d1 < kQ) c[n++] = static_cast<int16_t>(d1);
    if (d2 < kQ && n < kN) c[n++] = static_cast<int16_t>(d2);
  }
  r.n = n;
}

// sample_ntt_x4 runs SampleNTT for up to four (j, i) pairs at once.
void sample_ntt_x4(Poly* const out[4], const uint8_t rho[kSymBytes], const uint8_t j[4],
                   const uint8_t i[4], int count) {
  uint8_t seeds[4][kSymBytes + 2];
  const uint8_t* in[4];
  RejState st[4];
  uint8_t* dst[4];
  for (int t = 0; t < 4; ++t) {
    const int u = t < count ? t : 0;
    std::memcpy(seeds[t], rho, kSymBytes);
    seeds[t][kSymBytes] = j[u];
    seeds[t][kSymBytes + 1] = i[u];
    in[t] = seeds[t];
    st[t].out = out[u];
    dst[t] = st[t].buf;
  }
  ShakeX4 xof(kShake128Rate, count);
  xof.absorb_once(in, sizeof seeds[0]);
  squeeze_until_done(xof, dst, kFirstBlocks, count, [&](int t, size_t bytes) {
    st[t].len = bytes;
    take_candidates(st[t]);
    return st[t].n == kN;
  });
}

}  // namespace

void sample_ntt(Poly& a, const uint8_t rho[kSymBytes], uint8_t j, uint8_t i) {
  Poly* out[4] = {&a, &a, &a, &a};
  const uint8_t js[4] = {j, j, j, j}, is[4] = {i, i, i, i};
  sample_ntt_x4(out, rho, js, is, 1);
}

void gen_matrix(PolyVec a[kMaxK], const uint8_t rho[kSymBytes], int k, bool transposed) {
  Poly* out[4];
  uint8_t js[4], is[4];
  int count = 0;
  for (int i = 0; i < k; ++i)
    for (int j = 0; j < k; ++j) {
      out[count] = &a[i].p[j];
      js[count] = static_cast<uint8_t>(transposed ? i : j);
      is[count] = static_cast<uint8_t>(transposed ? j : i);
      if (++count == 4) {
        sample_ntt_x4(out, rho, js, is, count);
        count = 0;
      }
    }
  if (count > 0) sample_ntt_x4(out, rho, js, is, count);
}

namespace {

inline uint32_t load_le(const uint8_t* p, int n) {
  uint32_t r = 0;
  for (int i = 0; i < n; ++i) r |= static_cast<uint32_t>(p[i]) << (8 * i);
  return r;
}

// cbd2 sums bit pairs of 32-bit words: every 4 bits give one coefficient
// x - y with x, y the sums of two bits (Algorithm 8, lines 3-5, eta = 2).
void cbd2(Poly& a, const uint8_t* buf) {
  for (int i = 0; i < kN / 8; ++i) {
    uint32_t t = load_le(buf + 4 * i, 4);
    uint32_t d = (t & 0x55555555u) + ((t >> 1) & 0x55555555u);
    for (int j = 0; j < 8; ++j) {
      int16_t x = static_cast<int16_t>((d >> (4 * j)) & 3);
      int16_t y = static_cast<int16_t>((d >> (4 * j + 2)) & 3);
      a.c[8 * i + j] = static_cast<int16_t>(x - y);
    }
  }
}

// cbd3: every 6 bits give one coefficient (eta = 3).
void cbd3(Poly& a, const uint8_t* buf) {
  for (int i = 0; i < kN / 4; ++i) {
    uint32_t t = load_le(buf + 3 * i, 3);
    uint32_t d = (t & 0x00249249u) + ((t >> 1) & 0x00249249u) + ((t >> 2) & 0x00249249u);
    for (int j = 0; j < 4; ++j) {
      int16_t x = static_cast<int16_t>((d >> (6 * j)) & 7);
      int16_t y = static_cast<int16_t>((d >> (6 * j + 3)) & 7);
      a.c[4 * i + j] = static_cast<int16_t>(x - y);
    }
  }
}

// ---- 256-bit forms of the two samplers: no table, no branch, as above.

// cbd2_avx2: per byte, the bit-pair sums of both of its coefficients; then
// x - y for the low and the high nibble, interleaved back into coefficient
// order and widened to 16 bits.
[[gnu::target("avx2")]] void cbd2_avx2(Poly& a, const uint8_t* buf) {
  const __m128i m55 = _mm_set1_epi8(0x55), m3 = _mm_set1_epi8(3);
  for (int i = 0; i < kN / 32; ++i) {
    const __m128i t = _mm_loadu_si128(reinterpret_cast<const __m128i*>(buf + 16 * i));
    const __m128i d = _mm_add_epi8(_mm_and_si128(t, m55), _mm_and_si128(_mm_srli_epi16(t, 1), m55));
    const __m128i lo = _mm_sub_epi8(_mm_and_si128(d, m3), _mm_and_si128(_mm_srli_epi16(d, 2), m3));
    const __m128i hi = _mm_sub_epi8(_mm_and_si128(_mm_srli_epi16(d, 4), m3), _mm_and_si128(_mm_srli_epi16(d, 6), m3));
    __m256i* out = reinterpret_cast<__m256i*>(a.c + 32 * i);
    _mm256_storeu_si256(out, _mm256_cvtepi8_epi16(_mm_unpacklo_epi8(lo, hi)));
    _mm256_storeu_si256(out + 1, _mm256_cvtepi8_epi16(_mm_unpackhi_epi8(lo, hi)));
  }
}

// cbd3_avx2: each 3-byte group in a 32-bit lane (four per 128-bit half, the
// high half loaded from byte 12), the bit-triple sums, then x - y of its
// four 6-bit fields, put back into coefficient order.
[[gnu::target("avx2")]] void cbd3_avx2(Poly& a, const uint8_t* buf) {
  const __m256i idx = _mm256_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1,
                                       0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1);
  const __m256i m249 = _mm256_set1_epi32(0x00249249);
  const __m256i lo6 = _mm256_set1_epi32(0x3F), hi6 = _mm256_set1_epi32(0x3F0000);
  const __m256i m7 = _mm256_set1_epi16(7);
  for (int i = 0; i < kN / 32; ++i) {
    const uint8_t* b = buf + 24 * i;
    const __m256i v = _mm256_set_m128i(_mm_loadu_si128(reinterpret_cast<const __m128i*>(b + 12)),
                                       _mm_loadu_si128(reinterpret_cast<const __m128i*>(b)));
    const __m256i t = _mm256_shuffle_epi8(v, idx);
    const __m256i d = _mm256_add_epi32(_mm256_add_epi32(_mm256_and_si256(t, m249),
                                                        _mm256_and_si256(_mm256_srli_epi32(t, 1), m249)),
                                       _mm256_and_si256(_mm256_srli_epi32(t, 2), m249));
    // Fields 0, 1 of each group into the two 16-bit halves of its lane, and
    // fields 2, 3 likewise.
    const __m256i f01 = _mm256_or_si256(_mm256_and_si256(d, lo6), _mm256_and_si256(_mm256_slli_epi32(d, 10), hi6));
    const __m256i f23 = _mm256_or_si256(_mm256_and_si256(_mm256_srli_epi32(d, 12), lo6),
                                        _mm256_and_si256(_mm256_srli_epi32(d, 2), hi6));
    const __m256i c01 = _mm256_sub_epi16(_mm256_and_si256(f01, m7), _mm256_srli_epi16(f01, 3));
    const __m256i c23 = _mm256_sub_epi16(_mm256_and_si256(f23, m7), _mm256_srli_epi16(f23, 3));
    // Groups 0,1 | 4,5 and 2,3 | 6,7, then in order.
    const __m256i x = _mm256_unpacklo_epi32(c01, c23), y = _mm256_unpackhi_epi32(c01, c23);
    __m256i* out = reinterpret_cast<__m256i*>(a.c + 32 * i);
    _mm256_storeu_si256(out, _mm256_permute2x128_si256(x, y, 0x20));
    _mm256_storeu_si256(out + 1, _mm256_permute2x128_si256(x, y, 0x31));
  }
}

}  // namespace

void sample_cbd_x4(Poly* const out[4], const uint8_t sigma[kSymBytes], const uint8_t nonce[4],
                   int count, int eta) {
  // PRF_eta gives 64 eta bytes: one SHAKE256 block for eta = 2, two for 3.
  constexpr size_t kBlocks = (64 * 3 + kShake256Rate - 1) / kShake256Rate;
  uint8_t in[4][kSymBytes + 1];
  uint8_t buf[4][kBlocks * kShake256Rate];
  WipeOnExit w1(in, sizeof in), w2(buf, sizeof buf);
  const uint8_t* src[4];
  uint8_t* dst[4];
  for (int t = 0; t < 4; ++t) {
    std::memcpy(in[t], sigma, kSymBytes);
    in[t][kSymBytes] = nonce[t < count ? t : 0];
    src[t] = in[t];
    dst[t] = buf[t];
  }
  ShakeX4 prf(kShake256Rate, count);
  prf.absorb_once(src, sizeof in[0]);
  prf.squeeze_blocks(dst, (64 * static_cast<size_t>(eta) + kShake256Rate - 1) / kShake256Rate);
  const bool avx2 = cpu_has_avx2();
  for (int t = 0; t < count; ++t) {
    if (eta == 2)
      avx2 ? cbd2_avx2(*out[t], buf[t]) : cbd2(*out[t], buf[t]);
    else
      avx2 ? cbd3_avx2(*out[t], buf[t]) : cbd3(*out[t], buf[t]);
  }
}

void sample_cbd_vec(Poly* const out[], int count, const uint8_t sigma[kSymBytes], uint8_t first_nonce,
                    int eta) {
  for (int done = 0; done < count; done += 4) {
    const int n = count - done < 4 ? count - done : 4;
    uint8_t nonces[4];
    for (int t = 0; t < n; ++t) nonces[t] = static_cast<uint8_t>(first_nonce + done + t);
    sample_cbd_x4(out + done, sigma, nonces, n, eta);
  }
}

void sample_cbd(Poly& a, const uint8_t sigma[kSymBytes], uint8_t nonce, int eta) {
  Poly* out[4] = {&a, &a, &a, &a};
  const uint8_t nonces[4] = {nonce, nonce, nonce, nonce};
  sample_cbd_x4(out, sigma, nonces, 1, eta);
}

}  // namespace jem::pq::mlkem
