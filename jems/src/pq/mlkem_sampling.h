// mlkem_sampling.h: the sampling algorithms of FIPS 203, Section 4.2.2.
#ifndef VOK_JEMS_PQ_MLKEM_SAMPLING_H
#define VOK_JEMS_PQ_MLKEM_SAMPLING_H

#include "mlkem_poly.h"

namespace jem::pq::mlkem {

// sample_ntt implements SampleNTT(rho || j || i) (Algorithm 7), the entry
// A[i, j] of Algorithm 13. Rejection sampling on public data.
// Output: canonical coefficients in [0, q).
void sample_ntt(Poly& a, const uint8_t rho[kSymBytes], uint8_t j, uint8_t i);

// gen_matrix fills a (k x k) with A[i, j] = SampleNTT(rho || j || i), or with
// its transpose when |transposed| is set (Algorithm 14, line 19).
void gen_matrix(PolyVec a[kMaxK], const uint8_t rho[kSymBytes], int k, bool transposed);

// gen_matrix_hash2 is gen_matrix, with two one-shot hashes of rate 136
// (SHA3-256 or SHAKE256 as suffix[t] says, Sponge::kSha3Suffix or
// kShakeSuffix) of the len[t] bytes at in[t], 32 bytes of output to out[t],
// run in the same four-way permutations: lanes that finish a hash go on to
// expand matrix entries. Where there are no 256-bit vectors the hashes and
// the matrix are computed one after the other.
void gen_matrix_hash2(PolyVec a[kMaxK], const uint8_t rho[kSymBytes], int k, bool transposed,
                      const uint8_t* const in[2], const size_t len[2], const uint8_t suffix[2],
                      uint8_t* const out[2]);

// sample_cbd implements SamplePolyCBD_eta(PRF_eta(sigma, nonce)) (Algorithm 8
// on the output of PRF, eq. 4.3) for eta in {2, 3}, in constant time.
// Output: coefficients in [-eta, eta].
void sample_cbd(Poly& a, const uint8_t sigma[kSymBytes], uint8_t nonce, int eta);

// sample_cbd_x4 runs sample_cbd for the first |count| (1 to 4) of out[t]
// with nonce[t], four SHAKE256 instances in lockstep.
void sample_cbd_x4(Poly* const out[4], const uint8_t sigma[kSymBytes], const uint8_t nonce[4],
                   int count, int eta);

// sample_cbd_vec samples out[t] = sample_cbd(sigma, first_nonce + t) for
// t < count, four at a time.
void sample_cbd_vec(Poly* const out[], int count, const uint8_t sigma[kSymBytes], uint8_t first_nonce,
                    int eta);

}  // namespace jem::pq::mlkem

#endif  // VOK_JEMS_PQ_MLKEM_SAMPLING_H
