// mldsa_packing.cpp: SimpleBitPack, BitPack, their inverses, and the key,
// signature and w1 encodings of FIPS 204 (Algorithms 16 to 28).
#include "mldsa_packing.h"

#include "cpu.h"
#include "ct.h"
#include "mldsa_avx2.h"

#include <cstring>
#include <type_traits>

namespace jem::pq::mldsa {
namespace {

constexpr int kT1Bits = 23 - kD;  // bitlen(q - 1) - d
constexpr int kT0Bits = kD;
constexpr int32_t kT0Offset = 1 << (kD - 1);

// Eight coefficients fill |Bits| whole bytes, so the width is a template
// argument and each group of eight is packed into one word: 64 bits when
// the eight fit, else 128; above 16 bits (even widths) two byte-aligned
// halves of four. The loops are unrolled so that every shift is a constant.
using Wide = unsigned __int128;

template <int Bits, int Count>
[[gnu::always_inline]] inline void pack_values(uint8_t* out, const uint32_t* v) {
  using W = std::conditional_t<Count * Bits <= 64, uint64_t, Wide>;
  W acc = 0;
#pragma GCC unroll 8
  for (int j = 0; j < Count; ++j) acc |= static_cast<W>(v[j]) << (Bits * j);
  std::memcpy(out, &acc, Count * Bits / 8);
}

template <int Bits, int Count>
[[gnu::always_inline]] inline void unpack_values(uint32_t* v, const uint8_t* in) {
  using W = std::conditional_t<Count * Bits <= 64, uint64_t, Wide>;
  constexpr uint32_t kMask = (1u << Bits) - 1;
  W acc = 0;
  std::memcpy(&acc, in, Count * Bits / 8);
#pragma GCC unroll 8
  for (int j = 0; j < Count; ++j) v[j] = static_cast<uint32_t>(acc >> (Bits * j)) & kMask;
}

template <int Bits>
[[gnu::always_inline]] inline void pack_group(uint8_t* out, const uint32_t (&v)[8]) {
  if constexpr (8 * Bits <= 128) {
    pack_values<Bits, 8>(out, v);
  } else {
    static_assert(Bits % 2 == 0 && 4 * Bits <= 128);
    pack_values<Bits, 4>(out, v);
    pack_values<Bits, 4>(out + Bits / 2, v + 4);
  }
}

template <int Bits>
[[gnu::always_inline]] inline void unpack_group(uint32_t (&v)[8], const uint8_t* in) {
  if constexpr (8 * Bits <= 128) {
    unpack_values<Bits, 8>(v, in);
  } else {
    unpack_values<Bits, 4>(v, in);
    unpack_values<Bits, 4>(v + 4, in + Bits / 2);
  }
}

// pack_bits writes offset + sign c for every coefficient in |Bits| bits,
// little endian (BitPack, Algorithm 17, with sign -1; SimpleBitPack,
// Algorithm 16, with offset 0 and sign 1).
template <int Bits>
void pack_bits(uint8_t* out, const Poly& a, int32_t offset, int32_t sign) {
  for (int i = 0; i < kN; i += 8, out += Bits) {
    uint32_t v[8];
#pragma GCC unroll 8
    for (int j = 0; j < 8; ++j) v[j] = static_cast<uint32_t>(offset + sign * a.c[i + j]);
    pack_group<Bits>(out, v);
  }
}

// unpack_bits reads |Bits|-bit values v and stores offset + sign v
// (BitUnpack, Algorithm 19, with sign -1; SimpleBitUnpack, Algorithm 18,
// with offset 0 and sign 1).
template <int Bits>
void unpack_bits_scalar(Poly& a, const uint8_t* in, int32_t offset, int32_t sign) {
  for (int i = 0; i < kN; i += 8, in += Bits) {
    uint32_t v[8];
    unpack_group<Bits>(v, in);
    for (int j = 0; j < 8; ++j) a.c[i + j] = offset + sign * static_cast<int32_t>(v[j]);
  }
}

// The 256-bit form reads a group of eight values with one shuffle: up to 16
// bits a value, the group's Bits bytes fit one 16-byte load that both
// halves of the vector see; wider (even) values take two loads, the second
// at the middle of the group, Bits / 2 bytes on. Every lane then gathers
// the four bytes its value starts in, and a shift per lane and a mask finish
// it.
template <int Bits>
struct UnpackShape {
  static constexpr int kSecond = Bits <= 16 ? 0 : Bits / 2;  // where the high half loads
  static constexpr int kReach = kSecond + 16;                  // bytes a group's loads cover
  int8_t pat[32];
  int32_t sh[8];
};
template <int Bits>
constexpr UnpackShape<Bits> make_unpack_shape() {
  UnpackShape<Bits> u{};
  for (int j = 0; j < 8; ++j) {
    const int base = j < 4 ? 0 : UnpackShape<Bits>::kSecond;
    for (int t = 0; t < 4; ++t) u.pat[4 * j + t] = static_cast<int8_t>(Bits * j / 8 - base + t);
    u.sh[j] = Bits * j % 8;
  }
  return u;
}

template <int Bits>
[[gnu::target("avx2"), gnu::always_inline]] inline void unpack_group_avx2(const uint8_t* src, int32_t* dst,
                                                                       __m256i off, int32_t sign) {
  static constexpr UnpackShape<Bits> kShape = make_unpack_shape<Bits>();
  const __m256i spread = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(kShape.pat));
  const __m256i shifts = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(kShape.sh));
  const __m256i raw = _mm256_loadu2_m128i(reinterpret_cast<const __m128i*>(src + UnpackShape<Bits>::kSecond),
                                          reinterpret_cast<const __m128i*>(src));
  __m256i v = _mm256_and_si256(_mm256_srlv_epi32(_mm256_shuffle_epi8(raw, spread), shifts),
                               _mm256_set1_epi32((1 << Bits) - 1));
  avx2::store8(dst, sign < 0 ? _mm256_sub_epi32(off, v) : _mm256_add_epi32(off, v));
}

// A group's loads reach past its own Bits bytes: the groups whose loads
// would leave the polynomial's bytes are read from a copy.
template <int Bits>
[[gnu::target("avx2")]] void unpack_bits_avx2(Poly& a, const uint8_t* in, int32_t offset, int32_t sign) {
  static_assert(Bits <= 16 || (Bits % 2 == 0 && Bits <= 24));
  constexpr int kReach = UnpackShape<Bits>::kReach;
  constexpr int kDirect = (32 * Bits - kReach) / Bits + 1;  // groups read in place
  const __m256i off = _mm256_set1_epi32(offset);
  int g = 0;
  for (; g < kDirect && g < 32; ++g) unpack_group_avx2<Bits>(in + g * Bits, a.c + 8 * g, off, sign);
  uint8_t last[kReach] = {};
  for (; g < 32; ++g) {
    std::memcpy(last, in + g * Bits, Bits);
    unpack_group_avx2<Bits>(last, a.c + 8 * g, off, sign);
  }
  wipe(last, sizeof last);
}

template <int Bits>
void unpack_bits(Poly& a, const uint8_t* in, int32_t offset, int32_t sign) {
  {
    if (cpu_has_avx2()) {
      unpack_bits_avx2<Bits>(a, in, offset, sign);
      return;
    }
  }
  unpack_bits_scalar<Bits>(a, in, offset, sign);
}

inline int eta_bits(const Params& p) { return p.eta == 2 ? 3 : 4; }  // bitlen(2 eta)

}  // namespace

void unpack_z(Poly& z, const uint8_t* in, int gamma1_bits) {
  if (gamma1_bits == 17)
    unpack_bits<18>(z, in, int32_t{1} << 17, -1);
  else
    unpack_bits<20>(z, in, int32_t{1} << 19, -1);
}

void pk_encode(uint8_t* pk, const uint8_t rho[kSeedBytes], const PolyVecK& t1, const Params& p) {
  std::memcpy(pk, rho, kSeedBytes);
  for (int i = 0; i < p.k; ++i) pack_bits<kT1Bits>(pk + kSeedBytes + 32 * kT1Bits * i, t1.p[i], 0, 1);
}

void pk_decode(uint8_t rho[kSeedBytes], PolyVecK& t1, const uint8_t* pk, const Params& p) {
  std::memcpy(rho, pk, kSeedBytes);
  for (int i = 0; i < p.k; ++i) unpack_bits<kT1Bits>(t1.p[i], pk + kSeedBytes + 32 * kT1Bits * i, 0, 1);
}

void sk_encode(uint8_t* sk, const uint8_t rho[kSeedBytes], const uint8_t key[kSeedBytes],
               const uint8_t tr[kCrhBytes], const PolyVecL& s1, const PolyVecK& s2,
               const PolyVecK& t0, const Params& p) {
  std::memcpy(sk, rho, kSeedBytes);
  std::memcpy(sk + kSeedBytes, key, kSeedBytes);
  std::memcpy(sk + 2 * kSeedBytes, tr, kCrhBytes);
  uint8_t* out = sk + 2 * kSeedBytes + kCrhBytes;
  const int eb = eta_bits(p);
  auto pack_eta = eb == 3 ? pack_bits<3> : pack_bits<4>;
  for (int i = 0; i < p.l; ++i, out += 32 * eb) pack_eta(out, s1.p[i], p.eta, -1);
  for (int i = 0; i < p.k; ++i, out += 32 * eb) pack_eta(out, s2.p[i], p.eta, -1);
  for (int i = 0; i < p.k; ++i, out += 32 * kT0Bits) pack_bits<kT0Bits>(out, t0.p[i], kT0Offset, -1);
}

uint32_t sk_decode(uint8_t rho[kSeedBytes], uint8_t key[kSeedBytes], uint8_t tr[kCrhBytes],
               PolyVecL& s1, PolyVecK& s2, PolyVecK& t0, const uint8_t* sk, const Params& p) {
  std::memcpy(rho, sk, kSeedBytes);
  std::memcpy(key, sk + kSeedBytes, kSeedBytes);
  std::memcpy(tr, sk + 2 * kSeedBytes, kCrhBytes);
  const uint8_t* in = sk + 2 * kSeedBytes + kCrhBytes;
  const int eb = eta_bits(p);
  auto unpack_eta = eb == 3 ? unpack_bits<3> : unpack_bits<4>;
  uint32_t bad = 0;
  for (int i = 0; i < p.l; ++i, in += 32 * eb) {
    unpack_eta(s1.p[i], in, p.eta, -1);
    bad |= norm_exceeds(s1.p[i], p.eta + 1);
  }
  for (int i = 0; i < p.k; ++i, in += 32 * eb) {
    unpack_eta(s2.p[i], in, p.eta, -1);
    bad |= norm_exceeds(s2.p[i], p.eta + 1);
  }
  // Every 13-bit value gives a t0 in (-2^12, 2^12]: nothing to check.
  for (int i = 0; i < p.k; ++i, in += 32 * kT0Bits) unpack_bits<kT0Bits>(t0.p[i], in, kT0Offset, -1);
  return bad;
}

void sig_encode(uint8_t* sig, const uint8_t* ctilde, const PolyVecL& z, const PolyVecK& h,
                const Params& p) {
  std::memcpy(sig, ctilde, p.ctilde_bytes());
  uint8_t* out = sig + p.ctilde_bytes();
  const int zb = p.gamma1_bits + 1;
  auto pack_z = zb == 18 ? pack_bits<18> : pack_bits<20>;
  for (int i = 0; i < p.l; ++i, out += 32 * zb) pack_z(out, z.p[i], int32_t{1} << p.gamma1_bits, -1);
  // HintBitPack (Algorithm 20).
  std::memset(out, 0, static_cast<size_t>(p.omega + p.k));
  int index = 0;
  for (int i = 0; i < p.k; ++i) {
    for (int j = 0; j < kN; ++j)
      if (h.p[i].c[j] != 0) out[index++] = static_cast<uint8_t>(j);
    out[p.omega + i] = static_cast<uint8_t>(index);
  }
}

bool sig_decode(uint8_t* ctilde, PolyVecL& z, PolyVecK& h, const uint8_t* sig, const Params& p) {
  std::memcpy(ctilde, sig, p.ctilde_bytes());
  const uint8_t* in = sig + p.ctilde_bytes();
  const int zb = p.gamma1_bits + 1;
  for (int i = 0; i < p.l; ++i, in += 32 * zb) unpack_z(z.p[i], in, p.gamma1_bits);
  // HintBitUnpack (Algorithm 21): indices strictly increasing within each
  // polynomial, counts non-decreasing and at most omega, unused bytes zero.
  int index = 0;
  for (int i = 0; i < p.k; ++i) {
    for (auto& c : h.p[i].c) c = 0;
    const int end = in[p.omega + i];
    if (end < index || end > p.omega) return false;
    const int first = index;
    for (; index < end; ++index) {
      if (index > first && in[index - 1] >= in[index]) return false;
      h.p[i].c[in[index]] = 1;
    }
  }
  for (int i = index; i < p.omega; ++i)
    if (in[i] != 0) return false;
  return true;
}

size_t w1_encode(uint8_t* out, const PolyVecK& w1, const Params& p) {
  const int bits = p.gamma2 == (kQ - 1) / 88 ? 6 : 4;
  auto pack_w1 = bits == 6 ? pack_bits<6> : pack_bits<4>;
  for (int i = 0; i < p.k; ++i) pack_w1(out + 32 * bits * i, w1.p[i], 0, 1);
  return static_cast<size_t>(32 * bits * p.k);
}

}  // namespace jem::pq::mldsa
