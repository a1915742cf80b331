// Dot grid generation on the shared synthetic image against the floor B0, a
// single pass summing every pixel's colour channels.
//   W1: 400 mm workpiece, spacing 2 mm, rotation 45 (about 30,000 dots)
//   W2: the same at spacing 0.5 mm (about 480,000 dots)

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "engine/filler.h"
#include "workloads.h"

namespace {

qv::JobSettings dotJob(float spacing) {
  qv::JobSettings js = qvbench::workpiece400mm();
  js.spacing = spacing;
  js.rotation = 45;
  js.mindia = 0.2f;
  js.maxdia = 1.8f;
  return js;
}

void BM_B0(benchmark::State& state) {
  const qv::SourceImage& img = qvbench::syntheticImage();
  for (auto _ : state) {
    qvbench::ChannelTotals t = qvbench::sumChannels(img);
    benchmark::DoNotOptimize(t);
  }
}

void runDots(benchmark::State& state, float spacing) {
  const qv::SourceImage& img = qvbench::syntheticImage();
  qv::DotRows rows;
  std::size_t dots = 0;
  for (auto _ : state) {
    qv::JobSettings js = dotJob(spacing);
    auto status = qv::Filler::Generate(&img, js, rows);
    benchmark::DoNotOptimize(status);
    benchmark::DoNotOptimize(rows.data());
  }
  for (const auto& row : rows) dots += row.size();
  state.counters["dots"] = static_cast<double>(dots);
}

void BM_W1(benchmark::State& state) { runDots(state, 2.0f); }
void BM_W2(benchmark::State& state) { runDots(state, 0.5f); }

// The machine may be shared: the ratios take the best of five runs.
BENCHMARK(BM_B0)->Unit(benchmark::kMillisecond)->Repetitions(5)->UseRealTime();
BENCHMARK(BM_W1)->Unit(benchmark::kMillisecond)->Repetitions(5)->UseRealTime();
BENCHMARK(BM_W2)->Unit(benchmark::kMillisecond)->Repetitions(5)->UseRealTime();

// Keeps the best mean real time of every benchmark by its base name.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs) {
      if (r.run_type == Run::RT_Iteration && r.iterations > 0) {
        const double t = r.real_accumulated_time / static_cast<double>(r.iterations);
        std::string name = r.benchmark_name();
        name = name.substr(0, name.find('/'));
        auto [it, added] = seconds.emplace(name, t);
        if (!added && t < it->second) it->second = t;
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }
  std::map<std::string, double> seconds;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  qvbench::syntheticImage();  // built before any timing
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const auto b0 = reporter.seconds.find("BM_B0");
  if (b0 != reporter.seconds.end() && b0->second > 0) {
    for (const char* w : {"W1", "W2"}) {
      const auto t = reporter.seconds.find(std::string("BM_") + w);
      if (t == reporter.seconds.end()) continue;
      std::printf("ratio %s/B0 = %.2f\n", w, t->second / b0->second);
    }
  }
  benchmark::Shutdown();
  return 0;
}
