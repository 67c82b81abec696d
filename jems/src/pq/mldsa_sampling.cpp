// mldsa_sampling.cpp: RejNTTPoly, RejBoundedPoly, ExpandA, ExpandS,
// ExpandMask and SampleInBall of FIPS 204.
#include "mldsa_sampling.h"

#include "ct.h"
#include "fips202.h"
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
void take_ntt_candidates(RejNtt& r) {
  for (size_t pos = 0; pos + 3 <= r.len && r.n < kN; pos += 3) {
    const uint8_t* b = r.buf + pos;
    int32_t z = static_cast<int32_t>(b[0] | (b[1] << 8) | (static_cast<uint32_t>(b[2] & 0x7F) << 16));
    if (z < kQ) r.out->c[r.n++] = z;
  }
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

// take_bounded_candidates runs CoeffFromHalfByte (Algorithm 15) over one
// block. Only the accept or reject decision on each half-byte is
// declassified; it says nothing about the coefficients kept.
void take_bounded_candidates(RejBounded& r, int eta) {
  const uint32_t limit = eta == 2 ? 15 : 9;
  for (size_t i = 0; i < sizeof r.buf && r.n < kN; ++i) {
    for (int half = 0; half < 2 && r.n < kN; ++half) {
      uint32_t b = half == 0 ? r.buf[i] & 0x0F : r.buf[i] >> 4;
      uint32_t accept = static_cast<uint32_t>(ct_mask_neg(static_cast<int32_t>(b - limit)));
      ct_public(&accept, sizeof accept);
      if (!accept) continue;
      // eta = 2: 2 - (b mod 5), with b mod 5 = b - 5 floor(13 b / 64) for
      // b < 15; eta = 4: 4 - b.
      int32_t v = eta == 2 ? 2 - static_cast<int32_t>(b - 5 * ((13 * b) >> 6))
                           : 4 - static_cast<int32_t>(b);
      r.out->c[r.n++] = v;
    }
  }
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

void sample_in_ball(Poly& c, const uint8_t* rho, const Params& p) {
  Shake256 h;
  h.absorb(rho, p.ctilde_bytes());
  uint8_t s[8];
  WipeOnExit guard(s, sizeof s);
  h.squeeze(s, sizeof s);
  uint64_t signs = 0;
  for (int i = 0; i < 8; ++i) signs |= static_cast<uint64_t>(s[i]) << (8 * i);
  for (auto& v : c.c) v = 0;
  for (int i = kN - p.tau; i < kN; ++i) {
    uint8_t j;
    for (;;) {
      h.squeeze(&j, 1);
      // A rejected byte is discarded, so the decision reveals only that.
      uint32_t too_big = ct_mask_neg(i - static_cast<int32_t>(j));
      ct_public(&too_big, sizeof too_big);
      if (!too_big) break;
    }
    // c_i <- c_j; c_j <- (-1)^h[i + tau - 256]: a sweep over positions 0..i
    // with masks, so that j selects no address.
    const int32_t sign = 1 - 2 * static_cast<int32_t>(signs & 1);
    signs >>= 1;
    int32_t cj = 0;
    for (int t = 0; t <= i; ++t) {
      int32_t hit = ~static_cast<int32_t>(ct_mask_nonzero(static_cast<uint32_t>(t ^ j)));
      cj |= c.c[t] & hit;
      c.c[t] = (c.c[t] & ~hit) | (sign & hit);
    }
    c.c[i] = cj | (c.c[i] & ~static_cast<int32_t>(ct_mask_nonzero(static_cast<uint32_t>(i ^ j))));
    // When j = i the sweep already put the sign at c_i; keep it.
  }
}

}  // namespace jem::pq::mldsa
