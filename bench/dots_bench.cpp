// Dot grid generation on the shared synthetic image against the floor B0, a
// single pass summing every pixel's colour channels.
//   W1: 400 mm workpiece, spacing 2 mm, rotation 45 (about 30,000 dots)
//   W2: the same at spacing 0.5 mm (about 480,000 dots)
// W1 and W2 run on every core; W2-1T is W2 on one thread.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "bench_common.h"
#include "engine/filler.h"
#include "engine/work_threads.h"

namespace {

void BM_B0(benchmark::State& state) { qvbench::runFloorB0(state); }

void runDots(benchmark::State& state, float spacing, qv::WorkThreads threads) {
  const qv::SourceImage& img = qvbench::syntheticImage();
  qv::DotRows rows;
  std::size_t dots = 0;
  for (auto _ : state) {
    qv::JobSettings js = qvbench::dotWorkload(spacing);
    auto status = qv::Filler::Generate(&img, js, rows, qv::steadyMs, threads);
    benchmark::DoNotOptimize(status);
    benchmark::DoNotOptimize(rows.data());
  }
  for (const auto& row : rows) dots += row.size();
  state.counters["dots"] = static_cast<double>(dots);
  state.counters["threads"] = threads.resolved();
}

constexpr qv::WorkThreads kAllCores{};
constexpr qv::WorkThreads kOneThread{1};

void BM_W1(benchmark::State& state) { runDots(state, 2.0f, kAllCores); }
void BM_W2(benchmark::State& state) { runDots(state, 0.5f, kAllCores); }
void BM_W2_1T(benchmark::State& state) { runDots(state, 0.5f, kOneThread); }

// The machine may be shared: the ratios take the best of five runs.
BENCHMARK(BM_B0)->Unit(benchmark::kMillisecond)->Repetitions(5)->UseRealTime();
BENCHMARK(BM_W1)->Unit(benchmark::kMillisecond)->Repetitions(5)->UseRealTime();
BENCHMARK(BM_W2)->Unit(benchmark::kMillisecond)->Repetitions(5)->UseRealTime();
BENCHMARK(BM_W2_1T)->Unit(benchmark::kMillisecond)->Repetitions(5)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  qvbench::syntheticImage();  // built before any timing
  qvbench::TimesReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf("threads W1, W2 = %d, W2-1T = %d\n", kAllCores.resolved(), kOneThread.resolved());
  const auto b0 = reporter.best("BM_B0");
  if (b0 && *b0 > 0) {
    const struct {
      const char* run;
      const char* ratio;
    } lines[] = {{"BM_W1", "W1/B0"}, {"BM_W2", "W2/B0"}, {"BM_W2_1T", "W2-1T/B0"}};
    for (const auto& line : lines) {
      const auto t = reporter.best(line.run);
      if (!t) continue;
      qvbench::printRatio(line.ratio, *t / *b0);
    }
  }
  benchmark::Shutdown();
  return 0;
}
