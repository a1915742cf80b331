// The dot halftone: the turned grid, the border test and the dot sizes.

#include "engine/filler.h"

#include <cmath>
#include <cstdlib>
#include <vector>

#include "engine/dot_grid.h"
#include "engine/dot_sizer.h"
#include "engine/geometry.h"
#include "engine/numeric.h"
#include "engine/text.h"

namespace qv {

namespace dots {

GridSize gridSize(const JobSettings& js) {
  const float a = f32(static_cast<double>(js.width) + 1.5 * std::fabs(static_cast<double>(js.xoffset)));
  const float b = f32(static_cast<double>(js.height) + 1.5 * std::fabs(static_cast<double>(js.yoffset)));
  const double da = a;
  const double db = b;
  const double q = std::sqrt(da * da + db * db) / static_cast<double>(js.spacing);
  GridSize g;
  if (!std::isfinite(q)) {
    g.refusal = "No dots: the dot spacing must be a number greater than zero.";
    return g;
  }
  if (q >= static_cast<double>(Filler::kMaxGridSize) + 1.0) {
    g.refusal = "No dots: the dot spacing is too small for this workpiece (more than " +
                formatInt(Filler::kMaxGridSize) + " x " + formatInt(Filler::kMaxGridSize) +
                " grid positions).";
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

// Sizes every dot of the finished grid and drops those whose diameter is
// negative or not a number.  A dot's size depends only on the dot and the
// image, so the dots are sized in the order of their centre's pixel row
// rather than grid order: a turned grid then sweeps the image once, band by
// band, instead of crossing it on every grid row.
struct Centre {
  std::int32_t x, y;
};

static void sizeDots(const SourceImage& image, const JobSettings& js, DotRows& rows,
                     const std::vector<Centre>& centres) {
  const std::int64_t h = image.height > 0 ? image.height : 0;
  // Bucket 0 takes every centre above the image, bucket h + 1 every one below.
  std::vector<std::uint32_t> start(static_cast<std::size_t>(h) + 3, 0);
  auto bucket = [h](std::int32_t imgY) {
    const std::int64_t b = std::int64_t{imgY} + 1;
    return static_cast<std::size_t>(b < 0 ? 0 : (b > h + 1 ? h + 1 : b));
  };
  for (const Centre& c : centres) ++start[bucket(c.y) + 1];
  for (std::size_t k = 1; k < start.size(); ++k) start[k] += start[k - 1];
  // The sizing pass reads its centres from compact lists and writes the
  // sizes by grid index, so it never touches the dots themselves out of order.
  std::vector<std::uint32_t> order(centres.size());
  for (std::size_t k = 0; k < centres.size(); ++k)
    order[start[bucket(centres[k].y)]++] = static_cast<std::uint32_t>(k);

  std::vector<float> sizes(centres.size());
  DotSizer sizer(image, js);
  for (const std::uint32_t k : order) sizes[k] = sizer.size(centres[k].x, centres[k].y);
  std::size_t index = 0;
  for (DotRow& row : rows) {
    std::size_t kept = 0;
    for (std::size_t k = 0; k < row.size(); ++k) {
      const float size = sizes[index++];
      if (!keepsSize(size)) continue;
      if (kept != k) row[kept] = row[k];
      row[kept++].Size = size;
    }
    row.resize(kept);
  }
}

}  // namespace dots

std::optional<std::string> Filler::Generate(const SourceImage* image, JobSettings& js,
                                            DotRows& rows, const MsClock& clock) {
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
  const std::int32_t n = g.n;
  js.gridRows = n;
  js.gridCols = n;

  const double mmpp = js.mmPerPixel;
  const float halfW = f32(static_cast<double>(image->width) * 0.5 * mmpp);
  const float halfH = f32(static_cast<double>(image->height) * 0.5 * mmpp);
  const double spacing = js.spacing;
  const float startX = f32((static_cast<double>(js.width) - n * spacing) * 0.5);
  const float startY = f32((static_cast<double>(js.height) - n * spacing) * 0.5 + 0.5 * spacing);

  const double c = cosDeg(js.rotation);
  const double s = sinDeg(js.rotation);
  const float border = js.border;
  const float innerW = f32(static_cast<double>(js.width) - 2.0 * static_cast<double>(border));
  const float innerH = f32(static_cast<double>(js.height) - 2.0 * static_cast<double>(border));
  // pointInRect(border, border, innerW, innerH, x, y), inlined for the
  // candidate loop.
  const double rightEdge = static_cast<double>(border) + static_cast<double>(innerW);
  const double bottomEdge = static_cast<double>(border) + static_cast<double>(innerH);
  const auto insideBorder = [=](float x, float y) {
    return x >= border && static_cast<double>(x) <= rightEdge && y >= border &&
           static_cast<double>(y) <= bottomEdge;
  };

  // A column's turned x and y terms are the same on every row.
  std::vector<double> cxc(n > 0 ? static_cast<std::size_t>(n) : 0);
  std::vector<double> cxs(cxc.size());
  for (std::int32_t j = 0; j < n; ++j) {
    const float cx = f32(static_cast<double>(startX) + j * spacing - static_cast<double>(halfW) +
                         static_cast<double>(js.xoffset));
    cxc[static_cast<std::size_t>(j)] = static_cast<double>(cx) * c;
    cxs[static_cast<std::size_t>(j)] = static_cast<double>(cx) * s;
  }

  // Within a row x and y are each monotone in the column: the column terms
  // are, and every rounding step keeps the order.  Each of the four border
  // comparisons then holds on a prefix or a suffix of the row, and the kept
  // columns form one interval whose ends a binary search finds.  Only taken
  // when the column terms are finite and visibly monotone; the candidates
  // inside the interval still go through the full test.
  const auto monotone = [](const std::vector<double>& v) {
    bool up = true, down = true;
    for (std::size_t k = 0; k < v.size(); ++k) {
      if (!std::isfinite(v[k])) return false;
      if (k > 0) {
        up = up && v[k - 1] <= v[k];
        down = down && v[k - 1] >= v[k];
      }
    }
    return up || down;
  };
  const bool intervals = n > 1 && monotone(cxc) && monotone(cxs) &&
                         std::isfinite(static_cast<double>(halfW)) &&
                         std::isfinite(static_cast<double>(halfH));

  std::int32_t count = 0;
  std::vector<dots::Centre> centres;
  if (n > 0) rows.resize(static_cast<std::size_t>(n));
  for (std::int32_t i = 0; i < n; ++i) {
    DotRow& row = rows[static_cast<std::size_t>(i)];
    // Neighbouring rows of a turned rectangle differ by a few dots.
    if (i > 0) row.reserve(rows[static_cast<std::size_t>(i) - 1].size() + 8);
    const float cy = f32(static_cast<double>(startY) + i * spacing - static_cast<double>(halfH) +
                         static_cast<double>(js.yoffset));
    const double cys = static_cast<double>(cy) * s;
    const double cyc = static_cast<double>(cy) * c;
    std::int32_t jFirst = 0;
    std::int32_t jLast = n - 1;
    if (intervals && std::isfinite(cys) && std::isfinite(cyc)) {
      const auto xAt = [&](std::int32_t j) {
        return f32((cxc[static_cast<std::size_t>(j)] - cys) + static_cast<double>(halfW));
      };
      const auto yAt = [&](std::int32_t j) {
        return f32((cxs[static_cast<std::size_t>(j)] + cyc) + static_cast<double>(halfH));
      };
      // Narrows [jFirst, jLast] to where a monotone test holds.
      const auto narrow = [&](auto holds) {
        if (jFirst > jLast) return;
        const bool atFirst = holds(jFirst);
        const bool atLast = holds(jLast);
        if (atFirst && atLast) return;
        if (!atFirst && !atLast) {
          jFirst = 1;
          jLast = 0;
          return;
        }
        // The last column where the test equals its value at jFirst.
        std::int32_t lo = jFirst, hi = jLast;  // holds(lo) == atFirst != holds(hi)
        while (hi - lo > 1) {
          const std::int32_t mid = lo + (hi - lo) / 2;
          (holds(mid) == atFirst ? lo : hi) = mid;
        }
        if (atFirst)
          jLast = lo;
        else
          jFirst = hi;
      };
      narrow([&](std::int32_t j) { return xAt(j) >= border; });
      narrow([&](std::int32_t j) { return static_cast<double>(xAt(j)) <= rightEdge; });
      narrow([&](std::int32_t j) { return yAt(j) >= border; });
      narrow([&](std::int32_t j) { return static_cast<double>(yAt(j)) <= bottomEdge; });
      // The columns just outside must fail the full test; should rounding
      // ever break the order, the row is tested candidate by candidate.
      const bool endsHold =
          jFirst > jLast ||
          ((jFirst == 0 || !insideBorder(xAt(jFirst - 1), yAt(jFirst - 1))) &&
           (jLast == n - 1 || !insideBorder(xAt(jLast + 1), yAt(jLast + 1))));
      if (!endsHold) {
        jFirst = 0;
        jLast = n - 1;
      }
    }
    for (std::int32_t j = jFirst; j <= jLast; ++j) {
      const std::size_t ju = static_cast<std::size_t>(j);
      const float x = f32((cxc[ju] - cys) + static_cast<double>(halfW));
      const float y = f32((cxs[ju] + cyc) + static_cast<double>(halfH));
      if (!insideBorder(x, y)) continue;
      // Built in place: a dot assembled on the stack and copied is read back
      // wider than it was written, which stalls the store.
      const std::int32_t imgX = dots::truncToInt(static_cast<double>(x) / mmpp);
      const std::int32_t imgY = dots::truncToInt(static_cast<double>(y) / mmpp);
      Filler& dot = row.emplace_back();
      dot.WorkX = x;
      dot.WorkY = y;
      dot.gridX = j;
      dot.gridY = i;
      dot.ImgX = imgX;
      dot.ImgY = imgY;
      centres.push_back({imgX, imgY});
      ++count;
    }
  }
  dots::sizeDots(*image, js, rows, centres);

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
