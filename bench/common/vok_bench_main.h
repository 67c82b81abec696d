// vok_bench_main.h: the start of every benchmark program that reports ratios.
#ifndef VOK_BENCH_COMMON_VOK_BENCH_MAIN_H
#define VOK_BENCH_COMMON_VOK_BENCH_MAIN_H

#include <benchmark/benchmark.h>

#include <vector>

namespace vokbench {

// initializeInterleaved initialises the benchmark library with the
// repetitions of all benchmarks interleaved at random, which spreads a busy
// machine's disturbance over both sides of every ratio alike. A flag given
// on the command line comes later and wins.
inline void initializeInterleaved(int argc, char** argv) {
  std::vector<char*> args(argv, argv + argc);
  static char interleave[] = "--benchmark_enable_random_interleaving=true";
  args.insert(args.begin() + 1, interleave);
  int count = static_cast<int>(args.size());
  args.push_back(nullptr);  // argv[argc] is null, as for main
  benchmark::Initialize(&count, args.data());
}

}  // namespace vokbench

#endif  // VOK_BENCH_COMMON_VOK_BENCH_MAIN_H
