#pragma once
// One dot of the dot halftone and the list of dot rows.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/clock.h"
#include "engine/job_settings.h"
#include "engine/source_image.h"

namespace qv {

struct Filler;
using DotRow = std::vector<Filler>;
// Grid rows in row order, rows without dots kept; each row in column order.
using DotRows = std::vector<DotRow>;

// The export size range as the shell read it from the DXF tab at the moment
// of the count or export.
struct ExportSizeFilter {
  bool active = false;
  float min = 0;
  float max = 0;
  bool passes(float size) const { return !active || (min <= size && size <= max); }
};

struct Filler {
  float WorkX = 0;
  float WorkY = 0;
  std::int32_t gridX = 0;
  std::int32_t gridY = 0;
  float Size = 0;
  std::int32_t ImgX = 0;
  std::int32_t ImgY = 0;
  float PrSize = 0;

  // Rebuilds rows from the image and the settings.  Returns the preview
  // window's new status text, or nothing when there is no image (then
  // nothing changes).
  static std::optional<std::string> Generate(const SourceImage* image, JobSettings& js,
                                             DotRows& rows, const MsClock& clock = steadyMs);

  // The number of dots that pass the export size filter.
  static std::int32_t countDots(const DotRows& rows, const ExportSizeFilter& filter);
};

}  // namespace qv
