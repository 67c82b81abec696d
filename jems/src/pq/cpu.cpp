// cpu.cpp: the processor features looked up once.
#include "cpu.h"

namespace jem::pq {
namespace {

bool detect_avx2() {
#if defined(VOK_PQ_PORTABLE_ONLY)
  // The test build of the portable forms, for processors without vectors.
  return false;
#endif
  __builtin_cpu_init();  // this may run before libgcc's own constructor
  return __builtin_cpu_supports("avx2");
}

bool detect_avx512vl() {
#if defined(VOK_PQ_PORTABLE_ONLY) || defined(VOK_PQ_AVX2_ONLY)
  // The test builds of the portable and of the AVX2 forms.
  return false;
#endif
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("avx512f") &&
         __builtin_cpu_supports("avx512vl");
}

bool detect_bmi() {
#if defined(VOK_PQ_PORTABLE_ONLY)
  return false;
#endif
  __builtin_cpu_init();
  return __builtin_cpu_supports("bmi");
}

}  // namespace

bool cpu_has_bmi() {
  static const bool bmi = detect_bmi();
  return bmi;
}

bool cpu_has_avx512vl() {
  static const bool vl = detect_avx512vl();
  return vl;
}

bool cpu_has_avx2() {
  static const bool avx2 = detect_avx2();
  return avx2;
}

}  // namespace jem::pq
