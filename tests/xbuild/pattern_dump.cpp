// Writes every field of the dot rows and path lists of a fixed table of jobs,
// and the DXF and G-code bytes of each, to one file; then the shell's part
// of a job: the workpiece size it derives from the image, the settings file
// text and the settings copy an export writes.  The test command runs
// it in the g++ release build and in the clang sanitizer build and compares
// the two files: a compiler that keeps a value in double where the code
// rounds to single precision shows up as a difference.

#include <cinttypes>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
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
#include "shell/export_handlers.h"
#include "shell/parameters.h"
#include "shell/settings_file.h"
#include "tests/support/default_gadgets.h"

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

// What a dot or path job may change beyond its pattern: the colour switch,
// the export size filter and the work zero of the G-code.
struct JobOptions {
  std::int32_t colorsw = 1;
  bool filterActive = true;
  bool centreZero = false;
};

// The colour switch and, when asked for, the centre work zero as its radio
// button sets it.
void applyOptions(JobSettings& js, const JobOptions& o) {
  js.colorsw = o.colorsw;
  if (o.centreZero)
    js.zeroPoint =
        Point{f32(-static_cast<double>(js.width) / 2.0), f32(static_cast<double>(js.height) / 2.0)};
}

void dotJob(Dump& d, const std::filesystem::path& dir, const std::string& name,
            const SourceImage& img, float width, float spacing, float rotation, std::int32_t ftype,
            float xoff, const JobOptions& options = {}) {
  JobSettings js;
  prepare(js, img, width);
  js.spacing = spacing;
  js.rotation = rotation;
  js.ftype = ftype;
  js.xoffset = xoff;
  js.yoffset = -xoff / 2;
  js.border = 1.5f;
  applyOptions(js, options);
  DotRows rows;
  const auto status = Filler::Generate(&img, js, rows, zeroClock);
  d.line("== dots " + name + " ftype " + std::to_string(ftype) + ": " + status.value_or("(none)"));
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
  const ExportSizeFilter filter{options.filterActive, 3.0f, 9.0f};
  d.line("countDots " + std::to_string(Filler::countDots(rows, filter)));
  dumpExports(
      d, dir, rows, js,
      [&](const DotRows& r, const JobSettings& j, const ExportTarget& t) {
        return ExportDXF(r, j, filter, true, t);
      },
      [&](const DotRows& r, const JobSettings& j, const ExportTarget& t) {
        return ExportGCode(r, j, filter, kDate, "images/source.png", t);
      });
}

// A path job's pattern settings beyond its image and width.
struct PathCase {
  float spacing = 6.5f;
  float rotation = 0;
  std::int32_t type = 1;
  std::int32_t divisor = 1;
  float sampleSpacing = 1.25f;
  float xoffset = 1.75f;
  float yoffset = 0;
  float border = 2;
};

void pathJob(Dump& d, const std::filesystem::path& dir, const std::string& name,
             const SourceImage& img, float width, const PathCase& c,
             const JobOptions& options = {}) {
  JobSettings js;
  prepare(js, img, width);
  js.pathspacing = c.spacing;
  js.pathrotation = c.rotation;
  js.pathftype = c.type;
  js.pathsamplemultiplier = c.divisor;
  js.pathsamplespacing = c.sampleSpacing;
  js.pathoffsetincrement = 3.25f;
  js.pathxoffset = c.xoffset;
  js.pathyoffset = c.yoffset;
  js.border = c.border;
  js.optimiserapids = c.divisor % 2;
  applyOptions(js, options);
  PathList paths;
  SampleGrid grid;
  std::ostringstream log;
  const auto status = PathFiller::GenerateFiller(&img, js, paths, grid, log, zeroClock);
  d.line("== paths " + name + " type " + std::to_string(c.type) + " rotation " +
         std::to_string(c.rotation) + " divisor " + std::to_string(c.divisor) + ": " +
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

// The shell's own arithmetic on a job: the workpiece width, height and
// mmPerPixel that loadSourceImage derives from the width or height field (or
// from the spacing and border when neither is set) and the image's aspect,
// and the field it rewrites.
void shellJob(Dump& d, const std::string& photoPath, const char* widthText, const char* heightText,
              const char* borderText) {
  test::FakeGadgets ui = test::defaultGadgets();
  ui.setText("sourceImageField", photoPath);
  ui.setText("widthField", widthText);
  ui.setText("heightField", heightText);
  ui.setText("borderField", borderText);
  // As "UPDATE PREVIEW" does: the fields first, then the image.
  JobSettings js;
  readParameters(js, ui);
  std::optional<SourceImage> image;
  const int loaded = loadSourceImage(js, ui, image);
  d.line(std::string("== shell width \"") + widthText + "\" height \"" + heightText +
         "\" border \"" + borderText + "\": loaded " + std::to_string(loaded));
  d.text("derived");
  d.real("width", js.width);
  d.real("height", js.height);
  d.real("mmPerPixel", js.mmPerPixel);
  d.end();
  d.line("widthField " + ui.text("widthField") + " heightField " + ui.text("heightField"));
}

// One whole export from the shell with "Save on export" ticked: white on
// black, the work zero in the centre, the size filter as given.  The settings
// file text, then each written file and its settings copy.  The file names
// are relative to the scratch folder, so that no status text holds a folder
// that differs from run to run.
void shellExport(Dump& d, const std::string& photoPath, bool dots, bool filterActive) {
  test::FakeGadgets ui = test::defaultGadgets();
  ui.setText("sourceImageField", photoPath);
  // Values that are not round, so the settings text shows their digits.
  ui.setText("borderField", "1.5");
  ui.setText("spacingField", "4.7");
  ui.setText("rotationField", "12.345");
  ui.setText("maxDiaField", "3.9");
  ui.setText("pathSpacingField", "6.1");
  ui.setText("pathRotationField", "-17.25");
  ui.setText("sampleSpacingField", "0.7");
  ui.setText("wavelengthField", "13.7");
  ui.setText("amplitudeField", "2.2");
  ui.setText("exportMinField", "1.25");
  ui.setText("exportMaxField", "3.5");
  ui.setChecked("saveOnExportBox", true);
  ui.setChecked("exportRangeActiveBox", filterActive);
  ui.setChecked("exportBorderBox", true);
  ui.setChecked("blackWhiteRadio", false);
  ui.setChecked("whiteBlackRadio", true);
  ui.setChecked("dotHalftoneRadio", dots);
  ui.setChecked("pathWidthRadio", !dots);
  ui.setChecked("zeroTopLeftRadio", false);
  ui.setChecked("zeroCentreRadio", true);
  JobSettings js;
  readParameters(js, ui);
  std::optional<SourceImage> image;
  if (loadSourceImage(js, ui, image) != 1) {
    d.line("== shell export: image not loaded");
    return;
  }
  js.colorsw = 0;
  js.showlegalnotice = 0;
  js.zeroPoint =
      Point{f32(-static_cast<double>(js.width) / 2.0), f32(static_cast<double>(js.height) / 2.0)};
  // The settings name the image by a fixed text, whatever folder the photo
  // was given from.
  ui.setText("sourceImageField", "images/source.png");
  DotRows rows;
  PathList paths;
  SampleGrid grid;
  std::ostringstream log;
  const auto status = dots ? Filler::Generate(&*image, js, rows, zeroClock)
                           : PathFiller::GenerateFiller(&*image, js, paths, grid, log, zeroClock);
  d.line(std::string("== shell export ") + (dots ? "dots" : "paths") + " filter " +
         (filterActive ? "on" : "off") + ": " + status.value_or("(none)"));
  d.line("settings file");
  d.text(settingsText(js, ui));
  ExportHandlerContext ctx{ui,
                           js,
                           rows,
                           paths,
                           {},
                           {},
                           [&](const std::string& path) { return saveSettings(path, js, ui); },
                           [] { return std::string(kDate); },
                           {}};
  for (const bool dxf : {true, false}) {
    const std::string name = dxf ? "shell.dxf" : "shell.tap";
    std::filesystem::remove(name);
    std::filesystem::remove(settingsCopyPath(name));
    ui.setStatusText("mainWindow", "");
    const int result = dxf ? exportDxfTo(ctx, name) : exportGcodeTo(ctx, name);
    d.line(name + " result " + std::to_string(result) + ": " + ui.statusText("mainWindow"));
    d.text(fileBytes(name));
    d.line("settings copy");
    d.text(fileBytes(settingsCopyPath(name)));
  }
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
  // Absolute, as the shell's exports run in the scratch folder.
  const std::string photoPath = std::filesystem::absolute(argv[1]).string();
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
        for (std::int32_t divisor = 1; divisor <= 3; ++divisor) {
          PathCase c;
          c.rotation = rotation;
          c.type = type;
          c.divisor = divisor;
          c.sampleSpacing = type == 1 ? 1.25f : 0.8f;
          pathJob(d, dir, s.name, *s.image, 100, c);
        }
  }
  // A square workpiece, whose multiples of 45 degrees are nudged.
  const SourceImage square = syntheticImage(160, 160);
  for (float rotation : {45.0f, -90.0f, 135.0f}) {
    PathCase c;
    c.spacing = 4;
    c.rotation = rotation;
    c.type = 2;
    c.divisor = 2;
    c.sampleSpacing = 1;
    pathJob(d, dir, "square", square, 80, c);
  }

  // White on black (colour switch 0), the export size filter off, and the
  // work zero in the centre of the workpiece, each on its own and together.
  struct Variant {
    const char* name;
    JobOptions options;
  };
  const Variant variants[] = {
      {"colorsw 0", {0, true, false}},
      {"filter off", {1, false, false}},
      {"centre zero", {1, true, true}},
      {"colorsw 0 filter off centre zero", {0, false, true}},
  };
  for (const Variant& v : variants) {
    for (const Source& s : sources) {
      const std::string name = std::string(s.name) + " " + v.name;
      for (std::int32_t ftype = 1; ftype <= 3; ++ftype)
        dotJob(d, dir, name, *s.image, 120, 3.5f, 30.0f, ftype, 1.5f, v.options);
      for (std::int32_t type = 1; type <= 2; ++type) {
        PathCase c;
        c.rotation = 30.0f;
        c.type = type;
        c.divisor = 2;
        c.sampleSpacing = type == 1 ? 1.25f : 0.8f;
        pathJob(d, dir, name, *s.image, 100, c, v.options);
      }
    }
  }

  // One short path across a corner of the border (half a millimetre long),
  // sampled so finely that from the pixels far along its perpendicular
  // hundreds of its samples lie at distances that round to the same single
  // value: the crowded bin's scan then searches the many near entries in bin
  // order, and both of those searches are taken.
  const SourceImage corner = syntheticImage(400, 300);
  for (std::int32_t type = 1; type <= 2; ++type) {
    PathCase c;
    c.spacing = 1000;
    c.rotation = 135;
    c.type = type;
    c.divisor = 1;
    c.sampleSpacing = 1e-4f;
    c.xoffset = -47.6464f;
    c.yoffset = -35.5f;
    pathJob(d, dir, "crowded corner", corner, 100, c);
  }

  // The shell: the size derived from the width, from the height, and from
  // the spacing and border when neither is set; then whole exports with
  // their settings copies.
  const char* const sizes[][3] = {
      {"300", "", "0"},    {"123.456", "77", "0"}, {"0", "123.4", "0"}, {"-5", "98.765", "2.5"},
      {"", "", "1.5"},     {"7", "", "0"},         {"1e3", "", "0"},    {"0.3", "", "0"},
      {"", "1.3e-2", "0"}, {"299.99", "", "0"}};
  for (const auto& size : sizes) shellJob(d, photoPath, size[0], size[1], size[2]);
  const auto cwd = std::filesystem::current_path();
  std::filesystem::current_path(dir);
  // The size filter acts on dots only.
  shellExport(d, photoPath, true, true);
  shellExport(d, photoPath, true, false);
  shellExport(d, photoPath, false, true);
  std::filesystem::current_path(cwd);

  std::filesystem::remove_all(dir);
  return std::fclose(out) == 0 ? 0 : 1;
}
