// cpu.h: what the processor offers beyond the x86-64 baseline, looked up
// once. The vector forms of the post-quantum arithmetic are chosen by it at
// run time, so one build runs everywhere and uses 256-bit vectors where
// they exist.
#ifndef VOK_JEMS_PQ_CPU_H
#define VOK_JEMS_PQ_CPU_H

namespace jem::pq {

// cpu_has_avx2 returns true when the processor executes AVX2 instructions.
bool cpu_has_avx2();

// cpu_has_avx512vl returns true when the processor also executes the
// AVX-512 instructions on 256-bit vectors (AVX-512F and VL).
bool cpu_has_avx512vl();

// cpu_has_bmi returns true when the processor executes BMI1 instructions.
bool cpu_has_bmi();

}  // namespace jem::pq

#endif  // VOK_JEMS_PQ_CPU_H
