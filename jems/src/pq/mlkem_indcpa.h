// mlkem_indcpa.h: the component scheme K-PKE of FIPS 203, Section 5.
#ifndef VOK_JEMS_PQ_MLKEM_INDCPA_H
#define VOK_JEMS_PQ_MLKEM_INDCPA_H

#include "mlkem.h"

namespace jem::pq::mlkem {

// PublicKey is a decoded encryption key: t-hat with canonical coefficients
// and the matrix seed rho.
struct PublicKey {
  PolyVec t;
  uint8_t rho[kSymBytes];
};

// decode_ek implements the decoding of Algorithm 14, lines 2-3, and returns
// all ones when a coefficient of t-hat is not below q (so that the modulus
// check of Section 7.2 fails), zero otherwise. |ek| holds ek_bytes.
uint32_t decode_ek(const Params& p, PublicKey& pk, const uint8_t* ek);

// pke_keygen implements K-PKE.KeyGen(d) (Algorithm 13), writing
// ek_pke (384 k + 32 bytes) and dk_pke (384 k bytes).
void pke_keygen(const Params& p, const uint8_t d[kSymBytes], uint8_t* ek, uint8_t* dk);

// pke_encrypt implements K-PKE.Encrypt(ek, m, r) (Algorithm 14) on a decoded
// key, writing ct_bytes to |ct|.
void pke_encrypt(const Params& p, const PublicKey& pk, const uint8_t m[kSymBytes],
                 const uint8_t r[kSymBytes], uint8_t* ct);

// pke_encrypt_with is pke_encrypt with the transposed matrix A^T already
// expanded from pk.rho (gen_matrix with |transposed| set): |at| holds k rows.
void pke_encrypt_with(const Params& p, const PublicKey& pk, const PolyVec* at, const uint8_t m[kSymBytes],
                      const uint8_t r[kSymBytes], uint8_t* ct);

// pke_decrypt implements K-PKE.Decrypt(dk, c) (Algorithm 15).
void pke_decrypt(const Params& p, const uint8_t* dk, const uint8_t* ct, uint8_t m[kSymBytes]);

}  // namespace jem::pq::mlkem

#endif  // VOK_JEMS_PQ_MLKEM_INDCPA_H
