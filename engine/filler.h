#pragma once
// One dot of the dot halftone and the list of dot rows.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/clock.h"
#include "engine/job_settings.h"
#include "engine/source_image.h"
#include "engine/work_threads.h"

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
  // nothing changes).  The work is spread over `threads` and done when the
  // call returns; the dots and the text do not depend on the thread count.
  static std::optional<std::string> Generate(const SourceImage* image, JobSettings& js,
                                             DotRows& rows, const MsClock& clock = steadyMs,
                                             const WorkThreads& threads = {});

  // Sizes this dot from the pixels strictly inside its turned grid cell, one
  // position at a time, exactly as the diameter is defined.  A diameter that
  // comes out negative or not a number sets Size to 0 and takes the dot out
  // of its row in rows; `this` is then released and must not be used again.
  // Generate sizes its dots through a faster span-based path with the same
  // results; this one is the reference it is held to.
  std::int32_t CalcSize(const SourceImage& image, const JobSettings& js, DotRows& rows);

  // The row that holds this dot.
  DotRow& ownerList(DotRows& rows) const { return rows[static_cast<std::size_t>(gridY)]; }

  // The number of dots that pass the export size filter.
  static std::int32_t countDots(const DotRows& rows, const ExportSizeFilter& filter);

  // The largest grid size n that Generate accepts; a larger one is refused
  // with a status text and no dots.  16 million candidate positions keep a
  // generation within a few seconds and its dots (32 bytes each, at most
  // half the candidates land on the workpiece) well within 1 GiB.
  static constexpr std::int32_t kMaxGridSize = 4000;
};

}  // namespace qv
