// Dot grid generation on the shared synthetic image against the floor B0, a
// single pass summing every pixel's colour channels.
//   W1: 400 mm workpiece, spacing 2 mm, rotation 45 (about 30,000 dots)
//   W2: the same at spacing 0.5 mm (about 480,000 dots)

#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

#include "bench_common.h"
#include "engine/filler.h"

namespace {

void BM_B0(benchmark::State& state) { qvbench::runFloorB0(state); }

void runDots(benchmark::State& state, float spacing) {
  const qv::SourceImage& img = qvbench::syntheticImage();
  qv::DotRows rows;
  std::size_t dots = 0;
  for (auto _ : state) {
    qv::JobSettings js = qvbench::dotWorkload(spacing);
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

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  qvbench::syntheticImage();  // built before any timing
  qvbench::TimesReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const auto b0 = reporter.best("BM_B0");
  if (b0 && *b0 > 0) {
    for (const char* w : {"W1", "W2"}) {
      const auto t = reporter.best(std::string("BM_") + w);
      if (!t) continue;
      qvbench::printRatio(std::string(w) + "/B0", *t / *b0);
    }
  }
  benchmark::Shutdown();
  return 0;
}
