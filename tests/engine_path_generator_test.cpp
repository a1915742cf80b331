/*
 * Tests path generation: PathFiller::GenerateFiller lays parallel lines across a workpiece at a
 * rotation and spacing, samples them, sizes the samples from an image and returns a status line,
 * writing one log line per stage. The Job fixture holds the settings, image, path list, sample
 * grid and log of one run, and its go() runs the whole generation with a clock that can be set.
 * Other tests call layPaths and samplePaths directly to check the sweep limits and the rounding of
 * steps. The tests check where lines and samples fall, how bad settings are refused with a reason,
 * that no input runs past the limits, and that the fast pixel scan matches the literal one on any
 * number of threads.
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
#include "engine/text.h"
#include "engine/work_threads.h"
#include "reference/pixel_scan_reference.h"

namespace qv {
namespace {

// A clock that stays at 0 ms makes every stage time 0 and the status read "Generation time:
// 0.000s", so whole strings can be compared.
const MsClock zeroClock = [] { return std::int64_t{0}; };

// Each test builds its own Job, so no state is shared between runs.
struct Job {
  JobSettings js;
  SourceImage image;
  PathList paths;
  SampleGrid grid;
  std::ostringstream log;
  std::optional<std::string> status;

  // A workpiece of w x h mm over an image of one pixel per mm (times scale).
  Job(float w, float h, float scale = 1) {
    js.width = w;
    js.height = h;
    js.border = 0;
    js.pathspacing = 5;
    js.pathsamplespacing = 2;
    js.pathsamplemultiplier = 2;
    // The image size is the workpiece size times scale, rounded: 299 mm at scale 1 gives 299
    // pixels. Every pixel is the same grey.
    image = SourceImage(static_cast<std::int32_t>(std::lround(w * scale)),
                        static_cast<std::int32_t>(std::lround(h * scale)),
                        SourceImage::argb(255, 128, 128, 128));
  }
  const std::string& go(const MsClock& clock = zeroClock) {
    // The log is cleared first, so logLines shows only the latest run.
    log.str("");
    status = PathFiller::GenerateFiller(&image, js, paths, grid, log, clock);
    // The status is dereferenced, so go suits only runs that have an image; with none
    // GenerateFiller returns no status, as NoImageChangesNothing shows.
    return *status;
  }
  std::vector<std::string> logLines() const {
    std::vector<std::string> lines;
    std::istringstream in(log.str());
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    return lines;
  }
};

bool startsWith(const std::string& s, const std::string& prefix) {
  // If s is shorter than prefix, compare covers only s and returns nonzero, so the answer is false
  // rather than an out-of-range read.
  return s.compare(0, prefix.size(), prefix) == 0;
}

TEST(PathGenerator, NoImageChangesNothing) {
  JobSettings js;
  js.width = js.height = 100;
  js.pathrotation = 45;
  PathList paths(3);
  SampleGrid grid;
  std::ostringstream log;
  // With no image the call returns no status, and the paths, the rotation and the log stay as they
  // were.
  EXPECT_FALSE(PathFiller::GenerateFiller(nullptr, js, paths, grid, log, zeroClock));
  EXPECT_EQ(paths.size(), 3u);
  EXPECT_EQ(js.pathrotation, 45.0f);
  EXPECT_TRUE(log.str().empty());
}

TEST(PathGenerator, VerticalSweepOrderAndSamples) {
  for (float rotation : {90.0f, 270.0f, -90.0f}) {
    SCOPED_TRACE(rotation);
    Job run(299, 200);
    run.js.pathrotation = rotation;
    // 299 mm wide at spacing 5: the centre line at 149.5 plus 29 steps each way (4.5 to 294.5)
    // makes 59 lines. Samples every 2 x 2 = 4 mm over 200 mm give 51 per line, and 59 x 51 = 3009.
    EXPECT_EQ(run.go(), "59 paths, 3009 sample points. Generation time: 0.000s");
    ASSERT_EQ(run.paths.size(), 59u);
    std::vector<float> xs;
    xs.reserve(59);
    // 90 steps towards larger x first; 270 and -90 the other way round.
    const float firstStep = rotation == 90.0f ? 5.0f : -5.0f;
    // The first side runs from the centre line (30 lines with it); the second starts one step out
    // on the other side (29 lines).
    for (int i = 0; i < 30; ++i) xs.push_back(149.5f + firstStep * static_cast<float>(i));
    for (int i = 1; i < 30; ++i) xs.push_back(149.5f - firstStep * static_cast<float>(i));
    for (std::size_t i = 0; i < 59; ++i) {
      const PathFiller& p = run.paths[i];
      SCOPED_TRACE(i);
      EXPECT_NEAR(p.startP->x, xs[i], 1e-4);
      EXPECT_NEAR(p.startP->y, 0, 1e-4);
      EXPECT_NEAR(p.endP->x, xs[i], 1e-4);
      EXPECT_NEAR(p.endP->y, 200, 1e-4);
      EXPECT_EQ(p.PointList.size(), 51u);
    }
  }
}

TEST(PathGenerator, HorizontalSweepRunsAlongTheSides) {
  Job run(299, 200);
  run.js.pathrotation = 0;
  EXPECT_TRUE(startsWith(run.go(), "41 paths, "));
  ASSERT_EQ(run.paths.size(), 41u);
  for (std::size_t i = 0; i < 41; ++i) {
    SCOPED_TRACE(i);
    // At rotation 0 the lines are horizontal from x = 299 to x = 0. The first side climbs from y =
    // 100 to y = 0 (21 lines) and the second runs from 105 to 200 (20 lines).
    const float y = i <= 20 ? 100.0f - 5.0f * static_cast<float>(i)
                            : 100.0f + 5.0f * static_cast<float>(i - 20);
    const PathFiller& p = run.paths[i];
    EXPECT_EQ(p.startP->x, 299.0f);
    EXPECT_EQ(p.endP->x, 0.0f);
    EXPECT_EQ(p.startP->y, y);
    EXPECT_EQ(p.endP->y, y);
  }

  Job below(299, 200);
  below.js.pathrotation = 180;
  below.go();
  // At 180 the first step goes to larger y, so the second path lies at 105 rather than 95.
  EXPECT_EQ(below.paths[1].startP->y, 105.0f) << "at 180 the first side lies below";
  // At 180 the sine of the direction is not exactly 0: the line through the
  // top side tilts by a hair, misses one end of the right edge and is left
  // with one crossing.  It is reported and dropped; the sweep goes on.
  ASSERT_EQ(below.paths.size(), 40u);
  EXPECT_EQ(below.paths.back().startP->y, 5.0f);
  const auto lines = below.logLines();
  // One error line is followed by the seven stage lines that StageLinesInOrder lists.
  ASSERT_EQ(lines.size(), 8u);
  EXPECT_EQ(lines[0], "line/segment error!");
  EXPECT_EQ(lines[1], "line generation time: 0");
}

TEST(PathGenerator, LineThroughFirstCornerBecomesPathOfLengthZero) {
  Job run(300, 200);
  run.js.pathrotation = 45;
  // Centre (150, 100) moved by -50 gives (100, 100); the 45-degree line through it passes through
  // corner (0, 0) only, so its path has no length.
  run.js.pathxoffset = -50;
  run.go();
  ASSERT_FALSE(run.paths.empty());
  const PathFiller& p = run.paths[0];
  EXPECT_TRUE(p.startP->isSame({0, 0}));
  EXPECT_TRUE(p.endP->isSame({0, 0}));
  EXPECT_EQ(p.length, 0.0f);
  ASSERT_EQ(p.PointList.size(), 1u);
  // The single sample of that path is still marked as an image sample.
  EXPECT_EQ(p.PointList[0].imageSample, 1);
}

TEST(PathGenerator, SquareWorkpieceNudgesMultiplesOf45) {
  struct Case {
    const char* why;
    float w, h, rotation, after;
  };
  const Case cases[] = {
      {"45 on a square", 300, 300, 45, 45.000999450683594f},
      {"-45 on a square", 300, 300, -45, -44.999f},
      {"0 stays", 300, 300, 0, 0},
      {"not square", 300, 200, 45, 45},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    Job run(c.w, c.h);
    run.js.pathrotation = c.rotation;
    run.go();
    EXPECT_EQ(run.js.pathrotation, c.after);
    // The nudged angle is no longer a multiple of 45, so running again leaves it as it is.
    run.go();
    EXPECT_EQ(run.js.pathrotation, c.after) << "a second generation adds nothing";
  }
  Job run(300, 300);
  run.js.pathrotation = 45;
  run.go();
  // formatReal shows the stored float, 45.0009995, not 45.001.
  EXPECT_EQ(formatReal(run.js.pathrotation), "45.0009995");
}

TEST(PathGenerator, CentreLineOffsets) {
  struct Case {
    const char* why;
    float yoffset;
    std::size_t paths;
  };
  const Case cases[] = {
      {"centre misses above: the second side fills in", -102, 40},
      {"centre misses below, second side moves away", 102, 0},
      {"first line of the second side misses", -120, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    Job run(300, 200);
    run.js.pathrotation = 0;
    run.js.pathyoffset = c.yoffset;
    const std::string status = run.go();
    ASSERT_EQ(run.paths.size(), c.paths);
    if (c.paths == 40) {
      EXPECT_EQ(run.paths.front().startP->y, 3.0f);
      EXPECT_EQ(run.paths.back().startP->y, 198.0f);
    } else {
      EXPECT_TRUE(startsWith(status, "0 paths, 0 sample points. "));
    }
  }
}

TEST(PathGenerator, StraightSamplingEndsOnTheEnd) {
  struct Case {
    const char* why;
    float length;
    std::vector<float> xs;
  };
  const Case cases[] = {
      {"length 9: the last sample is pulled back onto the end", 9, {9, 5, 1, 0}},
      {"length 10: the last sample lies on the end", 10, {10, 6, 2, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    // At 10 pixels per mm, one line (spacing 100) at y = 2 runs from x = length to 0. Samples go
    // every 4 mm from the start, and the one that would pass the end is placed on x = 0. The
    // tangent is 180 because the path runs towards -x.
    Job run(c.length, 4, 10);
    run.js.pathrotation = 0;
    run.js.pathspacing = 100;
    EXPECT_TRUE(startsWith(run.go(), "1 paths, 4 sample points. "));
    ASSERT_EQ(run.paths.size(), 1u);
    const auto& l = run.paths[0].PointList;
    ASSERT_EQ(l.size(), c.xs.size());
    for (std::size_t i = 0; i < l.size(); ++i) {
      EXPECT_EQ(l[i].Position.x, c.xs[i]) << i;
      EXPECT_EQ(l[i].Position.y, 2.0f) << i;
      EXPECT_EQ(l[i].tangentDir, 180.0f) << i;
    }
  }
}

TEST(PathGenerator, SinePathsKeepEverySampleInside) {
  Job run(100, 40, 2);
  run.js.pathrotation = 0;
  run.js.pathspacing = 100;
  run.js.pathftype = 2;
  run.js.pathsamplemultiplier = 3;
  run.js.pathwavelength = 20;
  run.js.pathamplitude = 4;
  run.js.pathsamplespacing = 1;
  // Centre line y = 20 from x = 100 to 0: n = 100, all samples inside.
  EXPECT_TRUE(startsWith(run.go(), "1 paths, 101 sample points. "));
  const auto& l = run.paths[0].PointList;
  ASSERT_EQ(l.size(), 101u) << "unmarked samples between the marked ones stay";
  for (const PathPoint& s : l) EXPECT_GT(s.Size, 0.0f);
  double swing = 0;
  for (const PathPoint& s : l) swing = std::fmax(swing, std::fabs(s.Position.y - 20.0));
  // An amplitude of 4 gives a largest swing of 2 from the centre line.
  EXPECT_NEAR(swing, 2.0, 1e-3);
}

TEST(PathGenerator, SineCutOffAtTheBorderMarksNewEnds) {
  Job run(100, 40, 2);
  run.js.pathrotation = 0;
  run.js.pathspacing = 100;
  run.js.pathyoffset = -19;  // centre line at y = 1: the wave leaves the top
  run.js.pathftype = 2;
  run.js.pathsamplemultiplier = 3;
  run.js.pathwavelength = 20;
  run.js.pathamplitude = 4;
  run.js.pathsamplespacing = 1;
  run.js.pathmindia = 0.5f;
  run.go();
  ASSERT_EQ(run.paths.size(), 1u);
  const auto& l = run.paths[0].PointList;
  ASSERT_FALSE(l.empty());
  EXPECT_LT(l.size(), 101u);
  // The wave is cut at the top edge: no kept sample has y below 0, and the first and last kept
  // samples are marked as image samples.
  for (const PathPoint& s : l) EXPECT_GE(s.Position.y, 0.0f);
  EXPECT_EQ(l.front().imageSample, 1);
  EXPECT_EQ(l.back().imageSample, 1);
}

TEST(PathGenerator, SineOffsetAddsStartDistanceAlongPath) {
  // At 135 degrees the start lies on the top edge with a negative coordinate
  // along the path direction; the offset gains its magnitude.
  Job run(200, 200, 0.5f);
  run.js.pathrotation = 135;
  run.js.pathspacing = 1000;
  run.js.pathftype = 2;
  run.js.pathwavelength = 20;
  run.js.pathamplitude = 2;
  run.go();
  ASSERT_EQ(run.paths.size(), 1u);
  const PathFiller& p = run.paths[0];
  // The square workpiece nudges 135 to 135.001, and 0.0174532... is pi / 180.
  const double dx = std::cos(135.001 * 0.017453292519943295);
  const double dy = std::sin(135.001 * 0.017453292519943295);
  const double along = p.startP->x * dx + p.startP->y * dy;
  EXPECT_LT(along, 0);
  // The offset is the start's distance along the path direction, with its sign turned.
  EXPECT_NEAR(p.offset, -along, 1e-3);
}

TEST(PathGenerator, StageLinesInOrder) {
  // A 600 x 400 image over a 300 x 200 mm workpiece gives 2 pixels per mm.
  Job run(600, 400, 1);
  run.js.width = 300;
  run.js.height = 200;
  run.js.pathrotation = 30;
  run.go();
  const std::vector<std::string> expected = {
      "line generation time: 0",     "sample generation time: 0", "rows: 40 cols: 48",
      "sample array update time: 0", "pixel looping time: 0",     "size calculation time: 0",
      "sample sizing time: 0"};
  EXPECT_EQ(run.logLines(), expected);
}

TEST(PathGenerator, StatusShowsTotalSeconds) {
  Job run(299, 200);
  run.js.pathrotation = 90;
  int calls = 0;
  // The first clock read is 0 and every later one is 1234. The expected text pins 1.233s for that
  // 1234 ms span, which fixes the formatting's rounding.
  const MsClock clock = [&calls] { return calls++ == 0 ? std::int64_t{0} : std::int64_t{1234}; };
  EXPECT_EQ(run.go(clock), "59 paths, 3009 sample points. Generation time: 1.233s");
}

TEST(PathGenerator, RefusedSettingsLeaveNoPaths) {
  struct Case {
    const char* why;
    float spacing, rotation, sampleSpacing;
    const char* contains;
    float mmPerPixel = 0;  // the image size as the shell derives it; 0 leaves it unknown
  };
  const float inf = INFINITY;
  const Case cases[] = {
      {"zero spacing", 0, 30, 2, "path spacing"},
      {"spacing not a number", NAN, 30, 2, "path spacing"},
      {"infinite spacing", inf, 30, 2, "path spacing"},
      {"rotation not finite", 5, inf, 2, "rotation"},
      {"spacing too small to ever finish", 1e-6f, 30, 2, "spacing is too small"},
      {"far too many samples", 0.1f, 30, 1e-4f, "sample spacing is too small"},
      {"crowded samples over a 7500 x 5000 image", 100, 30, 0.001f, "for this image size", 0.04f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    Job run(300, 200);
    run.paths.resize(2);
    run.js.pathspacing = c.spacing;
    run.js.pathrotation = c.rotation;
    run.js.pathsamplespacing = c.sampleSpacing;
    run.js.mmPerPixel = c.mmPerPixel;
    const std::string status = run.go();
    // Each refusal also empties the two paths placed there beforehand.
    EXPECT_TRUE(run.paths.empty());
    EXPECT_TRUE(startsWith(status, "No paths: ")) << status;
    EXPECT_NE(status.find(c.contains), std::string::npos) << status;
  }
  Job negative(299, 200);
  negative.js.pathrotation = 90;
  negative.js.pathspacing = -5;
  negative.go();
  ASSERT_EQ(negative.paths.size(), 59u) << "a negative spacing mirrors the sides";
  // With spacing -5 the second path lies at 144.5 instead of 154.5: the sides swap.
  EXPECT_NEAR(negative.paths[1].startP->x, 144.5, 1e-4);
}

TEST(PathGenerator, UnknownPathTypeLaysStraightLines) {
  Job straight(299, 200);
  straight.js.pathrotation = 90;
  Job odd(299, 200);
  odd.js.pathrotation = 90;
  odd.js.pathftype = 7;
  // Path type 7 gives the same status and the same sample counts as type 1.
  EXPECT_EQ(odd.go(), straight.go());
  ASSERT_EQ(odd.paths.size(), straight.paths.size());
  for (std::size_t i = 0; i < odd.paths.size(); ++i)
    ASSERT_EQ(odd.paths[i].PointList.size(), straight.paths[i].PointList.size());
}

TEST(PathGenerator, UnusableSampleSpacingsAreRefused) {
  // Zero gives no sample on any path, and below zero at most a lone one.
  for (const float spacing : {0.0f, -2.0f, -0.0f, NAN, INFINITY}) {
    SCOPED_TRACE(spacing);
    Job run(299, 200);
    run.paths.resize(2);
    run.js.pathrotation = 90;
    run.js.pathsamplespacing = spacing;
    EXPECT_EQ(run.go(), "No paths: the sample spacing must be a finite number greater than zero.");
    EXPECT_TRUE(run.paths.empty());
  }
}

// The job the program starts with on a 210 x 138 pixel photograph, 300 mm
// wide, with the path width modulation active.
Job defaultJob() {
  // The height keeps the 210 x 138 aspect: 300 * 138 / 210 = 197.14 mm, at 300 / 210 mm per pixel.
  Job run(300, f32(300.0 * 138 / 210));
  run.image = SourceImage(210, 138, SourceImage::argb(255, 90, 140, 200));
  run.js.mmPerPixel = f32(300.0 / 210);
  run.js.pathspacing = 5;
  run.js.pathrotation = 30;
  run.js.pathmindia = 0.5f;
  run.js.pathmaxdia = 4.5f;
  run.js.pathwavelength = 20;
  run.js.pathamplitude = 3;
  run.js.pathsamplespacing = 1;
  run.js.pathsamplemultiplier = 2;
  return run;
}

// From about 1.2e18 degrees the double sum of the rotation and 90 is the
// rotation itself, so the sweep's step runs along its lines: each side would
// lay the same line until a limit stopped it.
TEST(PathGenerator, StepAlongTheLinesIsRefusedBeforeAnythingIsLaid) {
  const std::string along =
      "No paths: the path rotation is too large to lay paths across (the step from one line to "
      "the next runs along them).";
  struct Case {
    const char* why;
    float rotation, spacing;
    std::int32_t type;
  };
  const Case cases[] = {
      {"straight", 1e20f, 5, 1},        {"sine", 1e20f, 5, 2},
      {"fine spacing", 1e20f, 0.5f, 1}, {"negative", -1e30f, 5, 1},
      {"largest float", 3.4e38f, 5, 2}, {"just past the last 90 kept", 1.2e18f, 5, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    Job run = defaultJob();
    run.paths.resize(2);
    run.js.pathrotation = c.rotation;
    run.js.pathspacing = c.spacing;
    run.js.pathftype = c.type;
    EXPECT_EQ(run.go(), along);
    EXPECT_TRUE(run.paths.empty());
    // The log is empty, so the refusal comes before any stage runs.
    EXPECT_TRUE(run.log.str().empty()) << "refused before the sweep";
  }
  // Below that the step keeps a part across the lines and they are laid.
  Job run = defaultJob();
  run.js.pathrotation = 1e18f;
  // At 1e18 degrees the sweep still lays 81 paths.
  EXPECT_TRUE(startsWith(run.go(), "81 paths, ")) << *run.status;
}

// The sweep itself holds the line and sample limits, whatever an estimate
// let through: it stops, keeps nothing and says why.
TEST(PathGenerator, SweepStopsAtTheLimitsAndKeepsNothing) {
  struct Case {
    const char* why;
    float spacing, sampleSpacing;
    const char* status;
  };
  const Case cases[] = {
      {"lines", 1e-4f, 1000,
       "No paths: the path spacing and rotation would lay more than 1000000 lines."},
      {"samples", 5, 1e-5f,
       "No paths: the sample spacing would place more than 10000000 sample positions."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    Job run(300, 200);
    run.js.pathrotation = 30;
    run.js.pathspacing = c.spacing;
    run.js.pathsamplespacing = c.sampleSpacing;
    PathList paths;
    // layPaths returns a status only when it refuses. The first case breaks the limit of 1000000
    // lines, the second the limit of 10000000 samples.
    const auto status = PathFiller::layPaths(run.js, paths, run.log);
    ASSERT_TRUE(status);
    EXPECT_EQ(*status, c.status);
    EXPECT_TRUE(paths.empty());
    // A capacity of 0 shows that the memory for the lines laid before the stop was given back, not
    // just cleared.
    EXPECT_EQ(paths.capacity(), 0u) << "the paths laid before the stop are released";
  }
  Job run(300, 200);
  PathList paths;
  // With the start spacing and no refusal, there is no status, and 65 paths are laid.
  EXPECT_FALSE(PathFiller::layPaths(run.js, paths, run.log));
  EXPECT_EQ(paths.size(), 65u);
}

// Every numeric input of the paths at hostile values: each is refused with a
// reason or lays a pattern within the limits; none runs away.
TEST(PathGenerator, HostileValuesAreRefusedOrStayWithinLimits) {
  using Set = void (*)(JobSettings&, float);
  struct Field {
    const char* name;
    Set set;
    bool sineOnly = false;
  };
  const Field fields[] = {
      {"width", [](JobSettings& js, float v) { js.width = v; }},
      {"height", [](JobSettings& js, float v) { js.height = v; }},
      {"border", [](JobSettings& js, float v) { js.border = v; }},
      {"spacing", [](JobSettings& js, float v) { js.pathspacing = v; }},
      {"rotation", [](JobSettings& js, float v) { js.pathrotation = v; }},
      {"x offset", [](JobSettings& js, float v) { js.pathxoffset = v; }},
      {"y offset", [](JobSettings& js, float v) { js.pathyoffset = v; }},
      {"sample spacing", [](JobSettings& js, float v) { js.pathsamplespacing = v; }},
      {"offset increment", [](JobSettings& js, float v) { js.pathoffsetincrement = v; }},
      {"wavelength", [](JobSettings& js, float v) { js.pathwavelength = v; }, true},
      {"amplitude", [](JobSettings& js, float v) { js.pathamplitude = v; }, true},
      {"min. width", [](JobSettings& js, float v) { js.pathmindia = v; }},
      {"max. width", [](JobSettings& js, float v) { js.pathmaxdia = v; }},
      {"divisor",
       [](JobSettings& js, float v) {
         // Out-of-range values become 2147483647 instead of being cast, because converting a float
         // outside the int range to int is undefined behaviour.
         js.pathsamplemultiplier = v >= 1 && v < 2.0e9f ? static_cast<std::int32_t>(v) : 2147483647;
       }},
  };
  const float values[] = {1e30f,  -1e30f,  INFINITY, -INFINITY, NAN,  0.0f,   -5.0f,
                          1e-30f, -1e-30f, 1e-40f,   1e7f,      1e9f, 3.4e38f};
  for (const std::int32_t type : {1, 2}) {
    for (const Field& f : fields) {
      if (f.sineOnly && type != 2) continue;
      for (const float v : values) {
        SCOPED_TRACE(testing::Message() << "type " << type << ", " << f.name << " " << v);
        Job run = defaultJob();
        run.js.pathftype = type;
        f.set(run.js, v);
        const std::string status = run.go();
        // A refusal must leave no paths. Otherwise the status must count exactly the paths laid,
        // and the path and sample totals must stay within PathLimits.
        if (startsWith(status, "No paths: ")) {
          EXPECT_TRUE(run.paths.empty());
          continue;
        }
        ASSERT_TRUE(
            startsWith(status, formatInt(static_cast<std::int64_t>(run.paths.size())) + " paths, "))
            << status;
        EXPECT_LE(static_cast<double>(run.paths.size()), PathLimits::maxLines);
        std::size_t samples = 0;
        for (const PathFiller& p : run.paths) samples += p.PointList.size();
        EXPECT_LE(static_cast<double>(samples), PathLimits::maxSampleSteps);
      }
    }
  }
}

// The refusals name the field at fault.
TEST(PathGenerator, RefusalsNameTheFieldAtFault) {
  using Set = void (*)(JobSettings&);
  struct Case {
    const char* why;
    Set set;
    const char* status;
  };
  const Case cases[] = {
      {"sine wavelength 0",
       [](JobSettings& js) {
         js.pathftype = 2;
         js.pathwavelength = 0;
       },
       "No paths: the wavelength must be a finite number other than zero."},
      {"sine wavelength not a number",
       [](JobSettings& js) {
         js.pathftype = 2;
         js.pathwavelength = NAN;
       },
       "No paths: the wavelength must be a finite number other than zero."},
      {"sine wavelength below what single precision turns into radians",
       [](JobSettings& js) {
         js.pathftype = 2;
         js.pathwavelength = 1e-40f;
       },
       "No paths: the wavelength is too small for sine paths."},
      {"sine amplitude infinite",
       [](JobSettings& js) {
         js.pathftype = 2;
         js.pathamplitude = INFINITY;
       },
       "No paths: the amplitude is not a finite number."},
      {"sine offset increment not a number",
       [](JobSettings& js) {
         js.pathftype = 2;
         js.pathoffsetincrement = NAN;
       },
       "No paths: the offset increment is not a finite number."},
      {"huge workpiece", [](JobSettings& js) { js.width = 1e9f; },
       "No paths: the workpiece is too large for this path spacing (400000004 lines, at most "
       "1000000)."},
      {"large workpiece, fine samples",
       [](JobSettings& js) {
         js.width = 20000;
         js.height = 15000;
       },
       "No paths: the workpiece is too large for this sample spacing (250120008 sample positions, "
       "at most 10000000)."},
      {"fine spacing on an ordinary workpiece", [](JobSettings& js) { js.pathspacing = 0.0005f; },
       "No paths: the path spacing is too small for this workpiece (1435916 lines, at most "
       "1000000)."},
      {"workpiece not finite", [](JobSettings& js) { js.height = INFINITY; },
       "No paths: the workpiece size or border is not a finite number."},
      {"offset not finite", [](JobSettings& js) { js.pathxoffset = -INFINITY; },
       "No paths: the path offsets are not finite numbers."},
      {"no workpiece", [](JobSettings& js) { js.width = 0; },
       "No paths: the workpiece size must be greater than zero."},
      {"border over half the workpiece", [](JobSettings& js) { js.border = 1e7f; },
       "No paths: the border leaves no room on the workpiece."},
      // One side covered is enough: paths laid there would run outside the
      // border (100 x 20 mm with a border of 15 made 9 paths).
      {"border over half the height only",
       [](JobSettings& js) {
         js.width = 100;
         js.height = 20;
         js.border = 15;
       },
       "No paths: the border leaves no room on the workpiece."},
      {"border over half the width only",
       [](JobSettings& js) {
         js.width = 20;
         js.height = 100;
         js.border = 15;
       },
       "No paths: the border leaves no room on the workpiece."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    Job run = defaultJob();
    c.set(run.js);
    EXPECT_EQ(run.go(), c.status);
    EXPECT_TRUE(run.paths.empty());
  }
  // A far offset is no fault: the lines through it miss the workpiece.
  Job far = defaultJob();
  far.js.pathxoffset = 1e7f;
  // An offset of 1e7 mm is finite, so it is not refused: every line misses, and the status counts
  // 0 paths.
  EXPECT_TRUE(startsWith(far.go(), "0 paths, 0 sample points. "));
}

// The whole generation with the fast pixel scan, on all threads and on one,
// against the same with the plain scan, over a table of workpieces and
// settings on random images.
TEST(PathGenerator, PrunedScanGivesIdenticalPatterns) {
  struct Case {
    const char* why;
    std::int32_t imgW, imgH;
    float w, h, rotation, spacing, xoff, yoff, incr;
    std::int32_t divisor, ftype;
    float sampleSpacing = 0.5f;
  };
  const Case cases[] = {
      {"0 square", 120, 120, 60, 60, 0, 3, 0, 0, 0, 2, 1},
      {"30 square", 120, 120, 60, 60, 30, 2.5f, 0, 0, 0, 1, 1},
      {"45 square", 100, 100, 50, 50, 45, 2, 0, 0, 0, 3, 1},
      {"0 wide", 160, 90, 80, 45, 0, 2, 0, 0, 0, 2, 1},
      {"30 wide", 160, 90, 80, 45, 30, 2, 3, -2, 0, 4, 1},
      {"45 wide", 160, 90, 80, 45, 45, 3, 0, 0, 0, 5, 1},
      {"90", 90, 160, 45, 80, 90, 2, 0, 0, 0, 2, 1},
      {"120", 150, 100, 75, 50, 120, 2, 0, 0, 0, 2, 1},
      {"180", 150, 100, 75, 50, 180, 2, 0, 0, 0, 2, 1},
      {"-90", 150, 100, 75, 50, -90, 2, 0, 0, 0, 2, 1},
      {"negative spacing", 150, 100, 75, 50, 30, -2, 0, 0, 0, 2, 1},
      {"offsets", 150, 100, 75, 50, 20, 2, 10, -7, 1.5f, 3, 1},
      {"tiny image", 8, 6, 8, 6, 30, 1, 0, 0, 0, 1, 1},
      {"sine", 150, 100, 75, 50, 30, 2, 0, 0, 0.7f, 2, 2},
      {"sine square 45", 100, 100, 50, 50, 45, 2.5f, 0, 0, 0, 3, 2},
      {"sine at 135 with offsets", 150, 100, 75, 50, 135, 2, -4, 3, 0.3f, 1, 2},
      {"crowded bins: wide spacing, fine samples", 150, 100, 75, 50, 30, 40, 0, 0, 0, 2, 1, 0.01f},
      {"crowded bins: sine", 120, 96, 60, 48, 30, 50, 0, 0, 0, 2, 2, 0.02f},
  };
  // A fixed seed makes the random images the same on every run.
  std::mt19937 rng(11);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    SourceImage image(c.imgW, c.imgH);
    for (auto& px : image.pixels) px = static_cast<std::uint32_t>(rng());
    JobSettings js;
    js.width = c.w;
    js.height = c.h;
    js.pathrotation = c.rotation;
    js.pathspacing = c.spacing;
    js.pathxoffset = c.xoff;
    js.pathyoffset = c.yoff;
    js.pathoffsetincrement = c.incr;
    js.pathsamplemultiplier = c.divisor;
    js.pathftype = c.ftype;
    js.pathsamplespacing = c.sampleSpacing;
    js.pathwavelength = 7;
    js.pathamplitude = 1.5f;
    js.pathmindia = 0.2f;
    js.pathmaxdia = 1.8f;
    // colorsw follows the divisor's parity, so both of its values are covered across the table.
    js.colorsw = c.divisor % 2;
    struct Run {
      JobSettings js;
      PathList paths;
      SampleGrid grid;
      std::ostringstream log;
      std::optional<std::string> status;
      explicit Run(const JobSettings& settings) : js(settings) {}
      void go(const SourceImage& img) {
        status = PathFiller::GenerateFiller(&img, js, paths, grid, log, zeroClock);
      }
    };
    Run ref(js), all(js), one(js);
    // Only ref uses the literal pixel scan; all and one keep the grid's default scan.
    ref.grid.pixelScan = assignPixelsLiteral;
    ref.go(image);
    all.go(image);
    // The same generation runs again on one worker thread, so a difference between threads would
    // show.
    runOnThreads(WorkThreads{1}, [&] { one.go(image); });
    ASSERT_FALSE(ref.paths.empty());
    for (const Run* run : {&all, &one}) {
      SCOPED_TRACE(run == &one ? "one thread" : "all threads");
      EXPECT_EQ(run->status, ref.status);
      EXPECT_EQ(run->log.str(), ref.log.str());
      ASSERT_EQ(run->paths.size(), ref.paths.size());
      for (std::size_t i = 0; i < ref.paths.size(); ++i) {
        const auto& a = run->paths[i].PointList;
        const auto& b = ref.paths[i].PointList;
        ASSERT_EQ(a.size(), b.size()) << i;
        for (std::size_t j = 0; j < a.size(); ++j) {
          // Pixel counts, colour sums, sizes and sample corners must match exactly, not just
          // within a tolerance.
          ASSERT_EQ(a[j].NumPixels, b[j].NumPixels) << i << " " << j;
          ASSERT_EQ(a[j].rsum, b[j].rsum);
          ASSERT_EQ(a[j].gsum, b[j].gsum);
          ASSERT_EQ(a[j].bsum, b[j].bsum);
          ASSERT_EQ(a[j].Size, b[j].Size);
          ASSERT_TRUE(a[j].p1.isSame(b[j].p1) && a[j].P2.isSame(b[j].P2));
        }
      }
    }
  }
}

// Answers worked out step by step by hand (in double, rounding to single
// where a value is stored), not by running this code: they hold in every
// build only if every sum and every narrowing happens where it should.
TEST(PathGenerator, KnownAnswersAtTheRoundingPoints) {
  struct Case {
    const char* why;
    float w, h, spacing, rotation, sampleSpacing;
    std::int32_t type;
    std::size_t paths;
    std::int64_t samples;
    float firstOffset;
    Point firstStart, firstEnd;
    Point firstSample2;  // position of the first path's second kept sample
  };
  const Case cases[] = {
      {"sine normal d0 + 90 summed in double (a float sum gives offset 14.3610401)",
       300,
       200,
       20,
       12.345f,
       2,
       2,
       13,
       1438,
       14.3610573f,
       {0, 67.1713181f},
       {300, 132.828674f},
       {4.31777859f, 56.7972794f}},
      {"sweep step rot + 90 summed in double: 17 paths at 1e9 degrees (a float sum lays 19)",
       300,
       200,
       20,
       1e9f,
       5,
       1,
       17,
       326,
       0,
       {167.632339f, 0},
       {132.367661f, 200},
       {165.895889f, 9.8480835f}},
      {"1e10 degrees is 280 plus whole turns and lays what 280 lays (a float sum: 161,014)",
       100,
       75,
       2,
       1e10f,
       2,
       1,
       55,
       1041,
       0,
       {56.6122971f, 0},
       {43.3877029f, 75},
       {55.9177017f, 3.93923044f}},
      {"280 degrees itself",
       100,
       75,
       2,
       280,
       2,
       1,
       55,
       1041,
       0,
       {56.6122971f, 0},
       {43.3877029f, 75},
       {55.9177017f, 3.93923044f}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    JobSettings js;  // every other field at its start value
    js.width = c.w;
    js.height = c.h;
    js.pathspacing = c.spacing;
    js.pathrotation = c.rotation;
    js.pathsamplespacing = c.sampleSpacing;
    js.pathftype = c.type;
    const SourceImage image(static_cast<std::int32_t>(c.w), static_cast<std::int32_t>(c.h),
                            SourceImage::argb(255, 100, 150, 200));
    PathList paths;
    SampleGrid grid;
    std::ostringstream log;
    const auto status = PathFiller::GenerateFiller(&image, js, paths, grid, log, zeroClock);
    // A failed case goes on to the next one, so that it hides no other.
    EXPECT_TRUE(status);
    // Each continue skips checks that would index past what was produced.
    if (!status) continue;
    EXPECT_EQ(*status, formatInt(static_cast<std::int64_t>(c.paths)) + " paths, " +
                           formatInt(c.samples) + " sample points. Generation time: 0.000s");
    EXPECT_EQ(paths.size(), c.paths);
    if (paths.size() != c.paths) continue;
    const PathFiller& first = paths.front();
    EXPECT_EQ(first.offset, c.firstOffset);
    EXPECT_EQ(first.startP->x, c.firstStart.x);
    EXPECT_EQ(first.startP->y, c.firstStart.y);
    EXPECT_EQ(first.endP->x, c.firstEnd.x);
    EXPECT_EQ(first.endP->y, c.firstEnd.y);
    EXPECT_GE(first.PointList.size(), 2u);
    if (first.PointList.size() < 2) continue;
    EXPECT_EQ(first.PointList[1].Position.x, c.firstSample2.x);
    EXPECT_EQ(first.PointList[1].Position.y, c.firstSample2.y);
  }
}

// The straight step is rounded to single precision before it is multiplied
// by the sample number; an optimiser that carried the double product moved
// samples 6 and 10 to y = 6.98958731 and 8.98958969, and a step kept in
// double along x would move samples 12 and 24 to x = 14.9903765 and
// 27.9807529.
TEST(PathGenerator, StraightStepRoundedBeforeItIsMultipliedOut) {
  {
    SCOPED_TRACE("y");
    JobSettings js;
    js.width = 300;
    js.height = 200;
    js.pathsamplespacing = 1;
    js.pathsamplemultiplier = 2;
    PathList paths(1);
    PathFiller& path = paths.front();
    path.startP = Point{0, 3.98958373f};
    path.endP = Point{17.3204784f, 13.989584f};  // direction 30.000041961669922 degrees
    // samplePaths reads the length from the path, so it is set from the two ends and narrowed to
    // single precision here.
    path.length = f32(path.startP->distanceP(*path.endP));
    // Only sampling runs, on this one hand-built path; no lines are laid and no image is read.
    PathFiller::samplePaths(js, paths);
    ASSERT_GE(path.PointList.size(), 6u);
    EXPECT_EQ(path.PointList[0].tangentDir, 30.000041961669922f);
    // With divisor 2 every second sample step is kept, so index 3 is step 6 and index 5 is step
    // 10.
    EXPECT_EQ(path.PointList[3].Position.y, 6.98958778f);  // sample 6
    EXPECT_EQ(path.PointList[5].Position.y, 8.98959064f);  // sample 10
  }
  {
    SCOPED_TRACE("x");
    JobSettings js;
    js.width = 100;
    js.height = 66;
    js.border = 2;
    js.pathsamplespacing = 1.25f;
    js.pathsamplemultiplier = 1;
    PathList paths(1);
    PathFiller& path = paths.front();
    path.startP = Point{2, 4.13392162f};
    path.endP = Point{98, 59.5596352f};
    path.length = f32(path.startP->distanceP(*path.endP));
    PathFiller::samplePaths(js, paths);
    ASSERT_GE(path.PointList.size(), 25u);
    // With divisor 1 each step is kept, so indices 12 and 24 are steps 12 and 24.
    EXPECT_EQ(path.PointList[12].Position.x, 14.9903755f);
    EXPECT_EQ(path.PointList[24].Position.x, 27.980751f);
  }
}

}  // namespace
}  // namespace qv
