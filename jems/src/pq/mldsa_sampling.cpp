// mldsa_sampling.cpp: RejNTTPoly, RejBoundedPoly, ExpandA, ExpandS,
// ExpandMask and SampleInBall of FIPS 204.
#include "mldsa_sampling.h"

#include "cpu.h"
#include "ct.h"
#include "fips202.h"
#include "mldsa_avx2.h"
#include "mldsa_packing.h"

#include <cstring>

namespace jem::pq::mldsa {
namespace {

// RejNTTPoly (Algorithm 30) starts with five SHAKE128 blocks: 280
// candidates, a multiple of 3, enough in almost every case.
constexpr size_t kNttFirstBlocks = 5;

struct RejNtt {
  Poly* out;
  uint8_t buf[kNttFirstBlocks * kShake128Rate];
  size_t len;
  int n = 0;
};

// take_ntt_candidates runs CoeffFromThreeBytes (Algorithm 14) over the bytes
// held, keeping the values below q.
void take_ntt_candidates_from(RejNtt& r, size_t pos) {
  for (; pos + 3 <= r.len && r.n < kN; pos += 3) {
    const uint8_t* b = r.buf + pos;
    int32_t z = static_cast<int32_t>(b[0] | (b[1] << 8) | (static_cast<uint32_t>(b[2] & 0x7F) << 16));
    if (z < kQ) r.out->c[r.n++] = z;
  }
}

// The 256-bit form takes 24 bytes, eight candidates, at a time while eight
// more fit in the polynomial and 32 bytes can be read; the rest goes the
// scalar way. Seeds of A are public, so the keep mask may index a table.
[[gnu::target("avx2")]] void take_ntt_candidates_avx2(RejNtt& r) {
  // Bytes 0-11 to the low half, 12-23 to the high half, three bytes a lane.
  const __m256i spread = _mm256_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1,
                                          4, 5, 6, -1, 7, 8, 9, -1, 10, 11, 12, -1, 13, 14, 15, -1);
  const __m256i low23 = _mm256_set1_epi32(0x7FFFFF), q = _mm256_set1_epi32(kQ);
  // The count in a local: stores through out would otherwise force it to
  // be reloaded every round.
  size_t pos = 0;
  int n = r.n;
  int32_t* out = r.out->c;
  for (; pos + 32 <= r.len && n <= kN - 8; pos += 24) {
    __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(r.buf + pos));
    v = _mm256_permute4x64_epi64(v, 0x94);  // qwords 0, 1, 1, 2
    v = _mm256_and_si256(_mm256_shuffle_epi8(v, spread), low23);
    const unsigned keep = static_cast<unsigned>(_mm256_movemask_ps(_mm256_castsi256_ps(_mm256_cmpgt_epi32(q, v))));
    avx2::store8(out + n, avx2::keep_front(v, keep));
    n += __builtin_popcount(keep);
  }
  r.n = n;
  take_ntt_candidates_from(r, pos);
}

void take_ntt_candidates(RejNtt& r) {
  if (cpu_has_avx2())
    take_ntt_candidates_avx2(r);
  else
    take_ntt_candidates_from(r, 0);
}

// rej_ntt_poly_x4 implements RejNTTPoly (Algorithm 30) on up to four
// 34-byte seeds at once.
void rej_ntt_poly_x4(Poly* const out[4], const uint8_t (&seeds)[4][kSeedBytes + 2], int count) {
  RejNtt st[4];
  const uint8_t* in[4];
  uint8_t* dst[4];
  for (int t = 0; t < 4; ++t) {
    in[t] = seeds[t];
    st[t].out = out[t < count ? t : 0];
    dst[t] = st[t].buf;
  }
  ShakeX4 g(kShake128Rate, count);
  g.absorb_once(in, sizeof seeds[0]);
  squeeze_until_done(g, dst, kNttFirstBlocks, count, [&](int t, size_t bytes) {
    st[t].len = bytes;
    take_ntt_candidates(st[t]);
    return st[t].n == kN;
  });
}

struct RejBounded {
  Poly* out;
  uint8_t buf[kShake256Rate];
  int n = 0;
};

// bounded_value maps a half-byte b below 15 (eta = 2) or 9 (eta = 4) to
// CoeffFromHalfByte's value: eta = 2: 2 - (b mod 5), with b mod 5 = b - 5
// floor(13 b / 64) for b < 15; eta = 4: 4 - b.
inline int32_t bounded_value(uint32_t b, int eta) {
  return eta == 2 ? 2 - static_cast<int32_t>(b - 5 * ((13 * b) >> 6)) : 4 - static_cast<int32_t>(b);
}

// take_bounded_candidates runs CoeffFromHalfByte (Algorithm 15) over one
// block from half-byte |from| on. Only the accept or reject decision on each
// half-byte is declassified; it says nothing about the coefficients kept.
void take_bounded_from(RejBounded& r, int eta, size_t from) {
  const uint32_t limit = eta == 2 ? 15 : 9;
  for (size_t h = from; h < 2 * sizeof r.buf && r.n < kN; ++h) {
    uint32_t b = (r.buf[h / 2] >> (4 * (h % 2))) & 0x0F;
    uint32_t accept = static_cast<uint32_t>(ct_mask_neg(static_cast<int32_t>(b - limit)));
    ct_public(&accept, sizeof accept);
    if (!accept) continue;
    r.out->c[r.n++] = bounded_value(b, eta);
  }
}

// The 256-bit form takes eight half-bytes at a time while eight more fit.
// The keep mask is the declassified accept decisions, so it may index the
// table that moves the kept values together.
[[gnu::target("avx2")]] void take_bounded_avx2(RejBounded& r, int eta) {
  const __m256i dup = _mm256_setr_epi32(0, 0, 1, 1, 2, 2, 3, 3);
  const __m256i shifts = _mm256_setr_epi32(0, 4, 0, 4, 0, 4, 0, 4);
  const __m256i nib = _mm256_set1_epi32(0x0F);
  const __m256i limit = _mm256_set1_epi32(eta == 2 ? 15 : 9);
  const __m256i e = _mm256_set1_epi32(eta);
  size_t i = 0;
  int n = r.n;
  int32_t* out = r.out->c;
  for (; i + 4 <= sizeof r.buf && n <= kN - 8; i += 4) {
    uint32_t four;
    std::memcpy(&four, r.buf + i, 4);
    __m256i b = _mm256_cvtepu8_epi32(_mm_cvtsi32_si128(static_cast<int>(four)));
    b = _mm256_and_si256(_mm256_srlv_epi32(_mm256_permutevar8x32_epi32(b, dup), shifts), nib);
    unsigned keep = static_cast<unsigned>(_mm256_movemask_ps(_mm256_castsi256_ps(_mm256_cmpgt_epi32(limit, b))));
    ct_public(&keep, sizeof keep);
    __m256i v;
    if (eta == 2) {  // b - 5 floor(13 b / 64)
      const __m256i q5 = _mm256_srli_epi32(_mm256_mullo_epi32(b, _mm256_set1_epi32(13)), 6);
      v = _mm256_sub_epi32(b, _mm256_mullo_epi32(q5, _mm256_set1_epi32(5)));
    } else {
      v = b;
    }
    avx2::store8(out + n, avx2::keep_front(_mm256_sub_epi32(e, v), keep));
    n += __builtin_popcount(keep);
  }
  r.n = n;
  take_bounded_from(r, eta, 2 * i);
}

void take_bounded_candidates(RejBounded& r, int eta) {
  if (cpu_has_avx2())
    take_bounded_avx2(r, eta);
  else
    take_bounded_from(r, eta, 0);
}

// rej_bounded_poly_x4 implements RejBoundedPoly (Algorithm 31) on up to
// four 66-byte seeds at once.
void rej_bounded_poly_x4(Poly* const out[4], const uint8_t (&seeds)[4][kCrhBytes + 2], int count,
                         int eta) {
  RejBounded st[4];
  const uint8_t* in[4];
  uint8_t* dst[4];
  for (int t = 0; t < 4; ++t) {
    in[t] = seeds[t];
    st[t].out = out[t < count ? t : 0];
    dst[t] = st[t].buf;
  }
  ShakeX4 h(kShake256Rate, count);
  h.absorb_once(in, sizeof seeds[0]);
  squeeze_until_done(h, dst, 1, count, [&](int t, size_t) {
    take_bounded_candidates(st[t], eta);
    return st[t].n == kN;
  });
  for (auto& t : st) wipe(t.buf, sizeof t.buf);
}

}  // namespace

void expand_a(PolyVecL a[kMaxK], const uint8_t rho[kSeedBytes], int k, int l) {
  uint8_t seeds[4][kSeedBytes + 2];
  Poly* out[4];
  int count = 0;
  for (int r = 0; r < k; ++r)
    for (int s = 0; s < l; ++s) {
      std::memcpy(seeds[count], rho, kSeedBytes);
      seeds[count][kSeedBytes] = static_cast<uint8_t>(s);
      seeds[count][kSeedBytes + 1] = static_cast<uint8_t>(r);
      out[count] = &a[r].p[s];
      if (++count == 4) {
        rej_ntt_poly_x4(out, seeds, count);
        count = 0;
      }
    }
  if (count > 0) rej_ntt_poly_x4(out, seeds, count);
}

void expand_s(PolyVecL& s1, PolyVecK& s2, const uint8_t rhop[kCrhBytes], const Params& p) {
  uint8_t seeds[4][kCrhBytes + 2];
  WipeOnExit guard(seeds, sizeof seeds);
  Poly* out[4];
  const int total = p.l + p.k;
  for (int first = 0; first < total; first += 4) {
    const int count = total - first < 4 ? total - first : 4;
    for (int t = 0; t < 4; ++t) {
      const int r = first + (t < count ? t : 0);
      std::memcpy(seeds[t], rhop, kCrhBytes);
      seeds[t][kCrhBytes] = static_cast<uint8_t>(r);  // IntegerToBytes(r, 2)
      seeds[t][kCrhBytes + 1] = static_cast<uint8_t>(r >> 8);
      out[t] = r < p.l ? &s1.p[r] : &s2.p[r - p.l];
    }
    rej_bounded_poly_x4(out, seeds, count, p.eta);
  }
}

void expand_mask(PolyVecL& y, const uint8_t rhopp[kCrhBytes], int kappa, const Params& p) {
  const size_t bytes = static_cast<size_t>(32 * (p.gamma1_bits + 1));  // 32 c, c = 1 + bitlen(gamma1 - 1)
  constexpr size_t kMaxBlocks = (32 * 20 + kShake256Rate - 1) / kShake256Rate;
  const size_t blocks = (bytes + kShake256Rate - 1) / kShake256Rate;
  uint8_t seeds[4][kCrhBytes + 2];
  uint8_t buf[4][kMaxBlocks * kShake256Rate];
  WipeOnExit g1(seeds, sizeof seeds), g2(buf, sizeof buf);
  const uint8_t* in[4];
  uint8_t* dst[4];
  for (int first = 0; first < p.l; first += 4) {
    const int count = p.l - first < 4 ? p.l - first : 4;
    for (int t = 0; t < 4; ++t) {
      const int n = kappa + first + (t < count ? t : 0);
      std::memcpy(seeds[t], rhopp, kCrhBytes);
      seeds[t][kCrhBytes] = static_cast<uint8_t>(n);
      seeds[t][kCrhBytes + 1] = static_cast<uint8_t>(n >> 8);
      in[t] = seeds[t];
      dst[t] = buf[t];
    }
    ShakeX4 h(kShake256Rate, count);
    h.absorb_once(in, sizeof seeds[0]);
    h.squeeze_blocks(dst, blocks);
    for (int t = 0; t < count; ++t) unpack_z(y.p[first + t], buf[t], p.gamma1_bits);
  }
}

namespace {

// ball_positions draws the tau positions j of SampleInBall (Algorithm 29,
// lines 5 to 8) from the output of |h| that follows the sign bits, a block
// at a time. A rejected byte is discarded, so the decision reveals only that.
void ball_positions(Sponge& h, uint8_t* js, int tau) {
  uint8_t buf[kShake256Rate];
  size_t len = kShake256Rate - 8, pos = 0;  // what is left of the first block
  h.squeeze(buf, len);
  for (int s = 0; s < tau; ++s) {
    const int i = kN - tau + s;
    for (;;) {
      if (pos == len) {
        len = sizeof buf;
        pos = 0;
        h.squeeze(buf, len);
      }
      const uint8_t j = buf[pos++];
      uint32_t too_big = ct_mask_neg(i - static_cast<int32_t>(j));
      ct_public(&too_big, sizeof too_big);
      if (!too_big) {
        js[s] = j;
        break;
      }
    }
  }
  wipe(buf, sizeof buf);
}

// eq_mask returns -1 when the bytes a and b are equal and 0 otherwise.
inline int32_t eq_mask(int32_t a, int32_t b) { return ((a ^ b) - 1) >> 8; }

// The swaps of lines 9 and 10 on c held as bytes. Position j is secret as
// long as the attempt may be rejected, so it selects no address: every step
// sweeps the positions 0..i with masks, reads the old c_j and writes the
// sign in one pass, then sets c_i, whose index is public. When j = i the
// sweep already put the sign at c_i, and it stays.
void ball_swaps(int8_t (&c)[kN], const uint8_t* js, uint64_t signs, int tau) {
  for (int s = 0; s < tau; ++s) {
    const int i = kN - tau + s;
    const int32_t j = ct_value_barrier(static_cast<int32_t>(js[s]));
    const int32_t sign = 1 - 2 * static_cast<int32_t>((signs >> s) & 1);
    int32_t old = 0;
    for (int t = 0; t <= i; ++t) {
      const int32_t hit = eq_mask(t, j);
      old |= c[t] & hit;
      c[t] = static_cast<int8_t>((c[t] & ~hit) | (sign & hit));
    }
    c[i] = static_cast<int8_t>(old | (c[i] & eq_mask(i, j)));
  }
}

// The 256-bit form follows where each sign goes instead of moving values:
// sign s is written at j_s in step s, and a later step i moves whatever
// sits at its j to i. So pos[s], the place of sign s, starts as j_s and
// becomes i whenever a later step draws j = pos[s]; no position before
// step i is i itself, so j = i moves nothing. The up to 64 places fill two
// registers and each step compares and blends them, a short chain; then c
// is built with one masked sweep per sign, the sweeps independent of each
// other. No secret selects an address: places are compared, never used as
// indexes.
[[gnu::target("avx2")]] void ball_swaps_avx2(int8_t (&c)[kN], const uint8_t* js, uint64_t signs,
                                            int tau) {
  const __m256i lanes = _mm256_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16,
                                         17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31);
  const __m256i slot[2] = {lanes, _mm256_add_epi8(lanes, _mm256_set1_epi8(32))};
  // Slots from s on hold stale places until step s writes them; moving
  // those is harmless, so every step treats all 64 alike.
  __m256i pos[2] = {_mm256_setzero_si256(), _mm256_setzero_si256()};
  for (int s = 0; s < tau; ++s) {
    const __m256i j = _mm256_set1_epi8(static_cast<char>(js[s]));
    const __m256i at_i = _mm256_set1_epi8(static_cast<char>(kN - tau + s));
    const __m256i here = _mm256_set1_epi8(static_cast<char>(s));
#pragma GCC unroll 2
    for (int h = 0; h < 2; ++h) {
      pos[h] = _mm256_blendv_epi8(pos[h], at_i, _mm256_cmpeq_epi8(pos[h], j));
      pos[h] = _mm256_blendv_epi8(pos[h], j, _mm256_cmpeq_epi8(slot[h], here));
    }
  }
  alignas(32) uint8_t place[64];
  _mm256_store_si256(reinterpret_cast<__m256i*>(place), pos[0]);
  _mm256_store_si256(reinterpret_cast<__m256i*>(place + 32), pos[1]);
  __m256i v[8], idx[8];
#pragma GCC unroll 8
  for (int k = 0; k < 8; ++k) {
    v[k] = _mm256_setzero_si256();
    idx[k] = _mm256_add_epi8(lanes, _mm256_set1_epi8(static_cast<char>(32 * k)));
  }
  for (int s = 0; s < tau; ++s) {
    const __m256i at = _mm256_set1_epi8(static_cast<char>(place[s]));
    const __m256i sign = _mm256_set1_epi8(static_cast<char>(1 - 2 * static_cast<int>((signs >> s) & 1)));
#pragma GCC unroll 8
    for (int k = 0; k < 8; ++k) v[k] = _mm256_blendv_epi8(v[k], sign, _mm256_cmpeq_epi8(idx[k], at));
  }
#pragma GCC unroll 8
  for (int k = 0; k < 8; ++k) _mm256_store_si256(reinterpret_cast<__m256i*>(c) + k, v[k]);
  wipe(place, sizeof place);
}

}  // namespace

void sample_in_ball(Poly& c, const uint8_t* rho, const Params& p) {
  Shake256 h;
  h.absorb(rho, p.ctilde_bytes());
  uint8_t s[8];
  uint8_t js[kN];
  alignas(32) int8_t cb[kN] = {};
  WipeOnExit g1(s, sizeof s), g2(js, sizeof js), g3(cb, sizeof cb);
  h.squeeze(s, sizeof s);
  uint64_t signs = 0;
  for (int i = 0; i < 8; ++i) signs |= static_cast<uint64_t>(s[i]) << (8 * i);
  ball_positions(h, js, p.tau);
  if (cpu_has_avx2())
    ball_swaps_avx2(cb, js, signs, p.tau);
  else
    ball_swaps(cb, js, signs, p.tau);
  for (int i = 0; i < kN; ++i) c.c[i] = cb[i];
}

}  // namespace jem::pq::mldsa
