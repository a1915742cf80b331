#include "engine/sample_grid.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "engine/numeric.h"
#include "engine/text.h"

namespace qv {

namespace {

constexpr std::size_t kBins = static_cast<std::size_t>(SampleGrid::cols) * SampleGrid::rows;

std::int32_t floorIndex(double v) { return realToInt(std::floor(v)); }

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

void addPixel(PathPoint* s, std::uint32_t argb) {
  s->rsum += SourceImage::red(argb);
  s->gsum += SourceImage::green(argb);
  s->bsum += SourceImage::blue(argb);
  s->NumPixels += 1;
}

}  // namespace

SampleGrid::SampleGrid() : start_(kBins + 1, 0), cursor_(kBins, 0) {}

void SampleGrid::clear() {
  std::fill(start_.begin(), start_.end(), 0u);
  entries_.clear();
}

void SampleGrid::fill(const std::vector<std::uint32_t>& binOf, const std::vector<Entry>& entries) {
  std::fill(start_.begin(), start_.end(), 0u);
  for (std::uint32_t b : binOf) ++start_[b + 1];
  for (std::size_t i = 0; i < kBins; ++i) start_[i + 1] += start_[i];
  std::copy(start_.begin(), start_.end() - 1, cursor_.begin());
  entries_.resize(entries.size());
  for (std::size_t i = 0; i < entries.size(); ++i) entries_[cursor_[binOf[i]]++] = entries[i];
}

void assignPixelsLiteral(const SourceImage& image, const JobSettings& js,
                         const SampleGrid& grid) {
  const PixelFrame f(image, js);
  for (std::int32_t y = 0; y < image.height; ++y) {
    for (std::int32_t x = 0; x < image.width; ++x) {
      const float px = f.corner(x);
      const float py = f.corner(y);
      const std::int32_t c = f.col(px);
      const std::int32_t r = f.row(py);
      if (!f.colInUse(c) || !f.rowInUse(r)) continue;
      float best = 1000000.0f;
      PathPoint* chosen = nullptr;
      for (const SampleGrid::Entry& e : grid.bin(c, r)) {
        if (e.sample->imageSample == 0) continue;
        const double dx = static_cast<double>(e.x) - px;
        const double dy = static_cast<double>(e.y) - py;
        const double d = dx * dx + dy * dy;
        if (!(d >= best)) {
          chosen = e.sample;
          best = f32(d);
        }
      }
      if (chosen != nullptr) addPixel(chosen, image.pixel(x, y));
    }
  }
}

// The scan runs along each pixel row in short pieces that share one bin.  For
// a piece, an entry is left out when even its nearest approach to the piece
// is no closer than the farthest distance of an earlier entry, rounded as the
// scan rounds `best`: `best` never rises and, once that earlier entry has been
// seen, never exceeds that rounded distance, so the left-out entry could not
// be chosen at any pixel of the piece.  An entry that is never chosen does not
// change `best`, so the survivors, scanned in bin order with the same rule,
// choose exactly what the full scan chooses.
void assignPixels(const SourceImage& image, const JobSettings& js, const SampleGrid& grid) {
  constexpr std::int32_t kPiece = 8;
  const PixelFrame f(image, js);
  const std::int32_t w = image.width;
  std::vector<float> pxs(static_cast<std::size_t>(std::max(w, 0)));
  std::vector<std::int32_t> colOf(pxs.size());
  for (std::int32_t x = 0; x < w; ++x) {
    pxs[static_cast<std::size_t>(x)] = f.corner(x);
    colOf[static_cast<std::size_t>(x)] = f.col(pxs[static_cast<std::size_t>(x)]);
  }
  std::vector<double> candX;
  std::vector<double> candDy2;
  std::vector<PathPoint*> candS;

  for (std::int32_t y = 0; y < image.height; ++y) {
    const float py = f.corner(y);
    const std::int32_t r = f.row(py);
    if (!f.rowInUse(r)) continue;
    const std::uint32_t* rowPixels =
        image.pixels.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(w);
    std::int32_t x = 0;
    while (x < w) {
      const std::int32_t c = colOf[static_cast<std::size_t>(x)];
      std::int32_t runEnd = x + 1;
      while (runEnd < w && colOf[static_cast<std::size_t>(runEnd)] == c) ++runEnd;
      if (!f.colInUse(c)) {
        x = runEnd;
        continue;
      }
      const std::span<const SampleGrid::Entry> bin = grid.bin(c, r);
      for (std::int32_t a = x; a < runEnd; a += kPiece) {
        const std::int32_t bEnd = std::min(a + kPiece, runEnd);
        const double pa = pxs[static_cast<std::size_t>(a)];
        const double pb = pxs[static_cast<std::size_t>(bEnd - 1)];
        const double lo = std::min(pa, pb);
        const double hi = std::max(pa, pb);
        candX.clear();
        candDy2.clear();
        candS.clear();
        float bound = 1000000.0f;
        for (const SampleGrid::Entry& e : bin) {
          if (e.sample->imageSample == 0) continue;
          const double ex = e.x;
          const double dy = static_cast<double>(e.y) - py;
          const double dy2 = dy * dy;
          if (std::isnan(ex) || std::isnan(dy2)) {
            // A distance that is not a number is always chosen and poisons
            // `best`: from here on nothing may be left out.
            candX.push_back(ex);
            candDy2.push_back(dy2);
            candS.push_back(e.sample);
            bound = std::numeric_limits<float>::quiet_NaN();
            continue;
          }
          double dxNear = 0;
          if (ex < lo) dxNear = ex - lo;
          else if (ex > hi) dxNear = ex - hi;
          const double nearD = dxNear * dxNear + dy2;
          if (!(nearD >= bound)) {
            candX.push_back(ex);
            candDy2.push_back(dy2);
            candS.push_back(e.sample);
          }
          const double dxa = ex - lo;
          const double dxb = ex - hi;
          const float farD = f32(std::max(dxa * dxa, dxb * dxb) + dy2);
          if (std::isnan(farD) || std::isnan(bound)) bound = std::numeric_limits<float>::quiet_NaN();
          else if (farD < bound) bound = farD;
        }
        if (candS.empty()) continue;
        const std::size_t nc = candS.size();
        for (std::int32_t px = a; px < bEnd; ++px) {
          const double p = pxs[static_cast<std::size_t>(px)];
          float best = 1000000.0f;
          PathPoint* chosen = nullptr;
          for (std::size_t i = 0; i < nc; ++i) {
            const double dx = candX[i] - p;
            const double d = dx * dx + candDy2[i];
            if (!(d >= best)) {
              chosen = candS[i];
              best = f32(d);
            }
          }
          if (chosen != nullptr) addPixel(chosen, rowPixels[px]);
        }
      }
      x = runEnd;
    }
  }
}

}  // namespace qv
