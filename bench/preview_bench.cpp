// Preview speed: redrawing a 500 x 510 canvas after each standard
// generation, beside the time of that generation, in one run.
//   W2: dots, 400 mm wide over the synthetic image, spacing 0.5, rotation 45,
//       diameters 0.2 to 1.8 (about 480,000 dots); redrawn as circles (the
//       default shape), and for reference as squares and turned squares.
//   W3: straight paths, spacing 2, rotation 30, samples every 0.5 mm,
//       divisor 2, widths 0.2 to 1.8.
//   W6: the default dot job over a 10000 x 10000 image at spacing 0.2
//       (about 2.25 million dots), max. diameter 1 mm and 1e6 mm: every dot
//       of the second covers the whole canvas.
//   W7: default sine paths over tests/data/images/photo_rose.jpg, a sample
//       every 0.05 mm, max. width 4.5 mm and 1e6 mm.
//   W8: W7 with straight paths and divisor 1: at 1e6 mm each piece of a band
//       is a sliver across the whole canvas, and the canvas around the
//       workpiece stays uncovered, so no row ever becomes full.
// The generation of each workload runs first, once untimed, to make the
// pattern that the redraw then draws (W6 to W8 only when their redraw
// runs).  The redraws use every core; the W2 circles and the large W6 dots
// are also redrawn on one thread, and the floor B0 is measured in the same
// run.  The large marks of W6 to W8 must cost about what the small ones
// cost: their ratios are printed beside the others.

#include <benchmark/benchmark.h>

#include <QImage>

#include <algorithm>
#include <cstdio>
#include <ostream>
#include <streambuf>
#include <string>
#include <thread>
#include <vector>

#include "bench_common.h"
#include "engine/filler.h"
#include "engine/job_settings.h"
#include "engine/path_model.h"
#include "engine/sample_grid.h"
#include "platform/decode/image_decode.h"
#include "shell/preview.h"

namespace {

constexpr int kCanvasWidth = 500;
constexpr int kCanvasHeight = 510;

qv::JobSettings jobW2() {
  qv::JobSettings js = qvbench::dotWorkload(0.5f);
  js.ftype = 1;
  js.colorsw = 1;
  js.previewZoom = 1.0f;
  return js;
}

qv::JobSettings jobW3() {
  qv::JobSettings js = qvbench::straightPathWorkload();
  js.colorsw = 1;
  js.previewZoom = 1.0f;
  return js;
}

// The path generator's stage lines go nowhere during the benchmark.
class NullBuffer : public std::streambuf {
 protected:
  int overflow(int c) override { return c; }
};
NullBuffer nullBuffer;
std::ostream nullLog(&nullBuffer);

struct Patterns {
  qv::DotRows w2;
  qv::PathList w3;
  qv::SampleGrid grid;
  std::size_t dots = 0;
  std::size_t samples = 0;
};

Patterns& patterns() {
  static Patterns* p = [] {
    auto* made = new Patterns;
    qv::JobSettings js2 = jobW2();
    qv::Filler::Generate(&qvbench::syntheticImage(), js2, made->w2);
    for (const qv::DotRow& row : made->w2) made->dots += row.size();
    qv::JobSettings js3 = jobW3();
    qv::PathFiller::GenerateFiller(&qvbench::syntheticImage(), js3, made->w3, made->grid, nullLog);
    for (const qv::PathFiller& path : made->w3) made->samples += path.PointList.size();
    return made;
  }();
  return *p;
}

void BM_GenerateW2(benchmark::State& state) {
  qv::DotRows rows;
  for (auto _ : state) {
    qv::JobSettings js = jobW2();
    auto text = qv::Filler::Generate(&qvbench::syntheticImage(), js, rows);
    benchmark::DoNotOptimize(text);
    benchmark::DoNotOptimize(rows.data());
  }
}

void BM_GenerateW3(benchmark::State& state) {
  qv::PathList paths;
  qv::SampleGrid grid;
  for (auto _ : state) {
    qv::JobSettings js = jobW3();
    auto text =
        qv::PathFiller::GenerateFiller(&qvbench::syntheticImage(), js, paths, grid, nullLog);
    benchmark::DoNotOptimize(text);
    benchmark::DoNotOptimize(paths.data());
  }
}

void BM_B0(benchmark::State& state) { qvbench::runFloorB0(state); }

// W6 at max. diameter 1 or 1e6 mm, generated on first use.
const qv::DotRows& denseDots(bool large) {
  static const qv::SourceImage* image = nullptr;
  static qv::DotRows made[2];
  static bool ready[2] = {false, false};
  if (!ready[large]) {
    if (image == nullptr) image = new qv::SourceImage(qvbench::makeSyntheticImage(10000, 10000));
    qv::JobSettings js = qvbench::denseDotWorkload(large ? 1.0e6f : 1.0f);
    qv::Filler::Generate(image, js, made[large]);
    std::size_t dots = 0;
    for (const qv::DotRow& row : made[large]) dots += row.size();
    std::printf("W6 max. diameter %g: %zu dots\n", static_cast<double>(js.maxdia), dots);
    ready[large] = true;
  }
  return made[large];
}

const char* const kRose = QV_TEST_DATA_DIR "/images/photo_rose.jpg";

struct RosePaths {
  qv::PathList paths;
  std::int32_t width = 0, height = 0;
};

// The job of W7 (straight false) or W8 (straight true) at max. width 4.5 or
// 1e6 mm.
qv::JobSettings roseJob(bool straight, bool large, std::int32_t width, std::int32_t height) {
  const float maxWidth = large ? 1.0e6f : 4.5f;
  return straight ? qvbench::fineStraightPathWorkload(maxWidth, width, height)
                  : qvbench::fineSinePathWorkload(maxWidth, width, height);
}

// The paths of roseJob, generated on first use.
const RosePaths& rosePaths(bool straight, bool large) {
  static RosePaths made[2][2];
  static bool ready[2][2] = {{false, false}, {false, false}};
  if (!ready[straight][large]) {
    auto image = qv::decodeImageFile(kRose);
    const char* name = straight ? "W8" : "W7";
    if (image.ok()) {
      RosePaths& r = made[straight][large];
      r.width = image->width;
      r.height = image->height;
      qv::JobSettings js = roseJob(straight, large, r.width, r.height);
      qv::SampleGrid grid;
      qv::PathFiller::GenerateFiller(&*image, js, r.paths, grid, nullLog);
      std::size_t samples = 0;
      for (const qv::PathFiller& path : r.paths) samples += path.PointList.size();
      std::printf("%s max. width %g: %zu paths, %zu samples\n", name,
                  static_cast<double>(js.pathmaxdia), r.paths.size(), samples);
    } else {
      std::printf("%s: %s does not load\n", name, kRose);
    }
    ready[straight][large] = true;
  }
  return made[straight][large];
}

// threads 0: every core.
void redraw(benchmark::State& state, const qv::JobSettings& js, bool dots, int threads = 0) {
  const Patterns& p = patterns();
  QImage canvas(kCanvasWidth, kCanvasHeight, QImage::Format_RGB32);
  for (auto _ : state) {
    qv::redrawPreview(canvas, js, qvbench::kImageWidth, qvbench::kImageHeight, p.w2, p.w3, dots,
                      threads);
    benchmark::DoNotOptimize(canvas.constBits());
    benchmark::ClobberMemory();
  }
}

// Argument: the dot shape (1 circle, 2 square, 3 turned square).
void BM_RedrawW2(benchmark::State& state) {
  qv::JobSettings js = jobW2();
  js.ftype = static_cast<int>(state.range(0));
  redraw(state, js, true);
}

void BM_RedrawW2OneThread(benchmark::State& state) { redraw(state, jobW2(), true, 1); }

void BM_RedrawW3(benchmark::State& state) { redraw(state, jobW3(), false); }

void redrawW6(benchmark::State& state, int threads) {
  const bool large = state.range(0) != 1;
  const qv::DotRows& rows = denseDots(large);
  qv::JobSettings js = qvbench::denseDotWorkload(large ? 1.0e6f : 1.0f);
  js.ftype = 1;
  js.colorsw = 1;
  js.previewZoom = 1.0f;
  QImage canvas(kCanvasWidth, kCanvasHeight, QImage::Format_RGB32);
  for (auto _ : state) {
    qv::redrawPreview(canvas, js, 10000, 10000, rows, {}, true, threads);
    benchmark::DoNotOptimize(canvas.constBits());
    benchmark::ClobberMemory();
  }
}

// Argument: the max. diameter in mm.
void BM_RedrawW6(benchmark::State& state) { redrawW6(state, 0); }
void BM_RedrawW6OneThread(benchmark::State& state) { redrawW6(state, 1); }

void redrawRose(benchmark::State& state, bool straight) {
  const bool large = state.range(0) != 4;
  const RosePaths& r = rosePaths(straight, large);
  qv::JobSettings js = roseJob(straight, large, r.width, r.height);
  js.colorsw = 1;
  js.previewZoom = 1.0f;
  QImage canvas(kCanvasWidth, kCanvasHeight, QImage::Format_RGB32);
  for (auto _ : state) {
    qv::redrawPreview(canvas, js, r.width, r.height, {}, r.paths, false);
    benchmark::DoNotOptimize(canvas.constBits());
    benchmark::ClobberMemory();
  }
}

// Argument: the max. width in mm, 4 standing for 4.5.
void BM_RedrawW7(benchmark::State& state) { redrawRose(state, false); }
void BM_RedrawW8(benchmark::State& state) { redrawRose(state, true); }

// The machine may be shared: the floor takes the best of five runs.
BENCHMARK(BM_B0)->Unit(benchmark::kMillisecond)->Repetitions(5)->UseRealTime();
BENCHMARK(BM_GenerateW2)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_RedrawW2)
    ->DenseRange(1, 3)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(1.0)
    ->UseRealTime();
BENCHMARK(BM_RedrawW2OneThread)->Unit(benchmark::kMillisecond)->MinTime(1.0)->UseRealTime();
BENCHMARK(BM_GenerateW3)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_RedrawW3)->Unit(benchmark::kMillisecond)->MinTime(1.0)->UseRealTime();
BENCHMARK(BM_RedrawW6)
    ->Arg(1)
    ->Arg(1000000)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(1.0)
    ->UseRealTime();
BENCHMARK(BM_RedrawW6OneThread)
    ->Arg(1)
    ->Arg(1000000)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(1.0)
    ->UseRealTime();
BENCHMARK(BM_RedrawW7)
    ->Arg(4)
    ->Arg(1000000)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(1.0)
    ->UseRealTime();
BENCHMARK(BM_RedrawW8)
    ->Arg(4)
    ->Arg(1000000)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(1.0)
    ->UseRealTime();

// A missing run reads as -1 in the summary.
double find(const qvbench::TimesReporter& r, const std::string& name) {
  return r.exact(name).value_or(-1.0);
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  qvbench::syntheticImage();
  const Patterns& p = patterns();  // built before any timing
  std::printf("W2: %zu dots; W3: %zu paths, %zu samples; canvas %d x %d\n", p.dots, p.w3.size(),
              p.samples, kCanvasWidth, kCanvasHeight);
  qvbench::TimesReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);

  const double gen2 = find(reporter, "BM_GenerateW2/min_time:1.000");
  const double gen3 = find(reporter, "BM_GenerateW3/min_time:1.000");
  const char* shapes[] = {"circles", "squares", "turned squares"};
  std::printf("\n%-28s %12s %12s\n", "redraw", "redraw ms", "generate ms");
  for (int k = 1; k <= 3; ++k) {
    const double r =
        find(reporter, "BM_RedrawW2/" + std::to_string(k) + "/min_time:1.000/real_time");
    if (r >= 0 && gen2 > 0)
      std::printf("W2 %-25s %12.2f %12.2f\n", shapes[k - 1], r * 1e3, gen2 * 1e3);
  }
  const double one = find(reporter, "BM_RedrawW2OneThread/min_time:1.000/real_time");
  if (one >= 0 && gen2 > 0)
    std::printf("W2 %-25s %12.2f %12.2f\n", "circles, one thread", one * 1e3, gen2 * 1e3);
  const double red3 = find(reporter, "BM_RedrawW3/min_time:1.000/real_time");
  if (red3 >= 0 && gen3 > 0)
    std::printf("W3 %-25s %12.2f %12.2f\n", "straight paths", red3 * 1e3, gen3 * 1e3);

  const struct {
    const char* run;
    const char* shown;
  } large[] = {
      {"BM_RedrawW6/1/min_time:1.000/real_time", "W6 max. diameter 1"},
      {"BM_RedrawW6/1000000/min_time:1.000/real_time", "W6 max. diameter 1e6"},
      {"BM_RedrawW6OneThread/1/min_time:1.000/real_time", "W6 1, one thread"},
      {"BM_RedrawW6OneThread/1000000/min_time:1.000/real_time", "W6 1e6, one thread"},
      {"BM_RedrawW7/4/min_time:1.000/real_time", "W7 max. width 4.5"},
      {"BM_RedrawW7/1000000/min_time:1.000/real_time", "W7 max. width 1e6"},
      {"BM_RedrawW8/4/min_time:1.000/real_time", "W8 max. width 4.5"},
      {"BM_RedrawW8/1000000/min_time:1.000/real_time", "W8 max. width 1e6"},
  };
  for (const auto& l : large) {
    const double r = find(reporter, l.run);
    if (r >= 0) std::printf("%-31s %12.2f\n", l.shown, r * 1e3);
  }

  const double red2 = find(reporter, "BM_RedrawW2/1/min_time:1.000/real_time");
  if (red2 >= 0 && gen2 > 0) qvbench::printRatio("redraw-W2/generate-W2", red2 / gen2);
  if (red3 >= 0 && gen3 > 0) qvbench::printRatio("redraw-W3/generate-W3", red3 / gen3);
  const auto ratioOf = [&](const char* name, int run, int against) {
    const double a = find(reporter, large[run].run), b = find(reporter, large[against].run);
    if (a >= 0 && b > 0) qvbench::printRatio(name, a / b);
  };
  ratioOf("redraw-W6-1e6/redraw-W6-1", 1, 0);
  ratioOf("redraw-W6-1e6-one-thread/redraw-W6-1-one-thread", 3, 2);
  ratioOf("redraw-W7-1e6/redraw-W7-4.5", 5, 4);
  ratioOf("redraw-W8-1e6/redraw-W8-4.5", 7, 6);
  const auto b0 = reporter.best("BM_B0");
  if (red2 >= 0 && b0 && *b0 > 0) {
    std::printf("redraw threads: %u\n", std::max(1u, std::thread::hardware_concurrency()));
    qvbench::printRatio("redraw-W2/B0", red2 / *b0);
    if (one >= 0) qvbench::printRatio("redraw-W2-one-thread/B0", one / *b0);
  }
  benchmark::Shutdown();
  return 0;
}
