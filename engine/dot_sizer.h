#pragma once
// Fast dot sizing for the generator.  Gives every dot the same Size as
// Filler::CalcSize, but instead of two triangle tests per scanned position it
// takes, per pixel row of a cell, the exact run of positions strictly inside
// either triangle from their integer edge functions and sums that run.  Cells
// of one grid differ only by where truncation of their corners falls, so the
// runs of each corner pattern are worked out once per generation and reused.

#include <array>
#include <cstdint>
#include <vector>

#include "engine/job_settings.h"
#include "engine/source_image.h"

namespace qv::dots {

// Positions x on one row that lie strictly inside a triangle with integer
// corners: lo..hi, empty when lo > hi.  Exact while the corner coordinates
// and y stay within +-2^29.
struct Run {
  std::int64_t lo = 1;
  std::int64_t hi = 0;
  bool empty() const { return lo > hi; }
};
Run triangleRun(std::int64_t x1, std::int64_t y1, std::int64_t x2, std::int64_t y2, std::int64_t x3,
                std::int64_t y3, std::int64_t y);

// Keeps the cells it has worked out, so one sizer serves one thread; a copy
// shares nothing that sizing changes, and threads size with copies of one.
class DotSizer {
 public:
  DotSizer(const SourceImage& image, const JobSettings& js);
  // The diameter of the dot whose centre pixel is (imgX, imgY); negative or
  // not a number when the dot is to be dropped.
  float size(std::int32_t imgX, std::int32_t imgY);

 private:
  // At most two disjoint runs per row, relative to the cell centre.
  struct RowRuns {
    std::int32_t a1, b1, a2, b2;
  };
  struct Shape {
    std::array<std::int64_t, 8> key;
    std::int64_t top = 0;  // relative row of rows[0]
    std::vector<RowRuns> rows;
  };

  struct Sums {
    std::int64_t red = 0, green = 0, blue = 0;
    std::int32_t count = 0;
  };

  // What a cell's centre column (or row) decides on its own: the scan box
  // and the four truncated corner coordinates, all relative to the centre.
  struct AxisPattern {
    std::array<std::int32_t, 6> v;  // box low, box high, corners C1..C4
    bool operator==(const AxisPattern&) const = default;
  };
  // One non-empty run of a cell, relative to its centre, already cut to the
  // scan box; `offset` is where its first pixel read lies in the image,
  // relative to the centre pixel.
  struct Span {
    std::int32_t dy, a, b;
    std::int64_t offset;
  };
  // The runs of one pair of column and row patterns.
  struct Cell {
    std::vector<Span> spans;
    std::int32_t count = 0;
    std::int32_t minX = 0, maxX = -1, minY = 0, maxY = -1;
  };

  float sizeGeneral(std::int32_t imgX, std::int32_t imgY);
  float sizeCell(const Cell& cell, std::int32_t imgX, std::int32_t imgY) const;
  void buildPatterns(std::int32_t limit, bool forX, std::vector<std::int32_t>& index,
                     std::vector<AxisPattern>& patterns) const;
  std::int32_t buildCell(std::size_t xp, std::size_t yp);

  const Shape* shapeFor(const std::array<std::int64_t, 8>& key);
  void addRun(Sums& sums, std::int64_t y, std::int64_t a, std::int64_t b) const;
  void addRowRuns(Sums& sums, std::int64_t y, Run r1, Run r2, std::int64_t xlo,
                  std::int64_t xhi) const;

  const SourceImage& image_;
  const JobSettings& js_;
  float e_ = 0;
  std::array<float, 4> bx_{};  // corner offsets C1..C4 before the centre is added
  std::array<float, 4> by_{};
  std::int64_t xAdmit_ = -1;  // largest x (and y) that the image bounds test admits
  std::int64_t yAdmit_ = -1;
  std::vector<Shape> shapes_;
  std::size_t lastShape_ = 0;

  // Centres on the image (0..width, 0..height) take their cell from these
  // tables; every other centre, and every pattern too wide to keep, goes the
  // general way.  -1: no pattern.
  std::vector<std::int32_t> xPattern_, yPattern_;
  std::vector<AxisPattern> xPatterns_, yPatterns_;
  std::vector<std::int32_t>
      cellIndex_;  // xPattern * yPatterns_.size() + yPattern; -1 unbuilt, -2 none
  std::vector<Cell> cells_;
};

}  // namespace qv::dots
