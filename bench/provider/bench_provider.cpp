// bench_provider: digests through the provider's digest objects, obtained
// from the factory of a loaded provider as a host obtains them, against
// libcrypto called directly (digest fetched once, context reused): SHA-256,
// SHA-512 and SHA3-256 at 64 B, 1 KiB and 1 MiB; SHA-256 with tracing on
// but the provider's components masked out against tracing off; and
// threads, each with its own digest object, next to libcrypto threads.
#include "bench_ratio.h"

#include <dlfcn.h>
#include <openssl/evp.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "vokkry.h"
#include "vokkryattachinfo.h"
#include "voklibrarymanager.h"
#include "voktrace.h"

namespace {

// A component that is neither the provider's (0x1000) nor its load-time one (0x1).
constexpr unsigned int kOtherComponent = 0x2;

// Holds the loaded library and the factory obtained from it. The library stays open because the
// digest objects made by the factory run its code.
struct Provider {
  void* library = nullptr;
  std::unique_ptr<VOKKRYAlgorithmFactory> factory;
  Provider() {
    library = dlopen((std::string(VOK_LIB_DIR) + "/libvok8kjem_64.so").c_str(), RTLD_NOW | RTLD_LOCAL);
    VOKLibraryEntry entry = library ? VOKLibraryManager::getLibEntry(VOKString("vok8kjem")) : nullptr;
    // A missing library or entry point leaves the factory null, and providerDigest requires it to
    // be set before going on.
    if (entry == nullptr) return;
    VOKKRYAttachInfo::JEM standard(false, false, false, 0, 0, 0, false, nullptr, nullptr, false, false);
    factory.reset(static_cast<VOKKRYAlgorithmFactory*>(entry(&standard)));
  }
};

// The threaded runs call this from several threads. The language guarantees that one of them
// constructs the static while the others wait.
Provider& provider() {
  static Provider p;
  return p;
}

// Changes the process-wide trace object. All levels are let through, so with tracing enabled the
// component mask alone turns the provider's records away: 0x1000 & 0x2 is 0. The masks are set
// before tracing is switched on.
void setTracing(bool enabled) {
  VOKTrace* t = VOKTrace::s_defaultTracePtr;
  t->setOutputNone();
  t->setComponentMask(kOtherComponent);
  t->setLevelMask(0xffffffffu);
  t->setEnabled(enabled);
}

// The digests measured: the factory operation and libcrypto's name.
struct Digest {
  const char* name;
  // A pointer to a factory member, so one benchmark body can make whichever digest its first
  // argument selects.
  VOKKRYDigestAlgorithm* (VOKKRYAlgorithmFactory::*make)() const;
};
// The position here is the benchmarks' first argument and appears in their names, so digest:0 is
// SHA256. Reordering the table changes what the fixed index 0 in threadArgs and pairs() measures.
const Digest kDigests[] = {
    {"SHA256", &VOKKRYAlgorithmFactory::make_SHA256_DigestAlgorithm},
    {"SHA512", &VOKKRYAlgorithmFactory::make_SHA512_DigestAlgorithm},
    {"SHA3-256", &VOKKRYAlgorithmFactory::make_SHA3_256_DigestAlgorithm},
};

// Gives the expected value for the check in providerDigest. A failed fetch or digest returns an
// empty vector, which the caller rejects through want.empty().
std::vector<unsigned char> libcryptoDigest(const char* name, const std::vector<unsigned char>& msg) {
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int n = 0;
  EVP_MD* md = EVP_MD_fetch(nullptr, name, nullptr);
  const bool ok = md && EVP_Digest(msg.data(), msg.size(), out, &n, md, nullptr) == 1;
  EVP_MD_free(md);
  return ok ? std::vector<unsigned char>(out, out + n) : std::vector<unsigned char>();
}

// providerDigest: args (digest index, bytes); |tracing| as setTracing.
void providerDigest(benchmark::State& state, bool tracing) {
  VOK_BENCH_REQUIRE(state, provider().factory != nullptr);
  const Digest& d = kDigests[state.range(0)];
  // Each benchmark thread runs this function itself and so gets its own digest object and its own
  // message.
  std::unique_ptr<VOKKRYDigestAlgorithm> alg(((*provider().factory).*d.make)());
  VOK_BENCH_REQUIRE(state, alg != nullptr);
  std::vector<unsigned char> data(static_cast<size_t>(state.range(1)), 0x5a);
  const VOKASNCBuffer in(data.data(), static_cast<unsigned>(data.size()));
  {
    // Checked once per thread inside a block of its own, so both results are released before
    // timing starts.
    const VOKBuffer first = alg->digestData(in);
    const auto want = libcryptoDigest(d.name, data);
    VOK_BENCH_REQUIRE(state, !want.empty() && first.getLength() == want.size() &&
                                 std::equal(want.begin(), want.end(), first.getValue()));
  }
  // Tracing is shared by all threads, so one thread sets it. The library holds every thread at the
  // start of the loop until all have arrived, so the setting is in place before any is timed; the
  // matching reset runs after all have left the loop.
  if (state.thread_index() == 0) setTracing(tracing);
  for (auto _ : state) {
    VOKBuffer out = alg->digestData(in);
    benchmark::DoNotOptimize(out.getValue());
  }
  if (state.thread_index() == 0) setTracing(false);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(1));
}

void Provider_Digest(benchmark::State& state) { providerDigest(state, false); }
void Provider_DigestTraceMasked(benchmark::State& state) { providerDigest(state, true); }

void Libcrypto_Digest(benchmark::State& state) {
  const Digest& d = kDigests[state.range(0)];
  EVP_MD* md = EVP_MD_fetch(nullptr, d.name, nullptr);
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  std::vector<unsigned char> data(static_cast<size_t>(state.range(1)), 0x5a);
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int n = 0;
  // Initialising again resets the context, so one context and one fetched digest serve every
  // message without a new allocation of either.
  auto once = [&] {
    return EVP_DigestInit_ex2(ctx, md, nullptr) == 1 && EVP_DigestUpdate(ctx, data.data(), data.size()) == 1 &&
           EVP_DigestFinal_ex(ctx, out, &n) == 1;
  };
  VOK_BENCH_REQUIRE(state, md && ctx && once());
  for (auto _ : state) {
    once();
    benchmark::DoNotOptimize(out);
  }
  EVP_MD_CTX_free(ctx);
  EVP_MD_free(md);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(1));
}

constexpr int64_t kSizes[] = {64, 1024, 1 << 20};

// Registers 3 * 3 = 9 runs. The bound of 3 is the length of kDigests, and the argument names
// produce report names such as digest:0/bytes:64.
void digestArgs(benchmark::internal::Benchmark* b) {
  b->ArgNames({"digest", "bytes"});
  for (int d = 0; d < 3; ++d)
    for (int64_t n : kSizes) b->Args({d, n});
}

// Registers SHA-256 at two sizes for four thread counts, 8 runs in all. Wall-clock time is used so
// that the figures show how throughput scales with threads; it also adds /real_time to the names.
void threadArgs(benchmark::internal::Benchmark* b) {
  b->ArgNames({"digest", "bytes"})->Args({0, 64})->Args({0, 16384})->UseRealTime();
  for (int t : {1, 2, 4, 8}) b->Threads(t);
}

BENCHMARK(Provider_Digest)->Apply(digestArgs);
BENCHMARK(Libcrypto_Digest)->Apply(digestArgs);
// Uses the same digest and two of the sizes given to Provider_Digest, whose runs serve as the
// tracing-off side of the ratio.
BENCHMARK(Provider_DigestTraceMasked)->ArgNames({"digest", "bytes"})->Args({0, 64})->Args({0, 1 << 20});
// The same functions are registered again under other names, which keeps the threaded runs apart
// from the single-threaded ones in the report.
BENCHMARK(Provider_Digest)->Name("Provider_Threads")->Apply(threadArgs);
BENCHMARK(Libcrypto_Digest)->Name("Libcrypto_Threads")->Apply(threadArgs);

// Rebuilds the reported names to pair up the runs: 9 for digests and sizes, 2 for masked tracing
// and 8 for threads. A change to the registered arguments has to be repeated here.
std::vector<vokbench::Pair> pairs() {
  std::vector<vokbench::Pair> p;
  for (int d = 0; d < 3; ++d)
    for (int64_t n : kSizes) {
      const std::string a = "digest:" + std::to_string(d) + "/bytes:" + std::to_string(n);
      p.push_back({std::string(kDigests[d].name) + ", " + std::to_string(n) + " B", "Provider_Digest/" + a,
                   "Libcrypto_Digest/" + a});
    }
  // 1048576 is 1 << 20 written out, as it appears in the benchmark name.
  for (const char* n : {"64", "1048576"}) {
    const std::string a = std::string("digest:0/bytes:") + n;
    p.push_back({std::string("masked tracing / tracing off, SHA256, ") + n + " B",
                 "Provider_DigestTraceMasked/" + a, "Provider_Digest/" + a});
  }
  for (const char* n : {"64", "16384"})
    for (int t : {1, 2, 4, 8}) {
      // Follows the library's order of name parts: arguments, then real_time, then the thread
      // count, which is present even for one thread because Threads(1) was requested.
      const std::string a = std::string("digest:0/bytes:") + n + "/real_time/threads:" + std::to_string(t);
      p.push_back({std::string("SHA256 ") + n + " B, " + std::to_string(t) + " threads", "Provider_Threads/" + a,
                   "Libcrypto_Threads/" + a});
    }
  return p;
}

}  // namespace

int main(int argc, char** argv) { return vokbench::run(argc, argv, pairs()); }
