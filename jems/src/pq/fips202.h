// fips202.h: Keccak-f[1600] and the SHA-3 / SHAKE functions of FIPS 202 that
// ML-KEM and ML-DSA build on.
#ifndef VOK_JEMS_PQ_FIPS202_H
#define VOK_JEMS_PQ_FIPS202_H

#include <cstddef>
#include <cstdint>

namespace jem::pq {

// Rates in bytes (FIPS 202, Section 6: r = 1600 - 2c bits).
inline constexpr size_t kShake128Rate = 168;
inline constexpr size_t kShake256Rate = 136;
inline constexpr size_t kSha3_256Rate = 136;
inline constexpr size_t kSha3_512Rate = 72;

// keccak_f1600 applies Keccak-p[1600, 24] (FIPS 202, Algorithm 7 with the
// step mappings of Section 3.2) to the 25 lanes of |state|, lane (x, y) at
// index x + 5y, each lane little-endian.
void keccak_f1600(uint64_t state[25]);

// keccak_f1600_x4 applies Keccak-p[1600, 24] to four states at once, lane i
// of state j at s[i][j]. Where the processor has 256-bit vectors one pass
// serves all four states; elsewhere only the first |states| are permuted.
void keccak_f1600_x4(uint64_t s[25][4], int states);

// Sponge is the incremental form of SPONGE[Keccak-p[1600,24], pad10*1, r]
// (FIPS 202, Algorithm 8) with the domain suffix of Section 6 folded into the
// padding. Usage: absorb any number of times, then squeeze any number of
// times; absorbing after the first squeeze is not allowed.
class Sponge {
 public:
  // Domain suffixes with the first padding bit (FIPS 202, Section 6.1, 6.2:
  // SHA-3 appends 01, SHAKE appends 1111, then pad10*1 adds a 1 bit).
  static constexpr uint8_t kSha3Suffix = 0x06;
  static constexpr uint8_t kShakeSuffix = 0x1F;

  Sponge(size_t rate, uint8_t suffix);
  ~Sponge();
  Sponge(const Sponge&) = delete;
  Sponge& operator=(const Sponge&) = delete;

  void absorb(const uint8_t* in, size_t len);
  // squeeze writes the next |len| output bytes to |out|.
  void squeeze(uint8_t* out, size_t len);
  size_t rate() const { return rate_; }

 private:
  void finish_absorb();

  uint64_t s_[25];
  size_t rate_;
  size_t pos_ = 0;      // byte position within the current block
  uint8_t suffix_;
  bool squeezing_ = false;
};

// Shake128 and Shake256 are the XOFs of FIPS 202, Section 6.2.
class Shake128 : public Sponge {
 public:
  Shake128() : Sponge(kShake128Rate, kShakeSuffix) {}
};
class Shake256 : public Sponge {
 public:
  Shake256() : Sponge(kShake256Rate, kShakeSuffix) {}
};

// ShakeX4 runs |states| (1 to 4) SHAKE instances of one rate in lockstep, for
// the samplers that expand one seed with different counters. Each instance
// gives exactly the output of a Sponge fed the same input. Usage: one
// absorb_once, then any number of squeeze_blocks.
class ShakeX4 {
 public:
  ShakeX4(size_t rate, int states);
  ~ShakeX4();
  ShakeX4(const ShakeX4&) = delete;
  ShakeX4& operator=(const ShakeX4&) = delete;

  // absorb_once absorbs in[j] (|len| bytes, less than the rate) into state j
  // and pads it with the SHAKE suffix.
  void absorb_once(const uint8_t* const in[4], size_t len);
  // squeeze_blocks writes the next |blocks| whole blocks of state j to
  // out[j] for every state in use.
  void squeeze_blocks(uint8_t* const out[4], size_t blocks);
  size_t rate() const { return rate_; }
  // inputs_public says that what was absorbed is public (the seed of a
  // matrix), so that the destructor need not wipe the states.
  void inputs_public() { wipe_ = false; }

 private:
  alignas(32) uint64_t s_[25][4];
  size_t rate_;
  int states_;
  bool wipe_ = true;
};

// sponge_x4 computes up to four one-shot sponge functions of the same rate
// at once: state j absorbs the len[j] bytes at in[j] with domain suffix
// suffix[j] (Sponge::kSha3Suffix or kShakeSuffix) and writes its first
// outlen[j] bytes (at most one block) to out[j]. When the padded inputs take
// different numbers of blocks the states are run one by one instead.
void sponge_x4(size_t rate, int count, const uint8_t* const in[4], const size_t len[4],
               const uint8_t suffix[4], uint8_t* const out[4], const size_t outlen[4]);

// squeeze_until_done feeds up to |count| rejection samplers from |xof|: it
// squeezes |first| blocks into dst[t], hands each state in use to
// take(t, bytes), then squeezes one block at a time until take has returned
// true for every state. take(t, bytes) consumes the |bytes| now at dst[t]
// and says whether sampler t is complete.
template <typename Take>
void squeeze_until_done(ShakeX4& xof, uint8_t* const dst[4], size_t first, int count, Take take) {
  size_t blocks = first;
  for (;;) {
    xof.squeeze_blocks(dst, blocks);
    bool done = true;
    for (int t = 0; t < count; ++t) done = take(t, blocks * xof.rate()) && done;
    if (done) return;
    blocks = 1;
  }
}

// sha3_256 writes SHA3-256(in) (FIPS 202, Section 6.1) to |out| (32 bytes).
void sha3_256(uint8_t out[32], const uint8_t* in, size_t len);
// sha3_512 writes SHA3-512(in) to |out| (64 bytes).
void sha3_512(uint8_t out[64], const uint8_t* in, size_t len);
// shake256 writes |outlen| bytes of SHAKE256(in) to |out|.
void shake256(uint8_t* out, size_t outlen, const uint8_t* in, size_t len);

}  // namespace jem::pq

#endif  // VOK_JEMS_PQ_FIPS202_H
