#pragma once
// What the pixel scans share: the pixel corners on the workpiece, the bins
// they fall into, the distance they compare and the sums they add to.  The
// fast scan and the literal reference it is checked against use the same
// operations, so they choose the same samples.

#include <algorithm>
#include <cstdint>

#include "engine/job_settings.h"
#include "engine/numeric.h"
#include "engine/path_model.h"
#include "engine/source_image.h"
#include "engine/text.h"

namespace qv::pixels {

// The starting `best` of every pixel: 1000 mm, squared.
constexpr float kFar = 1000000.0f;

// The frame both pixel scans share: the pixel corners on the workpiece and
// the bins they fall into.
struct PixelFrame {
  float m = 0;
  float bw = 0;
  float bh = 0;
  std::int32_t usedCols = 1;
  std::int32_t usedRows = 1;

  explicit PixelFrame(const SourceImage& image, const JobSettings& js)
      : m(f32(static_cast<double>(js.width) / image.width)),
        bw(f32(static_cast<double>(js.width) / js.sampleGridCols)),
        bh(f32(static_cast<double>(js.height) / js.sampleGridRows)),
        // With no bins in use every sample was entered into bin [0, 0].
        usedCols(std::max(js.sampleGridCols, 1)),
        usedRows(std::max(js.sampleGridRows, 1)) {}

  float corner(std::int32_t i) const { return f32(static_cast<double>(i) * m); }
  std::int32_t col(float px) const { return floorIndex(static_cast<double>(px) / bw); }
  std::int32_t row(float py) const { return floorIndex(static_cast<double>(py) / bh); }
  bool colInUse(std::int32_t c) const { return c >= 0 && c < usedCols; }
  bool rowInUse(std::int32_t r) const { return r >= 0 && r < usedRows; }
};

inline void addPixel(PathPoint* s, std::uint32_t argb) {
  s->rsum += SourceImage::red(argb);
  s->gsum += SourceImage::green(argb);
  s->bsum += SourceImage::blue(argb);
  s->NumPixels += 1;
}

// The distance both scans compare, in the same operations.
inline double squaredDistance(double ex, double ey, double px, double py) {
  const double dx = ex - px;
  const double dy = ey - py;
  return dx * dx + dy * dy;
}

}  // namespace qv::pixels
