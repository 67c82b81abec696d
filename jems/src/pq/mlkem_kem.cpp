// mlkem_kem.cpp: ML-KEM key generation, encapsulation and decapsulation
// (FIPS 203, Algorithms 16 to 21) with the input checks of Section 7.
#include "mlkem.h"

#include "ct.h"
#include "fips202.h"
#include "mlkem_indcpa.h"
#include "random.h"

#include <cstring>

namespace jem::pq::mlkem {
namespace {

constexpr size_t pke_ek_bytes(int k) { return kPolyBytes * k + kSymBytes; }

constexpr Params make_params(int k, int eta1, int du, int dv) {
  return Params{k, eta1, 2, du, dv, pke_ek_bytes(k), 2 * kPolyBytes * k + 3 * kSymBytes,
                static_cast<size_t>(32 * (du * k + dv))};
}

// FIPS 203, Table 2.
constexpr Params kParams[] = {
    make_params(2, 3, 10, 4),  // ML-KEM-512
    make_params(3, 2, 10, 4),  // ML-KEM-768
    make_params(4, 2, 11, 5),  // ML-KEM-1024
};
static_assert(kParams[1].ek_bytes == 1184 && kParams[1].dk_bytes == 2400 &&
              kParams[1].ct_bytes == 1088);

// H and J run side by side in one four-way sponge, which needs one rate.
static_assert(kSha3_256Rate == kShake256Rate);

// Room for the re-encrypted ciphertext of the largest parameter set.
constexpr size_t kMaxCtBytes = kParams[2].ct_bytes;

// differ_mask is ct_memneq for the ciphertext comparison, eight bytes at a
// time: 0xFF when they differ, zero when equal, every byte read.
uint8_t differ_mask(const uint8_t* a, const uint8_t* b, size_t len) {
  uint64_t acc = 0;
  size_t i = 0;
  for (; i + 8 <= len; i += 8) {
    uint64_t x, y;
    std::memcpy(&x, a + i, 8);
    std::memcpy(&y, b + i, 8);
    acc |= x ^ y;
  }
  for (; i < len; ++i) acc |= static_cast<uint64_t>(a[i] ^ b[i]);
  return static_cast<uint8_t>(ct_mask_nonzero(static_cast<uint32_t>(acc | (acc >> 32))));
}

}  // namespace

const Params* params_for_k(int k) {
  for (const auto& p : kParams)
    if (p.k == k) return &p;
  return nullptr;
}

void keygen_internal(const Params& p, const uint8_t d[kSymBytes], const uint8_t z[kSymBytes],
                     uint8_t* ek, uint8_t* dk) {
  // dk = dk_pke || ek || H(ek) || z (Algorithm 16, line 3).
  pke_keygen(p, d, ek, dk);
  uint8_t* dk_ek = dk + kPolyBytes * p.k;
  std::memcpy(dk_ek, ek, p.ek_bytes);
  sha3_256(dk_ek + p.ek_bytes, ek, p.ek_bytes);
  std::memcpy(dk_ek + p.ek_bytes + kSymBytes, z, kSymBytes);
}

int encaps_internal(const Params& p, const uint8_t* ek, size_t ek_len,
                    const uint8_t m[kSymBytes], uint8_t* ct, uint8_t shared[kSymBytes]) {
  if (ek_len != p.ek_bytes) return kBadLength;  // type check, Section 7.2
  struct Work {
    uint8_t in[2 * kSymBytes];   // m || H(ek)
    uint8_t kr[2 * kSymBytes];   // K || r
  };
  PublicMatrix<PublicKey> pk(1);  // decoded from ek: nothing to wipe
  if (decode_ek(p, *pk.rows(), ek) != 0) return kBadKey;  // modulus check, Section 7.2
  Wiped<Work> w;
  std::memcpy(w->in, m, kSymBytes);
  sha3_256(w->in + kSymBytes, ek, p.ek_bytes);
  sha3_512(w->kr, w->in, sizeof w->in);  // Algorithm 17, line 1
  pke_encrypt(p, *pk.rows(), m, w->kr + kSymBytes, ct);  // line 2
  std::memcpy(shared, w->kr, kSymBytes);
  return kOk;
}

int decaps(const Params& p, const uint8_t* dk, size_t dk_len, const uint8_t* ct, size_t ct_len,
           uint8_t shared[kSymBytes]) {
  if (ct_len != p.ct_bytes || dk_len != p.dk_bytes) return kBadLength;  // Section 7.3
  const uint8_t* dk_pke = dk;                                   // Algorithm 18, line 1
  const uint8_t* ek_pke = dk + kPolyBytes * p.k;                // line 2
  const uint8_t* h = ek_pke + p.ek_bytes;                       // line 3
  const uint8_t* z = h + kSymBytes;                             // line 4

  struct Work {
    uint8_t hash[kSymBytes];
    uint8_t in[2 * kSymBytes];   // m' || h
    uint8_t kr[2 * kSymBytes];   // K' || r'
    uint8_t kbar[kSymBytes];
    uint8_t zc[kSymBytes + kMaxCtBytes];  // z || c, the input of J
    uint8_t ct2[kMaxCtBytes];    // c'
  };
  WipedWide<Work> w;
  {  // H(ek) for the hash check and line 7, K-bar = J(z || c), side by side
    std::memcpy(w->zc, z, kSymBytes);
    std::memcpy(w->zc + kSymBytes, ct, p.ct_bytes);
    const uint8_t* in[4] = {ek_pke, w->zc, nullptr, nullptr};
    const size_t len[4] = {p.ek_bytes, kSymBytes + p.ct_bytes, 0, 0};
    const uint8_t suffix[4] = {Sponge::kSha3Suffix, Sponge::kShakeSuffix, 0, 0};
    uint8_t* out[4] = {w->hash, w->kbar, nullptr, nullptr};
    const size_t outlen[4] = {kSymBytes, kSymBytes, 0, 0};
    sponge_x4(kSha3_256Rate, 2, in, len, suffix, out, outlen);
  }
  // Hash check of Section 7.3: H(dk[384k : 768k + 32]) must equal h. The
  // outcome only says whether the key is malformed, so it may be branched on.
  uint8_t bad = ct_memneq(w->hash, h, kSymBytes);
  ct_public(&bad, 1);
  if (bad) return kBadKey;

  pke_decrypt(p, dk_pke, ct, w->in);  // line 5
  std::memcpy(w->in + kSymBytes, h, kSymBytes);
  sha3_512(w->kr, w->in, sizeof w->in);  // line 6
  // The encapsulation key inside dk is public: decoded, it is not wiped.
  PublicMatrix<PublicKey> pk(1);
  decode_ek(p, *pk.rows(), ek_pke);
  ct_public(pk.rows(), sizeof(PublicKey));
  pke_encrypt(p, *pk.rows(), w->in, w->kr + kSymBytes, w->ct2);  // line 8
  // Lines 9-11: K' unless c != c', then K-bar; chosen without a branch.
  uint8_t differ = differ_mask(ct, w->ct2, p.ct_bytes);
  ct_cmov(w->kr, w->kbar, kSymBytes, differ);
  std::memcpy(shared, w->kr, kSymBytes);
  return kOk;
}

int keygen(const Params& p, uint8_t* ek, uint8_t* dk) {
  uint8_t dz[2 * kSymBytes];
  WipeOnExit guard(dz, sizeof dz);
  if (!random_bytes(dz, sizeof dz)) return kNoRandom;
  keygen_internal(p, dz, dz + kSymBytes, ek, dk);
  return kOk;
}

int encaps(const Params& p, const uint8_t* ek, size_t ek_len, uint8_t* ct,
           uint8_t shared[kSymBytes]) {
  uint8_t m[kSymBytes];
  WipeOnExit guard(m, sizeof m);
  if (!random_bytes(m, sizeof m)) return kNoRandom;
  return encaps_internal(p, ek, ek_len, m, ct, shared);
}

}  // namespace jem::pq::mlkem
