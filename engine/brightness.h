#pragma once
// The one brightness-to-size rule of both pattern kinds: the weighted
// brightness of a set of pixels, and the part of a size range it gives.
// Inline: the dot sizing calls it once per dot.

#include <cstdint>

#include "engine/numeric.h"

namespace qv {

// Mean green x 0.71 + mean red x 0.21 + mean blue x 0.08 of `count` pixels
// with these channel sums, the weights single-precision constants and the
// running sum rounded to single precision after each term; from 0 to just
// under 255, not a number when count is 0.
inline float weightedBrightness(std::int64_t red, std::int64_t green, std::int64_t blue,
                                double count) {
  float lum = f32((static_cast<double>(green) / count) * static_cast<double>(0.71f));
  lum = f32(static_cast<double>(lum) +
            (static_cast<double>(red) / count) * static_cast<double>(0.21f));
  lum = f32(static_cast<double>(lum) +
            (static_cast<double>(blue) / count) * static_cast<double>(0.08f));
  return lum;
}

// The part of `range` that brightness `lum` gives: lum / 256 of it when
// colorsw is not 0 (bright makes large), (256 - lum) / 256 when it is 0.
// The divisor is 256, so white never quite reaches the whole range.
inline float brightnessTerm(float range, float lum, std::int32_t colorsw) {
  if (colorsw != 0) return f32(static_cast<double>(range) * (static_cast<double>(lum) / 256.0));
  return f32(static_cast<double>(range) * ((256.0 - static_cast<double>(lum)) / 256.0));
}

}  // namespace qv
