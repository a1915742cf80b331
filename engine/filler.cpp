// The dot halftone: the turned grid, the border test and the dot sizes.
//
// A generation runs in phases: the frame of the turned grid, the candidate
// rows, then the sizing of every dot made.  The rows and the sizing are each
// spread over the threads that the caller allows.  Every dot depends only on
// its own row or its own cell, and the only totals are integer counts, so the
// result is the same bytes on one thread or on many.

#include "engine/filler.h"

#include <tbb/blocked_range.h>
#include <tbb/enumerable_thread_specific.h>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <vector>

#include "engine/dot_grid.h"
#include "engine/dot_sizer.h"
#include "engine/geometry.h"
#include "engine/numeric.h"
#include "engine/text.h"

namespace qv {

namespace dots {

namespace {

// Whole spacings in the diagonal of the grid's rectangle, with the offsets
// widening it or not.
double gridQuotient(const JobSettings& js, double xoffset, double yoffset) {
  const float a = f32(static_cast<double>(js.width) + 1.5 * std::fabs(xoffset));
  const float b = f32(static_cast<double>(js.height) + 1.5 * std::fabs(yoffset));
  const double da = a;
  const double db = b;
  return std::sqrt(da * da + db * db) / static_cast<double>(js.spacing);
}

bool fitsGrid(double q) {
  return std::isfinite(q) && q < static_cast<double>(Filler::kMaxGridSize) + 1.0;
}

}  // namespace

GridSize gridSize(const JobSettings& js) {
  GridSize g;
  // A negative spacing would give a negative n: no rows, nothing to show.
  if (!(js.spacing > 0)) {
    g.refusal = "No dots: the dot spacing must be a number greater than zero.";
    return g;
  }
  if (!std::isfinite(js.width) || !std::isfinite(js.height)) {
    g.refusal = "No dots: the workpiece size is not a finite number.";
    return g;
  }
  if (!std::isfinite(js.xoffset) || !std::isfinite(js.yoffset)) {
    g.refusal = "No dots: the dot offsets are not finite numbers.";
    return g;
  }
  const double q = gridQuotient(js, js.xoffset, js.yoffset);
  if (!fitsGrid(q)) {
    const std::string limit = " (more than " + formatInt(Filler::kMaxGridSize) + " x " +
                              formatInt(Filler::kMaxGridSize) + " grid positions).";
    // The grid covers the offsets too; when the workpiece alone would fit,
    // they are what is at fault.
    if (fitsGrid(gridQuotient(js, 0, 0)))
      g.refusal = "No dots: the dot offsets are too far for this workpiece and spacing" + limit;
    else if (std::fmax(std::fabs(js.width), std::fabs(js.height)) > kLargeWorkpieceMm)
      g.refusal = "No dots: the workpiece is too large for this dot spacing" + limit;
    else
      g.refusal = "No dots: the dot spacing is too small for this workpiece" + limit;
    return g;
  }
  g.n = realToInt(q);
  return g;
}

std::string statusText(std::int32_t count, std::int64_t elapsedMs) {
  std::string s = formatInt(count);
  s += " dots. ";
  s += "Generation time: ";
  s += secondsText(elapsedMs);
  s += "s";
  return s;
}

namespace {

// What every candidate position of one generation shares.
struct GridFrame {
  std::int32_t n = 0;
  double mmpp = 0;
  double spacing = 0;
  double c = 0;  // cosine and sine of the rotation
  double s = 0;
  float halfW = 0;
  float halfH = 0;
  float startY = 0;
  float yoffset = 0;
  float border = 0;
  // pointInRect(border, border, innerW, innerH, x, y) compares against these.
  double rightEdge = 0;
  double bottomEdge = 0;
  // A column's turned x and y terms are the same on every row.
  std::vector<double> cxc;
  std::vector<double> cxs;
  // Whether each row's kept columns may be looked for as one interval.
  bool intervals = false;

  // pointInRect(border, border, innerW, innerH, x, y), inlined for the
  // candidate loop.
  bool insideBorder(float x, float y) const {
    return x >= border && static_cast<double>(x) <= rightEdge && y >= border &&
           static_cast<double>(y) <= bottomEdge;
  }
  // The turned position of column j on the row whose terms are cys and cyc.
  float xAt(std::int32_t j, double cys) const {
    return f32((cxc[static_cast<std::size_t>(j)] - cys) + static_cast<double>(halfW));
  }
  float yAt(std::int32_t j, double cyc) const {
    return f32((cxs[static_cast<std::size_t>(j)] + cyc) + static_cast<double>(halfH));
  }
};

bool finiteAndMonotone(const std::vector<double>& v) {
  bool up = true, down = true;
  for (std::size_t k = 0; k < v.size(); ++k) {
    if (!std::isfinite(v[k])) return false;
    if (k > 0) {
      up = up && v[k - 1] <= v[k];
      down = down && v[k - 1] >= v[k];
    }
  }
  return up || down;
}

void setColumnTerms(GridFrame& f, float startX, float xoffset) {
  const std::size_t cols = f.n > 0 ? static_cast<std::size_t>(f.n) : 0;
  f.cxc.resize(cols);
  f.cxs.resize(cols);
  for (std::int32_t j = 0; j < f.n; ++j) {
    const float cx = f32(static_cast<double>(startX) + j * f.spacing -
                         static_cast<double>(f.halfW) + static_cast<double>(xoffset));
    f.cxc[static_cast<std::size_t>(j)] = static_cast<double>(cx) * f.c;
    f.cxs[static_cast<std::size_t>(j)] = static_cast<double>(cx) * f.s;
  }
  // The interval search relies on the column terms; it is taken only when
  // they are finite and visibly monotone.
  f.intervals = f.n > 1 && finiteAndMonotone(f.cxc) && finiteAndMonotone(f.cxs) &&
                std::isfinite(static_cast<double>(f.halfW)) &&
                std::isfinite(static_cast<double>(f.halfH));
}

GridFrame gridFrame(const SourceImage& image, const JobSettings& js, std::int32_t n) {
  GridFrame f;
  f.n = n;
  f.mmpp = js.mmPerPixel;
  f.spacing = js.spacing;
  // The grid turns about the centre of the image's own size in mm.
  f.halfW = f32(static_cast<double>(image.width) * 0.5 * f.mmpp);
  f.halfH = f32(static_cast<double>(image.height) * 0.5 * f.mmpp);
  const float startX = f32((static_cast<double>(js.width) - n * f.spacing) * 0.5);
  f.startY = f32((static_cast<double>(js.height) - n * f.spacing) * 0.5 + 0.5 * f.spacing);
  f.yoffset = js.yoffset;
  f.c = cosDeg(js.rotation);
  f.s = sinDeg(js.rotation);
  f.border = js.border;
  const float innerW = f32(static_cast<double>(js.width) - 2.0 * static_cast<double>(f.border));
  const float innerH = f32(static_cast<double>(js.height) - 2.0 * static_cast<double>(f.border));
  f.rightEdge = static_cast<double>(f.border) + static_cast<double>(innerW);
  f.bottomEdge = static_cast<double>(f.border) + static_cast<double>(innerH);
  setColumnTerms(f, startX, js.xoffset);
  return f;
}

// The columns of one row that can pass the border test; `searched` when they
// came from the interval search, so that every one of them passes.
struct ColumnSpan {
  std::int32_t first = 0;
  std::int32_t last = -1;
  bool searched = false;
};

// Narrows span to where `holds`, a test that holds on a prefix or a suffix
// of the span, holds.
template <class Holds>
void narrowTo(ColumnSpan& span, Holds holds) {
  if (span.first > span.last) return;
  const bool atFirst = holds(span.first);
  const bool atLast = holds(span.last);
  if (atFirst && atLast) return;
  if (!atFirst && !atLast) {
    span.first = 1;
    span.last = 0;
    return;
  }
  // The last column where the test equals its value at span.first.
  std::int32_t lo = span.first, hi = span.last;  // holds(lo) == atFirst != holds(hi)
  while (hi - lo > 1) {
    const std::int32_t mid = lo + (hi - lo) / 2;
    (holds(mid) == atFirst ? lo : hi) = mid;
  }
  if (atFirst)
    span.last = lo;
  else
    span.first = hi;
}

// Within a row x and y are each monotone in the column: the column terms
// are, and every rounding step keeps the order.  Each of the four border
// comparisons then holds on a prefix or a suffix of the row, and the kept
// columns form one interval whose ends a binary search finds.  The columns
// just outside must fail the full test; should rounding ever break the
// order, the whole row is tested candidate by candidate.
ColumnSpan keptColumns(const GridFrame& f, double cys, double cyc) {
  const ColumnSpan all{0, f.n - 1, false};
  if (!f.intervals || !std::isfinite(cys) || !std::isfinite(cyc)) return all;
  ColumnSpan span{0, f.n - 1, true};
  const auto xAt = [&](std::int32_t j) { return f.xAt(j, cys); };
  const auto yAt = [&](std::int32_t j) { return f.yAt(j, cyc); };
  narrowTo(span, [&](std::int32_t j) { return xAt(j) >= f.border; });
  narrowTo(span, [&](std::int32_t j) { return static_cast<double>(xAt(j)) <= f.rightEdge; });
  narrowTo(span, [&](std::int32_t j) { return yAt(j) >= f.border; });
  narrowTo(span, [&](std::int32_t j) { return static_cast<double>(yAt(j)) <= f.bottomEdge; });
  const auto failsAt = [&](std::int32_t j) { return !f.insideBorder(xAt(j), yAt(j)); };
  const bool endsHold =
      span.first > span.last || ((span.first == 0 || failsAt(span.first - 1)) &&
                                 (span.last == f.n - 1 || failsAt(span.last + 1)));
  return endsHold ? span : all;
}

// Makes the dots of grid row i, in column order, not yet sized.
void fillRow(const GridFrame& f, std::int32_t i, DotRow& row) {
  // The offsets act in the grid's own frame, before the turn.
  const float cy = f32(static_cast<double>(f.startY) + i * f.spacing -
                       static_cast<double>(f.halfH) + static_cast<double>(f.yoffset));
  const double cys = static_cast<double>(cy) * f.s;
  const double cyc = static_cast<double>(cy) * f.c;
  const ColumnSpan span = keptColumns(f, cys, cyc);
  if (span.searched && span.first <= span.last)
    row.reserve(static_cast<std::size_t>(span.last - span.first) + 1);
  for (std::int32_t j = span.first; j <= span.last; ++j) {
    const float x = f.xAt(j, cys);
    const float y = f.yAt(j, cyc);
    if (!f.insideBorder(x, y)) continue;
    // Built in place: a dot assembled on the stack and copied is read back
    // wider than it was written, which stalls the store.
    const std::int32_t imgX = truncToInt(static_cast<double>(x) / f.mmpp);
    const std::int32_t imgY = truncToInt(static_cast<double>(y) / f.mmpp);
    Filler& dot = row.emplace_back();
    dot.WorkX = x;
    dot.WorkY = y;
    dot.gridX = j;
    dot.gridY = i;
    dot.ImgX = imgX;
    dot.ImgY = imgY;
  }
}

// Rows are independent of each other: each is filled whole by one thread.
void fillRows(const GridFrame& f, DotRows& rows) {
  if (f.n <= 0) return;
  tbb::parallel_for(tbb::blocked_range<std::int32_t>(0, f.n), [&](const auto& range) {
    for (std::int32_t i = range.begin(); i < range.end(); ++i)
      fillRow(f, i, rows[static_cast<std::size_t>(i)]);
  });
}

// Where each row's dots begin in grid order; the last entry is the number of
// dots made.
std::vector<std::size_t> rowStarts(const DotRows& rows) {
  std::vector<std::size_t> starts(rows.size() + 1, 0);
  for (std::size_t i = 0; i < rows.size(); ++i) starts[i + 1] = starts[i] + rows[i].size();
  return starts;
}

// Fixed groups of whole rows, each with about the same number of dots: the
// units of the pixel-row sort.  They depend on the dots alone, never on the
// thread count.
std::vector<std::size_t> rowGroups(const std::vector<std::size_t>& starts) {
  constexpr std::size_t kGroupDots = 1 << 14;
  constexpr std::size_t kMaxGroups = 64;
  const std::size_t total = starts.back();
  const std::size_t groups = std::clamp<std::size_t>(total / kGroupDots, 1, kMaxGroups);
  std::vector<std::size_t> first(groups + 1, starts.size() - 1);
  for (std::size_t g = 0; g < groups; ++g) {
    const std::size_t from = g * total / groups;
    first[g] = static_cast<std::size_t>(std::lower_bound(starts.begin(), starts.end() - 1, from) -
                                        starts.begin());
  }
  return first;
}

// A dot's centre pixel and its index in grid order, where its size goes.
struct Centre {
  std::uint32_t k;
  std::int32_t x, y;
};

// Work buffers are filled in parallel, so they are not cleared beforehand.
template <class T>
using Buffer = std::unique_ptr<T[]>;

// The centres of the dots ordered by the pixel row of the centre, grid order
// within one pixel row: a turned grid then sweeps the image once, band by
// band, instead of crossing it on every grid row.  A counting sort whose
// groups of rows are counted and placed each on its own; the order is the
// one a single stable pass gives.
Buffer<Centre> centresByPixelRow(const DotRows& rows, const std::vector<std::size_t>& starts,
                                 std::int32_t height) {
  const std::int64_t h = height > 0 ? height : 0;
  // Bucket 0 takes every centre above the image, bucket h + 1 every one below.
  const std::size_t buckets = static_cast<std::size_t>(h) + 2;
  const auto bucket = [h](std::int32_t imgY) {
    const std::int64_t b = std::int64_t{imgY} + 1;
    return static_cast<std::size_t>(b < 0 ? 0 : (b > h + 1 ? h + 1 : b));
  };
  const std::vector<std::size_t> first = rowGroups(starts);
  const std::size_t groups = first.size() - 1;
  // Group-major, so that no two groups count in one cache line.
  std::vector<std::uint32_t> slot(groups * buckets, 0);
  const auto eachGroup = [&](auto work) {
    tbb::parallel_for(std::size_t{0}, groups, [&](std::size_t g) {
      std::uint32_t* own = slot.data() + g * buckets;
      for (std::size_t i = first[g]; i < first[g + 1]; ++i) work(own, i);
    });
  };
  eachGroup([&](std::uint32_t* own, std::size_t i) {
    for (const Filler& dot : rows[i]) ++own[bucket(dot.ImgY)];
  });
  // Each group's first place in each bucket: buckets in order, groups in
  // order within a bucket.
  std::uint32_t next = 0;
  for (std::size_t u = 0; u < buckets; ++u) {
    for (std::size_t g = 0; g < groups; ++g) {
      std::uint32_t& s = slot[g * buckets + u];
      const std::uint32_t inGroup = s;
      s = next;
      next += inGroup;
    }
  }
  Buffer<Centre> sorted = std::make_unique_for_overwrite<Centre[]>(starts.back());
  eachGroup([&](std::uint32_t* own, std::size_t i) {
    auto k = static_cast<std::uint32_t>(starts[i]);
    for (const Filler& dot : rows[i]) sorted[own[bucket(dot.ImgY)]++] = {k++, dot.ImgX, dot.ImgY};
  });
  return sorted;
}

// The size of every dot by its index in grid order, taken in the order of
// `sorted`.  A sizer keeps the cells it has worked out, so each thread sizes
// with its own copy.
Buffer<float> dotSizes(const SourceImage& image, const JobSettings& js, const Centre* sorted,
                       std::size_t count) {
  Buffer<float> sizes = std::make_unique_for_overwrite<float[]>(count);
  tbb::enumerable_thread_specific<DotSizer> sizers(DotSizer(image, js));
  tbb::parallel_for(tbb::blocked_range<std::size_t>(0, count, 1024), [&](const auto& range) {
    DotSizer& sizer = sizers.local();
    for (std::size_t q = range.begin(); q < range.end(); ++q)
      sizes[sorted[q].k] = sizer.size(sorted[q].x, sorted[q].y);
  });
  return sizes;
}

// Gives every dot its size and drops those whose diameter is negative or not
// a number, row by row.
void keepSizedDots(DotRows& rows, const std::vector<std::size_t>& starts, const float* sizes) {
  tbb::parallel_for(tbb::blocked_range<std::size_t>(0, rows.size()), [&](const auto& range) {
    for (std::size_t i = range.begin(); i < range.end(); ++i) {
      DotRow& row = rows[i];
      const float* size = sizes + starts[i];
      std::size_t kept = 0;
      for (std::size_t k = 0; k < row.size(); ++k) {
        if (!keepsSize(size[k])) continue;
        if (kept != k) row[kept] = row[k];
        row[kept++].Size = size[k];
      }
      row.resize(kept);
    }
  });
}

// Sizes every dot of the filled rows; returns the number of dots made, the
// dropped ones included.
std::int32_t sizeDots(const SourceImage& image, const JobSettings& js, DotRows& rows) {
  const std::vector<std::size_t> starts = rowStarts(rows);
  const std::size_t count = starts.back();
  const Buffer<Centre> sorted = centresByPixelRow(rows, starts, image.height);
  keepSizedDots(rows, starts, dotSizes(image, js, sorted.get(), count).get());
  // At most Filler::kMaxGridSize squared.
  return static_cast<std::int32_t>(count);
}

}  // namespace

}  // namespace dots

std::optional<std::string> Filler::Generate(const SourceImage* image, JobSettings& js,
                                            DotRows& rows, const MsClock& clock,
                                            const WorkThreads& threads) {
  if (image == nullptr) return std::nullopt;
  rows.clear();
  const std::int64_t start = clock();

  const dots::GridSize g = dots::gridSize(js);
  js.spacingPx = f32(static_cast<double>(js.spacing) / static_cast<double>(js.mmPerPixel));
  if (g.refusal) {
    js.gridRows = 0;
    js.gridCols = 0;
    rows.shrink_to_fit();
    return g.refusal;
  }
  js.gridRows = g.n;
  js.gridCols = g.n;

  std::int32_t count = 0;
  runOnThreads(threads, [&] {
    const dots::GridFrame frame = dots::gridFrame(*image, js, g.n);
    if (g.n > 0) rows.resize(static_cast<std::size_t>(g.n));
    dots::fillRows(frame, rows);
    count = dots::sizeDots(*image, js, rows);
  });

  const std::int64_t elapsed = clock() - start;
  return dots::statusText(count, elapsed);
}

std::int32_t Filler::CalcSize(const SourceImage& image, const JobSettings& js, DotRows& rows) {
  const double spx = js.spacingPx;
  const float e = f32(0.5 * std::sqrt(2.0 * std::pow(spx, 2.0)));
  const std::int32_t x0 = realToInt(static_cast<double>(ImgX) - static_cast<double>(e));
  const std::int32_t x1 = realToInt(static_cast<double>(ImgX) + static_cast<double>(e));
  const std::int32_t y0 = realToInt(static_cast<double>(ImgY) - static_cast<double>(e));
  const std::int32_t y1 = realToInt(static_cast<double>(ImgY) + static_cast<double>(e));

  const float r = f32(spx * 0.5);
  const double c = cosDeg(js.rotation);
  const double s = sinDeg(js.rotation);
  auto cornerX = [&](double u, double v) {
    return realToInt(f32(static_cast<double>(ImgX) + static_cast<double>(f32(u * c - v * s))));
  };
  auto cornerY = [&](double u, double v) {
    return realToInt(f32(static_cast<double>(ImgY) + static_cast<double>(f32(u * s + v * c))));
  };
  const double rr = r;
  const std::int32_t c1x = cornerX(-rr, rr), c1y = cornerY(-rr, rr);
  const std::int32_t c2x = cornerX(rr, rr), c2y = cornerY(rr, rr);
  const std::int32_t c3x = cornerX(-rr, -rr), c3y = cornerY(-rr, -rr);
  const std::int32_t c4x = cornerX(rr, -rr), c4y = cornerY(rr, -rr);

  const float imgW = static_cast<float>(image.width);
  const float imgH = static_cast<float>(image.height);
  std::int32_t count = 0;
  std::int64_t red = 0, green = 0, blue = 0;
  // The inclusive bounds test admits (0, 0) even in an image without pixels,
  // where there is nothing to read.
  const bool hasPixels = image.width > 0 && image.height > 0;
  for (std::int64_t y = y0; hasPixels && y <= y1; ++y) {
    for (std::int64_t x = x0; x <= x1; ++x) {
      const auto xi = static_cast<std::int32_t>(x);
      const auto yi = static_cast<std::int32_t>(y);
      if (pointInRect(0.0f, 0.0f, imgW, imgH, static_cast<float>(xi), static_cast<float>(yi)) == 0)
        continue;
      const bool inside = pointInTriangle(xi, yi, c1x, c1y, c2x, c2y, c3x, c3y) != 0 ||
                          pointInTriangle(xi, yi, c3x, c3y, c2x, c2y, c4x, c4y) != 0;
      if (!inside) continue;
      const std::uint32_t px = image.pixel(xi - 1 > 0 ? xi - 1 : 0, yi - 1 > 0 ? yi - 1 : 0);
      red += SourceImage::red(px);
      green += SourceImage::green(px);
      blue += SourceImage::blue(px);
      ++count;
    }
  }

  Size = dots::sizeFromSums(red, green, blue, count, js);
  if (!dots::keepsSize(Size)) {
    Size = 0;
    DotRow& row = ownerList(rows);
    for (auto it = row.begin(); it != row.end(); ++it) {
      if (&*it == this) {
        row.erase(it);
        break;
      }
    }
  }
  return 0;
}

std::int32_t Filler::countDots(const DotRows& rows, const ExportSizeFilter& filter) {
  std::int64_t total = 0;
  for (const DotRow& row : rows)
    for (const Filler& dot : row)
      if (filter.passes(dot.Size)) ++total;
  return static_cast<std::int32_t>(total);
}

}  // namespace qv
