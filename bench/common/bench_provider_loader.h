// bench_provider_loader.h: the provider loaded at run time as a host loads
// it, with one standard-mode factory, for the benchmarks of the provider.
#ifndef VOK_BENCH_COMMON_BENCH_PROVIDER_LOADER_H
#define VOK_BENCH_COMMON_BENCH_PROVIDER_LOADER_H

#include <dlfcn.h>

#include <memory>
#include <string>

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

}  // namespace vokbench

#endif  // VOK_BENCH_COMMON_BENCH_PROVIDER_LOADER_H
