// fips202.cpp: Keccak-f[1600] and the sponge construction of FIPS 202.
#include "fips202.h"

#include "cpu.h"
#include "ct.h"

#include <immintrin.h>

#include <bit>
#include <cstring>

// The four-lane vectors below only ever live inside always-inlined code, so
// the note that passing them by value changes the ABI does not apply.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wpsabi"
#endif

static_assert(std::endian::native == std::endian::little,
              "lanes are loaded as little-endian words");

namespace jem::pq {
namespace {

constexpr int kRounds = 24;

// rc computes the bit rc(t) of FIPS 202, Algorithm 5 (an LFSR over GF(2)).
constexpr bool rc_bit(int t) {
  if (t % 255 == 0) return true;
  unsigned r = 0x80;  // R = 10000000, bit 0 of the standard's R is bit 7 here
  for (int i = 1; i <= t % 255; ++i) {
    unsigned r8 = r & 1;  // R[8] after prepending 0 is the old R[7]
    r >>= 1;
    if (r8) r ^= 0x80 | 0x08 | 0x04 | 0x02;  // R[0], R[4], R[5], R[6]
  }
  return (r & 0x80) != 0;
}

// round_constant computes RC for round i_r (the RC of iota, FIPS 202, Algorithm 6).
constexpr uint64_t round_constant(int ir) {
  uint64_t rc = 0;
  for (int j = 0; j <= 6; ++j)
    if (rc_bit(j + 7 * ir)) rc |= uint64_t{1} << ((1 << j) - 1);
  return rc;
}

// The round constants come from Algorithms 5 and 6; the rotation offsets of
// rho (Algorithm 2) and the lane moves of pi (Algorithm 3) are written out in
// keccak_round below.
struct Tables {
  uint64_t rc[kRounds];
};

constexpr Tables make_tables() {
  Tables t{};
  for (int i = 0; i < kRounds; ++i) t.rc[i] = round_constant(i);
  return t;
}

constexpr Tables kT = make_tables();
static_assert(kT.rc[0] == 1 && kT.rc[23] == 0x8000000080008008ULL);

// rotl rotates left by 0 < n < 64.
// Lane is uint64_t for one state, or a vector of four lanes, one from each
// of four states, for the four-way permutation below.
template <typename Lane>
[[gnu::always_inline]] inline Lane rotl(const Lane& v, int n) {
  return (v << n) | (v >> (64 - n));
}


// keccak_round applies one round Rnd (FIPS 202, Section 3.3) to the lanes
// |a| and writes the result to |e|, a different set: a plane of the output
// can then be finished as soon as its five lanes of B exist. Inlined with
// constant indexes, the arrays live in registers as far as there are any;
// the compiler judges the body too large to inline on its own, and a call
// per round keeps every lane in memory.
template <typename Lane>
[[gnu::always_inline]] inline void keccak_round(const Lane (&a)[25], Lane (&e)[25], uint64_t rc) {
  // theta (Algorithm 1)
  const Lane c0 = a[0] ^ a[5] ^ a[10] ^ a[15] ^ a[20];
  const Lane c1 = a[1] ^ a[6] ^ a[11] ^ a[16] ^ a[21];
  const Lane c2 = a[2] ^ a[7] ^ a[12] ^ a[17] ^ a[22];
  const Lane c3 = a[3] ^ a[8] ^ a[13] ^ a[18] ^ a[23];
  const Lane c4 = a[4] ^ a[9] ^ a[14] ^ a[19] ^ a[24];
  const Lane d0 = c4 ^ rotl(c1, 1);
  const Lane d1 = c0 ^ rotl(c2, 1);
  const Lane d2 = c1 ^ rotl(c3, 1);
  const Lane d3 = c2 ^ rotl(c4, 1);
  const Lane d4 = c3 ^ rotl(c0, 1);
  // rho, pi and chi plane by plane (Algorithms 2 to 4)
  Lane b0, b1, b2, b3, b4;
  b0 = a[0] ^ d0;
  b1 = rotl(a[6] ^ d1, 44);
  b2 = rotl(a[12] ^ d2, 43);
  b3 = rotl(a[18] ^ d3, 21);
  b4 = rotl(a[24] ^ d4, 14);
  e[0] = b0 ^ (~b1 & b2);
  e[1] = b1 ^ (~b2 & b3);
  e[2] = b2 ^ (~b3 & b4);
  e[3] = b3 ^ (~b4 & b0);
  e[4] = b4 ^ (~b0 & b1);
  b0 = rotl(a[3] ^ d3, 28);
  b1 = rotl(a[9] ^ d4, 20);
  b2 = rotl(a[10] ^ d0, 3);
  b3 = rotl(a[16] ^ d1, 45);
  b4 = rotl(a[22] ^ d2, 61);
  e[5] = b0 ^ (~b1 & b2);
  e[6] = b1 ^ (~b2 & b3);
  e[7] = b2 ^ (~b3 & b4);
  e[8] = b3 ^ (~b4 & b0);
  e[9] = b4 ^ (~b0 & b1);
  b0 = rotl(a[1] ^ d1, 1);
  b1 = rotl(a[7] ^ d2, 6);
  b2 = rotl(a[13] ^ d3, 25);
  b3 = rotl(a[19] ^ d4, 8);
  b4 = rotl(a[20] ^ d0, 18);
  e[10] = b0 ^ (~b1 & b2);
  e[11] = b1 ^ (~b2 & b3);
  e[12] = b2 ^ (~b3 & b4);
  e[13] = b3 ^ (~b4 & b0);
  e[14] = b4 ^ (~b0 & b1);
  b0 = rotl(a[4] ^ d4, 27);
  b1 = rotl(a[5] ^ d0, 36);
  b2 = rotl(a[11] ^ d1, 10);
  b3 = rotl(a[17] ^ d2, 15);
  b4 = rotl(a[23] ^ d3, 56);
  e[15] = b0 ^ (~b1 & b2);
  e[16] = b1 ^ (~b2 & b3);
  e[17] = b2 ^ (~b3 & b4);
  e[18] = b3 ^ (~b4 & b0);
  e[19] = b4 ^ (~b0 & b1);
  b0 = rotl(a[2] ^ d2, 62);
  b1 = rotl(a[8] ^ d3, 55);
  b2 = rotl(a[14] ^ d4, 39);
  b3 = rotl(a[15] ^ d0, 41);
  b4 = rotl(a[21] ^ d1, 2);
  e[20] = b0 ^ (~b1 & b2);
  e[21] = b1 ^ (~b2 & b3);
  e[22] = b2 ^ (~b3 & b4);
  e[23] = b3 ^ (~b4 & b0);
  e[24] = b4 ^ (~b0 & b1);
  // iota (Algorithm 6)
  e[0] ^= rc;
}

// keccak_rounds runs all 24 rounds on |a|, two at a time so that the two
// lane sets swap roles without a copy.
template <typename Lane>
[[gnu::always_inline]] inline void keccak_rounds(Lane (&a)[25]) {
  Lane e[25];
  for (int r = 0; r < kRounds; r += 2) {
    keccak_round(a, e, kT.rc[r]);
    keccak_round(e, a, kT.rc[r + 1]);
  }
}

// Four lanes in one 256-bit vector: every operation of a round is a plain
// bitwise operation or shift, so one instruction serves four states.
typedef uint64_t Lane4 __attribute__((vector_size(32)));

[[gnu::target("avx2")]] void keccak_f1600_x4_avx2(uint64_t s[25][4]) {
  Lane4 a[25];
  std::memcpy(a, s, sizeof a);
  keccak_rounds(a);
  std::memcpy(s, a, sizeof a);
}

// With AVX-512VL on 256-bit vectors the same rounds compile to single-
// instruction rotations and three-input logic, about half the instructions.
[[gnu::target("avx2,avx512f,avx512vl")]] void keccak_f1600_x4_avx512vl(uint64_t s[25][4]) {
  Lane4 a[25];
  std::memcpy(a, s, sizeof a);
  keccak_rounds(a);
  std::memcpy(s, a, sizeof a);
}

// The portable form permutes only the states in use: without vectors each
// state costs a full permutation.
void keccak_f1600_x4_portable(uint64_t s[25][4], int states) {
  for (int j = 0; j < states; ++j) {
    uint64_t a[25];
    for (int i = 0; i < 25; ++i) a[i] = s[i][j];
    keccak_rounds(a);
    for (int i = 0; i < 25; ++i) s[i][j] = a[i];
    wipe(a, sizeof a);
  }
}

// With BMI1 the chi step's ~b & c is one instruction.
[[gnu::target("bmi")]] void keccak_f1600_bmi(uint64_t s[25]) {
  uint64_t a[25];
  std::memcpy(a, s, sizeof a);
  keccak_rounds(a);
  std::memcpy(s, a, sizeof a);
}

}  // namespace

void keccak_f1600(uint64_t s[25]) {
  if (cpu_has_bmi()) {
    keccak_f1600_bmi(s);
    return;
  }
  uint64_t a[25];
  std::memcpy(a, s, sizeof a);
  keccak_rounds(a);
  std::memcpy(s, a, sizeof a);
}

void keccak_f1600_x4(uint64_t s[25][4], int states) {
  if (cpu_has_avx512vl())
    keccak_f1600_x4_avx512vl(s);
  else if (cpu_has_avx2())
    keccak_f1600_x4_avx2(s);
  else
    keccak_f1600_x4_portable(s, states);
}

Sponge::Sponge(size_t rate, uint8_t suffix) : rate_(rate), suffix_(suffix) {
  std::memset(s_, 0, sizeof s_);
}

Sponge::~Sponge() { wipe(s_, sizeof s_); }

namespace {
inline void xor_bytes(uint64_t* s, size_t pos, const uint8_t* in, size_t len) {
  auto* p = reinterpret_cast<uint8_t*>(s) + pos;
  for (size_t i = 0; i < len; ++i) p[i] ^= in[i];
}
}  // namespace

void Sponge::absorb(const uint8_t* in, size_t len) {
  while (len > 0) {
    if (pos_ == 0 && len >= rate_) {
      // Whole blocks straight from the input, a lane at a time.
      for (size_t i = 0; i < rate_ / 8; ++i) {
        uint64_t w;
        std::memcpy(&w, in + 8 * i, 8);
        s_[i] ^= w;
      }
      keccak_f1600(s_);
      in += rate_;
      len -= rate_;
      continue;
    }
    size_t n = rate_ - pos_ < len ? rate_ - pos_ : len;
    xor_bytes(s_, pos_, in, n);
    pos_ += n;
    in += n;
    len -= n;
    if (pos_ == rate_) {
      keccak_f1600(s_);
      pos_ = 0;
    }
  }
}

void Sponge::finish_absorb() {
  auto* p = reinterpret_cast<uint8_t*>(s_);
  p[pos_] ^= suffix_;
  p[rate_ - 1] ^= 0x80;
  keccak_f1600(s_);
  pos_ = 0;
  squeezing_ = true;
}

void Sponge::squeeze(uint8_t* out, size_t len) {
  if (!squeezing_) finish_absorb();
  const auto* p = reinterpret_cast<const uint8_t*>(s_);
  while (len > 0) {
    if (pos_ == rate_) {
      keccak_f1600(s_);
      pos_ = 0;
    }
    size_t n = rate_ - pos_ < len ? rate_ - pos_ : len;
    std::memcpy(out, p + pos_, n);
    pos_ += n;
    out += n;
    len -= n;
  }
}

ShakeX4::ShakeX4(size_t rate, int states) : rate_(rate), states_(states) {
  std::memset(s_, 0, sizeof s_);
}

ShakeX4::~ShakeX4() {
  if (wipe_) wipe(s_, sizeof s_);
}

void ShakeX4::absorb_once(const uint8_t* const in[4], size_t len) {
  // One block at most: every caller absorbs a seed and a counter or two.
  for (int j = 0; j < 4; ++j) {
    const uint8_t* src = in[j < states_ ? j : 0];
    size_t b = 0;
    for (; b + 8 <= len; b += 8) {  // whole lanes
      uint64_t w;
      std::memcpy(&w, src + b, 8);
      s_[b / 8][j] ^= w;
    }
    if (b < len) {
      uint64_t w = 0;
      std::memcpy(&w, src + b, len - b);
      s_[b / 8][j] ^= w;
    }
    s_[len / 8][j] ^= uint64_t{Sponge::kShakeSuffix} << (8 * (len % 8));
    s_[(rate_ - 1) / 8][j] ^= uint64_t{0x80} << (8 * ((rate_ - 1) % 8));
  }
}

namespace {

// copy_out_x4_avx2 writes the first |rate| bytes of each of four states to
// out[j] + at: four lanes of the four states are one 4x4 transpose of
// 64-bit words, each row then one store.
[[gnu::target("avx2")]] void copy_out_x4_avx2(const uint64_t s[25][4], uint8_t* const out[4], size_t at,
                                             size_t rate) {
  const size_t lanes = rate / 8;
  size_t i = 0;
  for (; i + 4 <= lanes; i += 4) {
    const __m256i v0 = _mm256_load_si256(reinterpret_cast<const __m256i*>(s[i]));
    const __m256i v1 = _mm256_load_si256(reinterpret_cast<const __m256i*>(s[i + 1]));
    const __m256i v2 = _mm256_load_si256(reinterpret_cast<const __m256i*>(s[i + 2]));
    const __m256i v3 = _mm256_load_si256(reinterpret_cast<const __m256i*>(s[i + 3]));
    const __m256i t0 = _mm256_unpacklo_epi64(v0, v1), t1 = _mm256_unpackhi_epi64(v0, v1);
    const __m256i t2 = _mm256_unpacklo_epi64(v2, v3), t3 = _mm256_unpackhi_epi64(v2, v3);
    const __m256i rows[4] = {_mm256_permute2x128_si256(t0, t2, 0x20), _mm256_permute2x128_si256(t1, t3, 0x20),
                             _mm256_permute2x128_si256(t0, t2, 0x31), _mm256_permute2x128_si256(t1, t3, 0x31)};
#pragma GCC unroll 4
    for (int j = 0; j < 4; ++j) _mm256_storeu_si256(reinterpret_cast<__m256i*>(out[j] + at + 8 * i), rows[j]);
  }
  for (; i < lanes; ++i)
    for (int j = 0; j < 4; ++j) std::memcpy(out[j] + at + 8 * i, &s[i][j], 8);
}

}  // namespace

void ShakeX4::squeeze_blocks(uint8_t* const out[4], size_t blocks) {
  for (size_t blk = 0; blk < blocks; ++blk) {
    keccak_f1600_x4(s_, states_);
    if (states_ == 4 && cpu_has_avx2()) {
      copy_out_x4_avx2(s_, out, blk * rate_, rate_);
      continue;
    }
    for (int j = 0; j < states_; ++j) {
      uint8_t* dst = out[j] + blk * rate_;
      for (size_t i = 0; i < rate_ / 8; ++i) std::memcpy(dst + 8 * i, &s_[i][j], 8);
    }
  }
}

void sponge_x4(size_t rate, int count, const uint8_t* const in[4], const size_t len[4],
               const uint8_t suffix[4], uint8_t* const out[4], const size_t outlen[4]) {
  const size_t blocks = len[0] / rate + 1;  // the last one holds the padding
  bool same = true;
  for (int j = 1; j < count; ++j) same = same && len[j] / rate + 1 == blocks;
  if (!same) {
    for (int j = 0; j < count; ++j) {
      Sponge one(rate, suffix[j]);
      one.absorb(in[j], len[j]);
      one.squeeze(out[j], outlen[j]);
    }
    return;
  }
  alignas(32) uint64_t st[25][4] = {};
  for (size_t b = 0; b < blocks; ++b) {
    for (int j = 0; j < count; ++j) {
      const uint8_t* src = in[j] + b * rate;
      if (b + 1 < blocks) {
        for (size_t i = 0; i < rate / 8; ++i) {
          uint64_t w;
          std::memcpy(&w, src + 8 * i, 8);
          st[i][j] ^= w;
        }
        continue;
      }
      uint8_t last[kShake128Rate] = {};  // the largest rate
      const size_t rest = len[j] - b * rate;
      if (rest != 0) std::memcpy(last, src, rest);  // an empty input may be null
      last[rest] ^= suffix[j];
      last[rate - 1] ^= 0x80;
      for (size_t i = 0; i < rate / 8; ++i) {
        uint64_t w;
        std::memcpy(&w, last + 8 * i, 8);
        st[i][j] ^= w;
      }
      wipe(last, sizeof last);
    }
    keccak_f1600_x4(st, count);
  }
  for (int j = 0; j < count; ++j)
    for (size_t i = 0; i < outlen[j]; ++i) out[j][i] = static_cast<uint8_t>(st[i / 8][j] >> (8 * (i % 8)));
  wipe(st, sizeof st);
}

void sha3_256(uint8_t out[32], const uint8_t* in, size_t len) {
  Sponge s(kSha3_256Rate, Sponge::kSha3Suffix);
  s.absorb(in, len);
  s.squeeze(out, 32);
}

void sha3_512(uint8_t out[64], const uint8_t* in, size_t len) {
  Sponge s(kSha3_512Rate, Sponge::kSha3Suffix);
  s.absorb(in, len);
  s.squeeze(out, 64);
}

void shake256(uint8_t* out, size_t outlen, const uint8_t* in, size_t len) {
  Shake256 s;
  s.absorb(in, len);
  s.squeeze(out, outlen);
}

}  // namespace jem::pq
