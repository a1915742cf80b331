#pragma once
// What every benchmark program shares besides its inputs: the floor B0, the
// reporter that keeps each run's time for the ratio lines, and those lines.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <unistd.h>

#include "workloads.h"

namespace qvbench {

// The floor B0 over the shared synthetic image.
inline void runFloorB0(benchmark::State& state) {
  const qv::SourceImage& img = syntheticImage();
  for (auto _ : state) {
    ChannelTotals t = sumChannels(img);
    benchmark::DoNotOptimize(t);
  }
}

// Prints the console report and keeps the best mean real time of every run
// by its full name; where a benchmark repeats, the best repetition counts, as
// the machine may be shared.
class TimesReporter : public benchmark::ConsoleReporter {
 public:
  // Colour only on a terminal, so the ratio lines stay plain when the output
  // is read by another program.
  TimesReporter() : ConsoleReporter(isatty(STDOUT_FILENO) ? OO_Defaults : OO_None) {}

  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs) {
      if (r.run_type == Run::RT_Iteration && r.iterations > 0) {
        const double t = r.real_accumulated_time / static_cast<double>(r.iterations);
        auto [it, added] = seconds_.emplace(r.benchmark_name(), t);
        if (!added && t < it->second) it->second = t;
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }

  // The time of the run named exactly `name`.
  std::optional<double> exact(const std::string& name) const {
    const auto it = seconds_.find(name);
    if (it == seconds_.end()) return std::nullopt;
    return it->second;
  }

  // The best time of the benchmark `base`, whatever its run options
  // ("BM_B0" finds "BM_B0/repeats:5/real_time").
  std::optional<double> best(const std::string& base) const {
    std::optional<double> found;
    for (const auto& [name, t] : seconds_) {
      if (name == base || name.rfind(base + "/", 0) == 0) {
        if (!found || t < *found) found = t;
      }
    }
    return found;
  }

 private:
  std::map<std::string, double> seconds_;
};

// One ratio line, the form every benchmark program ends with.
inline void printRatio(const std::string& name, double ratio) {
  std::printf("ratio %s = %.2f\n", name.c_str(), ratio);
}

}  // namespace qvbench
