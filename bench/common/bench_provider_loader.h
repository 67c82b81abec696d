// bench_provider_loader.h: what every provider benchmark shares: the
// provider loaded at run time as a host loads it, with one standard-mode
// factory, and the start-up of Google Benchmark with interleaved repetitions.
#ifndef VOK_BENCH_COMMON_BENCH_PROVIDER_LOADER_H
#define VOK_BENCH_COMMON_BENCH_PROVIDER_LOADER_H

#include <benchmark/benchmark.h>
#include <dlfcn.h>

#include <memory>
#include <string>
#include <vector>

#include "vokkry.h"
#include "vokkryattachinfo.h"
#include "voklibrarymanager.h"

namespace vokbench {

// BenchProvider holds the loaded provider and a factory it made; factory is
// null when loading failed.
struct BenchProvider {
  void* library = nullptr;
  std::unique_ptr<VOKKRYAlgorithmFactory> factory;
  BenchProvider() {
    library = dlopen((std::string(VOK_LIB_DIR) + "/libvok8kjem_64.so").c_str(), RTLD_NOW | RTLD_LOCAL);
    VOKLibraryEntry entry = library ? VOKLibraryManager::getLibEntry(VOKString("vok8kjem")) : nullptr;
    if (entry == nullptr) return;
    VOKKRYAttachInfo::JEM standard(false, false, false, 0, 0, 0, false, nullptr, nullptr, false, false);
    factory.reset(static_cast<VOKKRYAlgorithmFactory*>(entry(&standard)));
  }
};

// provider returns the one provider of the benchmark program.
inline BenchProvider& provider() {
  static BenchProvider p;
  return p;
}

// initialize starts Google Benchmark with the repetitions of all benchmarks
// interleaved, which spreads a busy machine's disturbance over every
// benchmark alike; a flag given on the command line comes later and wins.
inline void initialize(int argc, char** argv) {
  std::vector<char*> args(argv, argv + argc);
  static char interleave[] = "--benchmark_enable_random_interleaving=true";
  args.insert(args.begin() + 1, interleave);
  int count = static_cast<int>(args.size());
  args.push_back(nullptr);  // argv[argc] is null, as for main
  benchmark::Initialize(&count, args.data());
}

}  // namespace vokbench

#endif  // VOK_BENCH_COMMON_BENCH_PROVIDER_LOADER_H
