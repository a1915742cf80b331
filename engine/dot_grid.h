#pragma once
// Pieces of the dot grid shared by the generator and its reference version:
// the grid size with its refusals, the status text, and the diameter from a
// cell's colour sums.

#include <cstdint>
#include <optional>
#include <string>

#include "engine/job_settings.h"

namespace qv::dots {

// The grid size n, or the refusal text when the spacing gives no usable
// count or more than Filler::kMaxGridSize squared candidate positions.  A
// negative spacing is not refused: it gives a negative n and an empty grid.
struct GridSize {
  std::int32_t n = 0;
  std::optional<std::string> refusal;
};
GridSize gridSize(const JobSettings& js);

// "<count> dots. Generation time: <5 characters of seconds>s".
std::string statusText(std::int32_t count, std::int64_t elapsedMs);

// The dot diameter from the colour sums of the `count` positions of its cell;
// not a number when count is 0.
float sizeFromSums(std::int64_t red, std::int64_t green, std::int64_t blue, std::int32_t count,
                   const JobSettings& js);

// A diameter that is kept: not negative and a number.
inline bool keepsSize(float size) { return size >= 0; }

}  // namespace qv::dots
