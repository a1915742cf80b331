#pragma once
// The path width modulation's pattern: paths, their samples, and the list of
// paths.  Samples live contiguously in their path's PointList.

#include <cstdint>
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

#include "engine/clock.h"
#include "engine/geometry.h"
#include "engine/job_settings.h"
#include "engine/source_image.h"

namespace qv {

class SampleGrid;

struct PathPoint {
  std::int32_t imageSample = 0;
  Point Position{};
  Point p1{};
  Point P2{};
  float tangentDir = 0;
  float Size = 0;
  std::int32_t NumPixels = 0;
  std::int64_t rsum = 0;
  std::int64_t gsum = 0;
  std::int64_t bsum = 0;

  // Sets p1 and P2 from Position, tangentDir and Size.
  std::int32_t calcPoints();
};

struct PathFiller;
// Paths in the order of the generator's sweep.
using PathList = std::vector<PathFiller>;

struct PathFiller {
  static constexpr std::int32_t maxRows = 100;
  static constexpr std::int32_t maxCols = 100;

  std::optional<Point> startP;
  std::optional<Point> endP;
  float length = 0;
  float offset = 0;
  std::vector<PathPoint> PointList;  // samples from startP towards endP

  // Rebuilds paths from the image and the settings, sizes every sample and
  // writes the stage times to log, one flushed line each.  Returns the
  // preview window's new status text; nothing (and nothing changed) when
  // there is no image.  Inputs the sweep cannot run with leave no paths and
  // return a text that says why.
  static std::optional<std::string> GenerateFiller(const SourceImage* image, JobSettings& js,
                                                   PathList& paths, SampleGrid& grid,
                                                   std::ostream& log,
                                                   const MsClock& clock = steadyMs);

  // The two stages of GenerateFiller before the sampler: the sweep that
  // appends the paths (writing "line/segment error!" lines to log), and the
  // placing of every path's samples, which returns how many were kept.  The
  // sweep stops at the limits below and then leaves no paths and returns the
  // refusal text.
  static std::optional<std::string> layPaths(const JobSettings& js, PathList& paths,
                                             std::ostream& log);
  static std::int64_t samplePaths(const JobSettings& js, PathList& paths);

  // Where the line through p in direction angle crosses the segment a-b,
  // both ends included; nothing when it runs parallel or misses.
  static std::optional<Point> intPoint(Point a, Point b, Point p, float angle);

  // Chooses the bin counts (stored in js.sampleGridCols/Rows) and enters
  // every marked sample into its bin and the plus-shaped neighbours.  The
  // grid refers to the samples in place: paths must not change until the
  // following calcSampleSizes has run.
  static std::int32_t updateSampleArray(JobSettings& js, const SourceImage& image, PathList& paths,
                                        SampleGrid& grid, std::ostream& log);

  // Gives every pixel to the nearest marked sample of its bin, turns the
  // colour sums into widths, interpolates between anchors and drops the
  // samples of width zero or less (never a path's first).
  static std::int32_t calcSampleSizes(const SourceImage& image, const JobSettings& js,
                                      PathList& paths, SampleGrid& grid, std::ostream& log,
                                      const MsClock& clock = steadyMs);

  // The two stages after the pixels are counted, used by calcSampleSizes:
  // widths of anchors and the samples between them, then the removal of
  // samples without width.
  static void sizeSamples(const JobSettings& js, PathList& paths);
  static void dropEmptySamples(PathList& paths);
};

// Bounds on the work one generation may take on; beyond them the generator
// refuses and lays no paths.
struct PathLimits {
  // Lines the sweep may try, both sides together.
  static constexpr double maxLines = 1.0e6;
  // Sample positions the sampling may visit, all paths together (each kept
  // sample costs about 100 bytes with its bin entries).
  static constexpr double maxSampleSteps = 1.0e7;
  // Pixels whose bins are crowded with samples, each a search of some
  // microseconds: about 2.5e7 of them take a few seconds on every core.
  static constexpr double maxCrowdedPixels = 2.5e7;
};

}  // namespace qv
