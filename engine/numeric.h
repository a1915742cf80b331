#pragma once
// Rounding and angle helpers shared by every part of the engine.  Values are
// stored in single precision; arithmetic runs in double.  Every narrowing goes
// through f32() so a reader can see each point where a result is rounded.

#include <cmath>

namespace qv {

constexpr float f32(double v) { return static_cast<float>(v); }

constexpr double kDegToRad = 0.017453292519943295;
constexpr double kRadToDeg = 57.29577951308232;

inline double sinDeg(double a) { return std::sin(a * kDegToRad); }
inline double cosDeg(double a) { return std::cos(a * kDegToRad); }
inline double tanDeg(double a) { return std::tan(a * kDegToRad); }
inline double atanDeg(double v) { return std::atan(v) * kRadToDeg; }
inline double atan2Deg(double y, double x) { return std::atan2(y, x) * kRadToDeg; }

}  // namespace qv
