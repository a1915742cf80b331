#pragma once
// Plane geometry: the point type and the containment, intersection and
// direction helpers of the generators.

#include <cstdint>

namespace qv {

struct Point {
  float x = 0;
  float y = 0;

  static Point createPoint(float x, float y) { return Point{x, y}; }
  static double distance(Point a, Point b);
  static Point makeCopy(Point p) { return createPoint(p.x, p.y); }

  std::int32_t isSame(Point other) const;
  double distanceP(Point other) const;
  double distanceXY(float px, float py) const;
  Point toGlobal(Point origin, float angle, float scale) const;
  Point toLocal(Point origin, float angle, float scale) const;
};

inline Point createPoint(float x, float y) { return Point::createPoint(x, y); }

// Strictly inside: a point on an edge or a corner is outside, and a triangle
// of zero area holds no point.  Exact for any 32-bit input.
std::int32_t pointInTriangle(std::int32_t px, std::int32_t py, std::int32_t x1, std::int32_t y1,
                             std::int32_t x2, std::int32_t y2, std::int32_t x3, std::int32_t y3);

// All four bounds inclusive; the far edges rx + rw and ry + rh in double.
std::int32_t pointInRect(float rx, float ry, float rw, float rh, float px, float py);

Point lineIntersection(float x1, float y1, float x2, float y2, float x3, float y3, float x4,
                       float y4);

// Degrees in [0, 360), from +x towards +y; (0, 0) gives 90.
double vectorDirection(double dx, double dy);

double pointLineDistance(float x1, float y1, float x2, float y2, float px, float py);

}  // namespace qv
