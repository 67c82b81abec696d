// bench_ratio.h: the frame shared by the paired benchmarks. A pair times the
// same work done two ways (through this project and through libcrypto called
// directly). Every benchmark runs with repetitions, the repetitions of all
// benchmarks interleaved at random so that a busy machine disturbs both sides
// of a pair alike; at the end each pair's ratio is printed as the ratio of the
// two medians, with the spread of each side (fastest and slowest repetition).
// Nothing is printed that was not measured in this run.
#ifndef VOK_BENCH_RATIO_H
#define VOK_BENCH_RATIO_H

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

// VOK_BENCH_REQUIRE stops a benchmark whose check fails before its timed loop,
// so that an error path is never timed as if it were the work.
#define VOK_BENCH_REQUIRE(state, cond)            \
  do {                                            \
    if (!(cond)) {                                \
      (state).SkipWithError("check failed: " #cond); \
      return;                                     \
    }                                             \
  } while (0)

namespace vokbench {

// Pair names two benchmark runs, as "Function/args" (then "/real_time" and
// "/threads:N" where the run has them), whose median times are compared.
struct Pair {
  std::string label;
  std::string ours;
  std::string theirs;
};

// runKey is the name of a run without its repetition: the key of Pair.
inline std::string runKey(const benchmark::BenchmarkReporter::Run& r) {
  std::string key = r.run_name.function_name;
  if (!r.run_name.args.empty()) key += "/" + r.run_name.args;
  if (!r.run_name.time_type.empty()) key += "/" + r.run_name.time_type;
  if (!r.run_name.threads.empty()) key += "/" + r.run_name.threads;
  return key;
}

// TimesReporter prints as the console reporter does and keeps the time per
// iteration of every repetition of every run.
class TimesReporter : public benchmark::ConsoleReporter {
 public:
  // Colours only on a terminal, as the library's own reporter does.
  TimesReporter() : ConsoleReporter(isatty(STDOUT_FILENO) ? OO_ColorTabular : OO_Tabular) {}

  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs) {
      if (r.error_occurred) {
        failed = true;
        continue;
      }
      if (r.run_type != Run::RT_Iteration) continue;
      times[runKey(r)].push_back(r.GetAdjustedRealTime());
    }
    ConsoleReporter::ReportRuns(runs);
  }

  std::map<std::string, std::vector<double>> times;
  bool failed = false;
};

struct Summary {
  double median = 0, fastest = 0, slowest = 0;
  bool valid = false;
};

inline Summary summarise(std::vector<double> v) {
  Summary s;
  if (v.empty()) return s;
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  s.median = n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
  s.fastest = v.front();
  s.slowest = v.back();
  s.valid = s.median > 0;
  return s;
}

inline void printPairs(const TimesReporter& rep, const std::vector<Pair>& pairs) {
  if (pairs.empty()) return;
  std::printf("\nratio of medians, first / second (below 1.00 the first is faster);\n"
              "spread of each side: fastest..slowest repetition over its median\n");
  for (const Pair& p : pairs) {
    auto a = rep.times.find(p.ours), b = rep.times.find(p.theirs);
    if (a == rep.times.end() || b == rep.times.end()) continue;
    const Summary x = summarise(a->second), y = summarise(b->second);
    if (!x.valid || !y.valid) continue;
    std::printf("  %-52s %.3f  (%.3f..%.3f / %.3f..%.3f, %zu repetitions)\n",
                p.label.c_str(), x.median / y.median, x.fastest / x.median, x.slowest / x.median,
                y.fastest / y.median, y.slowest / y.median, a->second.size());
  }
}

// run runs every registered benchmark with random interleaving and
// |repetitions| (flags given on the command line come later and win), prints
// the pairs and returns the process's exit code: non-zero when a benchmark
// stopped on a failed check.
inline int run(int argc, char** argv, const std::vector<Pair>& pairs, int repetitions = 9) {
  std::vector<std::string> extra = {"--benchmark_enable_random_interleaving=true",
                                    "--benchmark_repetitions=" + std::to_string(repetitions)};
  std::vector<char*> args;
  args.push_back(argv[0]);
  for (auto& e : extra) args.push_back(e.data());
  for (int i = 1; i < argc; ++i) args.push_back(argv[i]);
  int count = static_cast<int>(args.size());
  args.push_back(nullptr);  // argv[argc] is null, as for main
  benchmark::Initialize(&count, args.data());
  if (benchmark::ReportUnrecognizedArguments(count, args.data())) return 2;
  TimesReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  printPairs(reporter, pairs);
  benchmark::Shutdown();
  return reporter.failed ? 1 : 0;
}

}  // namespace vokbench

#endif  // VOK_BENCH_RATIO_H
