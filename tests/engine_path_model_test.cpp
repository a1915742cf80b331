/*
 * Checks the path model's starting values, the two outline points `calcPoints` places across a
 * sample, and `intPoint`, which crosses a line of given angle with an edge. Each table case runs
 * under `SCOPED_TRACE`, so a failure names its case. The outline cases put half of `Size` on each
 * side of `Position`, square to `tangentDir`.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "engine/path_model.h"

namespace qv {
namespace {

TEST(PathModel, NewObjectsStartEmpty) {
  const PathFiller path;
  EXPECT_FALSE(path.startP.has_value());
  EXPECT_FALSE(path.endP.has_value());
  EXPECT_EQ(path.length, 0.0f);
  EXPECT_EQ(path.offset, 0.0f);
  EXPECT_TRUE(path.PointList.empty());
  // Both bin limits on `PathFiller` are fixed at 100.
  EXPECT_EQ(PathFiller::maxRows, 100);
  EXPECT_EQ(PathFiller::maxCols, 100);

  const PathPoint s;
  EXPECT_EQ(s.imageSample, 0);
  EXPECT_EQ(s.tangentDir, 0.0f);
  EXPECT_EQ(s.Size, 0.0f);
  EXPECT_EQ(s.NumPixels, 0);
  EXPECT_EQ(s.rsum + s.gsum + s.bsum, 0);
}

TEST(PathModel, CalcPointsPutsOutlineAcrossThePath) {
  struct Case {
    const char* why;
    float dir, size;
    Point p1, p2;
  };
  // For a size of 4 at 0 degrees, p1 lands 2 above the position at y 22 and P2 2 below at 18. At
  // 90 degrees the offset turns onto x, putting p1 at x 8.
  const Case cases[] = {
      {"along +x: p1 on the larger y", 0, 4, {10, 22}, {10, 18}},
      {"along +y: p1 on the smaller x", 90, 4, {8, 20}, {12, 20}},
      {"zero width: both on the position", 0, 0, {10, 20}, {10, 20}},
      {"negative width swaps the sides", 0, -4, {10, 18}, {10, 22}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    PathPoint s;
    s.Position = {10, 20};
    s.tangentDir = c.dir;
    s.Size = c.size;
    // `calcPoints` returns 0 for every case here, including zero and negative widths.
    EXPECT_EQ(s.calcPoints(), 0);
    EXPECT_FLOAT_EQ(s.p1.x, c.p1.x);
    EXPECT_FLOAT_EQ(s.p1.y, c.p1.y);
    EXPECT_FLOAT_EQ(s.P2.x, c.p2.x);
    EXPECT_FLOAT_EQ(s.P2.y, c.p2.y);
  }
}

TEST(PathModel, CalcPointsReplacesEarlierOutline) {
  PathPoint s;
  s.Position = {10, 20};
  s.Size = 4;
  s.calcPoints();
  // `held` is a copy, so it keeps y 22 after the second call. The new p1 at 24 shows the outline
  // is worked out again from `Size`, not added to the old one.
  const Point held = s.p1;
  s.Size = 8;
  s.calcPoints();
  EXPECT_EQ(held.y, 22.0f);
  EXPECT_EQ(s.p1.y, 24.0f);
}

TEST(PathModel, ReversingASampleListTwiceRestoresIt) {
  PathFiller path;
  for (int i = 0; i < 5; ++i) {
    PathPoint s;
    s.Position = {static_cast<float>(i), 0};
    path.PointList.push_back(s);
  }
  std::reverse(path.PointList.begin(), path.PointList.end());
  EXPECT_EQ(path.PointList.front().Position.x, 4.0f);
  std::reverse(path.PointList.begin(), path.PointList.end());
  for (int i = 0; i < 5; ++i)
    EXPECT_EQ(path.PointList[static_cast<std::size_t>(i)].Position.x, static_cast<float>(i));
}

TEST(PathIntPoint, CrossingsOfEdges) {
  struct Case {
    const char* why;
    Point a, b, p;
    float angle;
    bool found;
    Point at;
  };
  // Angles 0, 180 and -360 all lie along the edge and find nothing. A line through the end point
  // (10, 0) still counts. The 45 degree line from (5, 5) meets the left edge at its lower end (0,
  // 0).
  const Case cases[] = {
      {"vertical line through the top edge", {0, 0}, {10, 0}, {4, 5}, 90, true, {4, 0}},
      {"parallel to the edge", {0, 0}, {10, 0}, {4, 5}, 0, false, {}},
      {"parallel, opposite direction", {0, 0}, {10, 0}, {4, 5}, 180, false, {}},
      {"parallel after reduction by 360", {0, 0}, {10, 0}, {4, 5}, -360, false, {}},
      {"misses beyond the far end", {0, 0}, {10, 0}, {12, 5}, 90, false, {}},
      {"through the end point counts", {0, 0}, {10, 0}, {10, 5}, 90, true, {10, 0}},
      {"edge drawn backwards", {10, 0}, {0, 0}, {3, 5}, 90, true, {3, 0}},
      {"left edge crossed by a diagonal", {0, 10}, {0, 0}, {5, 5}, 45, true, {0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    const auto r = PathFiller::intPoint(c.a, c.b, c.p, c.angle);
    // ASSERT ends the case here when presence is wrong, so `r` is only read when a crossing was
    // expected.
    ASSERT_EQ(r.has_value(), c.found);
    if (r) {
      EXPECT_NEAR(r->x, c.at.x, 1e-5);
      EXPECT_NEAR(r->y, c.at.y, 1e-5);
    }
  }
}

}  // namespace
}  // namespace qv
