#pragma once
// Pieces of the dot grid shared by the generator and its reference version:
// the grid size with its refusals, the status text, and the diameter from a
// cell's colour sums.

#include <cstdint>
#include <limits>
#include <optional>
#include <string>

#include "engine/brightness.h"
#include "engine/job_settings.h"
#include "engine/numeric.h"

namespace qv::dots {

// The grid size n, or the refusal text when the spacing is not above zero,
// the workpiece size or the offsets are not finite, or the grid would hold
// more than Filler::kMaxGridSize squared candidate positions; the text names
// the field at fault.
struct GridSize {
  std::int32_t n = 0;
  std::optional<std::string> refusal;
};
GridSize gridSize(const JobSettings& js);

// "<count> dots. Generation time: <5 characters of seconds>s".
std::string statusText(std::int32_t count, std::int64_t elapsedMs);

// The same result as realToInt, inlined for the per-dot loops: truncation
// toward zero, and -2147483648 for a value that is not a number, infinite or
// truncates outside the 32-bit range.
inline std::int32_t truncToInt(double v) {
  if (v > -2147483649.0 && v < 2147483648.0) return static_cast<std::int32_t>(v);
  return std::numeric_limits<std::int32_t>::min();
}

// The dot diameter from the colour sums of the `count` positions of its cell;
// not a number when count is 0.  Inline: it runs once per dot.
inline float sizeFromSums(std::int64_t red, std::int64_t green, std::int64_t blue,
                          std::int32_t count, const JobSettings& js) {
  const float lum = weightedBrightness(red, green, blue, static_cast<double>(count));
  const float m = (js.ftype >= 1 && js.ftype <= 3)
                      ? f32(static_cast<double>(js.maxdia) - static_cast<double>(js.mindia))
                      : 0.0f;
  const float size = brightnessTerm(m, lum, js.colorsw);
  return f32(static_cast<double>(size) + static_cast<double>(js.mindia));
}

// A diameter that is kept: not negative and a number.
inline bool keepsSize(float size) { return size >= 0; }

}  // namespace qv::dots
