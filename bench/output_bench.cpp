// Export speed: W2 (about 480,000 dots) and W3 (straight paths, 2 mm apart,
// 0.5 mm samples) written as DXF and as G-code, each against the floor of
// writing the same bytes to a new file in the same folder with one buffered
// write (fwrite, fflush, fsync, fclose: the export must be on disk before
// its rename, so the floor is made durable too).  W3 comes from the path
// generator; W2 is a grid of the dot workload's size built here.  Both are
// built before timing, so the writers are measured alone.

#include <benchmark/benchmark.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <sstream>
#include <string>
#include <vector>

#include <malloc.h>
#include <unistd.h>

#include "bench_common.h"
#include "engine/numeric.h"
#include "engine/sample_grid.h"
#include "engine/text.h"
#include "output/dxf_writer.h"
#include "output/gcode_writer.h"

namespace {

// Heap bytes in use and their high-water mark, kept by the replaced
// operator new and delete below; malloc_usable_size gives the size freed.
std::atomic<std::size_t> heapInUse{0};
std::atomic<std::size_t> heapPeak{0};

void* countedAlloc(std::size_t n) {
  void* p = std::malloc(n == 0 ? 1 : n);
  if (p == nullptr) return nullptr;
  const std::size_t now =
      heapInUse.fetch_add(malloc_usable_size(p), std::memory_order_relaxed) + malloc_usable_size(p);
  std::size_t peak = heapPeak.load(std::memory_order_relaxed);
  while (now > peak && !heapPeak.compare_exchange_weak(peak, now, std::memory_order_relaxed)) {
  }
  return p;
}

void countedFree(void* p) {
  if (p == nullptr) return;
  heapInUse.fetch_sub(malloc_usable_size(p), std::memory_order_relaxed);
  std::free(p);
}

}  // namespace

void* operator new(std::size_t n) {
  if (void* p = countedAlloc(n)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t n) { return ::operator new(n); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept { return countedAlloc(n); }
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept { return countedAlloc(n); }
void operator delete(void* p) noexcept { countedFree(p); }
void operator delete[](void* p) noexcept { countedFree(p); }
void operator delete(void* p, std::size_t) noexcept { countedFree(p); }
void operator delete[](void* p, std::size_t) noexcept { countedFree(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { countedFree(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { countedFree(p); }

namespace {

constexpr float kHeight = 300.0f;

// W2: the dot generator over the shared synthetic image: spacing 0.5 mm,
// rotation 45, diameters 0.2 to 1.8 mm (about 480,000 dots).
qv::DotRows makeW2() {
  qv::JobSettings js = qvbench::dotWorkload(0.5f);
  qv::DotRows rows;
  qv::Filler::Generate(&qvbench::syntheticImage(), js, rows);
  return rows;
}

// W3: the path generator's straight paths over the shared synthetic image:
// 2 mm apart at 30 degrees, a sample every 0.5 mm, widths 0.2 to 1.8 mm.
qv::PathList makeW3() {
  qv::JobSettings js = qvbench::straightPathWorkload();
  qv::PathList paths;
  qv::SampleGrid grid;
  std::ostringstream log;
  qv::PathFiller::GenerateFiller(&qvbench::syntheticImage(), js, paths, grid, log);
  return paths;
}

qv::JobSettings job() {
  qv::JobSettings js;
  js.width = 400.0f;
  js.height = kHeight;
  js.ftype = 1;
  js.vbitangle = 60;
  js.feedrate = 1000;
  js.plungerate = 400;
  js.spindlespeed = 10000;
  js.safez = 5;
  js.homez = 10;
  js.zeroPoint = {0, kHeight};
  return js;
}

struct Workloads {
  qv::DotRows w2 = makeW2();
  qv::PathList w3 = makeW3();
  qv::JobSettings js = job();
  std::string path;
  Workloads() {
    char tmpl[] = "/tmp/qv_output_bench_XXXXXX";
    if (::mkdtemp(tmpl) == nullptr) std::abort();
    path = std::string(tmpl) + "/out";
  }
};

Workloads& work() {
  static Workloads w;
  return w;
}

enum Kind { kDxfW2, kGcodeW2, kDxfW3, kGcodeW3 };
const char* const kNames[] = {"DXF-W2", "GCODE-W2", "DXF-W3", "GCODE-W3"};

qv::ExportOutcome runExport(Kind k) {
  Workloads& w = work();
  const qv::ExportTarget target{w.path};
  switch (k) {
    case kDxfW2:
      return qv::ExportDXF(w.w2, w.js, {}, true, target);
    case kGcodeW2:
      return qv::ExportGCode(w.w2, w.js, {}, "07 Mar 2026 09:05:01", "cat.png", target);
    case kDxfW3:
      return qv::ExportDXF(w.w3, w.js, true, target);
    case kGcodeW3:
      return qv::ExportGCode(w.w3, w.js, "07 Mar 2026 09:05:01", "cat.png", target);
  }
  return {};
}

std::string contentOf(Kind k) {
  runExport(k);
  std::FILE* f = std::fopen(work().path.c_str(), "rb");
  std::string s;
  char buf[1 << 16];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) s.append(buf, n);
  std::fclose(f);
  return s;
}

void BM_Export(benchmark::State& state) {
  const Kind k = static_cast<Kind>(state.range(0));
  std::size_t bytes = contentOf(k).size();
  for (auto _ : state) {
    // A new file each time, as for the floor: removing the old file costs
    // the file system as much again as writing it (ext4 frees its blocks
    // in the rename), which says nothing about the writer.
    state.PauseTiming();
    std::remove(work().path.c_str());
    state.ResumeTiming();
    auto out = runExport(k);
    benchmark::DoNotOptimize(out);
    if (out.result != 1) state.SkipWithError("export failed");
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(bytes));
  state.SetLabel(kNames[k]);
}

void BM_Write(benchmark::State& state) {
  const Kind k = static_cast<Kind>(state.range(0));
  const std::string content = contentOf(k);
  const std::string path = work().path + ".floor";
  for (auto _ : state) {
    // A new file each time, as the export makes one.
    state.PauseTiming();
    std::remove(path.c_str());
    state.ResumeTiming();
    std::FILE* f = std::fopen(path.c_str(), "wb");
    const std::size_t n = std::fwrite(content.data(), 1, content.size(), f);
    std::fflush(f);
    ::fsync(::fileno(f));
    std::fclose(f);
    benchmark::DoNotOptimize(n);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(content.size()));
  state.SetLabel(kNames[k]);
}

// The number text alone: the writers' fast path against the general one.
std::vector<float> numbers() {
  std::vector<float> v;
  v.reserve(1000000);
  for (int i = 0; i < 1000000; ++i)
    v.push_back(qv::f32(std::fmod(i * 0.37, 400.0) - (i % 3 ? 0 : 300)));
  return v;
}

void BM_NumberPutReal(benchmark::State& state) {
  const auto v = numbers();
  char buf[64];
  for (auto _ : state) {
    std::size_t total = 0;
    for (float f : v) total += qv::putReal(buf, f);
    benchmark::DoNotOptimize(total);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(v.size()));
}

void BM_NumberFormatRealTo(benchmark::State& state) {
  const auto v = numbers();
  char buf[64];
  for (auto _ : state) {
    std::size_t total = 0;
    for (float f : v) total += qv::formatRealTo(buf, f);
    benchmark::DoNotOptimize(total);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(v.size()));
}

void BM_NumberSnprintf(benchmark::State& state) {
  const auto v = numbers();
  char buf[64];
  for (auto _ : state) {
    std::size_t total = 0;
    for (float f : v)
      total +=
          static_cast<std::size_t>(std::snprintf(buf, sizeof buf, "%#.9g", static_cast<double>(f)));
    benchmark::DoNotOptimize(total);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(v.size()));
}

// Disk flushes make single runs noisy; the ratios take the best of three.
BENCHMARK(BM_Export)
    ->DenseRange(0, 3)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(0.3)
    ->Repetitions(3)
    ->UseRealTime();
BENCHMARK(BM_Write)
    ->DenseRange(0, 3)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(0.3)
    ->Repetitions(3)
    ->UseRealTime();
BENCHMARK(BM_NumberPutReal)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NumberFormatRealTo)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NumberSnprintf)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  work();  // patterns built before any timing
  std::size_t dots = 0, samples = 0;
  for (const auto& row : work().w2) dots += row.size();
  for (const auto& p : work().w3) samples += p.PointList.size();
  std::printf("W2: %zu dots; W3: %zu paths, %zu samples\n", dots, work().w3.size(), samples);
  qvbench::TimesReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  for (int k = 0; k < 4; ++k) {
    std::string exportName = "BM_Export/";
    exportName.append(std::to_string(k)).append("/min_time:0.300/repeats:3/real_time");
    std::string writeName = "BM_Write/";
    writeName.append(std::to_string(k)).append("/min_time:0.300/repeats:3/real_time");
    const auto e = reporter.exact(exportName);
    const auto w = reporter.exact(writeName);
    if (!e || !w || *w <= 0) continue;
    qvbench::printRatio(std::string(kNames[k]) + "/write", *e / *w);
  }
  const auto fast = reporter.exact("BM_NumberPutReal");
  const auto general = reporter.exact("BM_NumberFormatRealTo");
  const auto printf_ = reporter.exact("BM_NumberSnprintf");
  if (fast && general && printf_) {
    qvbench::printRatio("formatReal/putReal", *general / *fast);
    qvbench::printRatio("snprintf/putReal", *printf_ / *fast);
  }
  // Memory of one W2 DXF export beyond the pattern, which is built already:
  // the heap's high-water mark during the export less what was in use
  // before it.
  const std::size_t before = heapInUse.load();
  heapPeak.store(before);
  const qv::ExportOutcome dxf = runExport(kDxfW2);
  const std::size_t extra = heapPeak.load() - before;
  if (dxf.result == 1) {
    std::printf(
        "memory DXF-W2 export beyond the pattern = %.2f MiB (heap high-water mark, "
        "counted by operator new)\n",
        static_cast<double>(extra) / (1024.0 * 1024.0));
  }
  std::remove(work().path.c_str());
  std::remove((work().path + ".floor").c_str());
  ::rmdir(work().path.substr(0, work().path.rfind('/')).c_str());
  benchmark::Shutdown();
  return 0;
}
