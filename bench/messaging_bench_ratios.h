// Console reporter for the messaging benchmarks that also prints, after the
// usual table, the time ratio of each benchmark to its peer in the same run
// ("<case>/vireo" against "<case>/<peer>"). With --benchmark_repetitions the
// ratio is of the medians: the machine is shared, and one slow repetition
// should not decide it.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace messaging_bench {

class RatioReporter : public benchmark::ConsoleReporter {
 public:
  // Each pair is (ours, peer) by benchmark name.
  explicit RatioReporter(std::vector<std::pair<std::string, std::string>> pairs)
      : pairs_(std::move(pairs)) {}

  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      const bool median =
          run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
      if (run.run_type != Run::RT_Iteration && !median) continue;
      const std::string name = run.run_name.str();
      // A median, once seen, wins over the single repetitions.
      if (!median && medians_.count(name) != 0) continue;
      if (median) medians_.insert(name);
      nanoseconds_[name] =
          run.GetAdjustedCPUTime() *
          benchmark::GetTimeUnitMultiplier(benchmark::kNanosecond) /
          benchmark::GetTimeUnitMultiplier(run.time_unit);
    }
    ConsoleReporter::ReportRuns(runs);
  }

  void Finalize() override {
    ConsoleReporter::Finalize();
    std::printf("\nratio (CPU time of ours / CPU time of peer; below 1 is faster)\n");
    for (const auto& [ours, peer] : pairs_) {
      auto a = nanoseconds_.find(ours);
      auto b = nanoseconds_.find(peer);
      if (a == nanoseconds_.end() || b == nanoseconds_.end()) continue;
      std::printf("  %-40s vs %-40s %6.2fx\n", ours.c_str(), peer.c_str(),
                  a->second / b->second);
    }
  }

 private:
  std::vector<std::pair<std::string, std::string>> pairs_;
  std::map<std::string, double> nanoseconds_;
  std::set<std::string> medians_;
};

// Runs the registered benchmarks with the ratio reporter.
inline int RunWithRatios(int argc, char** argv,
                         std::vector<std::pair<std::string, std::string>> pairs) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RatioReporter reporter(std::move(pairs));
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}

}  // namespace messaging_bench
