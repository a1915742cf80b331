// Path width modulation on the shared 4000 x 3000 image and 400 x 300 mm
// workpiece: W3 straight paths, W4 sine paths, against the floor B0 (one pass
// summing every pixel's channels).  The share of the pixel loop in each
// generation is read from the generator's own stage lines.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <sstream>
#include <string>

#include "bench_common.h"
#include "engine/path_model.h"
#include "engine/sample_grid.h"

namespace {

// W3 (ftype 1) as the shared workload; W4 (ftype 2) the same as sine paths.
qv::JobSettings pathJob(std::int32_t ftype) {
  qv::JobSettings js = qvbench::straightPathWorkload();
  js.pathftype = ftype;
  js.pathwavelength = 10;
  js.pathamplitude = 1.5f;
  return js;
}

struct Share {
  double pixelMs = 0;
  double totalMs = 0;
};
std::map<std::string, Share> shares;

std::int64_t pixelLoopMs(const std::string& log) {
  const std::string key = "pixel looping time: ";
  const std::size_t at = log.find(key);
  if (at == std::string::npos) return 0;
  return std::stoll(log.substr(at + key.size()));
}

void BM_B0(benchmark::State& state) { qvbench::runFloorB0(state); }

void runPaths(benchmark::State& state, const char* name, std::int32_t ftype) {
  const qv::SourceImage& image = qvbench::syntheticImage();
  qv::PathList paths;
  qv::SampleGrid grid;
  std::ostringstream log;
  std::string status;
  Share& share = shares[name];
  for (auto _ : state) {
    qv::JobSettings js = pathJob(ftype);
    log.str("");
    const auto t0 = std::chrono::steady_clock::now();
    status = *qv::PathFiller::GenerateFiller(&image, js, paths, grid, log);
    const auto t1 = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(paths.data());
    share.totalMs += std::chrono::duration<double, std::milli>(t1 - t0).count();
    share.pixelMs += static_cast<double>(pixelLoopMs(log.str()));
  }
  state.SetLabel(status);
}

void BM_W3(benchmark::State& state) { runPaths(state, "W3", 1); }
void BM_W4(benchmark::State& state) { runPaths(state, "W4", 2); }

BENCHMARK(BM_B0)->Unit(benchmark::kMillisecond)->MinTime(0.5);
BENCHMARK(BM_W3)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_W4)->Unit(benchmark::kMillisecond)->MinTime(1.0);

// A missing run reads as 0 in the summary.
double find(const qvbench::TimesReporter& r, const std::string& base) {
  return r.best(base).value_or(0.0);
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  qvbench::syntheticImage();  // built before any timing
  qvbench::TimesReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const double b0 = find(reporter, "BM_B0");
  for (const char* w : {"W3", "W4"}) {
    const Share& s = shares[w];
    std::printf("%s: %.1f ms, pixel loop share %.2f\n", w,
                find(reporter, std::string("BM_") + w) * 1000.0,
                s.totalMs > 0 ? s.pixelMs / s.totalMs : 0.0);
  }
  if (b0 > 0) {
    qvbench::printRatio("W3/B0", find(reporter, "BM_W3") / b0);
    qvbench::printRatio("W4/B0", find(reporter, "BM_W4") / b0);
  }
  benchmark::Shutdown();
  return 0;
}
