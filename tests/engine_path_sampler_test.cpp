/*
 * Tests the sampler stages on `PathList`s. `updateSampleArray` sizes the bin grid, logs its size
 * and files marked samples into bins. `assignPixels` gives each pixel's colour to the nearest
 * sample in its bin, and is checked against `assignPixelsLiteral` and across thread counts.
 * `crowdedPixelEstimate` is compared with the grid the sampler builds. `sizeSamples` turns
 * measured colour into widths and `dropEmptySamples` then removes samples of zero width.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "engine/numeric.h"
#include "engine/path_model.h"
#include "engine/sample_grid.h"
#include "engine/work_threads.h"
#include "reference/pixel_scan_reference.h"

namespace qv {
namespace {

// Builds a sample at a position. `marked` goes into `imageSample`, and 1 means marked, as binning
// and sizing test it.
PathPoint sample(float x, float y, int marked = 1) {
  PathPoint s;
  s.Position = {x, y};
  s.imageSample = marked;
  return s;
}

// Each sum is the mean times the count, so dividing a sum by `NumPixels` gives the mean back. For
// example, n 2 and r 248 give an `rsum` of 496.
PathPoint measured(std::int32_t n, std::int64_t r, std::int64_t g, std::int64_t b) {
  PathPoint s = sample(0, 0);
  s.NumPixels = n;
  s.rsum = r * n;
  s.gsum = g * n;
  s.bsum = b * n;
  return s;
}

struct BinCase {
  const char* why;
  std::int32_t imgW, imgH;
  float width, height, spacing, rotation;
  std::int32_t rows, cols;
};

// At 30 degrees the 400 px height splits into 40 rows of ten pixels each. The narrow case raises
// its rows to match its 48 columns. A 9 x 9 image uses no bins at all.
TEST(PathSampler, BinCounts) {
  const BinCase cases[] = {
      {"30 degrees: rows cut to ten pixels each", 600, 400, 300, 200, 5, 30, 40, 48},
      {"0 degrees: infinite rows balanced up", 600, 400, 300, 200, 5, 0, 42, 42},
      {"90 degrees: columns balanced up", 600, 400, 300, 200, 5, 90, 28, 28},
      {"120 degrees: negative columns end at 1", 600, 400, 300, 200, 5, 120, 32, 32},
      {"narrow image: rows raised to columns", 1500, 100, 300, 20, 5, 30, 48, 48},
      {"9 x 9 pixels: no bins in use", 9, 9, 9, 9, 5, 30, 0, 0},
      {"95 pixels wide with 10 columns", 95, 100, 300, 315.789f, 21, 0, 9, 9},
  };
  for (const BinCase& c : cases) {
    SCOPED_TRACE(c.why);
    JobSettings js;
    js.width = c.width;
    js.height = c.height;
    js.pathspacing = c.spacing;
    js.pathrotation = c.rotation;
    const SourceImage image(c.imgW, c.imgH);
    PathList paths;
    SampleGrid grid;
    std::ostringstream log;
    // Stores the grid size in `js.sampleGridRows` and `js.sampleGridCols`, and writes it to `log`.
    PathFiller::updateSampleArray(js, image, paths, grid, log);
    EXPECT_EQ(js.sampleGridRows, c.rows);
    EXPECT_EQ(js.sampleGridCols, c.cols);
    // The log must hold exactly this one line, with nothing else.
    EXPECT_EQ(log.str(),
              "rows: " + std::to_string(c.rows) + " cols: " + std::to_string(c.cols) + "\n");
  }
}

// 600 x 400 px on 300 x 200 mm at 30 degrees: 48 columns of 6.25 mm, 40 rows
// of 5 mm.
struct BinFixture {
  JobSettings js;
  SourceImage image{600, 400};
  PathList paths;
  SampleGrid grid;
  std::ostringstream log;
  // Runs `updateSampleArray` on one path holding `samples`. `sampleSpacing` sets how far each
  // sample reaches into neighbouring bins.
  BinFixture(float sampleSpacing, std::vector<PathPoint> samples) {
    js.width = 300;
    js.height = 200;
    js.pathspacing = 5;
    js.pathrotation = 30;
    js.pathsamplespacing = sampleSpacing;
    paths.emplace_back();
    paths[0].PointList = std::move(samples);
    PathFiller::updateSampleArray(js, image, paths, grid, log);
  }
  // Bins are addressed as column first, then row.
  std::size_t countIn(std::int32_t c, std::int32_t r) const { return grid.bin(c, r).size(); }
};

TEST(PathSampler, SamplesEnterOwnBinAndAxisNeighbours) {
  {
    // With 6.25 x 5 mm bins, (15, 7.5) lies in column 2 and row 1. All reach points 0.5 mm away
    // stay in that bin, so it is filed only once.
    SCOPED_TRACE("all four reach points inside the own bin");
    BinFixture f(0.5f, {sample(15, 7.5f)});
    EXPECT_EQ(f.grid.entryCount(), 1u);
    EXPECT_EQ(f.countIn(2, 1), 1u);
  }
  {
    // floor(12.5 / 6.25) is 2, so the sample belongs to column 2. Its reach back to 12.0 also
    // files it in column 1.
    SCOPED_TRACE("on a boundary: belongs to the higher column, reaches back");
    BinFixture f(0.5f, {sample(12.5f, 7.5f)});
    EXPECT_EQ(f.countIn(2, 1), 1u);
    EXPECT_EQ(f.countIn(1, 1), 1u);
    EXPECT_EQ(f.grid.entryCount(), 2u);
  }
  {
    SCOPED_TRACE("reach skips the column between");
    // A 4 mm reach files the sample in column 0 and leaves column 1 empty. Reach runs only along
    // the axes.
    BinFixture f(4.0f, {sample(13, 7.5f)});
    EXPECT_EQ(f.countIn(2, 1), 1u);
    EXPECT_EQ(f.countIn(0, 1), 1u);
    EXPECT_EQ(f.countIn(1, 1), 0u);
    EXPECT_EQ(f.countIn(1, 0), 0u) << "never a diagonal neighbour";
  }
  {
    SCOPED_TRACE("unmarked samples stay out; bin order is walk order");
    // The unmarked middle sample is never filed, and the other two keep their path order.
    BinFixture f(0.5f, {sample(15, 7.5f), sample(15.5f, 7.5f, 0), sample(16, 7.5f)});
    const auto bin = f.grid.bin(2, 1);
    ASSERT_EQ(bin.size(), 2u);
    // Bin entries point at the samples inside `PointList`, so the list must not grow after
    // binning.
    EXPECT_EQ(bin[0].sample, &f.paths[0].PointList[0]);
    EXPECT_EQ(bin[1].sample, &f.paths[0].PointList[2]);
  }
  {
    SCOPED_TRACE("indices beyond the grid are clamped to its edge");
    // x -3 clamps to column 0 and y 250 clamps past 200 mm to the last row, 39.
    BinFixture f(0.5f, {sample(-3, 250)});
    EXPECT_EQ(f.countIn(0, 39), 1u);
  }
}

// One bin, a 1 x 1 mm workpiece of 1 x 1 px: the pixel corner is (0, 0).
TEST(PathSampler, EqualDistanceGoesToFirstInBin) {
  // Both scans must break the tie the same way.
  for (bool reference : {false, true}) {
    SCOPED_TRACE(reference ? "reference scan" : "pruned scan");
    PathFiller path;
    path.PointList = {sample(1, 0), sample(0, 1)};
    JobSettings js;
    js.width = 1;
    js.height = 1;
    js.sampleGridCols = 1;
    js.sampleGridRows = 1;
    SampleGrid grid;
    // `fill` takes one bin index per entry. Each entry is an x, a y and the sample it credits.
    // Both samples lie 1 mm from the corner (0, 0), so the first entry must win.
    grid.fill({0, 0}, {{1, 0, &path.PointList[0]}, {0, 1, &path.PointList[1]}});
    // The single pixel adds 10, 20 and 30 to whichever sample owns it.
    const SourceImage image(1, 1, SourceImage::argb(255, 10, 20, 30));
    if (reference)
      assignPixelsLiteral(image, js, grid);
    else
      assignPixels(image, js, grid);
    EXPECT_EQ(path.PointList[0].NumPixels, 1);
    EXPECT_EQ(path.PointList[0].rsum, 10);
    EXPECT_EQ(path.PointList[0].gsum, 20);
    EXPECT_EQ(path.PointList[0].bsum, 30);
    EXPECT_EQ(path.PointList[1].NumPixels, 0);
  }
}

TEST(PathSampler, PixelsOutsideTheBinsInUseCountNowhere) {
  // A workpiece taller than the image's ratio: the lower pixel rows fall
  // below the last row of bins.
  PathFiller path;
  // At 1 mm per pixel across, only the top two of the four pixel rows lie on the 2 mm height. That
  // makes 2 x 4 = 8 pixels.
  path.PointList = {sample(0.5f, 0.5f)};
  JobSettings js;
  js.width = 4;
  js.height = 2;
  js.sampleGridCols = 1;
  js.sampleGridRows = 1;
  SampleGrid grid;
  grid.fill({0}, {{0.5f, 0.5f, &path.PointList[0]}});
  const SourceImage image(4, 4);
  assignPixels(image, js, grid);
  EXPECT_EQ(path.PointList[0].NumPixels, 8);
}

// The pruned scan against the plain one on bins crowded with samples, many
// of them at equal or nearly equal distances from the pixel corners.
TEST(PathSampler, PrunedScanMatchesReference) {
  // A fixed seed makes every round repeatable.
  std::mt19937 rng(7);
  for (int round = 0; round < 40; ++round) {
    SCOPED_TRACE(round);
    const std::int32_t imgW = 10 + static_cast<std::int32_t>(rng() % 90);
    const std::int32_t imgH = 10 + static_cast<std::int32_t>(rng() % 60);
    JobSettings js;
    // Every round uses a scale of 0.25 mm per pixel.
    js.width = static_cast<float>(imgW) * 0.25f;
    js.height = static_cast<float>(imgH) * 0.25f;
    js.sampleGridCols = 1 + static_cast<std::int32_t>(rng() % 7);
    js.sampleGridRows = 1 + static_cast<std::int32_t>(rng() % 7);
    // On even rounds the points sit on a 41 x 41 lattice that includes the edges, which gives many
    // exact ties. Odd rounds scatter points up to 1 mm outside the piece.
    const bool lattice = round % 2 == 0;
    const int count = 1 + static_cast<int>(rng() % 300);
    SourceImage image(imgW, imgH);
    for (auto& px : image.pixels) px = static_cast<std::uint32_t>(rng());
    PathList a(1), b(1);
    std::vector<std::uint32_t> bins;
    std::vector<SampleGrid::Entry> ea, eb;
    for (int i = 0; i < count; ++i) {
      float x, y;
      if (lattice) {
        x = static_cast<float>(rng() % 41) * js.width / 40.0f;
        y = static_cast<float>(rng() % 41) * js.height / 40.0f;
      } else {
        x = std::uniform_real_distribution<float>(-1, js.width + 1)(rng);
        y = std::uniform_real_distribution<float>(-1, js.height + 1)(rng);
      }
      a[0].PointList.push_back(sample(x, y));
      b[0].PointList.push_back(sample(x, y));
      // Bins are drawn at random, apart from each sample's position, like reach entries that sit
      // in a neighbouring bin.
      bins.push_back(
          SampleGrid::binIndex(static_cast<std::int32_t>(rng() % 7) % js.sampleGridCols,
                               static_cast<std::int32_t>(rng() % 7) % js.sampleGridRows));
    }
    // Entries are built only once both lists are complete, so the stored addresses cannot be moved
    // by later `push_back` calls.
    for (int i = 0; i < count; ++i) {
      const PathPoint& s = a[0].PointList[static_cast<std::size_t>(i)];
      ea.push_back({s.Position.x, s.Position.y, &a[0].PointList[static_cast<std::size_t>(i)]});
      eb.push_back({s.Position.x, s.Position.y, &b[0].PointList[static_cast<std::size_t>(i)]});
    }
    SampleGrid ga, gb;
    ga.fill(bins, ea);
    gb.fill(bins, eb);
    assignPixels(image, js, ga);
    assignPixelsLiteral(image, js, gb);
    for (int i = 0; i < count; ++i) {
      const PathPoint& p = a[0].PointList[static_cast<std::size_t>(i)];
      const PathPoint& q = b[0].PointList[static_cast<std::size_t>(i)];
      // The index `i` is printed so that a failure names the sample that differs.
      ASSERT_EQ(p.NumPixels, q.NumPixels) << i;
      ASSERT_EQ(p.rsum, q.rsum) << i;
      ASSERT_EQ(p.gsum, q.gsum) << i;
      ASSERT_EQ(p.bsum, q.bsum) << i;
    }
  }
}

// Bins crowded with samples, searched through their index, against the plain
// scan, and the fast scan on one thread against all threads.  The layouts
// are those that make the index work hard: long dense runs along lines
// (paths sampled finely, seen from near and from far outside the
// workpiece), lattices with many equal distances and repeated points, and
// scattered points in random order, whose runs are wide, and points that
// lie just below, at and just above 1000 mm from the pixels of the first
// column, where the first near sample is taken only below the starting
// `best`.
TEST(PathSampler, CrowdedBinsMatchReference) {
  enum Layout { kLines, kLattice, kScatter, kCurve, kAtThousand };
  struct Case {
    const char* why;
    Layout layout;
    std::int32_t imgW, imgH, cols, rows;
    int count;
    float spacing;  // along a line or a curve, mm
    float reach;    // how far outside the workpiece points may lie, mm
  };
  const Case cases[] = {
      {"fine lines through the piece", kLines, 60, 40, 1, 1, 3000, 0.002f, 0},
      {"lines far outside the piece", kLines, 50, 50, 1, 1, 2500, 0.001f, 60},
      {"very fine lines far outside: many near samples", kLines, 30, 30, 1, 1, 3000, 0.0002f, 300},
      {"very fine lines in four bins", kLines, 64, 48, 2, 2, 4000, 0.0001f, 2},
      {"coarse lines, many bins", kLines, 80, 60, 3, 2, 3000, 0.05f, 1},
      {"lattice with repeats", kLattice, 48, 40, 1, 2, 2000, 0, 0},
      {"scattered in random order", kScatter, 50, 40, 2, 1, 1500, 0, 5},
      {"wave", kCurve, 60, 50, 1, 1, 3000, 0.003f, 0},
      {"wave far away", kCurve, 40, 40, 1, 1, 2000, 0.01f, 40},
      {"1000 mm away", kAtThousand, 20, 40, 1, 1, 600, 0, 0},
  };
  std::mt19937 rng(23);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    JobSettings js;
    js.width = static_cast<float>(c.imgW) * 0.25f;
    js.height = static_cast<float>(c.imgH) * 0.25f;
    js.sampleGridCols = c.cols;
    js.sampleGridRows = c.rows;
    SourceImage image(c.imgW, c.imgH);
    for (auto& px : image.pixels) px = static_cast<std::uint32_t>(rng());
    auto uniform = [&rng](float lo, float hi) {
      return std::uniform_real_distribution<float>(lo, hi)(rng);
    };
    std::vector<Point> points;
    // Points are added in whole runs of 50 to 849 from a random start, so the total may go past
    // `c.count`.
    while (static_cast<int>(points.size()) < c.count) {
      const float x0 = uniform(-c.reach, js.width + c.reach);
      const float y0 = uniform(-c.reach, js.height + c.reach);
      // Direction is drawn over about one full turn in radians.
      const double dir = uniform(0, 6.3f);
      const int run = 50 + static_cast<int>(rng() % 800);
      for (int i = 0; i < run; ++i) {
        // The step is computed in double before each point is rounded to float.
        const double t = i * static_cast<double>(c.spacing);
        switch (c.layout) {
          case kLines:
            points.push_back({f32(x0 + t * std::cos(dir)), f32(y0 + t * std::sin(dir))});
            break;
          case kCurve:
            points.push_back({f32(x0 + t), f32(y0 + 2 * std::sin(t * 0.7))});
            break;
          case kLattice:
            points.push_back({static_cast<float>(rng() % 9) * js.width / 8,
                              static_cast<float>(rng() % 7) * js.height / 6});
            break;
          case kAtThousand: {
            // One of the three on every eighth pixel row, so that each is
            // the nearest on its row.
            const auto row = rng() % static_cast<unsigned>(c.imgH / 8);
            points.push_back({std::nextafter(1000.0f, static_cast<float>(row % 3) * 1000),
                              static_cast<float>(row) * 2.0f});
            break;
          }
          case kScatter:
            points.push_back(
                {uniform(-c.reach, js.width + c.reach), uniform(-c.reach, js.height + c.reach)});
            break;
        }
      }
    }
    // Three copies of the samples: literal scan, fast on one thread, fast on
    // all threads.  A few samples are unmarked and count nowhere.
    PathList runs[3] = {PathList(1), PathList(1), PathList(1)};
    std::vector<std::uint32_t> bins;
    for (const Point& p : points) {
      // About one point in 50 is unmarked.
      const int marked = rng() % 50 == 0 ? 0 : 1;
      for (PathList& r : runs) r[0].PointList.push_back(sample(p.x, p.y, marked));
      // Worked out in double and clamped to the grid, matching the sample's own bin.
      const auto col = std::clamp(
          static_cast<std::int32_t>(std::floor(static_cast<double>(p.x) / js.width * c.cols)), 0,
          c.cols - 1);
      const auto row = std::clamp(
          static_cast<std::int32_t>(std::floor(static_cast<double>(p.y) / js.height * c.rows)), 0,
          c.rows - 1);
      // Mostly the sample's own bin, some in any bin, as reach entries are.
      bins.push_back(rng() % 8 == 0
                         ? SampleGrid::binIndex(static_cast<std::int32_t>(rng() % 3) % c.cols,
                                                static_cast<std::int32_t>(rng() % 3) % c.rows)
                         : SampleGrid::binIndex(col, row));
    }
    // Each grid holds pointers into its own copy of the samples, so the three runs never share
    // counts.
    SampleGrid grids[3];
    for (int k = 0; k < 3; ++k) {
      std::vector<SampleGrid::Entry> entries;
      for (PathPoint& s : runs[k][0].PointList) entries.push_back({s.Position.x, s.Position.y, &s});
      grids[k].fill(bins, entries);
    }
    assignPixelsLiteral(image, js, grids[0]);
    // `grids[1]` is scanned on a single thread, while `grids[2]` below uses the default threads.
    runOnThreads(WorkThreads{1}, [&] { assignPixels(image, js, grids[1]); });
    assignPixels(image, js, grids[2]);
    std::int64_t given = 0;
    for (std::size_t i = 0; i < points.size(); ++i) {
      const PathPoint& want = runs[0][0].PointList[i];
      given += want.NumPixels;
      for (int k = 1; k < 3; ++k) {
        const PathPoint& got = runs[k][0].PointList[i];
        ASSERT_EQ(got.NumPixels, want.NumPixels) << "sample " << i << (k == 1 ? " one thread" : "");
        ASSERT_EQ(got.rsum, want.rsum) << i;
        ASSERT_EQ(got.gsum, want.gsum) << i;
        ASSERT_EQ(got.bsum, want.bsum) << i;
      }
    }
    // Without a nonzero total, every comparison could pass on samples that got nothing.
    EXPECT_GT(given, 0) << "the case gives pixels to samples at all";
  }
}

TEST(PathSampler, CrowdedPixelEstimate) {
  struct Case {
    const char* why;
    float width, height, mmPerPixel, spacing, rotation;
    double steps;
    double want;
  };
  // 0.2f is a little above 0.2, so 300 / 0.2f falls just below 1500 and gives 1499. A result of 0
  // means not crowded, and also stands for an unknown pixel size.
  const Case cases[] = {
      // 300 / 0.2f and 200 / 0.2f fall just short of 1500 and 1000.
      {"paths 100 mm apart, a sample every 0.001 mm", 300, 200, 0.2f, 100, 30, 4.0e6,
       1499.0 * 999.0},
      {"paths 2 mm apart, a sample every 0.5 mm", 400, 300, 0.1f, 2, 30, 1.0e6, 0},
      {"the most samples over 100 x 100 bins", 400, 300, 0.1f, 2, 30, 1.0e7, 0},
      {"pixel size unknown", 300, 200, 0, 100, 30, 4.0e6, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    JobSettings js;
    js.width = c.width;
    js.height = c.height;
    js.mmPerPixel = c.mmPerPixel;
    js.pathspacing = c.spacing;
    js.pathrotation = c.rotation;
    EXPECT_EQ(crowdedPixelEstimate(js, c.steps), c.want);
  }
}

// The estimate sees the bins the sampler lays.  At 120 degrees the cosine
// is negative, so the columns end at one and balancing raises them to the 32
// rows: 1024 bins, where absolute values would assume 84 x 32.
TEST(PathSampler, CrowdedPixelEstimateUsesTheSamplersBins) {
  JobSettings js;
  js.width = 300;
  js.height = 200;
  js.mmPerPixel = 0.5f;
  js.pathspacing = 5;
  js.pathrotation = 120;
  // The position count passed in is divided by this multiplier, as the comment below states.
  js.pathsamplemultiplier = 2;
  const SourceImage image(600, 400);
  PathList paths;
  SampleGrid grid;
  std::ostringstream log;
  PathFiller::updateSampleArray(js, image, paths, grid, log);
  // `sampleBinCounts` must repeat the sampler's choice of bins, 32 x 32 here.
  const SampleBinCounts bins = sampleBinCounts(js, 600, 400);
  EXPECT_EQ(bins.cols, js.sampleGridCols);
  EXPECT_EQ(bins.rows, js.sampleGridRows);
  EXPECT_EQ(bins.cols, 32);
  EXPECT_EQ(bins.rows, 32);
  // Crowded from 16 x 256 marked samples per bin on: 4,194,304 marked, twice
  // as many positions at divisor 2.  84 x 32 bins would take 2.6 times more.
  EXPECT_EQ(crowdedPixelEstimate(js, 2.0 * 4194304), 0);
  // One marked sample past the limit returns the whole image, 600 x 400 pixels.
  EXPECT_EQ(crowdedPixelEstimate(js, 2.0 * 4194305), 600.0 * 400.0);
}

// Builds settings holding only the width range and `colorsw`.
JobSettings widths(float mind, float maxd, std::int32_t colorsw) {
  JobSettings js;
  js.pathmindia = mind;
  js.pathmaxdia = maxd;
  js.colorsw = colorsw;
  return js;
}

TEST(PathSampler, AnchorWidthFollowsBrightness) {
  struct Case {
    const char* why;
    std::int32_t colorsw;
    std::int64_t grey;
    float expected;
  };
  // With `colorsw` 1, width is the minimum plus range times brightness / 256. White gives 0.5 + 4
  // x 255 / 256 = 4.484375, never the maximum. `colorsw` 0 reverses the scale, so black gets the
  // maximum.
  const Case cases[] = {
      {"black, bright makes wide", 1, 0, 0.5f},
      {"black, dark makes wide", 0, 0, 4.5f},
      {"white stays below the maximum", 1, 255, 4.484375f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    PathList paths(1);
    paths[0].PointList = {measured(3, c.grey, c.grey, c.grey)};
    PathFiller::sizeSamples(widths(0.5f, 4.5f, c.colorsw), paths);
    EXPECT_FLOAT_EQ(paths[0].PointList[0].Size, c.expected);
  }
}

TEST(PathSampler, WaitingSamplesStepBetweenAnchors) {
  PathList paths(1);
  // Black gives the minimum 1.0; this colour gives brightness 128 exactly
  // and so 1 + 4 / 2 = 3.0.
  paths[0].PointList = {measured(2, 0, 0, 0), sample(0, 0, 1), sample(0, 0, 0), sample(0, 0, 0),
                        measured(2, 248, 80, 239)};
  // A marked sample with only one pixel is not used as an anchor. It is sized like the unmarked
  // samples between anchors.
  paths[0].PointList[1].NumPixels = 1;  // one pixel only: waits
  PathFiller::sizeSamples(widths(1, 5, 1), paths);
  const auto& l = paths[0].PointList;
  // The three samples between anchors step evenly from 1.0 to 3.0, 0.5 each time.
  const float expected[] = {1.0f, 1.5f, 2.0f, 2.5f, 3.0f};
  for (std::size_t i = 0; i < 5; ++i) EXPECT_EQ(l[i].Size, expected[i]) << i;
  EXPECT_EQ(l[1].imageSample, 0) << "a marked sample with one pixel loses its mark";
  EXPECT_EQ(l[0].imageSample, 1);
  EXPECT_EQ(l[4].imageSample, 1);
  // Sample 2 sits at (0, 0) with direction 0 and width 2, so its p1 lies 1 above.
  EXPECT_EQ(l[2].p1.y, 1.0f) << "interpolated samples get outline points";
}

TEST(PathSampler, LastSampleRules) {
  {
    SCOPED_TRACE("last with one pixel: its own width, waiting take the previous");
    PathList paths(1);
    // With `colorsw` 0, black gives the maximum of 5. The last sample keeps its own width even
    // with one pixel, and the sample waiting before it takes the earlier anchor's 5.
    paths[0].PointList = {measured(2, 0, 0, 0), sample(0, 0, 0), measured(1, 0, 0, 0)};
    PathFiller::sizeSamples(widths(1, 5, 0), paths);
    EXPECT_EQ(paths[0].PointList[1].Size, 5.0f);
    EXPECT_EQ(paths[0].PointList[2].Size, 5.0f);
  }
  {
    SCOPED_TRACE("last without pixels: exactly the minimum");
    PathList paths(1);
    // The marked last sample has no pixels, so it gets exactly the minimum. The waiting sample
    // still takes 5 from the anchor before it.
    paths[0].PointList = {measured(2, 0, 0, 0), sample(0, 0, 0), sample(0, 0, 1)};
    PathFiller::sizeSamples(widths(1, 5, 0), paths);
    EXPECT_EQ(paths[0].PointList[1].Size, 5.0f);
    EXPECT_EQ(paths[0].PointList[2].Size, 1.0f);
  }
}

TEST(PathSampler, ZeroWidthSamplesAreDropped) {
  {
    SCOPED_TRACE("only the last is measured: the first takes its width, the rest go");
    PathList paths(1);
    // Only the last sample is measured, giving black and width 5. The marked but empty first
    // sample takes that width, and the samples between are removed.
    paths[0].PointList = {sample(0, 0), sample(1, 0, 0), sample(2, 0), sample(3, 0, 0),
                          measured(2, 0, 0, 0)};
    paths[0].PointList[4].Position = {4, 0};
    const JobSettings js = widths(1, 5, 0);
    PathFiller::sizeSamples(js, paths);
    PathFiller::dropEmptySamples(paths);
    const auto& l = paths[0].PointList;
    ASSERT_EQ(l.size(), 2u);
    EXPECT_EQ(l[0].Position.x, 0.0f);
    EXPECT_EQ(l[0].Size, 5.0f);
    // Width 5 at direction 0 puts p1 2.5 above the position.
    EXPECT_EQ(l[0].p1.y, 2.5f);
    EXPECT_EQ(l[1].Position.x, 4.0f);
  }
  {
    SCOPED_TRACE("zero minimum: a black anchor vanishes unless it is first");
    PathList paths(1);
    // With minimum 0 and `colorsw` 1, black gives width 0 and white gives 3.984375. The last black
    // sample is removed, while the first takes the width of the white one.
    paths[0].PointList = {measured(2, 0, 0, 0), measured(2, 255, 255, 255), measured(2, 0, 0, 0)};
    paths[0].PointList[1].Position = {1, 0};
    paths[0].PointList[2].Position = {2, 0};
    PathFiller::sizeSamples(widths(0, 4, 1), paths);
    PathFiller::dropEmptySamples(paths);
    const auto& l = paths[0].PointList;
    ASSERT_EQ(l.size(), 2u);
    EXPECT_EQ(l[1].Position.x, 1.0f);
    EXPECT_GT(l[1].Size, 0.0f);
    EXPECT_EQ(l[0].Size, l[1].Size) << "the first took the width of the next marked sample";
  }
  {
    SCOPED_TRACE("a lone sample without width stays as a point");
    PathList paths(1);
    paths[0].PointList = {sample(3, 4)};
    // A lone zero-width sample is kept, and both of its outline points fall on its position.
    paths[0].PointList[0].tangentDir = 30;
    PathFiller::sizeSamples(widths(0, 4, 1), paths);
    PathFiller::dropEmptySamples(paths);
    ASSERT_EQ(paths[0].PointList.size(), 1u);
    const PathPoint& s = paths[0].PointList[0];
    EXPECT_EQ(s.Size, 0.0f);
    EXPECT_TRUE(s.p1.isSame(s.Position) && s.P2.isSame(s.Position));
  }
}

}  // namespace
}  // namespace qv
