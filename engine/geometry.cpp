/*
 * Implements the point type and the plane helpers used by the path sweep: rotation between local
 * and global frames, strict triangle and inclusive rectangle tests, line crossings, directions and
 * distances. Coordinates are stored as float, but each formula widens to double, and f32() marks
 * every point where a result is rounded back.
 */
#include "engine/geometry.h"

#include <cmath>

#include "engine/numeric.h"

namespace qv {

// Both points are widened before subtracting, so the differences and the root are never rounded to
// float.
double Point::distance(Point a, Point b) {
  const double dx = static_cast<double>(b.x) - a.x;
  const double dy = static_cast<double>(b.y) - a.y;
  return std::sqrt(dx * dx + dy * dy);
}

// Returns 1 only on exact equality of both coordinates; a NaN coordinate always gives 0.
std::int32_t Point::isSame(Point other) const {
  if (x != other.x) return 0;
  return y == other.y ? 1 : 0;
}

double Point::distanceP(Point other) const { return distance(*this, other); }

double Point::distanceXY(float px, float py) const { return distance(*this, Point{px, py}); }

// Rotates by angle degrees from +x towards +y, rounds that to float, then scales and moves to
// origin: (1, 0) at 90 degrees, scale 2, origin (10, 10) lands at about (10, 12).
Point Point::toGlobal(Point origin, float angle, float scale) const {
  const double c = cosDeg(angle);
  const double s = sinDeg(angle);
  const float rx = f32(x * c - y * s);
  const float ry = f32(x * s + y * c);
  return createPoint(f32(static_cast<double>(rx) * scale + origin.x),
                     f32(static_cast<double>(ry) * scale + origin.y));
}

// Undoes toGlobal: shift, divide by scale, then rotate by 360 minus angle; a scale of zero gives
// non-finite coordinates.
Point Point::toLocal(Point origin, float angle, float scale) const {
  const float lx = f32((static_cast<double>(x) - origin.x) / scale);
  const float ly = f32((static_cast<double>(y) - origin.y) / scale);
  const double b = 360.0f - static_cast<double>(angle);
  const double c = cosDeg(b);
  const double s = sinDeg(b);
  return createPoint(f32(lx * c - ly * s), f32(lx * s + ly * c));
}

std::int32_t pointInTriangle(std::int32_t px, std::int32_t py, std::int32_t x1, std::int32_t y1,
                             std::int32_t x2, std::int32_t y2, std::int32_t x3, std::int32_t y3) {
  // Differences of 32-bit values need 33 bits and their products 66, so the
  // products are formed in 128 bits: exact for every input, never overflowing.
  __extension__ typedef __int128 I;
  // Twice the triangle's signed area; its sign fixes which side of each edge counts as inside.
  const I d = (I{x2} - x1) * (I{y3} - y1) - (I{x3} - x1) * (I{y2} - y1);
  if (d == 0) return 0;
  const bool positive = d > 0;
  // A zero side value means the point lies on that edge's line, which counts as outside.
  auto sameSign = [positive](I s) { return s != 0 && ((s > 0) == positive); };
  const I s1 = (I{x2} - px) * (I{y3} - py) - (I{x3} - px) * (I{y2} - py);
  if (!sameSign(s1)) return 0;
  const I s2 = (I{x3} - px) * (I{y1} - py) - (I{x1} - px) * (I{y3} - py);
  if (!sameSign(s2)) return 0;
  const I s3 = (I{x1} - px) * (I{y2} - py) - (I{x2} - px) * (I{y1} - py);
  return sameSign(s3) ? 1 : 0;
}

std::int32_t pointInRect(float rx, float ry, float rw, float rh, float px, float py) {
  if (!(px >= rx)) return 0;
  if (!(static_cast<double>(px) <= static_cast<double>(rx) + rw)) return 0;
  if (!(py >= ry)) return 0;
  if (!(static_cast<double>(py) <= static_cast<double>(ry) + rh)) return 0;
  return 1;
}

Point lineIntersection(float x1, float y1, float x2, float y2, float x3, float y3, float x4,
                       float y4) {
  const float dx1 = f32(static_cast<double>(x2) - x1);
  const float dy1 = f32(static_cast<double>(y2) - y1);
  const float dx2 = f32(static_cast<double>(x4) - x3);
  const float dy2 = f32(static_cast<double>(y4) - y3);
  const float ex = f32(static_cast<double>(x1) - x3);
  const float ey = f32(static_cast<double>(y1) - y3);
  const double den = static_cast<double>(dx1) * dy2 - static_cast<double>(dy1) * dx2;
  // For (0,0)-(2,2) against (0,2)-(2,0): den = -8, t = 0.5, giving (1, 1).
  if (den != 0.0) {
    // This x4 - x3 stays in double; only the named differences are rounded.
    const double t = ((static_cast<double>(x4) - x3) * ey - static_cast<double>(ex) * dy2) / den;
    return createPoint(f32(x1 + t * dx1), f32(y1 + t * dy1));
  }
  // Cross product of the first direction with the vector to (x3, y3); zero means both lines
  // coincide.
  const double c = (static_cast<double>(x2) - x1) * (static_cast<double>(y3) - y1) -
                   (static_cast<double>(y2) - y1) * (static_cast<double>(x3) - x1);
  if (c != 0.0) return createPoint(x4, y4);  // two distinct parallel lines
  return createPoint(x3, y3);                // one and the same line
}

double vectorDirection(double dx, double dy) {
  // The arguments are swapped on purpose: (1, 0) gives 0, (0, 1) gives 90, (0, -1) gives -90
  // folded to 270.
  const double c = atan2Deg(dx, dy);
  const double r = std::fmod(90.0 - c, 360.0);
  return r < 0 ? r + 360.0 : r;
}

double pointLineDistance(float x1, float y1, float x2, float y2, float px, float py) {
  const float dx = f32(static_cast<double>(x2) - x1);
  const float dy = f32(static_cast<double>(y2) - y1);
  const double len = std::sqrt(static_cast<double>(dx) * dx + static_cast<double>(dy) * dy);
  const double num = static_cast<double>(dx) * (static_cast<double>(y1) - py) -
                     (static_cast<double>(x1) - px) * static_cast<double>(dy);
  // Distance to the infinite line through both points; coincident points give 0/0, which is not a
  // number.
  return std::fabs(num / len);
}

}  // namespace qv
