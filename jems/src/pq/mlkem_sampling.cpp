// mlkem_sampling.cpp: SampleNTT and SamplePolyCBD of FIPS 203.
#include "mlkem_sampling.h"

#include "ct.h"
#include "fips202.h"

#include <cstring>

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

// take_candidates runs lines 4-15 of Algorithm 7 over the bytes held. The
// data is public, but which candidates pass is random, so while there is
// room for two more coefficients each candidate is stored unconditionally
// and the count advances by the comparison: no branch to mispredict.
void take_candidates(RejState& r) {
  size_t pos = 0;
  int16_t* c = r.out->c;
  int n = r.n;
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
  for (int t = 0; t < count; ++t) {
    if (eta == 2)
      cbd2(*out[t], buf[t]);
    else
      cbd3(*out[t], buf[t]);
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
