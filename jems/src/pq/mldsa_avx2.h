// mldsa_avx2.h: pieces shared by the 256-bit forms of ML-DSA. Everything
// here is only called from functions compiled for AVX2 and chosen at run time
// with cpu_has_avx2.
#ifndef VOK_JEMS_PQ_MLDSA_AVX2_H
#define VOK_JEMS_PQ_MLDSA_AVX2_H

#include <immintrin.h>

#include <cstdint>

namespace jem::pq::mldsa::avx2 {

[[gnu::target("avx2"), gnu::always_inline]] inline __m256i load8(const int32_t* p) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}
[[gnu::target("avx2"), gnu::always_inline]] inline void store8(int32_t* p, __m256i v) {
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v);
}

// Compress holds, for every 8-bit mask of kept lanes, the lane indexes that
// move the kept lanes to the front in their order: the samplers keep the
// candidates that pass, eight at a time. Only masks that are public (a seed
// of A) or declassified (the accept decisions of RejBoundedPoly) index it.
struct Compress {
  uint64_t idx[256];  // eight bytes, lane j's source in byte j
};
constexpr Compress make_compress() {
  Compress t{};
  for (int m = 0; m < 256; ++m) {
    uint64_t v = 0;
    int n = 0;
    for (int j = 0; j < 8; ++j)
      if (m & (1 << j)) v |= static_cast<uint64_t>(j) << (8 * n++);
    t.idx[m] = v;
  }
  return t;
}
inline constexpr Compress kCompress = make_compress();

// keep_front moves the lanes of |v| selected by |mask| to the front.
[[gnu::target("avx2"), gnu::always_inline]] inline __m256i keep_front(__m256i v, unsigned mask) {
  const __m256i idx = _mm256_cvtepu8_epi32(_mm_cvtsi64_si128(static_cast<long long>(kCompress.idx[mask])));
  return _mm256_permutevar8x32_epi32(v, idx);
}

}  // namespace jem::pq::mldsa::avx2

#endif  // VOK_JEMS_PQ_MLDSA_AVX2_H
