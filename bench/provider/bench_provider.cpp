// bench_provider: SHA-256 through the provider's digest object against
// libcrypto called directly (digest fetched once, context reused), with
// tracing off and with tracing on but the provider's components masked out.
// Prints the ratios after the runs; a ratio is never a pass or fail.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bench_provider_loader.h"
#include "vokkry.h"
#include "vokkryattachinfo.h"
#include "voklibrarymanager.h"
#include "voktrace.h"

namespace {

constexpr size_t kSmall = 64;
constexpr size_t kLarge = 1 << 20;
// A component that is neither the provider's (0x1000) nor its load-time one (0x1).
constexpr unsigned int kOtherComponent = 0x2;

void setTracing(bool enabled) {
  VOKTrace* t = VOKTrace::s_defaultTracePtr;
  t->setOutputNone();
  t->setComponentMask(kOtherComponent);
  t->setLevelMask(0xffffffffu);
  t->setEnabled(enabled);
}

void providerSha256(benchmark::State& state, bool tracing) {
  if (!vokbench::provider().factory) {
    state.SkipWithError("provider not loaded");
    return;
  }
  setTracing(tracing);
  std::unique_ptr<VOKKRYDigestAlgorithm> sha(vokbench::provider().factory->make_SHA256_DigestAlgorithm());
  std::vector<unsigned char> data(static_cast<size_t>(state.range(0)), 0x5a);
  const VOKASNCBuffer in(data.data(), static_cast<unsigned>(data.size()));
  for (auto _ : state) {
    VOKBuffer d = sha->digestData(in);
    benchmark::DoNotOptimize(d.getValue());
  }
  setTracing(false);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}

void BM_ProviderSHA256(benchmark::State& state) { providerSha256(state, false); }
void BM_ProviderSHA256TraceMasked(benchmark::State& state) { providerSha256(state, true); }

void BM_LibcryptoSHA256(benchmark::State& state) {
  EVP_MD* md = EVP_MD_fetch(nullptr, "SHA256", nullptr);
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  std::vector<unsigned char> data(static_cast<size_t>(state.range(0)), 0x5a);
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int n = 0;
  for (auto _ : state) {
    EVP_DigestInit_ex(ctx, md, nullptr);
    EVP_DigestUpdate(ctx, data.data(), data.size());
    EVP_DigestFinal_ex(ctx, out, &n);
    benchmark::DoNotOptimize(out);
  }
  EVP_MD_CTX_free(ctx);
  EVP_MD_free(md);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}

// Repetitions, so that the ratios can use the fastest run of each: on a busy
// machine the minimum is the figure least disturbed by other work.
constexpr int kRepetitions = 5;
BENCHMARK(BM_LibcryptoSHA256)->Arg(kSmall)->Arg(kLarge)->Repetitions(kRepetitions);
BENCHMARK(BM_ProviderSHA256)->Arg(kSmall)->Arg(kLarge)->Repetitions(kRepetitions);
BENCHMARK(BM_ProviderSHA256TraceMasked)->Arg(kSmall)->Arg(kLarge)->Repetitions(kRepetitions);

// Keeps each benchmark's fastest time per iteration so the ratios can be
// printed at the end.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs) {
      if (r.error_occurred || r.run_type != Run::RT_Iteration) continue;
      const std::string name = r.run_name.function_name + "/" + r.run_name.args;
      auto it = times.find(name);
      const double t = r.GetAdjustedRealTime();
      if (it == times.end() || t < it->second) times[name] = t;
    }
    ConsoleReporter::ReportRuns(runs);
  }
  std::map<std::string, double> times;
};

void printRatio(const RatioReporter& r, const char* what, const std::string& a, const std::string& b,
                double target) {
  auto ia = r.times.find(a), ib = r.times.find(b);
  if (ia == r.times.end() || ib == r.times.end() || ib->second <= 0) return;
  std::printf("%-48s %.3f (target %.2f)\n", what, ia->second / ib->second, target);
}

}  // namespace

int main(int argc, char** argv) {
  vokbench::initialize(argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const std::string s = "/" + std::to_string(kSmall), l = "/" + std::to_string(kLarge);
  std::printf("\nratios (fastest time per digest):\n");
  printRatio(reporter, "provider / libcrypto, 64 B", "BM_ProviderSHA256" + s, "BM_LibcryptoSHA256" + s, 1.3);
  printRatio(reporter, "provider / libcrypto, 1 MiB", "BM_ProviderSHA256" + l, "BM_LibcryptoSHA256" + l, 1.02);
  printRatio(reporter, "masked tracing / no tracing, 64 B", "BM_ProviderSHA256TraceMasked" + s,
             "BM_ProviderSHA256" + s, 1.05);
  printRatio(reporter, "masked tracing / no tracing, 1 MiB", "BM_ProviderSHA256TraceMasked" + l,
             "BM_ProviderSHA256" + l, 1.05);
  benchmark::Shutdown();
  return 0;
}
