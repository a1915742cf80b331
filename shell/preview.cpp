// oneTBB before any Qt header: Qt's `emit` macro would otherwise rewrite a
// function of the same name in oneTBB's headers.
#include <tbb/parallel_for.h>

#include "shell/preview.h"

#include <QColor>
#include <QImage>
#include <QPainter>
#include <QPointF>
#include <QRectF>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <limits>
#include <utility>
#include <vector>

#include "engine/numeric.h"
#include "engine/text.h"
#include "engine/work_threads.h"

namespace qv {
namespace {

// Half the diagonal of a unit square, in single precision.
constexpr float kTurnedHalf = 0.70710677f;

// Zoom factors above this would ask for an absurdly large image; the canvas
// then shows only the colour around the workpiece.
constexpr double kMaxZoom = 1.0e3;

QColor grey(int level) { return QColor(level, level, level); }

// The marks are turned into runs of whole pixels here and written into the
// canvas image (or handed to the painter in batches where its target is
// not a plain image): a pixel belongs to a shape when its centre does,
// left and top edges included, right and bottom edges not (so a square on
// whole pixels covers exactly d x d of them).  Every range is clipped to
// the canvas in double before it becomes an integer, so marks far larger or
// farther away than the canvas (absurd sizes or scales typed into the
// fields) stay safe.
//
// Small marks are written at once, row by row.  Large ones are kept aside
// and drawn afterwards by bands of canvas rows: each row remembers the
// pixel ranges it already holds, so a pixel is written once however many
// large marks cover it, and a row that is full costs nothing more.  A mark
// as large as the canvas thus costs about a row test per canvas row, not a
// canvas fill, and once every row of a band is full the band is done.  All
// marks share one opaque colour, so the picture is the union of the marks'
// pixels and the same in any order and on any number of threads.

// The helpers that run once per mark row are forced inline: with hundreds of
// thousands of marks of a pixel or two each, a call per row costs more than
// the row itself.

// The pixels [first, last] of 0..count-1 whose centres lie in [lo, hi);
// false when there are none, or when lo or hi is not a number.
[[gnu::always_inline]] inline bool pixelRange(double lo, double hi, int count, int& first,
                                              int& last) {
  if (!(hi > 0.5 && lo < count - 0.5 + 1.0)) return false;
  first = std::max(0, static_cast<int>(std::ceil(std::max(lo, 0.5) - 0.5)));
  last = std::min(count - 1, static_cast<int>(std::ceil(std::min(hi, count + 0.5) - 0.5)) - 1);
  return first <= last;
}

// The pixel rows of a plain 32-bit image and the colour of the marks.
struct PixelTarget {
  std::uint32_t* pixels = nullptr;
  std::size_t stride = 0;  // in pixels
  int width = 0;
  int height = 0;
  std::uint32_t colour = 0;
};

// Where the runs of pixels go: straight into the pixel rows of a plain
// 32-bit image, or to the painter's own rectangle fill for anything else.
class RunSink {
 public:
  explicit RunSink(QPainter& p)
      : painter_(&p),
        width_(p.device() != nullptr ? p.device()->width() : 0),
        height_(p.device() != nullptr ? p.device()->height() : 0) {
    // On a plain 32-bit image, with nothing between the painter and its
    // pixels, the runs go straight into the pixel rows.
    QImage* image = p.device() != nullptr && p.device()->devType() == QInternal::Image
                        ? static_cast<QImage*>(p.device())
                        : nullptr;
    const bool plain =
        image != nullptr && !p.hasClipping() && p.transform().isIdentity() &&
        p.brush().style() == Qt::SolidPattern && p.brush().isOpaque() &&
        p.compositionMode() == QPainter::CompositionMode_SourceOver &&
        (image->format() == QImage::Format_RGB32 || image->format() == QImage::Format_ARGB32 ||
         image->format() == QImage::Format_ARGB32_Premultiplied);
    if (plain) {
      pixels_ = reinterpret_cast<std::uint32_t*>(image->bits());
      stride_ = static_cast<std::size_t>(image->bytesPerLine()) / sizeof(std::uint32_t);
      colour_ = p.brush().color().rgba() | 0xFF000000u;
    } else {
      spans_.reserve(kBatch);
    }
  }
  // Straight into the rows of target.  With `shared`, other sinks fill the
  // same rows at the same time: every mark has the one colour, so it does
  // not matter which of them sets a pixel last, and each store is atomic so
  // that no pixel is ever torn or raced on.
  RunSink(const PixelTarget& target, bool shared)
      : width_(target.width),
        height_(target.height),
        pixels_(target.pixels),
        stride_(target.stride),
        colour_(target.colour),
        shared_(shared) {}
  ~RunSink() { flush(); }
  RunSink(const RunSink&) = delete;
  RunSink& operator=(const RunSink&) = delete;

  int width() const { return width_; }
  int height() const { return height_; }

  // Pixels a..b of row, all on the canvas.
  [[gnu::always_inline]] void fill(int row, int a, int b) {
    if (pixels_ != nullptr) {
      std::uint32_t* first =
          pixels_ + static_cast<std::size_t>(row) * stride_ + static_cast<std::size_t>(a);
      if (shared_) {
        for (int k = 0; k <= b - a; ++k)
          std::atomic_ref<std::uint32_t>(first[k]).store(colour_, std::memory_order_relaxed);
      } else {
        std::fill_n(first, b - a + 1, colour_);
      }
      return;
    }
    spans_.emplace_back(a, row, b - a + 1, 1);
    if (spans_.size() == kBatch) flush();
  }

  void flush() {
    if (spans_.empty()) return;
    painter_->drawRects(spans_.data(), static_cast<int>(spans_.size()));
    spans_.clear();
  }

 private:
  static constexpr std::size_t kBatch = 4096;
  QPainter* painter_ = nullptr;
  int width_;
  int height_;
  std::uint32_t* pixels_ = nullptr;
  std::size_t stride_ = 0;
  std::uint32_t colour_ = 0;
  bool shared_ = false;
  std::vector<QRect> spans_;
};

// The marks on the canvas.  Each tells the rows it covers with the extent
// of its columns (false when it covers no row), its extent [x0, x1) along
// the centre line of a row (false where the row holds none of it), and an
// extent that holds every such row extent for centre lines within [ya, yb],
// widened well past any rounding (false when it cannot tell).

// The margin added to each side of an extent over several rows: far more
// than the rows' own arithmetic could ever stray (a few units in the last
// place of the largest coordinate it works on), and yet a small part of a
// pixel wherever a canvas pixel is not lost in that rounding.
[[gnu::always_inline]] inline double extentMargin(double reach) { return 1.0e-6 + 1.0e-9 * reach; }

// The rectangle [x0, x1) x [y0, y1).
struct RectShape {
  double x0, y0, x1, y1;
  bool rows(int height, int& first, int& last, double& xlo, double& xhi) const {
    xlo = x0;
    xhi = x1;
    return pixelRange(y0, y1, height, first, last);
  }
  bool span(int /*row*/, double& lo, double& hi) const {
    lo = x0;
    hi = x1;
    return true;
  }
  bool extent(double /*ya*/, double /*yb*/, double& lo, double& hi) const {
    const double margin = extentMargin(std::max(std::abs(x0), std::abs(x1)));
    lo = x0 - margin;
    hi = x1 + margin;
    return std::isfinite(lo) && std::isfinite(hi) && lo <= hi;
  }
};

// The circle of radius r about (cx, cy).
struct CircleShape {
  double cx, cy, r;
  bool rows(int height, int& first, int& last, double& xlo, double& xhi) const {
    xlo = cx - r;
    xhi = cx + r;
    return pixelRange(cy - r, cy + r, height, first, last);
  }
  bool span(int row, double& lo, double& hi) const {
    const double dy = row + 0.5 - cy;
    const double q = r * r - dy * dy;
    if (!(q > 0)) return false;
    const double half = std::sqrt(q);
    lo = cx - half;
    hi = cx + half;
    return true;
  }
  bool extent(double /*ya*/, double /*yb*/, double& lo, double& hi) const {
    const double margin = extentMargin(std::abs(cx) + r);
    lo = cx - r - margin;
    hi = cx + r + margin;
    return std::isfinite(lo) && std::isfinite(hi) && lo <= hi;
  }
};

// A convex polygon of N vertices, in either turning direction.
template <int N>
struct ConvexShape {
  QPointF pts[N];
  bool rows(int height, int& first, int& last, double& xlo, double& xhi) const {
    double y0 = pts[0].y(), y1 = y0;
    xlo = pts[0].x();
    xhi = xlo;
    for (const QPointF& p : pts) {
      if (!std::isfinite(p.x()) || !std::isfinite(p.y())) return false;
      y0 = std::min(y0, p.y());
      y1 = std::max(y1, p.y());
      xlo = std::min(xlo, p.x());
      xhi = std::max(xhi, p.x());
    }
    return pixelRange(y0, y1, height, first, last);
  }
  bool span(int row, double& lo, double& hi) const {
    const double yc = row + 0.5;
    double xl = std::numeric_limits<double>::infinity();
    double xr = -xl;
    for (int i = 0; i < N; ++i) {
      const QPointF& a = pts[i];
      const QPointF& b = pts[(i + 1) % N];
      const double ylo = std::min(a.y(), b.y()), yhi = std::max(a.y(), b.y());
      if (!(ylo <= yc && yc < yhi)) continue;
      const double x = a.x() + (yc - a.y()) * (b.x() - a.x()) / (b.y() - a.y());
      xl = std::min(xl, x);
      xr = std::max(xr, x);
    }
    lo = xl;
    hi = xr;
    return xl < xr;
  }
  // The part of a convex polygon between two lines across it is the convex
  // polygon of its own vertices between them and its edges' crossings of
  // them.
  bool extent(double ya, double yb, double& lo, double& hi) const {
    double xl = std::numeric_limits<double>::infinity();
    double xr = -xl;
    double reach = 0;
    for (int i = 0; i < N; ++i) {
      const QPointF& a = pts[i];
      const QPointF& b = pts[(i + 1) % N];
      reach = std::max(reach, std::abs(a.x()));
      if (ya <= a.y() && a.y() <= yb) {
        xl = std::min(xl, a.x());
        xr = std::max(xr, a.x());
      }
      if (a.y() == b.y()) continue;
      const double ylo = std::min(a.y(), b.y()), yhi = std::max(a.y(), b.y());
      for (const double y : {ya, yb}) {
        if (!(ylo <= y && y <= yhi)) continue;
        const double x = a.x() + (y - a.y()) * (b.x() - a.x()) / (b.y() - a.y());
        if (!std::isfinite(x)) return false;
        xl = std::min(xl, x);
        xr = std::max(xr, x);
      }
    }
    const double margin = extentMargin(reach);
    lo = xl - margin;
    hi = xr + margin;
    return std::isfinite(lo) && std::isfinite(hi) && lo <= hi;
  }
};

// Marks that reach over no more than this many rows and columns of the
// canvas are written at once; the rest wait for the row bands.
constexpr int kSmallMark = 32;

// Writes shape when it is small and tells whether it was.  A mark that
// covers nothing of the canvas counts as written.
template <class Shape>
[[gnu::always_inline]] inline bool writeIfSmall(RunSink& out, const Shape& s) {
  int first = 0, last = 0;
  double xlo = 0, xhi = 0;
  if (!s.rows(out.height(), first, last, xlo, xhi)) return true;
  if (last - first >= kSmallMark) return false;
  // Only what lies on the canvas counts; a column extent that is not a
  // number makes the mark a large one.
  if (!(xhi - xlo <= kSmallMark) &&
      !(std::min(xhi, out.width() + 1.0) - std::max(xlo, -1.0) <= kSmallMark))
    return false;
  for (int j = first; j <= last; ++j) {
    double x0 = 0, x1 = 0;
    int a = 0, b = 0;
    if (s.span(j, x0, x1) && pixelRange(x0, x1, out.width(), a, b)) out.fill(j, a, b);
  }
  return true;
}

// The rows [begin, end) of the canvas with the pixel ranges each already
// holds: sorted, apart and not touching.  Only new pixels reach the sink.
//
// A mark far thinner than a pixel that crosses the band (a piece of a wide
// path band between two close samples) would still cost a test in every
// row it crosses, and where part of the canvas stays uncovered no row ever
// becomes full.  So the rows are also grouped into blocks of kBlockRows,
// and the blocks into a binary tree: each node keeps the pixel ranges held
// in every one of its rows.  A mark whose extent over a node's rows lies
// inside one of them could set nothing new there and skips the node whole.
// The nodes a mark changes are brought up to date on its way back up the
// tree, so every node is current whenever a mark starts.
class RowBand {
 public:
  RowBand(int begin, int end, int width)
      : begin_(begin),
        end_(end),
        width_(width),
        open_(end - begin),
        blocks_((end - begin + kBlockRows - 1) / kBlockRows),
        held_(static_cast<std::size_t>(end - begin)),
        nextOpen_(static_cast<std::size_t>(end - begin) + 1),
        common_(4 * static_cast<std::size_t>(std::max(blocks_, 1))),
        fullRow_{Range{0, width - 1}} {
    for (std::size_t i = 0; i < nextOpen_.size(); ++i) nextOpen_[i] = static_cast<int>(i);
  }

  bool full() const { return open_ == 0; }

  // shape's rows within the band, those already full skipped.
  template <class Shape>
  void write(RunSink& out, const Shape& s) {
    int first = 0, last = 0;
    double xlo = 0, xhi = 0;
    if (!s.rows(out.height(), first, last, xlo, xhi)) return;
    first = std::max(first, begin_);
    last = std::min(last, end_ - 1);
    if (first > last) return;
    visit(out, s, 1, 0, blocks_, first, last);
  }

 private:
  using Range = std::pair<int, int>;
  using Ranges = std::vector<Range>;

  static constexpr int kBlockRows = 8;

  // shape's rows [first, last] within the blocks [lo, hi) of node; true when
  // it set any pixel there.
  template <class Shape>
  bool visit(RunSink& out, const Shape& s, std::size_t node, int lo, int hi, int first, int last) {
    const int top = std::max(first, begin_ + lo * kBlockRows);
    const int bottom = std::min(last, std::min(begin_ + hi * kBlockRows, end_) - 1);
    if (top > bottom || covered(common_[node], s, top, bottom)) return false;
    bool changed = false;
    if (hi - lo == 1) {
      for (int j = openFrom(top); j <= bottom; j = openFrom(j + 1)) {
        double x0 = 0, x1 = 0;
        int a = 0, b = 0;
        if (s.span(j, x0, x1) && pixelRange(x0, x1, width_, a, b) && add(out, j, a, b))
          changed = true;
      }
      if (changed) refreshBlock(node, lo);
      return changed;
    }
    const int mid = lo + (hi - lo) / 2;
    // Both halves are visited, whatever the first one did.
    changed = visit(out, s, 2 * node, lo, mid, first, last);
    if (visit(out, s, 2 * node + 1, mid, hi, first, last)) changed = true;
    if (changed) {
      intersect(common_[2 * node], common_[2 * node + 1], scratch_);
      common_[node].swap(scratch_);
    }
    return changed;
  }

  // Whether every pixel that shape could set in the rows [top, bottom] lies
  // in one range of common.
  template <class Shape>
  bool covered(const Ranges& common, const Shape& s, int top, int bottom) const {
    if (common.empty()) return false;
    double lo = 0, hi = 0;
    if (!s.extent(top + 0.5, bottom + 0.5, lo, hi)) return false;
    int a = 0, b = 0;
    if (!pixelRange(lo, hi, width_, a, b)) return true;  // nothing of it on the canvas
    auto r = std::partition_point(common.begin(), common.end(),
                                  [a](const Range& c) { return c.second < a; });
    return r != common.end() && r->first <= a && r->second >= b;
  }

  // The pixel ranges held by every row of a block, a full row holding all.
  void refreshBlock(std::size_t node, int block) {
    Ranges& common = common_[node];
    const int from = begin_ + block * kBlockRows;
    const int to = std::min(from + kBlockRows, end_);
    common = heldBy(from);
    for (int j = from + 1; j < to && !common.empty(); ++j) {
      intersect(common, heldBy(j), scratch_);
      common.swap(scratch_);
    }
  }

  const Ranges& heldBy(int row) const {
    const std::size_t i = static_cast<std::size_t>(row - begin_);
    return nextOpen_[i] != static_cast<int>(i) ? fullRow_ : held_[i];
  }

  // The pixels in both x and y.
  static void intersect(const Ranges& x, const Ranges& y, Ranges& both) {
    both.clear();
    std::size_t i = 0, k = 0;
    while (i < x.size() && k < y.size()) {
      const int lo = std::max(x[i].first, y[k].first);
      const int hi = std::min(x[i].second, y[k].second);
      if (lo <= hi) both.emplace_back(lo, hi);
      if (x[i].second < y[k].second)
        ++i;
      else
        ++k;
    }
  }

  // The first row at or after row that is not yet full (past the band when
  // there is none).
  int openFrom(int row) {
    std::size_t i = static_cast<std::size_t>(row - begin_);
    std::size_t root = i;
    while (nextOpen_[root] != static_cast<int>(root))
      root = static_cast<std::size_t>(nextOpen_[root]);
    while (nextOpen_[i] != static_cast<int>(root)) {
      const std::size_t up = static_cast<std::size_t>(nextOpen_[i]);
      nextOpen_[i] = static_cast<int>(root);
      i = up;
    }
    return begin_ + static_cast<int>(root);
  }

  // Pixels a..b of row; true when any of them was not yet set.
  bool add(RunSink& out, int row, int a, int b) {
    std::vector<Range>& held = held_[static_cast<std::size_t>(row - begin_)];
    // The first range that reaches a or touches it from the left.
    auto from = std::partition_point(held.begin(), held.end(),
                                     [a](const Range& r) { return r.second < a - 1; });
    if (from != held.end() && from->first <= a && from->second >= b) return false;
    int lo = a, hi = b, next = a;
    auto to = from;
    for (; to != held.end() && to->first <= b + 1; ++to) {
      if (to->first > next) out.fill(row, next, to->first - 1);
      next = std::max(next, to->second + 1);
      lo = std::min(lo, to->first);
      hi = std::max(hi, to->second);
    }
    if (next <= b) out.fill(row, next, b);
    if (from == to) {
      held.insert(from, Range{lo, hi});
    } else {
      *from = Range{lo, hi};
      held.erase(from + 1, to);
    }
    if (lo == 0 && hi == width_ - 1) {
      held.clear();
      held.shrink_to_fit();
      const std::size_t i = static_cast<std::size_t>(row - begin_);
      nextOpen_[i] = static_cast<int>(i) + 1;
      --open_;
    }
    return true;
  }

  int begin_;
  int end_;
  int width_;
  int open_;
  int blocks_;
  std::vector<Ranges> held_;
  std::vector<int> nextOpen_;
  // The ranges held in every row of each tree node; node 1 is the root, the
  // halves of node k are 2k and 2k + 1.
  std::vector<Ranges> common_;
  const Ranges fullRow_;
  Ranges scratch_;
};

// The square (x, y, d, d) turned by 45 degrees about its own top-left corner.
ConvexShape<4> turnedSquare(float x, float y, float d) {
  const double c = cosDeg(45), s = sinDeg(45);
  const double u[4] = {0, d, d, 0}, v[4] = {0, 0, d, d};
  ConvexShape<4> shape;
  for (int i = 0; i < 4; ++i)
    shape.pts[i] = QPointF(f32(x + (u[i] * c - v[i] * s)), f32(y + (u[i] * s + v[i] * c)));
  return shape;
}

QPointF toCanvas(Point p, float scale, int ox, int oy) {
  return QPointF(f32(ox + static_cast<double>(p.x) * scale),
                 f32(oy + static_cast<double>(p.y) * scale));
}

// The dots of rows as marks of one shape: Ftype 1 circles, 2 squares, 3
// turned squares.
template <int Ftype>
struct DotMarks {
  const DotRows& rows;
  float scale;
  int ox, oy;

  using Ref = const Filler*;
  std::size_t items() const { return rows.size(); }
  std::size_t weight(std::size_t i) const { return rows[i].size(); }

  // f(ref) for every dot of rows[first, last).
  template <class F>
  void each(std::size_t first, std::size_t last, F f) const {
    for (std::size_t i = first; i < last; ++i)
      for (const Filler& dot : rows[i]) f(&dot);
  }

  // g(shape) for the dot's mark, if it has one.
  template <class G>
  void shape(Ref dot, G g) const {
    const float d = f32(static_cast<double>(dot->Size) * scale);
    // A mark without extent covers nothing (NaN included).
    if (!(d > 0)) return;
    const double cx = ox + static_cast<double>(dot->WorkX) * scale;
    const double cy = oy + static_cast<double>(dot->WorkY) * scale;
    if constexpr (Ftype == 1) {
      // The ellipse inscribed in the rectangle below.
      const double r = 0.5 * static_cast<double>(d);
      g(CircleShape{f32(cx - 0.5 * d) + r, f32(cy - 0.5 * d) + r, r});
    } else if constexpr (Ftype == 2) {
      const double x = f32(cx - 0.5 * d), y = f32(cy - 0.5 * d);
      g(RectShape{x, y, x + static_cast<double>(d), y + static_cast<double>(d)});
    } else {
      g(turnedSquare(f32(cx), f32(cy - static_cast<double>(kTurnedHalf) * d), d));
    }
  }
};

// The path bands of paths[0, count) as marks: between each pair of
// consecutive samples the two triangles (prev.p1, cur.p1, cur.P2) and
// (prev.p1, cur.P2, prev.P2).
struct BandMarks {
  const PathFiller* paths;
  std::size_t count;
  float scale;
  int ox, oy;

  struct Ref {
    const PathPoint* cur;  // the sample before it is cur[-1]
    bool second;
  };
  std::size_t items() const { return count; }
  std::size_t weight(std::size_t i) const { return paths[i].PointList.size(); }

  template <class F>
  void each(std::size_t first, std::size_t last, F f) const {
    for (std::size_t i = first; i < last; ++i) {
      const std::vector<PathPoint>& samples = paths[i].PointList;
      for (std::size_t k = 1; k < samples.size(); ++k) {
        f(Ref{&samples[k], false});
        f(Ref{&samples[k], true});
      }
    }
  }

  template <class G>
  void shape(Ref t, G g) const {
    const PathPoint& prev = t.cur[-1];
    const PathPoint& cur = t.cur[0];
    const QPointF a = toCanvas(prev.p1, scale, ox, oy);
    if (!t.second) {
      g(ConvexShape<3>{{a, toCanvas(cur.p1, scale, ox, oy), toCanvas(cur.P2, scale, ox, oy)}});
    } else {
      g(ConvexShape<3>{{a, toCanvas(cur.P2, scale, ox, oy), toCanvas(prev.P2, scale, ox, oy)}});
    }
  }
};

// Consecutive runs of items, each holding at least minWeight of the
// weight(i) total where the items allow it; runs[k] to runs[k + 1] is run k.
template <class Weight>
std::vector<std::size_t> splitIntoRuns(std::size_t items, Weight weight, std::size_t minWeight) {
  std::vector<std::size_t> runs{0};
  std::size_t held = 0;
  for (std::size_t i = 0; i < items; ++i) {
    held += weight(i);
    if (held >= minWeight) {
      runs.push_back(i + 1);
      held = 0;
    }
  }
  if (runs.back() != items) runs.push_back(items);
  return runs;
}

// Runs of fewer marks than this cost more to hand out than to draw.
constexpr std::size_t kMinMarksPerRun = 8192;

// Bands of fewer rows than this cost more to hand out than to draw.
constexpr int kMinRowsPerBand = 16;

// The large marks of every run, in no order that matters.
template <class Marks>
void writeLarge(const Marks& marks, const std::vector<std::vector<typename Marks::Ref>>& large,
                RowBand& band, RunSink& out) {
  for (const auto& run : large) {
    for (const typename Marks::Ref& ref : run) {
      if (band.full()) return;
      marks.shape(ref, [&](const auto& shape) { band.write(out, shape); });
    }
  }
}

// Every mark on the calling thread into out.
template <class Marks>
void drawMarks(const Marks& marks, RunSink& out) {
  if (out.width() <= 0 || out.height() <= 0) return;
  std::vector<std::vector<typename Marks::Ref>> large(1);
  marks.each(0, marks.items(), [&](typename Marks::Ref ref) {
    marks.shape(ref, [&](const auto& shape) {
      if (!writeIfSmall(out, shape)) large[0].push_back(ref);
    });
  });
  if (large[0].empty()) return;
  RowBand band(0, out.height(), out.width());
  writeLarge(marks, large, band, out);
}

// Every mark on up to `threads` threads of the engine's pool, the calling
// one among them, straight into the canvas's pixel rows.  The small marks
// are written by runs of whole dot rows or whole paths, a thread that is
// done taking the next run not yet taken; the large ones then by bands of
// canvas rows, each band by one thread alone.
template <class Marks>
void drawMarksInParallel(const Marks& marks, const PixelTarget& target, unsigned threads) {
  if (target.width <= 0 || target.height <= 0) return;
  std::size_t total = 0;
  for (std::size_t i = 0; i < marks.items(); ++i) total += marks.weight(i);
  const std::size_t run = std::max(kMinMarksPerRun, total / (std::size_t{4} * threads) + 1);
  const auto runs = splitIntoRuns(
      marks.items(), [&](std::size_t i) { return marks.weight(i); }, run);
  const std::size_t count = runs.size() - 1;
  if (count == 0) return;
  std::vector<std::vector<typename Marks::Ref>> large(count);
  const int bands = std::clamp(target.height / kMinRowsPerBand, 1, static_cast<int>(threads));
  runOnThreads(WorkThreads{static_cast<std::int32_t>(threads)}, [&] {
    tbb::parallel_for(std::size_t{0}, count, [&](std::size_t k) {
      RunSink out(target, true);
      marks.each(runs[k], runs[k + 1], [&](typename Marks::Ref ref) {
        marks.shape(ref, [&](const auto& shape) {
          if (!writeIfSmall(out, shape)) large[k].push_back(ref);
        });
      });
    });
    const bool any =
        std::any_of(large.begin(), large.end(), [](const auto& v) { return !v.empty(); });
    if (!any) return;
    tbb::parallel_for(0, bands, [&](int k) {
      const int begin = static_cast<int>(static_cast<std::int64_t>(target.height) * k / bands);
      const int end = static_cast<int>(static_cast<std::int64_t>(target.height) * (k + 1) / bands);
      RunSink out(target, false);
      RowBand band(begin, end, target.width);
      writeLarge(marks, large, band, out);
    });
  });
}

unsigned threadsFor(int requested) {
  return static_cast<unsigned>(std::max(1, WorkThreads{requested}.resolved()));
}

}  // namespace

PreviewFit fitPreview(int canvasWidth, int canvasHeight, int imageWidth, int imageHeight,
                      float workWidth) {
  PreviewFit f;
  f.cw = canvasWidth - 10;
  f.ch = canvasHeight - 10;
  const double iw = imageWidth, ih = imageHeight;
  if (imageWidth > imageHeight)
    f.ch = realToInt(f.cw * (ih / iw));
  else
    f.cw = realToInt(f.ch * (iw / ih));
  f.scale = f32(f.cw / static_cast<double>(workWidth));
  f.ox = realToInt((static_cast<double>(canvasWidth) - f.cw) * 0.5);
  f.oy = realToInt((static_cast<double>(canvasHeight) - f.ch) * 0.5);
  return f;
}

int DrawFillers(QPainter& painter, const DotRows& rows, int ftype, float scale, int ox, int oy) {
  RunSink out(painter);
  switch (ftype) {
    case 1:
      drawMarks(DotMarks<1>{rows, scale, ox, oy}, out);
      break;
    case 2:
      drawMarks(DotMarks<2>{rows, scale, ox, oy}, out);
      break;
    case 3:
      drawMarks(DotMarks<3>{rows, scale, ox, oy}, out);
      break;
    default:
      break;
  }
  return 0;
}

int drawPath(QPainter& painter, const PathFiller& path, float scale, int ox, int oy) {
  RunSink out(painter);
  drawMarks(BandMarks{&path, 1, scale, ox, oy}, out);
  return 0;
}

int drawPaths(QPainter& painter, const PathList& paths, float scale, int ox, int oy) {
  // All bands at once: a pixel that several paths cover is written once.
  RunSink out(painter);
  drawMarks(BandMarks{paths.data(), paths.size(), scale, ox, oy}, out);
  return 0;
}

int redrawPreview(QImage& canvas, const JobSettings& js, int imageWidth, int imageHeight,
                  const DotRows& rows, const PathList& paths, bool dotHalftoneActive, int threads) {
  if (canvas.isNull()) return 0;
  const int CW = canvas.width(), CH = canvas.height();
  const PreviewFit fit = fitPreview(CW, CH, imageWidth, imageHeight, js.width);
  const int around = js.colorsw != 0 ? 255 : 0;
  const int workpiece = 255 - around;
  const int mark = around;

  QPainter painter(&canvas);
  painter.setRenderHint(QPainter::Antialiasing, false);
  painter.setPen(Qt::NoPen);
  painter.fillRect(QRect(0, 0, CW, CH), grey(around));
  if (fit.cw > 0 && fit.ch > 0)
    painter.fillRect(QRect(fit.ox, fit.oy, fit.cw, fit.ch), grey(workpiece));
  painter.setBrush(grey(mark));

  // A workpiece width of zero or less gives no usable scale: the workpiece
  // area is shown without marks.
  if (std::isfinite(fit.scale) && fit.scale > 0) {
    const unsigned workers = threadsFor(threads);
    const bool plain = canvas.format() == QImage::Format_RGB32 ||
                       canvas.format() == QImage::Format_ARGB32 ||
                       canvas.format() == QImage::Format_ARGB32_Premultiplied;
    if (workers > 1 && plain) {
      PixelTarget target;
      target.pixels = reinterpret_cast<std::uint32_t*>(canvas.bits());
      target.stride = static_cast<std::size_t>(canvas.bytesPerLine()) / sizeof(std::uint32_t);
      target.width = CW;
      target.height = CH;
      target.colour = grey(mark).rgba() | 0xFF000000u;
      if (!dotHalftoneActive) {
        drawMarksInParallel(BandMarks{paths.data(), paths.size(), fit.scale, fit.ox, fit.oy},
                            target, workers);
      } else if (js.ftype == 1) {
        drawMarksInParallel(DotMarks<1>{rows, fit.scale, fit.ox, fit.oy}, target, workers);
      } else if (js.ftype == 2) {
        drawMarksInParallel(DotMarks<2>{rows, fit.scale, fit.ox, fit.oy}, target, workers);
      } else if (js.ftype == 3) {
        drawMarksInParallel(DotMarks<3>{rows, fit.scale, fit.ox, fit.oy}, target, workers);
      }
    } else if (dotHalftoneActive) {
      DrawFillers(painter, rows, js.ftype, fit.scale, fit.ox, fit.oy);
    } else {
      drawPaths(painter, paths, fit.scale, fit.ox, fit.oy);
    }
  }

  if (js.previewZoom == 1.0f) return 0;

  // The zoom step: the picture so far, reduced by z about the canvas centre.
  const double z = js.previewZoom;
  painter.end();
  const QImage picture = canvas.copy(0, 0, CW, CH);
  painter.begin(&canvas);
  painter.fillRect(QRect(0, 0, CW, CH), grey(around));
  painter.setBrush(grey(255));
  const double tw = CW * z, th = CH * z;
  if (z > 0 && z <= kMaxZoom) {
    const QRectF target(realToInt((CW - tw) * 0.5), realToInt((CH - th) * 0.5), tw, th);
    if (z < 1) {
      // Averaging over the pixels each target pixel covers keeps the tone of
      // marks that are smaller than a pixel once reduced.
      const int w = std::max(1, static_cast<int>(std::lround(tw)));
      const int h = std::max(1, static_cast<int>(std::lround(th)));
      painter.drawImage(target,
                        picture.scaled(w, h, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
    } else {
      painter.drawImage(target, picture);
    }
  }
  return 0;
}

}  // namespace qv
