/*
 * Tests for the dot-grid generator. Filler::Generate lays a turned grid over the workpiece, sizes
 * each dot from the image pixels in its cell, writes the grid size and spacing back into the
 * JobSettings, and returns a status text. The tests check exact dots and texts on simple square
 * jobs, and the refusal texts for unusable settings. They check bit-for-bit agreement with
 * dots::generateReference on one thread and on all cores. Cell sizing is checked twice, through
 * Filler::CalcSize and through dots::DotSizer, which must give the same bits at every centre. Each
 * test builds its own image and settings; the tests share no state.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "engine/dot_grid.h"
#include "engine/dot_sizer.h"
#include "engine/filler.h"
#include "engine/geometry.h"
#include "engine/work_threads.h"
#include "reference/dot_reference.h"

namespace qv {
namespace {

// Solid fills: white and black drive the brightness-to-size mapping to its two ends in
// SizeFromBrightness, and grey gives the plain jobs one uniform size.
constexpr std::uint32_t kWhite = 0xFFFFFFFFu;
constexpr std::uint32_t kBlack = 0xFF000000u;
constexpr std::uint32_t kGrey = 0xFF808080u;

// Start and end both read 0 ms, so every status text ends in "0.000s" and texts from separate
// runs, or from the reference, can be compared as strings.
std::int64_t zeroClock() { return 0; }

// A clock that reads `first` and then `first + elapsed`.
MsClock steppingClock(std::int64_t first, std::int64_t elapsed) {
  // The counter sits behind a shared_ptr, so every copy of the returned clock shares one call
  // count: the first read on any copy gives `first`, every later one `first + elapsed`.
  auto calls = std::make_shared<int>(0);
  return [calls, first, elapsed]() { return (*calls)++ == 0 ? first : first + elapsed; };
}

// A 300 x 300 mm workpiece at 1 mm per pixel, matching the 300 x 300 images the tests use. Spacing
// in mm therefore equals spacing in pixels: spacing 5 yields spacingPx 5 in
// SquareWorkpieceAtRotationZero.
JobSettings squareJob(float spacing, float rotation) {
  JobSettings js;
  js.width = 300;
  js.height = 300;
  js.mmPerPixel = 1;
  js.spacing = spacing;
  js.rotation = rotation;
  js.mindia = 0.5f;
  js.maxdia = 4.5f;
  return js;
}

// Noise over a gradient, so neighbouring cells get different sizes.
SourceImage noisyImage(std::int32_t w, std::int32_t h, std::uint32_t seed) {
  // Seeded, so the same seed always gives the same pixels and a failing job can be rerun.
  SourceImage img(w, h);
  std::mt19937 rng(seed);
  for (std::int32_t y = 0; y < h; ++y)
    for (std::int32_t x = 0; x < w; ++x) {
      // The gradient term is XORed with up to 31. At x = 100 in a 200-wide image the base 127
      // becomes one of 96 to 127. The `w > 1` guard keeps the divisor at least 1.
      const auto r = static_cast<std::uint32_t>((x * 255) / (w > 1 ? w : 1)) ^ (rng() & 31u);
      const auto g = static_cast<std::uint32_t>((y * 255) / (h > 1 ? h : 1)) ^ (rng() & 31u);
      // Red follows x and green follows y; the first and last channels are random bytes.
      img.setPixel(x, y, SourceImage::argb(rng() & 255u, r & 255u, g & 255u, rng() & 255u));
    }
  return img;
}

// Floats are compared by their bits, so two NaNs with the same pattern are equal and 0 and -0
// differ; == would treat both pairs the other way.
std::uint32_t bits(float v) { return std::bit_cast<std::uint32_t>(v); }

// The ASSERTs on row and dot counts end only this helper, not the calling test, so a count
// mismatch is reported once instead of as a cascade of field mismatches.
void expectSameDots(const DotRows& got, const DotRows& want) {
  ASSERT_EQ(got.size(), want.size());
  for (std::size_t i = 0; i < got.size(); ++i) {
    ASSERT_EQ(got[i].size(), want[i].size()) << "row " << i;
    for (std::size_t k = 0; k < got[i].size(); ++k) {
      const Filler& a = got[i][k];
      const Filler& b = want[i][k];
      SCOPED_TRACE(testing::Message() << "row " << i << " dot " << k);
      EXPECT_EQ(bits(a.WorkX), bits(b.WorkX));
      EXPECT_EQ(bits(a.WorkY), bits(b.WorkY));
      EXPECT_EQ(a.gridX, b.gridX);
      EXPECT_EQ(a.gridY, b.gridY);
      EXPECT_EQ(bits(a.Size), bits(b.Size));
      EXPECT_EQ(a.ImgX, b.ImgX);
      EXPECT_EQ(a.ImgY, b.ImgY);
      // PrSize is not compared with the reference; it must be zero in every generated dot.
      EXPECT_EQ(bits(a.PrSize), 0u);
    }
  }
}

// One generation: its status text, the settings it left and its dots.
struct Generation {
  // nullopt when Generate returned no text, as it does without an image.
  std::optional<std::string> status;
  JobSettings js;
  DotRows rows;
};

// Generate writes gridRows, gridCols and spacingPx into the settings it is given, so each run
// works on its own copy kept in run.js.
Generation generate(const SourceImage* image, const JobSettings& job, WorkThreads threads) {
  Generation run{std::nullopt, job, {}};
  run.status = Filler::Generate(image, run.js, run.rows, zeroClock, threads);
  return run;
}

// Besides status and dots, the derived values written back into the settings must match, spacingPx
// bit for bit.
void expectSameGeneration(const Generation& got, const Generation& want) {
  EXPECT_EQ(got.status, want.status);
  EXPECT_EQ(got.js.gridRows, want.js.gridRows);
  EXPECT_EQ(got.js.gridCols, want.js.gridCols);
  EXPECT_EQ(bits(got.js.spacingPx), bits(want.js.spacingPx));
  expectSameDots(got.rows, want.rows);
}

// The generator on one thread and on every core, each against the
// step-by-step reference: every field of every dot bit for bit, the rows,
// the derived values and the text.  Returns the run on every core.
Generation expectMatchesReference(const SourceImage* image, const JobSettings& job) {
  // The reference runs once; every threaded run is checked against it.
  Generation ref{std::nullopt, job, {}};
  ref.status = dots::generateReference(image, ref.js, ref.rows, zeroClock);
  Generation got;
  // WorkThreads{1} forces one thread and a default WorkThreads uses every core, so the split work
  // must give the same bits as the serial path.
  for (const WorkThreads threads : {WorkThreads{1}, WorkThreads{}}) {
    SCOPED_TRACE(testing::Message() << "on " << threads.resolved() << " threads");
    got = generate(image, job, threads);
    expectSameGeneration(got, ref);
  }
  // Returns the run from the last loop pass, the all-cores one.
  return got;
}

// With a clock stepping from 1000 to 1125, the text reports 0.125 s.
TEST(DotGrid, SquareWorkpieceAtRotationZero) {
  JobSettings js = squareJob(5, 0);
  const SourceImage image(300, 300, kGrey);
  DotRows rows;
  const auto status = Filler::Generate(&image, js, rows, steppingClock(1000, 125));
  ASSERT_TRUE(status);
  EXPECT_EQ(*status, "3660 dots. Generation time: 0.125s");
  // 84 is the workpiece diagonal, 424.3 mm, over the 5 mm spacing, rounded down. Only 60 rows and
  // 61 columns of it land on the workpiece.
  EXPECT_EQ(js.gridRows, 84);
  EXPECT_EQ(js.gridCols, 84);
  EXPECT_EQ(js.spacingPx, 5.0f);
  ASSERT_EQ(rows.size(), 84u);
  std::size_t total = 0;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE(i);
    // Rows 0 to 11 and 72 to 83 fall off the workpiece. The 24 spare rows split evenly, 12 on each
    // side, which is also why gridX starts at 12.
    const bool empty = i <= 11 || i >= 72;
    EXPECT_EQ(rows[i].empty(), empty);
    if (empty) continue;
    // 61 dots per row: WorkX runs 0, 5, ... 300 with both edges kept. WorkY runs 2.5 to 297.5 over
    // 60 rows, and 60 x 61 = 3660.
    ASSERT_EQ(rows[i].size(), 61u);
    for (std::size_t k = 0; k < rows[i].size(); ++k) {
      const Filler& d = rows[i][k];
      EXPECT_EQ(d.WorkX, 5.0f * static_cast<float>(k));
      EXPECT_EQ(d.WorkY, 2.5f + 5.0f * static_cast<float>(i - 12));
      EXPECT_EQ(d.gridX, static_cast<std::int32_t>(k) + 12);
      EXPECT_EQ(d.gridY, static_cast<std::int32_t>(i));
      EXPECT_EQ(d.ImgX, static_cast<std::int32_t>(5 * k));
    }
    total += rows[i].size();
  }
  EXPECT_EQ(total, 3660u);
}

// At 45 degrees row 0 touches the workpiece only near its right top corner, so it keeps one dot
// near (296.7, 3.3).
TEST(DotGrid, SquareWorkpieceAtRotation45) {
  JobSettings js = squareJob(5, 45);
  const SourceImage image(300, 300, kGrey);
  DotRows rows;
  ASSERT_TRUE(Filler::Generate(&image, js, rows, zeroClock));
  ASSERT_EQ(rows.size(), 84u);
  ASSERT_EQ(rows[0].size(), 1u);
  EXPECT_NEAR(rows[0][0].WorkX, 296.7, 0.05);
  EXPECT_NEAR(rows[0][0].WorkY, 3.3, 0.05);
  // Columns in order within every row.
  for (const DotRow& row : rows)
    for (std::size_t k = 1; k < row.size(); ++k) EXPECT_LT(row[k - 1].gridX, row[k].gridX);
}

// The cell of a dot at (100, 100), spacingPx 4, rotation 0, counts six
// positions, each reading the pixel one column left and one row up.  A
// single white pixel shows whether it is read, and how often.
TEST(DotGrid, CellReadsTheSixPixelsOneLeftAndOneUp) {
  JobSettings js = squareJob(4, 0);
  // Set directly because CalcSize is called without Generate, which is what derives spacingPx from
  // spacing and mmPerPixel.
  js.spacingPx = 4;
  const std::vector<std::pair<int, int>> read = {{98, 99}, {98, 100}, {99, 100},
                                                 {99, 98}, {100, 98}, {100, 99}};
  // One white pixel read once among six black reads gives channel sums of 255 over n = 6. A pixel
  // read twice would give a different size and fail the check.
  const float oneOfSix = dots::sizeFromSums(255, 255, 255, 6, js);
  const float none = dots::sizeFromSums(0, 0, 0, 6, js);
  for (int py = 95; py <= 104; ++py) {
    for (int px = 95; px <= 104; ++px) {
      SCOPED_TRACE(testing::Message() << "white pixel " << px << "," << py);
      SourceImage image(200, 200, kBlack);
      image.setPixel(px, py, kWhite);
      bool isRead = false;
      for (const auto& p : read) isRead = isRead || (p.first == px && p.second == py);
      DotRows rows(1);
      // Fields in order: WorkX, WorkY, gridX, gridY, Size, ImgX, ImgY, PrSize; the cell centre is
      // image pixel (100, 100).
      rows[0].push_back(Filler{100, 100, 0, 0, 0, 100, 100, 0});
      // CalcSize is handed the rows because it may take the dot out of its row; the ASSERT checks
      // that a cell with six positions keeps it.
      rows[0][0].CalcSize(image, js, rows);
      ASSERT_EQ(rows[0].size(), 1u);
      EXPECT_EQ(rows[0][0].Size, isRead ? oneOfSix : none);
      // The generator's sizer must produce exactly the Size that CalcSize stored for the same
      // centre.
      dots::DotSizer sizer(image, js);
      EXPECT_EQ(bits(sizer.size(100, 100)), bits(rows[0][0].Size));
    }
  }
}

TEST(DotGrid, CornerDotCountsTwoPositionsBothReadingTheCornerPixel) {
  JobSettings js = squareJob(4, 0);
  js.spacingPx = 4;
  // Both positions read pixel (0, 0), so a white corner adds 255 twice per channel: sums of 510
  // over n = 2. The two pixels beside it are never read, so those cases give the all-black size,
  // mindia.
  const float bothWhite = dots::sizeFromSums(510, 510, 510, 2, js);
  const struct Case {
    const char* why;
    int px, py;
    float want;
  } cases[] = {
      {"corner pixel read twice", 0, 0, bothWhite},
      {"pixel (1, 0) never read", 1, 0, js.mindia},
      {"pixel (0, 1) never read", 0, 1, js.mindia},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    SourceImage image(20, 20, kBlack);
    image.setPixel(c.px, c.py, kWhite);
    DotRows rows(1);
    rows[0].push_back(Filler{0, 0, 0, 0, 0, 0, 0, 0});
    rows[0][0].CalcSize(image, js, rows);
    ASSERT_EQ(rows[0].size(), 1u);
    EXPECT_EQ(rows[0][0].Size, c.want);
    dots::DotSizer sizer(image, js);
    EXPECT_EQ(bits(sizer.size(0, 0)), bits(c.want));
  }
}

// Expected sizes, traced from the case texts: white with bright-makes-large gives 0.5 + 4 x
// 255/256 = 4.484375. White the other way gives 0.5 + 4/256, which is 0.515625 plus float
// rounding. Shape types 0 and 4 give mindia whatever the colour.
TEST(DotGrid, SizeFromBrightness) {
  const struct Case {
    const char* why;
    std::uint32_t colour;
    std::int32_t colorsw, ftype;
    float want;
  } cases[] = {
      {"white, bright makes large: 255/256 of the range", kWhite, 1, 1, 4.484375f},
      {"white, dark makes large: just over the minimum", kWhite, 0, 1, 0.515625238f},
      {"black, dark makes large: the maximum", kBlack, 0, 2, 4.5f},
      {"black, bright makes large: the minimum", kBlack, 1, 3, 0.5f},
      {"unknown shape: the minimum", kWhite, 1, 4, 0.5f},
      {"shape 0: the minimum", kBlack, 0, 0, 0.5f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    JobSettings js = squareJob(5, 0);
    js.colorsw = c.colorsw;
    js.ftype = c.ftype;
    const SourceImage image(300, 300, c.colour);
    DotRows rows;
    ASSERT_TRUE(Filler::Generate(&image, js, rows, zeroClock));
    // Row 40 is well inside the workpiece; its 61 dots show the loop below is not checking an
    // empty grid.
    ASSERT_EQ(rows[40].size(), 61u);
    for (const DotRow& row : rows)
      for (const Filler& d : row) ASSERT_EQ(bits(d.Size), bits(c.want));
  }
}

// Cells with no position strictly inside, or lying off the image, give a
// diameter that is not a number: the dot is counted but leaves its row.
TEST(DotGrid, EmptyCellsAreCountedButDropped) {
  // Spacing 2: 151 columns x 150 rows = 22650 dots, none kept. Spacing 2.5: 121 x 120 = 14520. At
  // 0.25 mm per pixel the 300-pixel image spans 75 mm, yet all 3660 dots are still counted.
  const struct Case {
    const char* why;
    float spacing, mmPerPixel;
    const char* status;
    bool anyKept;
  } cases[] = {
      {"spacingPx 2: no position inside any cell", 2, 1, "22650 dots. Generation time: 0.000s",
       false},
      {"spacingPx 2.5: two positions count", 2.5f, 1, "14520 dots. Generation time: 0.000s", true},
      {"image covers a quarter of the workpiece", 5, 0.25f, "3660 dots. Generation time: 0.000s",
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    JobSettings js = squareJob(c.spacing, 0);
    js.mmPerPixel = c.mmPerPixel;
    const SourceImage image(300, 300, kGrey);
    const Generation run = expectMatchesReference(&image, js);
    EXPECT_EQ(run.status, c.status);
    std::size_t kept = 0;
    for (const DotRow& row : run.rows) kept += row.size();
    EXPECT_EQ(kept > 0, c.anyKept);
  }
}

// With no image Generate returns no text and leaves everything alone. The settings keep the last
// run's grid and spacingPx even though spacing was changed to 7, and the rows keep their dots.
TEST(DotGrid, WithoutImageNothingChanges) {
  JobSettings js = squareJob(5, 0);
  const SourceImage image(300, 300, kGrey);
  DotRows rows;
  ASSERT_TRUE(Filler::Generate(&image, js, rows, zeroClock));
  const DotRows before = rows;
  js.spacing = 7;
  EXPECT_FALSE(Filler::Generate(nullptr, js, rows, zeroClock));
  EXPECT_EQ(js.gridRows, 84);
  EXPECT_EQ(js.spacingPx, 5.0f);
  expectSameDots(rows, before);
}

// The seconds keep five characters and are not rounded up: 5 ms shows as 0.004 and 1234 ms as
// 1.233. From 1234 s on, the decimal point itself is the fifth character.
TEST(DotGrid, StatusTextKeepsFiveCharactersOfTheSeconds) {
  const struct Case {
    std::int64_t ms;
    const char* text;
  } cases[] = {
      {0, "0.000"},     {5, "0.004"},      {125, "0.125"},     {1234, "1.233"},
      {12345, "12.34"}, {123456, "123.4"}, {1234567, "1234."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ms);
    EXPECT_EQ(dots::statusText(3660, c.ms),
              std::string("3660 dots. Generation time: ") + c.text + "s");
  }
}

TEST(DotGrid, UnusableSpacingsAreRefusedPromptly) {
  const float inf = std::numeric_limits<float>::infinity();
  // A far grid offset widens the grid without putting more dots on the
  // workpiece, so the bound can be met at little cost.
  const float offset = 60000;
  // The sides whose diagonal, divided by the spacing, gives the candidate grid size. `a` goes
  // through float, so the spacings near the bound below are derived from the same rounded value.
  const double a = static_cast<float>(300 + 1.5 * offset);
  const double b = 300;
  const double diagonal = std::sqrt(a * a + b * b);
  const double kMax = Filler::kMaxGridSize;
  const struct Case {
    const char* why;
    float spacing;
    bool refused;
    const char* status;  // when not refused; nullptr: a grid of n rows
    std::int32_t n;
  } cases[] = {
      {"zero", 0.0f, true, "", 0},
      {"negative zero", -0.0f, true, "", 0},
      {"not a number", std::numeric_limits<float>::quiet_NaN(), true, "", 0},
      {"too small for a 32-bit grid size", 1e-30f, true, "", 0},
      {"just over the candidate bound", static_cast<float>(diagonal / (kMax + 1.2)), true, "", 0},
      {"just inside the candidate bound", static_cast<float>(diagonal / (kMax + 0.5)), false,
       nullptr, Filler::kMaxGridSize},
      {"negative", -5.0f, true, "", 0},
      {"negative and tiny", -1e-30f, true, "", 0},
      {"negative infinity", -inf, true, "", 0},
      {"infinite: an empty grid", inf, false, "0 dots. Generation time: 0.000s", 0},
  };
  const SourceImage image(30, 30, kGrey);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    // Rotation 30 with 10 mm per pixel: the 30-pixel image spans the 300 mm workpiece.
    JobSettings js = squareJob(c.spacing, 30);
    js.mmPerPixel = 10;
    js.xoffset = offset;
    // Kept before Generate overwrites js, so the reference sees the same input settings.
    JobSettings jsRef = js;
    // The one-thread run and the default run below must agree exactly, refusals included.
    const Generation oneThread = generate(&image, js, WorkThreads{1});
    // Three empty rows go in, so a refusal is seen to clear the rows rather than merely leave them
    // empty.
    DotRows rows(3);
    const auto status = Filler::Generate(&image, js, rows, zeroClock);
    ASSERT_TRUE(status);
    expectSameGeneration(oneThread, Generation{status, js, rows});
    if (c.refused) {
      // rfind at position 0 tests that the text starts with "No dots: ".
      EXPECT_EQ(status->rfind("No dots: ", 0), 0u) << *status;
      EXPECT_TRUE(rows.empty());
      EXPECT_EQ(js.gridRows, 0);
      DotRows ref;
      EXPECT_EQ(dots::generateReference(&image, jsRef, ref, zeroClock), status);
      continue;
    }
    EXPECT_EQ(js.gridRows, c.n);
    EXPECT_EQ(js.gridCols, c.n);
    // Infinite spacing passes the checks but lays a grid of 0 x 0 and reports 0 dots.
    if (c.status != nullptr) {
      EXPECT_EQ(*status, c.status);
      EXPECT_TRUE(rows.empty());
    } else {
      EXPECT_EQ(rows.size(), static_cast<std::size_t>(c.n));
    }
  }
}

// Each refusal names the field at fault: the grid grows with the offsets
// and the workpiece as much as it shrinks with the spacing.
TEST(DotGrid, RefusalsNameTheFieldAtFault) {
  using Set = void (*)(JobSettings&);
  struct Case {
    const char* why;
    Set set;
    const char* status;
  };
  // Every case starts from squareJob(5, 30) and changes one or two fields. Spacing 0.1 turns the
  // 424.3 mm diagonal into about 4243 positions, over the 4000 named in the text.
  const Case cases[] = {
      {"negative spacing", [](JobSettings& js) { js.spacing = -5; },
       "No dots: the dot spacing must be a number greater than zero."},
      {"spacing too small", [](JobSettings& js) { js.spacing = 0.1f; },
       "No dots: the dot spacing is too small for this workpiece (more than 4000 x 4000 grid "
       "positions)."},
      {"far x offset", [](JobSettings& js) { js.xoffset = 1e7f; },
       "No dots: the dot offsets are too far for this workpiece and spacing (more than 4000 x "
       "4000 grid positions)."},
      {"far y offset, beyond single precision", [](JobSettings& js) { js.yoffset = -3e38f; },
       "No dots: the dot offsets are too far for this workpiece and spacing (more than 4000 x "
       "4000 grid positions)."},
      {"offset not a number", [](JobSettings& js) { js.xoffset = NAN; },
       "No dots: the dot offsets are not finite numbers."},
      {"huge workpiece", [](JobSettings& js) { js.width = 1e9f; },
       "No dots: the workpiece is too large for this dot spacing (more than 4000 x 4000 grid "
       "positions)."},
      {"huge workpiece and far offset",
       [](JobSettings& js) {
         // With both too large, the text names the workpiece rather than the offset.
         js.height = 1e9f;
         js.xoffset = 1e9f;
       },
       "No dots: the workpiece is too large for this dot spacing (more than 4000 x 4000 grid "
       "positions)."},
      {"workpiece not finite", [](JobSettings& js) { js.width = INFINITY; },
       "No dots: the workpiece size is not a finite number."},
  };
  const SourceImage image(30, 30, kGrey);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    JobSettings js = squareJob(5, 30);
    c.set(js);
    DotRows rows(3);
    const auto status = Filler::Generate(&image, js, rows, zeroClock);
    ASSERT_TRUE(status);
    EXPECT_EQ(*status, c.status);
    EXPECT_TRUE(rows.empty());
    EXPECT_EQ(js.gridRows, 0);
  }
}

// Every numeric input of the dots at hostile values: each is refused with a
// reason or lays a grid within the limit.
TEST(DotGrid, HostileValuesAreRefusedOrStayWithinLimits) {
  using Set = void (*)(JobSettings&, float);
  struct Field {
    const char* name;
    Set set;
  };
  const Field fields[] = {
      {"width", [](JobSettings& js, float v) { js.width = v; }},
      {"height", [](JobSettings& js, float v) { js.height = v; }},
      {"border", [](JobSettings& js, float v) { js.border = v; }},
      {"spacing", [](JobSettings& js, float v) { js.spacing = v; }},
      {"rotation", [](JobSettings& js, float v) { js.rotation = v; }},
      {"x offset", [](JobSettings& js, float v) { js.xoffset = v; }},
      {"y offset", [](JobSettings& js, float v) { js.yoffset = v; }},
      {"min. diameter", [](JobSettings& js, float v) { js.mindia = v; }},
      {"max. diameter", [](JobSettings& js, float v) { js.maxdia = v; }},
  };
  const float inf = std::numeric_limits<float>::infinity();
  // Ten values per field, from overflow-sized and infinite values to NaN, zero, negative and tiny
  // ones, over nine fields: 90 jobs.
  const float values[] = {1e30f, -1e30f, inf,    -inf, std::numeric_limits<float>::quiet_NaN(),
                          0.0f,  -5.0f,  1e-30f, 1e7f, 3.4e38f};
  // The photograph of the start-up job: 210 x 138 pixels, 300 mm wide.
  const SourceImage image = noisyImage(210, 138, 5);
  for (const Field& f : fields) {
    for (const float v : values) {
      SCOPED_TRACE(testing::Message() << f.name << " " << v);
      JobSettings js = squareJob(5, 45);
      // Height and mm per pixel keep the image's 210:138 aspect, so the 210-pixel image spans
      // exactly 300 mm.
      js.height = static_cast<float>(300.0 * 138 / 210);
      js.mmPerPixel = static_cast<float>(300.0 / 210);
      f.set(js, v);
      DotRows rows;
      const auto status = Filler::Generate(&image, js, rows, zeroClock);
      ASSERT_TRUE(status);
      // A refused job must leave no rows; any other must stay within kMaxGridSize rows and report
      // a dot count.
      if (status->rfind("No dots: ", 0) == 0) {
        EXPECT_TRUE(rows.empty());
        continue;
      }
      EXPECT_LE(rows.size(), static_cast<std::size_t>(Filler::kMaxGridSize));
      EXPECT_NE(status->find(" dots. Generation time: "), std::string::npos) << *status;
    }
  }
}

TEST(DotGrid, CountDotsWithTheExportRange) {
  DotRows rows(3);
  // 0.49999997 lies one float step below 0.5 and 4.5000005 one step above 4.5, so inclusive bounds
  // are tested at both ends.
  for (const float s : {0.5f, 4.5f, 2.0f, 0.49999997f, 4.5000005f})
    rows[1].push_back(Filler{0, 0, 0, 1, s, 0, 0, 0});
  // A second row, so the count must add up over rows: six dots in all.
  rows[2].push_back(Filler{0, 0, 0, 2, 1.0f, 0, 0, 0});
  const struct Case {
    const char* why;
    ExportSizeFilter filter;
    std::int32_t want;
  } cases[] = {
      {"off: every dot", {false, 3, 1}, 6},
      {"both bounds inclusive", {true, 0.5f, 4.5f}, 4},
      {"min above max: none", {true, 4.5f, 0.5f}, 0},
      {"one exact value", {true, 2.0f, 2.0f}, 1},
      {"not-a-number bound: none", {true, std::numeric_limits<float>::quiet_NaN(), 9}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(Filler::countDots(rows, c.filter), c.want);
  }
  EXPECT_EQ(Filler::countDots(DotRows{}, ExportSizeFilter{true, 0, 10}), 0);
}

TEST(DotGrid, RunsMatchTheTriangleTest) {
  std::mt19937 rng(7);
  std::uniform_int_distribution<int> coord(-9, 9);
  // 3000 seeded triangles with corners in -9..9. Every seventh one puts the third corner at first
  // + 2 x (second - first), on one line with the other two.
  for (int t = 0; t < 3000; ++t) {
    int c[6];
    for (int& v : c) v = coord(rng);
    if (t % 7 == 0) {  // degenerate: all three on one line
      c[4] = c[0] + 2 * (c[2] - c[0]);
      c[5] = c[1] + 2 * (c[3] - c[1]);
    }
    for (int y = -20; y <= 20; ++y) {
      const dots::Run run = dots::triangleRun(c[0], c[1], c[2], c[3], c[4], c[5], y);
      for (int x = -40; x <= 40; ++x) {
        // The run for row y must hold exactly the x from -40 to 40 that pointInTriangle accepts;
        // an empty run holds none.
        const bool inRun = !run.empty() && run.lo <= x && x <= run.hi;
        // ASSERT stops at the first mismatch and prints the triangle's index and the point.
        ASSERT_EQ(inRun, pointInTriangle(x, y, c[0], c[1], c[2], c[3], c[4], c[5]) != 0)
            << t << " at " << x << "," << y;
      }
    }
  }
}

// The generator against the step-by-step reference on random jobs: every
// field of every dot bit for bit, the rows, the derived values and the text.
TEST(DotGrid, MatchesTheReferenceOnRandomJobs) {
  // Fixed seed, so every job can be rebuilt from its number in the trace.
  std::mt19937 rng(20261215);
  std::uniform_real_distribution<float> unit(0.0f, 1.0f);
  const float rotations[] = {0, 45, 30.5f, -17, 90, 180};
  // Most spacings lie between 1.9 and 3.1 pixels, near the 2 and 2.5 where cells hold no or few
  // positions; 20 and 7.77 give larger cells.
  const float spacingsPx[] = {1.9f, 2.0f, 2.3f, 2.5f, 2.7f, 2.9f, 3.0f, 3.1f, 20.0f, 7.77f};
  const std::int32_t sizes[][2] = {{61, 47}, {97, 103}, {33, 80}, {128, 64}};
  int job = 0;
  std::size_t kept = 0;
  for (const float rotation : rotations) {
    for (const float spx : spacingsPx) {
      // The four image sizes take turns, one per job.
      const auto* sz = sizes[static_cast<std::size_t>(job) % 4];
      const SourceImage image = noisyImage(sz[0], sz[1], static_cast<std::uint32_t>(job));
      JobSettings js;
      js.mmPerPixel = 0.1f + unit(rng);
      // The workpiece may differ a little from the image, so cells fall on
      // the image edges and outside it.
      js.width = static_cast<float>(sz[0]) * js.mmPerPixel * (0.9f + 0.25f * unit(rng));
      js.height = static_cast<float>(sz[1]) * js.mmPerPixel * (0.9f + 0.25f * unit(rng));
      // Spacing in mm is spx times mm per pixel, so spacingPx comes out near spx.
      js.spacing = spx * js.mmPerPixel;
      js.rotation = rotation;
      // Offsets of up to three spacings either way, set to zero on every third job; the y offset
      // on every fourth and a border on every fifth.
      js.xoffset = (job % 3 == 0) ? 0.0f : (unit(rng) - 0.5f) * 6 * js.spacing;
      js.yoffset = (job % 4 == 0) ? 0.0f : (unit(rng) - 0.5f) * 6 * js.spacing;
      js.border = (job % 5 == 0) ? js.spacing * unit(rng) : 0.0f;
      js.mindia = 0.2f + unit(rng);
      js.maxdia = js.mindia + 3 * unit(rng);
      js.colorsw = job % 2;
      // Shape types 1 to 3 in turn, the ones that map brightness to size in SizeFromBrightness.
      js.ftype = 1 + job % 3;
      SCOPED_TRACE(testing::Message() << "job " << job << " rotation " << rotation << " spacingPx "
                                      << spx << " image " << sz[0] << "x" << sz[1]);
      const Generation run = expectMatchesReference(&image, js);
      for (const DotRow& row : run.rows) kept += row.size();
      ++job;
    }
  }
  // The comparison is not vacuous: most jobs keep dots.
  EXPECT_GT(kept, 1000u);
}

// A turned grid over a larger image: many cells, several corner patterns.
TEST(DotGrid, MatchesTheReferenceOnALargerImage) {
  // 701 x 523 pixels at 0.1 mm match the 70.1 x 52.3 mm workpiece; spacing 0.53 mm is 5.3 pixels
  // per cell.
  const SourceImage image = noisyImage(701, 523, 11);
  for (const float rotation : {45.0f, 30.5f, -17.0f}) {
    SCOPED_TRACE(rotation);
    JobSettings js;
    js.mmPerPixel = 0.1f;
    js.width = 70.1f;
    js.height = 52.3f;
    js.spacing = 0.53f;
    js.rotation = rotation;
    js.xoffset = 0.2f;
    js.mindia = 0.2f;
    js.maxdia = 1.8f;
    const Generation run = expectMatchesReference(&image, js);
    EXPECT_GT(Filler::countDots(run.rows, {}), 10000);
  }
}

// Enough dots that the work is split many ways: the rows over the threads,
// the pixel-row sort over several groups of rows, the sizing into
// many pieces each with its own sizer; the pieces must still put every size
// on its own dot.
TEST(DotGrid, MatchesTheReferenceOnManyDots) {
  // 1000 x 800 pixels at 0.1 mm fill the 100 x 80 mm workpiece. At 0.27 mm that is about 370 x 296
  // positions, well over the 70000 dots required.
  const SourceImage image = noisyImage(1000, 800, 23);
  const struct Case {
    const char* why;
    float rotation, spacing, xoffset;
  } cases[] = {
      {"upright, odd spacing", 0, 0.27f, 0},
      {"turned, cells of several corner patterns", 30.5f, 0.31f, 0.13f},
      {"turned the other way, cells over the image edges", -17, 0.29f, -0.4f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    JobSettings js;
    js.mmPerPixel = 0.1f;
    js.width = 100;
    js.height = 80;
    js.spacing = c.spacing;
    js.rotation = c.rotation;
    js.xoffset = c.xoffset;
    js.mindia = 0.2f;
    js.maxdia = 1.8f;
    const Generation run = expectMatchesReference(&image, js);
    EXPECT_GT(Filler::countDots(run.rows, {}), 70000);
  }
}

// The generator finds each row's kept columns as one interval; rows whose
// ends sit right on the border, grids turned a hair off an axis, offsets
// far larger than the workpiece and borders that cut most of the grid away
// must still keep exactly the candidates the reference keeps.
TEST(DotGrid, RowIntervalsMatchTheReference) {
  // 166 x 122 pixels at 0.5 mm fill 83 x 61 mm. Each case's spacing is doubled in mm, so spacing
  // 1.0 is 2 mm and 4 pixels.
  const SourceImage image = noisyImage(166, 122, 5);
  const struct Case {
    const char* why;
    float rotation, spacing, xoffset, yoffset, border;
  } cases[] = {
      {"upright, border on grid columns", 0, 1.0f, 0, 0, 4.0f},
      {"just off upright", 1e-4f, 1.0f, 0.3f, 0, 2.5f},
      {"just below upright", -1e-4f, 1.0f, 0, -0.3f, 2.5f},
      {"quarter turn", 90, 1.0f, 0, 0, 3.0f},
      {"just off a quarter turn", 89.999f, 0.9f, 0.1f, 0.2f, 1.0f},
      {"just past a quarter turn", 90.001f, 0.9f, -0.1f, 0, 1.0f},
      {"half turn", 180, 1.1f, 0, 0, 2.0f},
      {"just off a half turn", 179.999f, 1.1f, 0, 0.4f, 2.0f},
      {"negative half turn", -180, 0.7f, 0.2f, 0.2f, 0},
      {"three quarters, border cuts most rows", 270, 0.8f, 0, 0, 25.0f},
      {"border leaves a thin strip", 30.5f, 0.6f, 0, 0, 29.5f},
      {"huge offsets", 45, 1.3f, 4000.0f, -3500.0f, 0},
      {"huge offset, upright", 0, 1.3f, -9000.0f, 0, 1.0f},
      {"border wider than the piece", 45, 1.0f, 0, 0, 40.0f},
  };
  std::size_t kept = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    JobSettings js;
    js.mmPerPixel = 0.5f;
    js.width = 83;
    js.height = 61;
    js.spacing = 2 * c.spacing;
    js.rotation = c.rotation;
    js.xoffset = c.xoffset;
    js.yoffset = c.yoffset;
    js.border = c.border;
    js.mindia = 0.2f;
    js.maxdia = 1.8f;
    const Generation run = expectMatchesReference(&image, js);
    for (const DotRow& row : run.rows) kept += row.size();
  }
  EXPECT_GT(kept, 3000u);
}

// A cell much larger than the image at rotation 0: every admitted position
// counts except those on the cell's diagonal through its centre.
TEST(DotGrid, CellLargerThanTheImage) {
  const SourceImage image = noisyImage(23, 17, 5);
  const struct Case {
    const char* why;
    float spacingPx;
    std::int32_t cx, cy;
  } cases[] = {
      {"rows worked out per dot", 3000, 9, 4},
      // Corners at +-2^29 are exact in single precision.
      {"corners beyond the exact edge functions", 1073741824.0f, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    // The expected sums are built position by position: every (x, y) from 0 to width and 0 to
    // height, skipping the diagonal through the centre. Each position reads the pixel one left and
    // one up, clamped to row and column 0.
    std::int64_t r = 0, g = 0, b = 0;
    std::int32_t n = 0;
    for (std::int32_t y = 0; y <= image.height; ++y)
      for (std::int32_t x = 0; x <= image.width; ++x) {
        // For (9, 4): 24 x 18 = 432 positions, and the diagonal x = y + 5 loses 18, leaving n =
        // 414. The centre (0, 0) also loses 18.
        if (x - c.cx == y - c.cy) continue;
        const std::uint32_t p = image.pixel(std::max(x - 1, 0), std::max(y - 1, 0));
        r += SourceImage::red(p);
        g += SourceImage::green(p);
        b += SourceImage::blue(p);
        ++n;
      }
    JobSettings js;
    js.mindia = 1;
    js.maxdia = 5;
    js.spacingPx = c.spacingPx;
    dots::DotSizer sizer(image, js);
    EXPECT_EQ(bits(sizer.size(c.cx, c.cy)), bits(dots::sizeFromSums(r, g, b, n, js)));
  }
}

TEST(DotGrid, ImageWithoutPixels) {
  JobSettings js = squareJob(5, 0);
  const SourceImage image(0, 0);
  // An image with no pixels still yields a 3660-dot text, but no cell has a pixel to read, so no
  // dot is kept.
  const Generation run = expectMatchesReference(&image, js);
  EXPECT_EQ(run.status, "3660 dots. Generation time: 0.000s");
  EXPECT_EQ(Filler::countDots(run.rows, {}), 0);
}

// Large cells take the per-row path, cells far off the image the
// position-by-position one; both agree with the reference sizing.
TEST(DotGrid, LargeAndFarOffCellsMatchTheReference) {
  const SourceImage image = noisyImage(41, 29, 3);
  const struct Case {
    const char* why;
    float spacingPx, rotation;
    std::int32_t imgX, imgY;
  } cases[] = {
      {"cell wider than the cached patterns", 1500.5f, 30.5f, 20, 14},
      {"large cell, centre off the image", 1600, -17, -700, 900},
      {"large cell at 90 degrees", 1499.9f, 90, 41, 29},
      {"small cell far outside", 3, 45, 1 << 30, -(1 << 30)},
      {"centre at the most negative integer", 3, 0, std::numeric_limits<std::int32_t>::min(), 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    JobSettings js;
    js.spacingPx = c.spacingPx;
    js.rotation = c.rotation;
    js.mindia = 1;
    js.maxdia = 5;
    dots::DotSizer sizer(image, js);
    const float got = sizer.size(c.imgX, c.imgY);
    DotRows rows(1);
    rows[0].push_back(Filler{0, 0, 0, 0, 0, c.imgX, c.imgY, 0});
    // Centres a million pixels or more away are given only to the sizer, which must return NaN;
    // CalcSize is not called for them.
    const bool fits = std::abs(static_cast<double>(c.imgX)) < 1e6;
    if (!fits) {
      EXPECT_TRUE(std::isnan(got));
      continue;
    }
    rows[0][0].CalcSize(image, js, rows);
    // When CalcSize drops the dot, the sizer must give a value that is not at least zero: NaN or
    // negative.
    if (rows[0].empty()) {
      EXPECT_FALSE(got >= 0);
    } else {
      EXPECT_EQ(bits(got), bits(rows[0][0].Size));
    }
  }
}

// Every centre on and around a small image, sized by the generator's sizer
// and by CalcSize: cells wholly inside (small and large, where the totals
// are kept differently), cut by each image edge, touching row or column 0,
// and off the image.
TEST(DotGrid, SizerMatchesCalcSizeAtEveryCentre) {
  const SourceImage image = noisyImage(37, 29, 17);
  const struct Case {
    const char* why;
    float spacingPx, rotation;
  } cases[] = {
      {"small turned cells", 5, 45},
      {"small cells, odd turn", 5.3f, 30.5f},
      {"small cells, negative turn", 3.1f, -17},
      {"upright cells", 4, 0},
      {"cells of more than 256 positions", 20, 45},
      {"cells of more than 256 positions, upright", 19.5f, 90},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    JobSettings js;
    js.spacingPx = c.spacingPx;
    js.rotation = c.rotation;
    js.mindia = 0.3f;
    js.maxdia = 2.1f;
    dots::DotSizer sizer(image, js);
    // A 12-pixel margin around the image covers cells cut by each edge and cells wholly off it.
    for (std::int32_t y = -12; y <= image.height + 12; ++y) {
      for (std::int32_t x = -12; x <= image.width + 12; ++x) {
        const float got = sizer.size(x, y);
        DotRows rows(1);
        rows[0].push_back(Filler{0, 0, 0, 0, 0, x, y, 0});
        rows[0][0].CalcSize(image, js, rows);
        if (rows[0].empty()) {
          // Both paths must drop the same cells: an emptied row needs a sizer result that is NaN
          // or negative.
          ASSERT_FALSE(got >= 0) << x << "," << y;
        } else {
          ASSERT_EQ(bits(got), bits(rows[0][0].Size)) << x << "," << y;
        }
      }
    }
  }
}

// At spacingPx 2 no position lies inside a cell, so the middle dot is taken out of rows[1]. Its
// neighbours keep their order, and rows[0] stays untouched.
TEST(DotGrid, CalcSizeTakesAnEmptyCellOutOfItsRow) {
  JobSettings js = squareJob(2, 0);
  js.spacingPx = 2;
  const SourceImage image(50, 50, kWhite);
  DotRows rows(2);
  rows[1].push_back(Filler{1, 1, 0, 1, 0, 10, 10, 0});
  rows[1].push_back(Filler{2, 2, 1, 1, 0, 20, 20, 0});
  rows[1].push_back(Filler{3, 3, 2, 1, 0, 30, 30, 0});
  rows[1][1].CalcSize(image, js, rows);
  ASSERT_EQ(rows[1].size(), 2u);
  EXPECT_EQ(rows[1][0].gridX, 0);
  EXPECT_EQ(rows[1][1].gridX, 2);
  EXPECT_TRUE(rows[0].empty());
}

// Negative diameters drop every dot after counting: the text still says 3660, no dot is kept, yet
// all 84 rows remain, empty.
TEST(DotGrid, NegativeDiameterDropsTheDot) {
  JobSettings js = squareJob(5, 0);
  js.mindia = -1;
  js.maxdia = -0.5f;
  const SourceImage image(300, 300, kGrey);
  DotRows rows;
  EXPECT_EQ(Filler::Generate(&image, js, rows, zeroClock), "3660 dots. Generation time: 0.000s");
  EXPECT_EQ(Filler::countDots(rows, {}), 0);
  EXPECT_EQ(rows.size(), 84u);
}

}  // namespace
}  // namespace qv
