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

// The scan runs over small blocks of pixels that share one bin, and scans
// for each block only the entries that can decide a pixel of it.  Bounds on
// an entry's distance over the block come from the block's edge coordinates
// with the scan's own arithmetic (rounding is monotonic, so they bound the
// distances the scan computes).  Two rules leave entries out, both exact:
// - An entry whose nearest approach is no closer than the farthest distance
//   of an earlier kept entry, rounded as `best` is, is never taken: `best`
//   never rises, and after that earlier entry it never exceeds that value.
// - An entry whose nearest approach, rounded as `best` is, lies beyond the
//   farthest distance of a later entry m may be taken, but m is then taken
//   as well unless an entry in between was taken by both scans alike; from
//   there on the scans with and without the entry agree.  Chains of such
//   entries end at a kept one, so all of them may go together.
// An entry that is never taken does not change `best`, so the survivors,
// scanned in bin order with the same rule, choose exactly what the full scan
// chooses.  Pixel sums are integers: visiting the pixels block by block
// instead of row by row gives the same totals.
void assignPixels(const SourceImage& image, const JobSettings& js, const SampleGrid& grid) {
  constexpr std::int32_t kBlockW = 8;
  constexpr std::int32_t kBlockH = 8;
  const PixelFrame f(image, js);
  const std::int32_t w = image.width;
  const std::int32_t h = image.height;
  std::vector<float> pxs(static_cast<std::size_t>(std::max(w, 0)));
  std::vector<std::int32_t> colOf(pxs.size());
  for (std::int32_t x = 0; x < w; ++x) {
    pxs[static_cast<std::size_t>(x)] = f.corner(x);
    colOf[static_cast<std::size_t>(x)] = f.col(pxs[static_cast<std::size_t>(x)]);
  }
  std::vector<float> pys(static_cast<std::size_t>(std::max(h, 0)));
  std::vector<std::int32_t> rowOf(pys.size());
  for (std::int32_t y = 0; y < h; ++y) {
    pys[static_cast<std::size_t>(y)] = f.corner(y);
    rowOf[static_cast<std::size_t>(y)] = f.row(pys[static_cast<std::size_t>(y)]);
  }
  // Runs of pixel columns that share a bin column, split into blocks.
  struct Span {
    std::int32_t a, b, c;
  };
  std::vector<Span> colSpans;
  for (std::int32_t x = 0; x < w;) {
    const std::int32_t c = colOf[static_cast<std::size_t>(x)];
    std::int32_t end = x + 1;
    while (end < w && colOf[static_cast<std::size_t>(end)] == c) ++end;
    if (f.colInUse(c))
      for (std::int32_t a = x; a < end; a += kBlockW)
        colSpans.push_back({a, std::min(a + kBlockW, end), c});
    x = end;
  }

  std::vector<double> candX;
  std::vector<double> candY;
  std::vector<double> candDy2;
  std::vector<PathPoint*> candS;
  std::vector<double> nearD;
  std::vector<double> farD;
  std::vector<const SampleGrid::Entry*> live;
  std::vector<unsigned char> keep;

  std::int32_t y = 0;
  while (y < h) {
    const std::int32_t r = rowOf[static_cast<std::size_t>(y)];
    std::int32_t yEnd = y + 1;
    while (yEnd < h && yEnd - y < kBlockH && rowOf[static_cast<std::size_t>(yEnd)] == r) ++yEnd;
    const std::int32_t y0 = y;
    y = yEnd;
    if (!f.rowInUse(r)) continue;
    const double qa = pys[static_cast<std::size_t>(y0)];
    const double qb = pys[static_cast<std::size_t>(yEnd - 1)];
    const double loY = std::min(qa, qb);
    const double hiY = std::max(qa, qb);
    for (const Span& sp : colSpans) {
      const std::span<const SampleGrid::Entry> bin = grid.bin(sp.c, r);
      if (bin.empty()) continue;
      const double pa = pxs[static_cast<std::size_t>(sp.a)];
      const double pb = pxs[static_cast<std::size_t>(sp.b - 1)];
      const double lo = std::min(pa, pb);
      const double hi = std::max(pa, pb);
      candX.clear();
      candY.clear();
      candS.clear();
      // Bounds of every marked entry over the block; any coordinate that is
      // not a number turns the pruning off for the block.
      nearD.clear();
      farD.clear();
      live.clear();
      bool plain = false;
      for (const SampleGrid::Entry& e : bin) {
        if (e.sample->imageSample == 0) continue;
        const double ex = e.x;
        const double ey = e.y;
        if (std::isnan(ex) || std::isnan(ey)) plain = true;
        double dxNear = 0;
        if (ex < lo) dxNear = ex - lo;
        else if (ex > hi) dxNear = ex - hi;
        double dyNear = 0;
        if (ey < loY) dyNear = ey - loY;
        else if (ey > hiY) dyNear = ey - hiY;
        const double dxa = ex - lo;
        const double dxb = ex - hi;
        const double dya = ey - loY;
        const double dyb = ey - hiY;
        nearD.push_back(dxNear * dxNear + dyNear * dyNear);
        farD.push_back(std::max(dxa * dxa, dxb * dxb) + std::max(dya * dya, dyb * dyb));
        live.push_back(&e);
      }
      const std::size_t nl = live.size();
      keep.assign(nl, 1);
      if (!plain) {
        // Backward: an entry that a later one beats at every pixel of the
        // block, even after rounding, may be taken but is always overtaken
        // (see above), so leaving it out changes no result.
        double later = std::numeric_limits<double>::infinity();
        for (std::size_t i = nl; i-- > 0;) {
          if (later < f32(nearD[i])) keep[i] = 0;
          if (farD[i] < later) later = farD[i];
        }
        // Forward: an entry that an earlier kept one already excludes.
        double bound = 1000000.0f;
        for (std::size_t i = 0; i < nl; ++i) {
          if (keep[i] == 0) continue;
          if (nearD[i] >= bound) keep[i] = 0;
          const double fd = f32(farD[i]);
          if (fd < bound) bound = fd;
        }
      }
      for (std::size_t i = 0; i < nl; ++i) {
        if (keep[i] == 0) continue;
        candX.push_back(live[i]->x);
        candY.push_back(live[i]->y);
        candS.push_back(live[i]->sample);
      }
      const std::size_t nc = candS.size();
      if (nc == 0) continue;
      candDy2.resize(nc);
      for (std::int32_t yy = y0; yy < yEnd; ++yy) {
        const double py = pys[static_cast<std::size_t>(yy)];
        for (std::size_t i = 0; i < nc; ++i) {
          const double dy = candY[i] - py;
          candDy2[i] = dy * dy;
        }
        const std::uint32_t* rowPixels =
            image.pixels.data() + static_cast<std::size_t>(yy) * static_cast<std::size_t>(w);
        // Four pixels at a time: each keeps its own `best`, so the four
        // chains of comparisons (each the same sequential scan as for one
        // pixel) run side by side instead of waiting on each other.
        std::int32_t x = sp.a;
        for (; x + 4 <= sp.b; x += 4) {
          const double p0 = pxs[static_cast<std::size_t>(x)];
          const double p1 = pxs[static_cast<std::size_t>(x) + 1];
          const double p2 = pxs[static_cast<std::size_t>(x) + 2];
          const double p3 = pxs[static_cast<std::size_t>(x) + 3];
          float b0 = 1000000.0f, b1 = 1000000.0f, b2 = 1000000.0f, b3 = 1000000.0f;
          std::size_t c0 = nc, c1 = nc, c2 = nc, c3 = nc;
          for (std::size_t i = 0; i < nc; ++i) {
            const double cxv = candX[i];
            const double dy2 = candDy2[i];
            const double e0 = cxv - p0, e1 = cxv - p1, e2 = cxv - p2, e3 = cxv - p3;
            const double d0 = e0 * e0 + dy2, d1 = e1 * e1 + dy2;
            const double d2 = e2 * e2 + dy2, d3 = e3 * e3 + dy2;
            const bool t0 = !(d0 >= b0), t1 = !(d1 >= b1), t2 = !(d2 >= b2), t3 = !(d3 >= b3);
            b0 = t0 ? f32(d0) : b0;
            b1 = t1 ? f32(d1) : b1;
            b2 = t2 ? f32(d2) : b2;
            b3 = t3 ? f32(d3) : b3;
            c0 = t0 ? i : c0;
            c1 = t1 ? i : c1;
            c2 = t2 ? i : c2;
            c3 = t3 ? i : c3;
          }
          if (c0 != nc) addPixel(candS[c0], rowPixels[x]);
          if (c1 != nc) addPixel(candS[c1], rowPixels[x + 1]);
          if (c2 != nc) addPixel(candS[c2], rowPixels[x + 2]);
          if (c3 != nc) addPixel(candS[c3], rowPixels[x + 3]);
        }
        for (; x < sp.b; ++x) {
          const double p = pxs[static_cast<std::size_t>(x)];
          float best = 1000000.0f;
          std::size_t chosen = nc;
          for (std::size_t i = 0; i < nc; ++i) {
            const double dx = candX[i] - p;
            const double d = dx * dx + candDy2[i];
            const bool take = !(d >= best);
            best = take ? f32(d) : best;
            chosen = take ? i : chosen;
          }
          if (chosen != nc) addPixel(candS[chosen], rowPixels[x]);
        }
      }
    }
  }
}

}  // namespace qv
