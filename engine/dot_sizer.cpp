#include "engine/dot_sizer.h"

#include <algorithm>
#include <cmath>

#include "engine/dot_grid.h"
#include "engine/geometry.h"
#include "engine/numeric.h"
#include "engine/text.h"

namespace qv::dots {

namespace {

// Corners beyond this magnitude leave the exact 64-bit edge functions of
// triangleRun; such cells are tested position by position.
constexpr std::int64_t kExactRange = std::int64_t{1} << 29;
// Corner patterns wider than this are not cached: their rows are long enough
// that working the runs out per dot costs little beside the sums.
constexpr std::int64_t kShapeReach = 1024;
constexpr std::size_t kMaxShapes = 64;
// Limits of the per-generation tables; anything beyond goes the general way.
constexpr std::size_t kMaxAxisPatterns = 64;
constexpr std::size_t kMaxCells = 256;

std::int64_t floorDiv(std::int64_t p, std::int64_t q) {  // q > 0
  std::int64_t d = p / q;
  if ((p % q != 0) && (p < 0)) --d;
  return d;
}
std::int64_t ceilDiv(std::int64_t p, std::int64_t q) {  // q > 0
  std::int64_t d = p / q;
  if ((p % q != 0) && (p > 0)) ++d;
  return d;
}

// The largest integer v with float(v) <= float(limit), as the inclusive image
// bounds test compares them.
std::int64_t admittedMax(std::int32_t limit) {
  const double bound = static_cast<float>(limit);
  if (!(0.0 <= bound)) return -1;
  std::int64_t v = limit;
  while (static_cast<double>(static_cast<float>(v + 1)) <= bound) ++v;
  while (v >= 0 && static_cast<double>(static_cast<float>(v)) > bound) --v;
  return v;
}

// Truncated corners can make the two triangles touch or overlap; a position
// in both still counts once.  Leaves two disjoint runs, r1 first.
void unionRuns(Run& r1, Run& r2) {
  if (r1.empty()) std::swap(r1, r2);
  if (r2.empty()) return;
  if (r2.lo < r1.lo) std::swap(r1, r2);
  if (r2.lo <= r1.hi + 1) {
    r1.hi = std::max(r1.hi, r2.hi);
    r2 = Run{};
  }
}

}  // namespace

Run triangleRun(std::int64_t x1, std::int64_t y1, std::int64_t x2, std::int64_t y2, std::int64_t x3,
                std::int64_t y3, std::int64_t y) {
  Run run;
  const std::int64_t d = (x2 - x1) * (y3 - y1) - (x3 - x1) * (y2 - y1);
  if (d == 0) return run;
  const std::int64_t sg = d > 0 ? 1 : -1;
  // Each edge function is A * x + B on this row; inside means sg * (A x + B) > 0.
  const std::int64_t A[3] = {sg * (y2 - y3), sg * (y3 - y1), sg * (y1 - y2)};
  const std::int64_t B[3] = {sg * (x2 * (y3 - y) - x3 * (y2 - y)),
                             sg * (x3 * (y1 - y) - x1 * (y3 - y)),
                             sg * (x1 * (y2 - y) - x2 * (y1 - y))};
  std::int64_t lo = INT64_MIN;
  std::int64_t hi = INT64_MAX;
  for (int k = 0; k < 3; ++k) {
    if (A[k] == 0) {
      if (B[k] <= 0) return Run{};
    } else if (A[k] > 0) {
      lo = std::max(lo, floorDiv(-B[k], A[k]) + 1);
    } else {
      hi = std::min(hi, ceilDiv(B[k], -A[k]) - 1);
    }
  }
  run.lo = lo;
  run.hi = hi;
  return run;
}

DotSizer::DotSizer(const SourceImage& image, const JobSettings& js) : image_(image), js_(js) {
  const double spx = js.spacingPx;
  e_ = f32(0.5 * std::sqrt(2.0 * std::pow(spx, 2.0)));
  const double r = f32(spx * 0.5);
  const double c = cosDeg(js.rotation);
  const double s = sinDeg(js.rotation);
  const double u[4] = {-r, r, -r, r};
  const double v[4] = {r, r, -r, -r};
  for (int k = 0; k < 4; ++k) {
    bx_[static_cast<std::size_t>(k)] = f32(u[k] * c - v[k] * s);
    by_[static_cast<std::size_t>(k)] = f32(u[k] * s + v[k] * c);
  }
  xAdmit_ = admittedMax(image.width);
  yAdmit_ = admittedMax(image.height);
  if (image.width <= 0 || image.height <= 0) {
    xAdmit_ = -1;  // no pixel to read
    yAdmit_ = -1;
  }
  buildPatterns(static_cast<std::int32_t>(xAdmit_), true, xPattern_, xPatterns_);
  buildPatterns(static_cast<std::int32_t>(yAdmit_), false, yPattern_, yPatterns_);
  cellIndex_.assign(xPatterns_.size() * yPatterns_.size(), -1);
}

// Centre columns (or rows) 0..limit: their scan box and truncated corners
// relative to the centre.  Only a handful of distinct patterns occur, where
// rounding and truncation of the corners fall differently.
void DotSizer::buildPatterns(std::int32_t limit, bool forX, std::vector<std::int32_t>& index,
                             std::vector<AxisPattern>& patterns) const {
  index.clear();
  patterns.clear();
  if (limit < 0) return;
  const double e = e_;
  const std::array<float, 4>& off = forX ? bx_ : by_;
  index.assign(static_cast<std::size_t>(limit) + 1, -1);
  for (std::int32_t c = 0; c <= limit; ++c) {
    const double cd = c;
    std::array<std::int64_t, 6> v{};
    v[0] = std::int64_t{truncToInt(cd - e)} - c;
    v[1] = std::int64_t{truncToInt(cd + e)} - c;
    for (std::size_t k = 0; k < 4; ++k)
      v[2 + k] = std::int64_t{truncToInt(f32(cd + static_cast<double>(off[k])))} - c;
    bool fits = true;
    for (const std::int64_t w : v) fits = fits && std::llabs(w) <= kShapeReach;
    if (!fits) continue;
    AxisPattern p;
    for (std::size_t k = 0; k < 6; ++k) p.v[k] = static_cast<std::int32_t>(v[k]);
    std::size_t k = 0;
    while (k < patterns.size() && !(patterns[k] == p)) ++k;
    if (k == patterns.size()) {
      if (patterns.size() >= kMaxAxisPatterns) continue;
      patterns.push_back(p);
    }
    index[static_cast<std::size_t>(c)] = static_cast<std::int32_t>(k);
  }
}

// The runs of the cell with column pattern xp and row pattern yp, cut to the
// scan box; -2 when no more cells are kept.
std::int32_t DotSizer::buildCell(std::size_t xp, std::size_t yp) {
  if (cells_.size() >= kMaxCells) return -2;
  const AxisPattern& px = xPatterns_[xp];
  const AxisPattern& py = yPatterns_[yp];
  std::array<std::int64_t, 8> k{};  // C1..C4 as x, y
  for (std::size_t c = 0; c < 4; ++c) {
    k[2 * c] = px.v[2 + c];
    k[2 * c + 1] = py.v[2 + c];
  }
  const std::int64_t top = std::max<std::int64_t>(py.v[0], std::min({k[1], k[3], k[5], k[7]}));
  const std::int64_t bottom = std::min<std::int64_t>(py.v[1], std::max({k[1], k[3], k[5], k[7]}));
  const std::int64_t w = image_.width;
  Cell cell;
  bool first = true;
  for (std::int64_t t = top; t <= bottom; ++t) {
    Run r[2] = {triangleRun(k[0], k[1], k[2], k[3], k[4], k[5], t),
                triangleRun(k[4], k[5], k[2], k[3], k[6], k[7], t)};
    unionRuns(r[0], r[1]);
    for (Run run : r) {
      if (run.empty()) continue;
      run.lo = std::max<std::int64_t>(run.lo, px.v[0]);
      run.hi = std::min<std::int64_t>(run.hi, px.v[1]);
      if (run.empty()) continue;
      Span sp;
      sp.dy = static_cast<std::int32_t>(t);
      sp.a = static_cast<std::int32_t>(run.lo);
      sp.b = static_cast<std::int32_t>(run.hi);
      sp.offset = (t - 1) * w + (run.lo - 1);
      cell.count += sp.b - sp.a + 1;
      if (first) {
        cell.minX = sp.a;
        cell.maxX = sp.b;
        cell.minY = sp.dy;
        cell.maxY = sp.dy;
        first = false;
      } else {
        cell.minX = std::min(cell.minX, sp.a);
        cell.maxX = std::max(cell.maxX, sp.b);
        cell.maxY = sp.dy;
      }
      cell.spans.push_back(sp);
    }
  }
  cells_.push_back(std::move(cell));
  return static_cast<std::int32_t>(cells_.size() - 1);
}

float DotSizer::size(std::int32_t imgX, std::int32_t imgY) {
  if (imgX >= 0 && imgY >= 0 && static_cast<std::size_t>(imgX) < xPattern_.size() &&
      static_cast<std::size_t>(imgY) < yPattern_.size()) {
    const std::int32_t xp = xPattern_[static_cast<std::size_t>(imgX)];
    const std::int32_t yp = yPattern_[static_cast<std::size_t>(imgY)];
    if (xp >= 0 && yp >= 0) {
      const std::size_t slot =
          static_cast<std::size_t>(xp) * yPatterns_.size() + static_cast<std::size_t>(yp);
      std::int32_t c = cellIndex_[slot];
      if (c == -1)
        c = cellIndex_[slot] =
            buildCell(static_cast<std::size_t>(xp), static_cast<std::size_t>(yp));
      if (c >= 0) return sizeCell(cells_[static_cast<std::size_t>(c)], imgX, imgY);
    }
  }
  return sizeGeneral(imgX, imgY);
}

float DotSizer::sizeCell(const Cell& cell, std::int32_t imgX, std::int32_t imgY) const {
  const std::int64_t x = imgX;
  const std::int64_t y = imgY;
  const std::int64_t w = image_.width;
  const std::int64_t h = image_.height;
  // Wholly inside the image and clear of column and row 0: every position
  // reads the pixel one left and one up without any clipping, and the run
  // offsets hold.
  if (cell.minX <= cell.maxX && x + cell.minX >= 1 && x + cell.maxX <= std::min(xAdmit_, w) &&
      y + cell.minY >= 1 && y + cell.maxY <= std::min(yAdmit_, h)) {
    const std::uint32_t* pixels = image_.pixels.data();
    const std::int64_t centre = y * w + x;
    // Cells are sized row of centres by row of centres, so the pixel row
    // below this cell is first needed a row or two of centres from now:
    // start loading it.  A hint only; it changes no result.
    if (y + cell.maxY + 1 < h) {
      const std::uint32_t* below = pixels + (centre + (cell.maxY + 1) * w);
      __builtin_prefetch(below + (cell.minX - 1));
      __builtin_prefetch(below + (cell.maxX - 1));
    }
    if (cell.count <= 256) {
      // Red and blue side by side in one word: 256 values of at most 255
      // stay within each 16-bit half.  Green is summed in place.
      std::uint32_t redBlue = 0, green = 0;
      for (const Span& sp : cell.spans) {
        const std::uint32_t* p = pixels + (centre + sp.offset);
        const std::uint32_t* end = p + (sp.b - sp.a + 1);
        for (; p < end; ++p) {
          redBlue += *p & 0x00FF00FFu;
          green += *p & 0x0000FF00u;
        }
      }
      return sizeFromSums(redBlue >> 16, green >> 8, redBlue & 0xFFFFu, cell.count, js_);
    }
    // A cell holds at most (2 * kShapeReach + 1)^2 positions: 32-bit totals hold.
    std::uint32_t red = 0, green = 0, blue = 0;
    for (const Span& sp : cell.spans) {
      const std::uint32_t* p = pixels + (centre + sp.offset);
      const std::uint32_t* end = p + (sp.b - sp.a + 1);
      for (; p < end; ++p) {
        const std::uint32_t q = *p;
        red += (q >> 16) & 0xFFu;
        green += (q >> 8) & 0xFFu;
        blue += q & 0xFFu;
      }
    }
    return sizeFromSums(red, green, blue, cell.count, js_);
  }
  Sums sums;
  for (const Span& sp : cell.spans) {
    const std::int64_t ry = y + sp.dy;
    if (ry < 0 || ry > yAdmit_) continue;
    addRun(sums, ry, std::max<std::int64_t>(x + sp.a, 0), std::min(x + sp.b, xAdmit_));
  }
  return sizeFromSums(sums.red, sums.green, sums.blue, sums.count, js_);
}

const DotSizer::Shape* DotSizer::shapeFor(const std::array<std::int64_t, 8>& key) {
  if (lastShape_ < shapes_.size() && shapes_[lastShape_].key == key) return &shapes_[lastShape_];
  for (std::size_t k = 0; k < shapes_.size(); ++k) {
    if (shapes_[k].key == key) {
      lastShape_ = k;
      return &shapes_[k];
    }
  }
  if (shapes_.size() >= kMaxShapes) return nullptr;
  Shape sh;
  sh.key = key;
  const std::int64_t top = std::min({key[1], key[3], key[5], key[7]});
  const std::int64_t bottom = std::max({key[1], key[3], key[5], key[7]});
  sh.top = top;
  for (std::int64_t t = top; t <= bottom; ++t) {
    Run r1 = triangleRun(key[0], key[1], key[2], key[3], key[4], key[5], t);
    Run r2 = triangleRun(key[4], key[5], key[2], key[3], key[6], key[7], t);
    unionRuns(r1, r2);
    RowRuns rr{1, 0, 1, 0};
    if (!r1.empty()) {
      rr.a1 = static_cast<std::int32_t>(r1.lo);
      rr.b1 = static_cast<std::int32_t>(r1.hi);
    }
    if (!r2.empty()) {
      rr.a2 = static_cast<std::int32_t>(r2.lo);
      rr.b2 = static_cast<std::int32_t>(r2.hi);
    }
    sh.rows.push_back(rr);
  }
  shapes_.push_back(std::move(sh));
  lastShape_ = shapes_.size() - 1;
  return &shapes_.back();
}

// Adds the pixels read for positions a..b of row y (already inside the image
// and the scan box): each reads one column to the left and one row up.
void DotSizer::addRun(Sums& sums, std::int64_t y, std::int64_t a, std::int64_t b) const {
  if (a > b) return;
  const std::int64_t ry = y > 0 ? y - 1 : 0;
  const std::uint32_t* row =
      image_.pixels.data() + static_cast<std::size_t>(ry) * static_cast<std::size_t>(image_.width);
  std::uint32_t red = 0, green = 0, blue = 0;
  sums.count += static_cast<std::int32_t>(b - a + 1);
  if (a == 0) {  // positions 0 and 1 both read column 0
    const std::uint32_t p = row[0];
    red += SourceImage::red(p);
    green += SourceImage::green(p);
    blue += SourceImage::blue(p);
    a = 1;
  }
  // Per-run totals stay in 32 bits: a run is at most one image row.
  const std::uint32_t* p = row + (a - 1);
  const std::uint32_t* end = row + b;
  for (; p < end; ++p) {
    const std::uint32_t q = *p;
    red += (q >> 16) & 0xFFu;
    green += (q >> 8) & 0xFFu;
    blue += q & 0xFFu;
  }
  sums.red += red;
  sums.green += green;
  sums.blue += blue;
}

void DotSizer::addRowRuns(Sums& sums, std::int64_t y, Run r1, Run r2, std::int64_t xlo,
                          std::int64_t xhi) const {
  if (!r1.empty()) addRun(sums, y, std::max(r1.lo, xlo), std::min(r1.hi, xhi));
  if (!r2.empty()) addRun(sums, y, std::max(r2.lo, xlo), std::min(r2.hi, xhi));
}

float DotSizer::sizeGeneral(std::int32_t imgX, std::int32_t imgY) {
  const double e = e_;
  const std::int64_t x0 = realToInt(static_cast<double>(imgX) - e);
  const std::int64_t x1 = realToInt(static_cast<double>(imgX) + e);
  const std::int64_t y0 = realToInt(static_cast<double>(imgY) - e);
  const std::int64_t y1 = realToInt(static_cast<double>(imgY) + e);
  const std::int64_t xlo = std::max<std::int64_t>(x0, 0);
  const std::int64_t xhi = std::min(x1, xAdmit_);
  const std::int64_t ylo = std::max<std::int64_t>(y0, 0);
  const std::int64_t yhi = std::min(y1, yAdmit_);
  Sums sums;
  if (xlo <= xhi && ylo <= yhi) {
    std::array<std::int64_t, 8> cr;  // C1..C4 as x, y
    for (std::size_t k = 0; k < 4; ++k) {
      cr[2 * k] = realToInt(f32(static_cast<double>(imgX) + static_cast<double>(bx_[k])));
      cr[2 * k + 1] = realToInt(f32(static_cast<double>(imgY) + static_cast<double>(by_[k])));
    }
    bool exact = std::llabs(imgX) < kExactRange && std::llabs(imgY) < kExactRange;
    for (const std::int64_t v : cr) exact = exact && std::llabs(v) < kExactRange;

    if (!exact) {
      // Far-off corners: the position-by-position test over the box.
      for (std::int64_t y = ylo; y <= yhi; ++y) {
        for (std::int64_t x = xlo; x <= xhi; ++x) {
          const auto xi = static_cast<std::int32_t>(x);
          const auto yi = static_cast<std::int32_t>(y);
          const auto c = [&](std::size_t k) { return static_cast<std::int32_t>(cr[k]); };
          if (pointInTriangle(xi, yi, c(0), c(1), c(2), c(3), c(4), c(5)) != 0 ||
              pointInTriangle(xi, yi, c(4), c(5), c(2), c(3), c(6), c(7)) != 0)
            addRun(sums, y, x, x);
        }
      }
    } else {
      std::array<std::int64_t, 8> key;
      std::int64_t reach = 0;
      for (std::size_t k = 0; k < 8; k += 2) {
        key[k] = cr[k] - imgX;
        key[k + 1] = cr[k + 1] - imgY;
        reach = std::max<std::int64_t>({reach, std::llabs(key[k]), std::llabs(key[k + 1])});
      }
      const Shape* shape = reach <= kShapeReach ? shapeFor(key) : nullptr;
      if (shape != nullptr) {
        const std::int64_t first = std::max(ylo, imgY + shape->top);
        const std::int64_t last =
            std::min(yhi, imgY + shape->top + static_cast<std::int64_t>(shape->rows.size()) - 1);
        for (std::int64_t y = first; y <= last; ++y) {
          const RowRuns& rr = shape->rows[static_cast<std::size_t>(y - imgY - shape->top)];
          if (rr.a1 <= rr.b1)
            addRun(sums, y, std::max(xlo, imgX + std::int64_t{rr.a1}),
                   std::min(xhi, imgX + std::int64_t{rr.b1}));
          if (rr.a2 <= rr.b2)
            addRun(sums, y, std::max(xlo, imgX + std::int64_t{rr.a2}),
                   std::min(xhi, imgX + std::int64_t{rr.b2}));
        }
      } else {
        const std::int64_t top = std::max(ylo, std::min({cr[1], cr[3], cr[5], cr[7]}));
        const std::int64_t bottom = std::min(yhi, std::max({cr[1], cr[3], cr[5], cr[7]}));
        for (std::int64_t y = top; y <= bottom; ++y) {
          Run r1 = triangleRun(cr[0], cr[1], cr[2], cr[3], cr[4], cr[5], y);
          Run r2 = triangleRun(cr[4], cr[5], cr[2], cr[3], cr[6], cr[7], y);
          unionRuns(r1, r2);
          addRowRuns(sums, y, r1, r2, xlo, xhi);
        }
      }
    }
  }
  return sizeFromSums(sums.red, sums.green, sums.blue, sums.count, js_);
}

}  // namespace qv::dots
