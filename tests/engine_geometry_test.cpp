/*
 * Tests the engine's geometry helpers and the start values of JobSettings with GoogleTest. The
 * tests cover point distances, exact point comparison, moves between frames, point-in-triangle and
 * point-in-rectangle checks, line crossings, vector directions and point-to-line distances.
 * Table-driven tests label each row with SCOPED_TRACE, so a failure names its case.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "engine/geometry.h"
#include "engine/job_settings.h"

namespace qv {
namespace {

TEST(Point, DistancesAgree) {
  const Point a = createPoint(0, 0);
  const Point b = createPoint(3, 4);
  EXPECT_EQ(Point::distance(a, a), 0.0);
  // The 3-4-5 right triangle gives an exact distance of 5, so the three ways of asking for it can
  // be compared with EXPECT_EQ.
  EXPECT_EQ(Point::distance(a, b), 5.0);
  EXPECT_EQ(a.distanceP(b), 5.0);
  EXPECT_EQ(a.distanceXY(3, 4), 5.0);
  // The result stays in double: a distance of single-precision points that
  // is not itself representable as a float.
  const Point c = createPoint(1, 1);
  EXPECT_EQ(Point::distance(a, c), std::sqrt(2.0));
}

TEST(Point, IsSameIsExact) {
  EXPECT_EQ(createPoint(1, 2).isSame(createPoint(1, 2)), 1);
  // isSame is exact and returns 1 or 0: 2.0000002f and 1.0000001f are each one single-precision
  // step from 2 and 1, and that one step already counts as different.
  EXPECT_EQ(createPoint(1, 2).isSame(createPoint(1, 2.0000002f)), 0);
  EXPECT_EQ(createPoint(1, 2).isSame(createPoint(1.0000001f, 2)), 0);
  const Point copy = Point::makeCopy(createPoint(7.5f, -1));
  EXPECT_EQ(copy.x, 7.5f);
  EXPECT_EQ(copy.y, -1.0f);
}

TEST(Point, GlobalAndLocalFrames) {
  const Point origin = createPoint(10, 20);
  // Point (1, 0) turned by 90 degrees and scaled by 2 becomes (0, 2), and shifted by the origin
  // becomes (10, 22); the test expects those values exactly.
  const Point g = createPoint(1, 0).toGlobal(origin, 90, 2);
  EXPECT_EQ(g.x, 10.0f);
  EXPECT_EQ(g.y, 22.0f);
  // toLocal undoes toGlobal with the same origin, angle and scale; the result is only compared
  // within 1e-6.
  const Point l = g.toLocal(origin, 90, 2);
  EXPECT_NEAR(l.x, 1.0f, 1e-6);
  EXPECT_NEAR(l.y, 0.0f, 1e-6);
}

TEST(PointInTriangle, StrictInsideInBothOrders) {
  struct Case {
    const char* why;
    int px, py;
    int want;
  };
  const Case cases[] = {
      {"inside", 1, 1, 1},           {"on the lower edge", 5, 0, 0},
      {"on the long edge", 5, 5, 0}, {"at a corner", 0, 0, 0},
      {"outside", 11, 11, 0},        {"just inside the long edge", 4, 5, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    // The triangle is given in both windings, and the answers must match: only strictly inside
    // counts, so edges and corners are outside.
    EXPECT_EQ(pointInTriangle(c.px, c.py, 0, 0, 10, 0, 0, 10), c.want);
    EXPECT_EQ(pointInTriangle(c.px, c.py, 0, 0, 0, 10, 10, 0), c.want);
  }
  // Three collinear corners make a triangle of no area that holds no point, not even one on its
  // line.
  EXPECT_EQ(pointInTriangle(5, 5, 0, 0, 5, 5, 10, 10), 0);
  EXPECT_EQ(pointInTriangle(1, 3, 0, 0, 5, 5, 10, 10), 0);
  // Coordinates whose 32-bit products would overflow still give the answer.
  EXPECT_EQ(pointInTriangle(1, 1, 0, 0, 100000, 0, 0, 100000), 1);
  EXPECT_EQ(pointInTriangle(-1, 1, 0, 0, 100000, 0, 0, 100000), 0);
  // Corners at the ends of the 32-bit range, where even 64-bit products
  // would overflow.
  const int lo = std::numeric_limits<int>::min();
  const int hi = std::numeric_limits<int>::max();
  // Corner differences here reach about 2^32, so their products reach about 2^64, past the signed
  // 64-bit range.
  EXPECT_EQ(pointInTriangle(0, 0, lo, lo, hi, lo, 0, hi), 1);
  EXPECT_EQ(pointInTriangle(hi, hi, lo, lo, hi, lo, 0, hi), 0);
}

TEST(PointInRect, InclusiveBoundsAndEmptyRectangles) {
  // Both bounds are inclusive: corner (10, 5) of a rectangle at (0, 0) of size 10 x 5 is inside.
  EXPECT_EQ(pointInRect(0, 0, 10, 5, 10, 5), 1);
  EXPECT_EQ(pointInRect(0, 0, 10, 5, 0, 0), 1);
  EXPECT_EQ(pointInRect(0, 0, 10, 5, 10.001f, 5), 0);
  EXPECT_EQ(pointInRect(0, 0, 10, 5, 5, -0.001f), 0);
  // A negative width or height makes the rectangle empty, even at its own corner.
  EXPECT_EQ(pointInRect(0, 0, -1, 5, 0, 0), 0);
  EXPECT_EQ(pointInRect(0, 0, 10, -1, 0, 0), 0);
  // The far edge is summed in double: 0.1f + 0.2f as floats is 0.3f, but the
  // point 0.3f lies just past their exact sum.
  EXPECT_EQ(pointInRect(0.1f, 0, 0.2f, 1, 0.3f, 0), 0);
  EXPECT_EQ(pointInRect(0.1f, 0, 0.2f, 1, 0.30000001f - 0.00000003f, 0), 1);
}

TEST(LineIntersection, CrossingsAndParallels) {
  struct Case {
    const char* why;
    float x1, y1, x2, y2, x3, y3, x4, y4;
    float wx, wy;
  };
  const Case cases[] = {
      {"diagonals cross", 0, 0, 2, 2, 0, 2, 2, 0, 1, 1},
      {"outside the first segment", 0, 0, 1, 0, 5, -1, 5, 1, 5, 0},
      {"parallel lines give the fourth point", 0, 0, 1, 0, 0, 1, 1, 1, 1, 1},
      {"one line gives the third point", 0, 0, 1, 0, 2, 0, 3, 0, 2, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    // The crossing of the infinite lines is returned, not of the segments: the second case meets
    // at x = 5, past the first segment's end at x = 1.
    const Point p = lineIntersection(c.x1, c.y1, c.x2, c.y2, c.x3, c.y3, c.x4, c.y4);
    EXPECT_EQ(p.x, c.wx);
    EXPECT_EQ(p.y, c.wy);
  }
}

TEST(VectorDirection, Quadrants) {
  struct Case {
    double dx, dy, want;
  };
  const Case cases[] = {{1, 0, 0},    {0, 1, 90},   {-1, 0, 180}, {0, -1, 270},
                        {1, -1, 315}, {-1, 1, 135}, {0, 0, 90}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.dx << ", " << c.dy);
    EXPECT_DOUBLE_EQ(vectorDirection(c.dx, c.dy), c.want);
  }
  // A direction a hair below 360 is below 360 in double and becomes 360 when
  // a caller stores it in single precision.
  const double d = vectorDirection(1.0, -1e-9);
  EXPECT_LT(d, 360.0);
  EXPECT_EQ(static_cast<float>(d), 360.0f);
}

TEST(PointLineDistance, InfiniteLine) {
  EXPECT_EQ(pointLineDistance(0, 0, 10, 0, 3, 4), 4.0);
  // The line is infinite: the point at x = 100 lies far past the segment's end yet is 3 from it.
  EXPECT_EQ(pointLineDistance(0, 0, 1, 0, 100, -3), 3.0);
  // Two equal points define no line, and the distance is NaN.
  EXPECT_TRUE(std::isnan(pointLineDistance(1, 1, 1, 1, 0, 0)));
}

TEST(JobSettings, StartValues) {
  const JobSettings js;
  EXPECT_EQ(js.pathspacing, 100.0f);
  EXPECT_EQ(js.mindia, 2.0f);
  EXPECT_EQ(js.maxdia, 10.0f);
  EXPECT_EQ(js.spacing, 0.0f);
  EXPECT_EQ(js.colorsw, 1);
  EXPECT_EQ(js.ftype, 1);
  EXPECT_EQ(js.pathftype, 1);
  EXPECT_EQ(js.gridRows, 10);
  EXPECT_EQ(js.pathsamplemultiplier, 2);
  EXPECT_EQ(js.optimiserapids, 1);
  EXPECT_EQ(js.previewZoom, 1.0f);
  EXPECT_EQ(js.zeroPoint.x, 0.0f);
  EXPECT_EQ(js.homePoint.y, 0.0f);
}

}  // namespace
}  // namespace qv
