/*
 * For every image pixel, takes the corner position, finds its bin, and adds the pixel to the
 * nearest sample in that bin whose imageSample is nonzero. Pixels outside the rows and columns in
 * use are skipped.
 */
#include "reference/pixel_scan_reference.h"

#include "engine/pixel_frame.h"

namespace qv {

using pixels::addPixel;
using pixels::kFar;
using pixels::PixelFrame;
using pixels::squaredDistance;

void assignPixelsLiteral(const SourceImage& image, const JobSettings& js, const SampleGrid& grid) {
  const PixelFrame f(image, js);
  for (std::int32_t y = 0; y < image.height; ++y) {
    for (std::int32_t x = 0; x < image.width; ++x) {
      const float px = f.corner(x);
      const float py = f.corner(y);
      const std::int32_t c = f.col(px);
      const std::int32_t r = f.row(py);
      if (!f.colInUse(c) || !f.rowInUse(r)) continue;
      float best = kFar;
      PathPoint* chosen = nullptr;
      for (const SampleGrid::Entry& e : grid.bin(c, r)) {
        if (e.sample->imageSample == 0) continue;
        const double d = squaredDistance(e.x, e.y, px, py);
        // Only a strictly smaller distance replaces the choice, so when distances are equal the
        // earlier bin entry wins.
        if (!(d >= best)) {
          chosen = e.sample;
          best = f32(d);
        }
      }
      if (chosen != nullptr) addPixel(chosen, image.pixel(x, y));
    }
  }
}

}  // namespace qv
