#pragma once
// The path width modulation's pattern: paths, their samples, and the list of
// paths.  Samples live contiguously in their path's PointList.

#include <cstdint>
#include <optional>
#include <vector>

#include "engine/geometry.h"

namespace qv {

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

struct PathFiller {
  static constexpr std::int32_t maxRows = 100;
  static constexpr std::int32_t maxCols = 100;

  std::optional<Point> startP;
  std::optional<Point> endP;
  float length = 0;
  float offset = 0;
  std::vector<PathPoint> PointList;  // samples from startP towards endP
};

// Paths in the order of the generator's sweep.
using PathList = std::vector<PathFiller>;

}  // namespace qv
