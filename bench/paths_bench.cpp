// Path width modulation on the shared 4000 x 3000 image and 400 x 300 mm
// workpiece: W3 straight paths, W4 sine paths, W3-1T the W3 job on one
// thread, and W5 a job whose bins are crowded with samples, against the
// floor B0 (one pass summing every pixel's channels).  Each generation's
// stage times are read from the generator's own lines.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "bench_common.h"
#include "engine/path_model.h"
#include "engine/sample_grid.h"
#include "engine/work_threads.h"

namespace {

// W3 (ftype 1) as the shared workload; W4 (ftype 2) the same as sine paths.
qv::JobSettings pathJob(std::int32_t ftype) {
  qv::JobSettings js = qvbench::straightPathWorkload();
  js.pathftype = ftype;
  js.pathwavelength = 10;
  js.pathamplitude = 1.5f;
  return js;
}

// W5: a 300 x 200 mm piece from a 1500 x 1000 image, paths 100 mm apart at
// 30 degrees with a sample every 0.001 mm, the other fields at their start
// values: four bins, each holding hundreds of thousands of samples.
qv::JobSettings crowdedJob() {
  qv::JobSettings js;
  js.width = 300.0f;
  js.height = 200.0f;
  js.mmPerPixel = 0.2f;
  js.pathspacing = 100.0f;
  js.pathrotation = 30.0f;
  js.pathsamplespacing = 0.001f;
  return js;
}

const qv::SourceImage& crowdedImage() {
  static const qv::SourceImage img = qvbench::makeSyntheticImage(1500, 1000);
  return img;
}

// The generator's stage lines, in the order it writes them.
const char* const kStages[] = {
    "line generation time: ", "sample generation time: ", "sample array update time: ",
    "pixel looping time: ", "size calculation time: "};

struct Stages {
  double totalMs = 0;
  std::map<std::string, double> ms;
  std::int64_t runs = 0;
};
std::map<std::string, Stages> stages;

void addStages(Stages& s, const std::string& log) {
  for (const char* key : kStages) {
    const std::size_t at = log.find(key);
    if (at != std::string::npos) s.ms[key] += std::stod(log.substr(at + std::string(key).size()));
  }
}

void BM_B0(benchmark::State& state) { qvbench::runFloorB0(state); }

void runPaths(benchmark::State& state, const char* name, const qv::SourceImage& image,
              const qv::JobSettings& job, int threads) {
  qv::PathList paths;
  qv::SampleGrid grid;
  std::ostringstream log;
  std::string status;
  Stages& st = stages[name];
  const qv::WorkThreads limit{threads};
  for (auto _ : state) {
    qv::JobSettings js = job;
    log.str("");
    const auto t0 = std::chrono::steady_clock::now();
    qv::runOnThreads(
        limit, [&] { status = *qv::PathFiller::GenerateFiller(&image, js, paths, grid, log); });
    const auto t1 = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(paths.data());
    st.totalMs += std::chrono::duration<double, std::milli>(t1 - t0).count();
    addStages(st, log.str());
    ++st.runs;
  }
  state.SetLabel(status);
}

const int kAll = 0;  // every core

void BM_W3(benchmark::State& state) {
  runPaths(state, "W3", qvbench::syntheticImage(), pathJob(1), kAll);
}
void BM_W4(benchmark::State& state) {
  runPaths(state, "W4", qvbench::syntheticImage(), pathJob(2), kAll);
}
void BM_W3_1T(benchmark::State& state) {
  runPaths(state, "W3-1T", qvbench::syntheticImage(), pathJob(1), 1);
}
void BM_W5(benchmark::State& state) { runPaths(state, "W5", crowdedImage(), crowdedJob(), kAll); }

// Repeated, the best repetition counting: on a shared machine the threads of
// one repetition may be kept waiting by other work.
BENCHMARK(BM_B0)->Unit(benchmark::kMillisecond)->MinTime(0.5)->Repetitions(3);
BENCHMARK(BM_W3)->Unit(benchmark::kMillisecond)->MinTime(1.0)->Repetitions(3);
BENCHMARK(BM_W4)->Unit(benchmark::kMillisecond)->MinTime(1.0)->Repetitions(3);
BENCHMARK(BM_W3_1T)->Unit(benchmark::kMillisecond)->MinTime(1.0)->Repetitions(3);
BENCHMARK(BM_W5)->Unit(benchmark::kMillisecond)->MinTime(1.0)->Repetitions(3);

// A missing run reads as 0 in the summary.
double find(const qvbench::TimesReporter& r, const std::string& base) {
  return r.best(base).value_or(0.0);
}

// Mean time of each stage per generation, from the generator's own lines,
// and of the whole generation.
void printStages(const std::string& name) {
  const Stages& s = stages[name];
  if (s.runs == 0) return;
  const double runs = static_cast<double>(s.runs);
  std::printf("%s stages (ms per generation):", name.c_str());
  for (const char* key : kStages) {
    const auto it = s.ms.find(key);
    const double ms = it == s.ms.end() ? 0.0 : it->second / runs;
    std::string label(key);
    label.resize(label.size() - std::string(" time: ").size());
    std::printf(" %s %.1f,", label.c_str(), ms);
  }
  std::printf(" total %.1f\n", s.totalMs / runs);
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  qvbench::syntheticImage();  // built before any timing
  crowdedImage();
  qvbench::TimesReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const double b0 = find(reporter, "BM_B0");
  std::printf("threads: %d\n", qv::WorkThreads{}.resolved());
  for (const char* w : {"W3", "W4", "W3-1T", "W5"}) printStages(w);
  if (b0 > 0) {
    qvbench::printRatio("W3/B0", find(reporter, "BM_W3") / b0);
    qvbench::printRatio("W4/B0", find(reporter, "BM_W4") / b0);
    qvbench::printRatio("W3-1T/B0", find(reporter, "BM_W3_1T") / b0);
    qvbench::printRatio("W5/B0", find(reporter, "BM_W5") / b0);
  }
  benchmark::Shutdown();
  return 0;
}
