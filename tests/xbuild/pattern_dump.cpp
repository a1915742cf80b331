// Writes every field of the dot rows and path lists of a fixed table of jobs,
// and the DXF and G-code bytes of each, to one file.  The test command runs
// it in the g++ release build and in the clang sanitizer build and compares
// the two files: a compiler that keeps a value in double where the code
// rounds to single precision shows up as a difference.

#include <cinttypes>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "engine/filler.h"
#include "engine/numeric.h"
#include "engine/path_model.h"
#include "engine/sample_grid.h"
#include "output/dxf_writer.h"
#include "output/gcode_writer.h"
#include "platform/decode/image_decode.h"

namespace {

using namespace qv;

const MsClock zeroClock = [] { return std::int64_t{0}; };
const char* const kDate = "01 Jan 2026 00:00:00";

// A photograph-like test pattern: smooth gradients with a few hard edges.
SourceImage syntheticImage(std::int32_t w, std::int32_t h) {
  SourceImage img(w, h);
  for (std::int32_t y = 0; y < h; ++y)
    for (std::int32_t x = 0; x < w; ++x) {
      const auto r = static_cast<std::uint32_t>((x * 255) / (w > 1 ? w - 1 : 1));
      const auto g = static_cast<std::uint32_t>((y * 255) / (h > 1 ? h - 1 : 1));
      const auto b = static_cast<std::uint32_t>(((x / 7 + y / 5) % 2) * 200 + 20);
      img.setPixel(x, y, SourceImage::argb(255, r, g, b));
    }
  return img;
}

class Dump {
 public:
  explicit Dump(std::FILE* f) : f_(f) {}
  void real(const char* name, double v) { std::fprintf(f_, " %s=%.9g", name, v); }
  void integer(const char* name, std::int64_t v) { std::fprintf(f_, " %s=%" PRId64, name, v); }
  void point(const char* name, Point p) {
    std::fprintf(f_, " %s=(%.9g,%.9g)", name, double{p.x}, double{p.y});
  }
  void text(const std::string& s) { std::fwrite(s.data(), 1, s.size(), f_); }
  void line(const std::string& s) { std::fprintf(f_, "%s\n", s.c_str()); }
  void end() { std::fputc('\n', f_); }

 private:
  std::FILE* f_;
};

std::string fileBytes(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void dumpSettings(Dump& d, const JobSettings& js) {
  d.text("settings");
  d.real("width", js.width);
  d.real("height", js.height);
  d.real("mmPerPixel", js.mmPerPixel);
  d.real("spacingPx", js.spacingPx);
  d.integer("gridRows", js.gridRows);
  d.integer("gridCols", js.gridCols);
  d.real("pathrotation", js.pathrotation);
  d.integer("sampleGridRows", js.sampleGridRows);
  d.integer("sampleGridCols", js.sampleGridCols);
  d.end();
}

void dumpExports(Dump& d, const std::filesystem::path& dir, const auto& pattern,
                 const JobSettings& js, auto exportDxf, auto exportGCode) {
  const auto dxf = dir / "dump.dxf";
  const auto tap = dir / "dump.tap";
  const ExportOutcome a = exportDxf(pattern, js, ExportTarget{dxf.string()});
  d.line("dxf result " + std::to_string(a.result));
  if (a.result == 1) d.text(fileBytes(dxf));
  const ExportOutcome b = exportGCode(pattern, js, ExportTarget{tap.string()});
  d.line("gcode result " + std::to_string(b.result));
  if (b.result == 1) d.text(fileBytes(tap));
}

void prepare(JobSettings& js, const SourceImage& img, float width) {
  js.width = width;
  js.mmPerPixel = f32(static_cast<double>(width) / img.width);
  js.height = f32(static_cast<double>(js.mmPerPixel) * img.height);
  js.vbitangle = 60;
  js.feedrate = 500;
  js.plungerate = 200;
  js.spindlespeed = 12000;
  js.safez = 2;
  js.homez = 5;
}

void dotJob(Dump& d, const std::filesystem::path& dir, const char* name, const SourceImage& img,
            float width, float spacing, float rotation, std::int32_t ftype, float xoff) {
  JobSettings js;
  prepare(js, img, width);
  js.spacing = spacing;
  js.rotation = rotation;
  js.ftype = ftype;
  js.xoffset = xoff;
  js.yoffset = -xoff / 2;
  js.border = 1.5f;
  DotRows rows;
  const auto status = Filler::Generate(&img, js, rows, zeroClock);
  d.line(std::string("== dots ") + name + " ftype " + std::to_string(ftype) + ": " +
         status.value_or("(none)"));
  dumpSettings(d, js);
  for (const DotRow& row : rows) {
    d.text("row");
    d.integer("n", static_cast<std::int64_t>(row.size()));
    d.end();
    for (const Filler& f : row) {
      d.text(" dot");
      d.real("WorkX", f.WorkX);
      d.real("WorkY", f.WorkY);
      d.integer("gridX", f.gridX);
      d.integer("gridY", f.gridY);
      d.real("Size", f.Size);
      d.integer("ImgX", f.ImgX);
      d.integer("ImgY", f.ImgY);
      d.real("PrSize", f.PrSize);
      d.end();
    }
  }
  const ExportSizeFilter filter{true, 3.0f, 9.0f};
  dumpExports(
      d, dir, rows, js,
      [&](const DotRows& r, const JobSettings& j, const ExportTarget& t) {
        return ExportDXF(r, j, filter, true, t);
      },
      [&](const DotRows& r, const JobSettings& j, const ExportTarget& t) {
        return ExportGCode(r, j, filter, kDate, "images/source.png", t);
      });
}

void pathJob(Dump& d, const std::filesystem::path& dir, const char* name, const SourceImage& img,
             float width, float spacing, float rotation, std::int32_t type, std::int32_t divisor,
             float sampleSpacing) {
  JobSettings js;
  prepare(js, img, width);
  js.pathspacing = spacing;
  js.pathrotation = rotation;
  js.pathftype = type;
  js.pathsamplemultiplier = divisor;
  js.pathsamplespacing = sampleSpacing;
  js.pathoffsetincrement = 3.25f;
  js.pathxoffset = 1.75f;
  js.border = 2;
  js.optimiserapids = divisor % 2;
  PathList paths;
  SampleGrid grid;
  std::ostringstream log;
  const auto status = PathFiller::GenerateFiller(&img, js, paths, grid, log, zeroClock);
  d.line(std::string("== paths ") + name + " type " + std::to_string(type) + " rotation " +
         std::to_string(rotation) + " divisor " + std::to_string(divisor) + ": " +
         status.value_or("(none)"));
  d.text(log.str());
  dumpSettings(d, js);
  for (const PathFiller& p : paths) {
    d.text("path");
    if (p.startP) d.point("startP", *p.startP);
    if (p.endP) d.point("endP", *p.endP);
    d.real("length", p.length);
    d.real("offset", p.offset);
    d.integer("n", static_cast<std::int64_t>(p.PointList.size()));
    d.end();
    for (const PathPoint& s : p.PointList) {
      d.text(" sample");
      d.integer("imageSample", s.imageSample);
      d.point("Position", s.Position);
      d.point("p1", s.p1);
      d.point("P2", s.P2);
      d.real("tangentDir", s.tangentDir);
      d.real("Size", s.Size);
      d.integer("NumPixels", s.NumPixels);
      d.integer("rsum", s.rsum);
      d.integer("gsum", s.gsum);
      d.integer("bsum", s.bsum);
      d.end();
    }
  }
  dumpExports(
      d, dir, paths, js,
      [](const PathList& p, const JobSettings& j, const ExportTarget& t) {
        return ExportDXF(p, j, true, t);
      },
      [](const PathList& p, const JobSettings& j, const ExportTarget& t) {
        return ExportGCode(p, j, kDate, "images/source.png", t);
      });
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: pattern_dump <photo file> <output file>\n");
    return 2;
  }
  const auto photo = decodeImageFile(argv[1]);
  if (!photo) {
    std::fprintf(stderr, "pattern_dump: %s: %s\n", argv[1], photo.reason().c_str());
    return 1;
  }
  std::FILE* out = std::fopen(argv[2], "wb");
  if (out == nullptr) {
    std::perror(argv[2]);
    return 1;
  }
  const auto dir =
      std::filesystem::temp_directory_path() / ("pattern_dump_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  Dump d(out);
  const SourceImage synthetic = syntheticImage(301, 203);

  struct Source {
    const char* name;
    const SourceImage* image;
  };
  const Source sources[] = {{"photo", &*photo}, {"synthetic", &synthetic}};
  for (const Source& s : sources) {
    for (std::int32_t ftype = 1; ftype <= 3; ++ftype)
      for (float rotation : {0.0f, 30.0f, 45.0f, 12.345f, -17.5f, 90.0f})
        dotJob(d, dir, s.name, *s.image, 120, 3.5f, rotation, ftype, rotation / 10);
    for (std::int32_t type = 1; type <= 2; ++type)
      for (float rotation : {0.0f, 30.0f, 45.001f, 12.345f, 90.0f, 180.0f, 1e9f})
        for (std::int32_t divisor = 1; divisor <= 3; ++divisor)
          pathJob(d, dir, s.name, *s.image, 100, 6.5f, rotation, type, divisor,
                  type == 1 ? 1.25f : 0.8f);
  }
  // A square workpiece, whose multiples of 45 degrees are nudged.
  const SourceImage square = syntheticImage(160, 160);
  for (float rotation : {45.0f, -90.0f, 135.0f})
    pathJob(d, dir, "square", square, 80, 4, rotation, 2, 2, 1);

  std::filesystem::remove_all(dir);
  return std::fclose(out) == 0 ? 0 : 1;
}
