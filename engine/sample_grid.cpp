#include "engine/sample_grid.h"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <memory>

#include "engine/numeric.h"
#include "engine/pixel_frame.h"
#include "engine/text.h"

namespace qv {

namespace {

using pixels::addPixel;
using pixels::kFar;
using pixels::PixelFrame;
using pixels::squaredDistance;

constexpr std::size_t kBins = static_cast<std::size_t>(SampleGrid::cols) * SampleGrid::rows;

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

// The fast scan gives each pixel the sample the literal scan gives it, by
// one of two exact shortcuts, and spreads the image over every core.
//
// - Bins with few entries: for each block of pixels, bounds on an entry's
//   distance over the block (from the block's edge coordinates with the
//   scan's own arithmetic; rounding is monotonic, so they bound the
//   distances the scan computes) leave out entries that cannot change the
//   choice at any pixel of the block (see pruneEntries), and the rest are
//   scanned per pixel.
// - Crowded bins: with `best` rounded to single precision after every take,
//   the entry the scan ends with has a distance that rounds to the same
//   value L as the least distance of the bin, and so does every entry it
//   can be overtaken by; call these entries near.  The others never matter:
//   one met before the first near entry may be taken, but its rounded
//   distance lies above every near distance, so the first near entry is
//   taken all the same; one met after that is never taken.  Scanning the
//   near entries alone, in bin order, with the same rule, therefore chooses
//   what the full scan chooses.  A hierarchy over runs of entries finds each
//   pixel's least distance and then the near entries.
//
// Parallel work: the image is cut into bands of pixel rows within one bin
// row, each band sums its pixels into its own list, and the lists are added
// to the samples in band order afterwards.  The cut does not depend on the
// number of threads, and the sums are integers, so the totals are those of
// the row-by-row scan.

namespace {

constexpr std::int32_t kBlockW = 8;
constexpr std::int32_t kBandRows = 8;
// Above this many marked entries a bin is searched through its box
// hierarchy; below it, pruning every entry per block is cheaper.
constexpr std::size_t kCrowdedBin = 256;
constexpr std::uint32_t kFanOut = 8;

// Pixel corners on the workpiece and the bins they fall into, per pixel
// column and per pixel row.
struct PixelAxes {
  std::vector<float> px, py;
  std::vector<std::int32_t> col, row;

  PixelAxes(const PixelFrame& f, std::int32_t w, std::int32_t h)
      : px(static_cast<std::size_t>(std::max(w, 0))),
        py(static_cast<std::size_t>(std::max(h, 0))),
        col(px.size()),
        row(py.size()) {
    for (std::size_t x = 0; x < px.size(); ++x) {
      px[x] = f.corner(static_cast<std::int32_t>(x));
      col[x] = f.col(px[x]);
    }
    for (std::size_t y = 0; y < py.size(); ++y) {
      py[y] = f.corner(static_cast<std::int32_t>(y));
      row[y] = f.row(py[y]);
    }
  }
};

// Pixel columns [a, b) of bin column c, at most kBlockW wide.
struct Span {
  std::int32_t a, b, c;
};
// Pixel rows [y0, y1) of bin row r, at most kBandRows high.
struct Band {
  std::int32_t y0, y1, r;
};

// Maximal runs of equal bin indices (for a positive pixel size the bin of a
// corner never falls as the pixel index grows, so each bin is one run) cut
// into pieces of at most `most`; runs outside the bins in use are left out.
template <typename Piece, typename InUse>
std::vector<Piece> runsOf(const std::vector<std::int32_t>& binOf, std::int32_t most, InUse inUse) {
  std::vector<Piece> pieces;
  const auto n = static_cast<std::int32_t>(binOf.size());
  for (std::int32_t i = 0; i < n;) {
    const std::int32_t bin = binOf[static_cast<std::size_t>(i)];
    std::int32_t end = i + 1;
    while (end < n && binOf[static_cast<std::size_t>(end)] == bin) ++end;
    if (inUse(bin))
      for (std::int32_t a = i; a < end; a += most)
        pieces.push_back({a, std::min(a + most, end), bin});
    i = end;
  }
  return pieces;
}

// Colour sums of one band, added to the samples once every band is done.
struct PixelSum {
  PathPoint* sample;
  std::int64_t n, r, g, b;
};
using SumList = std::vector<PixelSum>;

void addSum(SumList& out, PathPoint* s, std::uint32_t argb) {
  if (out.empty() || out.back().sample != s) out.push_back({s, 0, 0, 0, 0});
  PixelSum& p = out.back();
  p.n += 1;
  p.r += SourceImage::red(argb);
  p.g += SourceImage::green(argb);
  p.b += SourceImage::blue(argb);
}

void mergeSums(const std::vector<SumList>& bands) {
  for (const SumList& list : bands) {
    for (const PixelSum& p : list) {
      p.sample->NumPixels = static_cast<std::int32_t>(p.sample->NumPixels + p.n);
      p.sample->rsum += p.r;
      p.sample->gsum += p.g;
      p.sample->bsum += p.b;
    }
  }
}

// The bounds of a run of consecutive entries: their box, and a strip along
// the chord from the run's first entry to its last.  Along a path the strip
// is far tighter than the box when seen from afar: the box's depth towards
// the pixel would let every sample for millimetres along the path through.
struct RunBounds {
  float x0, y0, x1, y1;   // box
  double ox, oy, ux, uy;  // strip origin and direction (near unit length)
  double a0, a1, b0, b1;  // extent along and across the direction
  double scale;           // magnitude the strip's rounding errors scale with

  RunBounds(const std::vector<float>& x, const std::vector<float>& y, std::size_t first,
            std::size_t last);
  double below(double px, double py) const;
};

RunBounds::RunBounds(const std::vector<float>& x, const std::vector<float>& y, std::size_t first,
                     std::size_t last)
    : x0(x[first]),
      y0(y[first]),
      x1(x[first]),
      y1(y[first]),
      ox(x[first]),
      oy(y[first]),
      ux(1),
      uy(0),
      a0(0),
      a1(0),
      b0(0),
      b1(0),
      scale(0) {
  const double cx = static_cast<double>(x[last - 1]) - ox;
  const double cy = static_cast<double>(y[last - 1]) - oy;
  const double len = std::sqrt(cx * cx + cy * cy);
  if (len > 0) {
    ux = cx / len;
    uy = cy / len;
  }
  for (std::size_t i = first; i < last; ++i) {
    x0 = std::min(x0, x[i]);
    y0 = std::min(y0, y[i]);
    x1 = std::max(x1, x[i]);
    y1 = std::max(y1, y[i]);
    const double qx = x[i] - ox;
    const double qy = y[i] - oy;
    const double s = qx * ux + qy * uy;
    const double t = qy * ux - qx * uy;
    a0 = std::min(a0, s);
    a1 = std::max(a1, s);
    b0 = std::min(b0, t);
    b1 = std::max(b1, t);
  }
  scale = 1 + std::fabs(ox) + std::fabs(oy) + (a1 - a0) + (b1 - b0);
}

// No more than the distance the scan computes from (px, py) to any entry of
// the run.  The box part is exact: each coordinate difference is taken from
// the nearer box edge, and rounding is monotonic.  The strip part is a
// rotation computed in double precision: the direction's rows are exactly
// orthogonal and of equal length, within 2e-16 of 1, and each projection is
// off by at most some 4e-16 of the coordinates' magnitudes, which `scale`
// and the pixel's coordinates bound; the margin taken off the distance is
// over a hundred times that, and the squared distances the scan computes
// fall short of the true ones by less than the relative 1e-12 taken off.
double RunBounds::below(double px, double py) const {
  // At most one of each pair is nonzero; written without branches, as the
  // side a pixel lies on is hard to predict.
  const double dx = std::max(x0 - px, 0.0) + std::min(x1 - px, 0.0);
  const double dy = std::max(y0 - py, 0.0) + std::min(y1 - py, 0.0);
  const double box = dx * dx + dy * dy;
  const double qx = px - ox;
  const double qy = py - oy;
  const double s = qx * ux + qy * uy;
  const double t = qy * ux - qx * uy;
  const double ds = std::max(a0 - s, 0.0) + std::max(s - a1, 0.0);
  const double dt = std::max(b0 - t, 0.0) + std::max(t - b1, 0.0);
  // With r the distance to the strip and m the margin, (r - m)^2 >= r^2 -
  // 2 m r >= r^2 - 2 m (ds + dt), so no square root is needed.
  const double margin = 1e-13 * (scale + std::fabs(px) + std::fabs(py));
  const double strip = (ds * ds + dt * dt) * (1 - 1e-12) - 2 * margin * (ds + dt);
  return std::max(box, strip);
}

struct IndexScratch {
  struct Pending {
    double nb;
    std::uint32_t level, node;
  };
  std::vector<Pending> stack;
  std::vector<std::uint32_t> leaves;  // leaves opened, while they are few
  bool allLeaves = true;              // every leaf that may hold a near entry
};

// The marked entries of one crowded bin, in bin order, under a hierarchy of
// runs: a leaf bounds kFanOut consecutive entries, a parent kFanOut
// consecutive leaves, and so on.  Consecutive entries are mostly
// neighbouring samples of one path, so the runs stay narrow.  Built only for
// bins whose coordinates are all finite.
class BinIndex {
 public:
  explicit BinIndex(std::span<const SampleGrid::Entry> bin);

  // The sample the literal scan of the bin gives the corner (px, py).
  // `hint` names an entry near the corner (the last one found, say) and is
  // set to the nearest entry.
  PathPoint* choose(double px, double py, std::uint32_t& hint, IndexScratch& scratch) const;

 private:
  double distance(std::uint32_t i, double px, double py) const {
    return squaredDistance(x_[i], y_[i], px, py);
  }
  std::uint32_t childEnd(std::uint32_t level, std::uint32_t node) const;
  void pushNearestFirst(std::uint32_t level, std::uint32_t first, std::uint32_t last, double px,
                        double py, std::vector<IndexScratch::Pending>& stack) const;
  double leastDistance(double px, double py, std::uint32_t& hint, IndexScratch& scratch) const;
  PathPoint* replayLeaves(double px, double py, float least, IndexScratch& scratch) const;
  PathPoint* findChosen(double px, double py, float least) const;
  template <bool Backward, typename Skip, typename Hit>
  std::uint32_t findInOrder(std::uint32_t level, std::uint32_t first, std::uint32_t last, double px,
                            double py, const Skip& skip, const Hit& hit) const;
  template <bool Backward, typename Skip, typename Hit>
  std::uint32_t find(double px, double py, const Skip& skip, const Hit& hit) const;

  static constexpr std::uint32_t kNone = std::numeric_limits<std::uint32_t>::max();

  std::vector<float> x_, y_;
  std::vector<PathPoint*> sample_;
  std::vector<std::vector<RunBounds>> levels_;  // levels_[0] bounds the entries
};

BinIndex::BinIndex(std::span<const SampleGrid::Entry> bin) {
  for (const SampleGrid::Entry& e : bin) {
    if (e.sample->imageSample == 0) continue;
    x_.push_back(e.x);
    y_.push_back(e.y);
    sample_.push_back(e.sample);
  }
  const std::size_t n = x_.size();
  for (std::size_t run = kFanOut;; run *= kFanOut) {
    std::vector<RunBounds> level;
    for (std::size_t a = 0; a < n; a += run) level.emplace_back(x_, y_, a, std::min(a + run, n));
    const bool top = level.size() <= kFanOut;
    levels_.push_back(std::move(level));
    if (top) break;
  }
}

// One past the last child of `node`: entries for a leaf, runs of the level
// below otherwise.
std::uint32_t BinIndex::childEnd(std::uint32_t level, std::uint32_t node) const {
  const std::size_t below = level == 0 ? x_.size() : levels_[level - 1].size();
  return static_cast<std::uint32_t>(std::min<std::size_t>(std::size_t{node + 1} * kFanOut, below));
}

void BinIndex::pushNearestFirst(std::uint32_t level, std::uint32_t first, std::uint32_t last,
                                double px, double py,
                                std::vector<IndexScratch::Pending>& stack) const {
  std::array<IndexScratch::Pending, kFanOut> kids{};
  std::uint32_t n = 0;
  for (std::uint32_t i = first; i < last; ++i) {
    const IndexScratch::Pending p{levels_[level][i].below(px, py), level, i};
    std::uint32_t j = n++;
    for (; j > 0 && kids[j - 1].nb < p.nb; --j) kids[j] = kids[j - 1];
    kids[j] = p;
  }
  // Farthest first onto the stack, so the nearest comes off first.
  for (std::uint32_t i = 0; i < n; ++i) stack.push_back(kids[i]);
}

// The least distance over the bin, best first from the top runs.  While
// few leaves have been opened, a run is passed over only when its bound
// rounds above the best distance so far (then none of its entries can be
// near) and the leaves are noted; after that, as soon as its bound reaches
// the best distance, so that many equal distances are not all visited.
double BinIndex::leastDistance(double px, double py, std::uint32_t& hint,
                               IndexScratch& scratch) const {
  constexpr std::size_t kFewLeaves = 16;
  if (hint >= x_.size()) hint = 0;
  double least = distance(hint, px, py);
  auto& stack = scratch.stack;
  stack.clear();
  scratch.leaves.clear();
  scratch.allLeaves = true;
  const auto top = static_cast<std::uint32_t>(levels_.size() - 1);
  pushNearestFirst(top, 0, static_cast<std::uint32_t>(levels_[top].size()), px, py, stack);
  while (!stack.empty()) {
    const IndexScratch::Pending p = stack.back();
    stack.pop_back();
    if (scratch.allLeaves ? f32(p.nb) > f32(least) : p.nb >= least) continue;
    const std::uint32_t end = childEnd(p.level, p.node);
    if (p.level > 0) {
      pushNearestFirst(p.level - 1, p.node * kFanOut, end, px, py, stack);
      continue;
    }
    if (scratch.leaves.size() == kFewLeaves) scratch.allLeaves = false;
    if (scratch.allLeaves) scratch.leaves.push_back(p.node);
    for (std::uint32_t i = p.node * kFanOut; i < end; ++i) {
      const double d = distance(i, px, py);
      if (d < least) {
        least = d;
        hint = i;
      }
    }
  }
  return least;
}

// The first entry in bin order (the last, going backward) among the runs
// [first, last) of `level` whose distance is a hit; runs whose bound is
// skipped hold none.  kNone when there is none.
template <bool Backward, typename Skip, typename Hit>
std::uint32_t BinIndex::findInOrder(std::uint32_t level, std::uint32_t first, std::uint32_t last,
                                    double px, double py, const Skip& skip, const Hit& hit) const {
  for (std::uint32_t k = 0; k < last - first; ++k) {
    const std::uint32_t node = Backward ? last - 1 - k : first + k;
    if (skip(levels_[level][node].below(px, py))) continue;
    const std::uint32_t a = node * kFanOut;
    const std::uint32_t end = childEnd(level, node);
    if (level > 0) {
      const std::uint32_t found = findInOrder<Backward>(level - 1, a, end, px, py, skip, hit);
      if (found != kNone) return found;
      continue;
    }
    for (std::uint32_t j = 0; j < end - a; ++j) {
      const std::uint32_t i = Backward ? end - 1 - j : a + j;
      if (hit(distance(i, px, py))) return i;
    }
  }
  return kNone;
}

template <bool Backward, typename Skip, typename Hit>
std::uint32_t BinIndex::find(double px, double py, const Skip& skip, const Hit& hit) const {
  const auto top = static_cast<std::uint32_t>(levels_.size() - 1);
  return findInOrder<Backward>(top, 0, static_cast<std::uint32_t>(levels_[top].size()), px, py,
                               skip, hit);
}

// The scan over the noted leaves' near entries, in bin order: it decides
// as the full scan does.
PathPoint* BinIndex::replayLeaves(double px, double py, float least, IndexScratch& scratch) const {
  std::sort(scratch.leaves.begin(), scratch.leaves.end());
  float best = kFar;
  PathPoint* chosen = nullptr;
  for (const std::uint32_t leaf : scratch.leaves) {
    for (std::uint32_t i = leaf * kFanOut; i < childEnd(0, leaf); ++i) {
      const double d = distance(i, px, py);
      if (f32(d) <= least && !(d >= best)) {
        chosen = sample_[i];
        best = f32(d);
      }
    }
  }
  return chosen;
}

// Where the near entries are many, as where samples crowd a path seen from
// afar: they all round to the same distance L, the least one rounded.
// Scanned in bin order, the first of them is taken when it lies below 1000
// mm squared, `best` becomes L, and from there on exactly those below L are
// taken.  So the scan ends with the last near entry below L, or else with
// the first near entry; two searches in bin order find them.
PathPoint* BinIndex::findChosen(double px, double py, float least) const {
  if (least > kFar) return nullptr;
  const std::uint32_t below = find<true>(
      px, py, [least](double nb) { return !(nb < least); },
      [least](double d) { return d < least; });
  if (below != kNone) return sample_[below];
  // At exactly 1000 mm the first near entry is taken only below L, and
  // there is none.
  if (least == kFar) return nullptr;
  const std::uint32_t first = find<false>(
      px, py, [least](double nb) { return f32(nb) > least; },
      [least](double d) { return f32(d) <= least; });
  return sample_[first];
}

PathPoint* BinIndex::choose(double px, double py, std::uint32_t& hint,
                            IndexScratch& scratch) const {
  const float least = f32(leastDistance(px, py, hint, scratch));
  return scratch.allLeaves ? replayLeaves(px, py, least, scratch) : findChosen(px, py, least);
}

// Box hierarchies for the crowded bins in use, one slot per bin (empty for
// the others), built side by side.
std::vector<std::unique_ptr<BinIndex>> indexCrowdedBins(const SampleGrid& grid,
                                                        const PixelFrame& f) {
  std::vector<std::unique_ptr<BinIndex>> index(kBins);
  std::vector<std::pair<std::int32_t, std::int32_t>> crowded;
  for (std::int32_t r = 0; r < f.usedRows; ++r) {
    for (std::int32_t c = 0; c < f.usedCols; ++c) {
      std::size_t marked = 0;
      bool finite = true;
      for (const SampleGrid::Entry& e : grid.bin(c, r)) {
        if (e.sample->imageSample == 0) continue;
        ++marked;
        if (!std::isfinite(e.x) || !std::isfinite(e.y)) finite = false;
      }
      if (marked > kCrowdedBin && finite) crowded.push_back({c, r});
    }
  }
  tbb::parallel_for(std::size_t{0}, crowded.size(), [&](std::size_t i) {
    const auto [c, r] = crowded[i];
    index[SampleGrid::binIndex(c, r)] = std::make_unique<BinIndex>(grid.bin(c, r));
  });
  return index;
}

// What every band reads.
struct ScanContext {
  const SourceImage& image;
  const PixelAxes& axes;
  const SampleGrid& grid;
  const std::vector<Span>& spans;
  const std::vector<std::unique_ptr<BinIndex>>& index;

  std::uint32_t pixel(std::int32_t x, std::int32_t y) const { return image.pixel(x, y); }
  double px(std::int32_t x) const { return axes.px[static_cast<std::size_t>(x)]; }
  double py(std::int32_t y) const { return axes.py[static_cast<std::size_t>(y)]; }
};

// One block of a crowded bin, pixel by pixel; each pixel's search starts
// from the nearest entry of the pixel before it.
void scanIndexedBlock(const ScanContext& ctx, const BinIndex& index, const Span& sp,
                      const Band& band, IndexScratch& scratch, SumList& out) {
  std::uint32_t rowHint = 0;
  for (std::int32_t y = band.y0; y < band.y1; ++y) {
    std::uint32_t hint = rowHint;
    for (std::int32_t x = sp.a; x < sp.b; ++x) {
      PathPoint* s = index.choose(ctx.px(x), ctx.py(y), hint, scratch);
      if (x == sp.a) rowHint = hint;
      if (s != nullptr) addSum(out, s, ctx.pixel(x, y));
    }
  }
}

struct PruneScratch {
  std::vector<double> nearD, farD;
  std::vector<const SampleGrid::Entry*> live;
  std::vector<unsigned char> keep;
  std::vector<double> candX, candY, candDy2;
  std::vector<PathPoint*> candS;
  std::vector<PixelSum> sums;
};

// Near and far bounds of every marked entry over the block [lo, hi] x
// [loY, hiY].  False when a coordinate is not a number: the bounds then
// prove nothing.
bool entryBounds(std::span<const SampleGrid::Entry> bin, double lo, double hi, double loY,
                 double hiY, PruneScratch& ps) {
  ps.nearD.clear();
  ps.farD.clear();
  ps.live.clear();
  bool numbers = true;
  for (const SampleGrid::Entry& e : bin) {
    if (e.sample->imageSample == 0) continue;
    const double ex = e.x;
    const double ey = e.y;
    if (std::isnan(ex) || std::isnan(ey)) numbers = false;
    double dxNear = 0;
    if (ex < lo)
      dxNear = ex - lo;
    else if (ex > hi)
      dxNear = ex - hi;
    double dyNear = 0;
    if (ey < loY)
      dyNear = ey - loY;
    else if (ey > hiY)
      dyNear = ey - hiY;
    const double dxa = ex - lo;
    const double dxb = ex - hi;
    const double dya = ey - loY;
    const double dyb = ey - hiY;
    ps.nearD.push_back(dxNear * dxNear + dyNear * dyNear);
    ps.farD.push_back(std::max(dxa * dxa, dxb * dxb) + std::max(dya * dya, dyb * dyb));
    ps.live.push_back(&e);
  }
  return numbers;
}

// Leaves out, by two exact rules, entries whose absence changes the choice
// at no pixel of the block:
// - forward: an entry whose nearest approach is no closer than the farthest
//   distance of an earlier kept entry, rounded as `best` is, is never taken:
//   `best` never rises, and after that earlier entry it never exceeds that
//   value;
// - backward: an entry whose nearest approach, rounded as `best` is, lies
//   beyond the farthest distance of a later entry m may be taken, but m is
//   then taken as well unless an entry in between was taken by both scans
//   alike; from there on the scans with and without the entry agree.
//   Chains of such entries end at a kept one, so all of them may go
//   together.
// An entry that is never taken does not change `best`, so the survivors,
// scanned in bin order with the same rule, choose what the full scan
// chooses.
void pruneEntries(PruneScratch& ps) {
  const std::size_t n = ps.live.size();
  double later = std::numeric_limits<double>::infinity();
  for (std::size_t i = n; i-- > 0;) {
    if (later < f32(ps.nearD[i])) ps.keep[i] = 0;
    if (ps.farD[i] < later) later = ps.farD[i];
  }
  double bound = kFar;
  for (std::size_t i = 0; i < n; ++i) {
    if (ps.keep[i] == 0) continue;
    if (ps.nearD[i] >= bound) ps.keep[i] = 0;
    const double fd = f32(ps.farD[i]);
    if (fd < bound) bound = fd;
  }
}

void gatherCandidates(PruneScratch& ps) {
  ps.candX.clear();
  ps.candY.clear();
  ps.candS.clear();
  for (std::size_t i = 0; i < ps.live.size(); ++i) {
    if (ps.keep[i] == 0) continue;
    ps.candX.push_back(ps.live[i]->x);
    ps.candY.push_back(ps.live[i]->y);
    ps.candS.push_back(ps.live[i]->sample);
  }
  ps.candDy2.resize(ps.candS.size());
  ps.sums.assign(ps.candS.size(), PixelSum{nullptr, 0, 0, 0, 0});
}

void addToCandidate(PruneScratch& ps, std::size_t i, std::uint32_t argb) {
  PixelSum& p = ps.sums[i];
  p.n += 1;
  p.r += SourceImage::red(argb);
  p.g += SourceImage::green(argb);
  p.b += SourceImage::blue(argb);
}

// One pixel row of a block over the candidates.  Four pixels at a time:
// each keeps its own `best`, so the four chains of comparisons (each the
// same sequential scan as for one pixel) run side by side instead of
// waiting on each other.
void scanCandidateRow(const ScanContext& ctx, const Span& sp, std::int32_t y, PruneScratch& ps) {
  const std::size_t nc = ps.candS.size();
  const double py = ctx.py(y);
  for (std::size_t i = 0; i < nc; ++i) {
    const double dy = ps.candY[i] - py;
    ps.candDy2[i] = dy * dy;
  }
  std::int32_t x = sp.a;
  for (; x + 4 <= sp.b; x += 4) {
    const double p0 = ctx.px(x), p1 = ctx.px(x + 1), p2 = ctx.px(x + 2), p3 = ctx.px(x + 3);
    float b0 = kFar, b1 = kFar, b2 = kFar, b3 = kFar;
    std::size_t c0 = nc, c1 = nc, c2 = nc, c3 = nc;
    for (std::size_t i = 0; i < nc; ++i) {
      const double cxv = ps.candX[i];
      const double dy2 = ps.candDy2[i];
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
    if (c0 != nc) addToCandidate(ps, c0, ctx.pixel(x, y));
    if (c1 != nc) addToCandidate(ps, c1, ctx.pixel(x + 1, y));
    if (c2 != nc) addToCandidate(ps, c2, ctx.pixel(x + 2, y));
    if (c3 != nc) addToCandidate(ps, c3, ctx.pixel(x + 3, y));
  }
  for (; x < sp.b; ++x) {
    const double p = ctx.px(x);
    float best = kFar;
    std::size_t chosen = nc;
    for (std::size_t i = 0; i < nc; ++i) {
      const double dx = ps.candX[i] - p;
      const double d = dx * dx + ps.candDy2[i];
      const bool take = !(d >= best);
      best = take ? f32(d) : best;
      chosen = take ? i : chosen;
    }
    if (chosen != nc) addToCandidate(ps, chosen, ctx.pixel(x, y));
  }
}

// One block of a bin with few entries: bounds, pruning, then the survivors
// scanned per pixel.
void scanPrunedBlock(const ScanContext& ctx, std::span<const SampleGrid::Entry> bin, const Span& sp,
                     const Band& band, PruneScratch& ps, SumList& out) {
  const double pa = ctx.px(sp.a), pb = ctx.px(sp.b - 1);
  const double qa = ctx.py(band.y0), qb = ctx.py(band.y1 - 1);
  const bool numbers =
      entryBounds(bin, std::min(pa, pb), std::max(pa, pb), std::min(qa, qb), std::max(qa, qb), ps);
  ps.keep.assign(ps.live.size(), 1);
  if (numbers) pruneEntries(ps);
  gatherCandidates(ps);
  if (ps.candS.empty()) return;
  for (std::int32_t y = band.y0; y < band.y1; ++y) scanCandidateRow(ctx, sp, y, ps);
  for (std::size_t i = 0; i < ps.candS.size(); ++i) {
    if (ps.sums[i].n == 0) continue;
    out.push_back(ps.sums[i]);
    out.back().sample = ps.candS[i];
  }
}

void assignBand(const ScanContext& ctx, const Band& band, SumList& out) {
  PruneScratch ps;
  IndexScratch is;
  for (const Span& sp : ctx.spans) {
    const std::span<const SampleGrid::Entry> bin = ctx.grid.bin(sp.c, band.r);
    if (bin.empty()) continue;
    if (const BinIndex* index = ctx.index[SampleGrid::binIndex(sp.c, band.r)].get())
      scanIndexedBlock(ctx, *index, sp, band, is, out);
    else
      scanPrunedBlock(ctx, bin, sp, band, ps, out);
  }
}

}  // namespace

SampleBinCounts sampleBinCounts(const JobSettings& js, std::int32_t imageW, std::int32_t imageH) {
  const double rot = js.pathrotation;
  std::int32_t cols = realToInt(static_cast<double>(js.width) /
                                (static_cast<double>(js.pathspacing) * cosDeg(rot) * 1.42f));
  std::int32_t rows = realToInt(static_cast<double>(js.height) /
                                (static_cast<double>(js.pathspacing) * sinDeg(rot) * 1.42f));
  if (cols > PathFiller::maxCols) cols = PathFiller::maxCols;
  if (rows > PathFiller::maxRows) rows = PathFiller::maxRows;
  if (cols < 1) cols = 1;
  if (rows < 1) rows = 1;
  if (imageW / cols < 10) cols = imageW / 10;
  if (imageH / rows < 10) rows = imageH / 10;
  if (cols * 5 < rows)
    cols = rows;
  else if (rows * 5 < cols)
    rows = cols;
  return {cols, rows};
}

double crowdedPixelEstimate(const JobSettings& js, double sampleSteps) {
  const double m = js.mmPerPixel;
  if (!(m > 0) || !std::isfinite(m)) return 0;
  // The image's size as the shell derived mmPerPixel from it; the decoder
  // keeps a real image's sides far below the clamp.
  const double imgW = std::clamp(std::floor(js.width / m), 0.0, 1.0e9);
  const double imgH = std::clamp(std::floor(js.height / m), 0.0, 1.0e9);
  const SampleBinCounts bins =
      sampleBinCounts(js, static_cast<std::int32_t>(imgW), static_cast<std::int32_t>(imgH));
  const double cols = std::max(bins.cols, 1);
  const double rows = std::max(bins.rows, 1);
  // Marked samples, each in its own bin and mostly no other.  A bin counts
  // as crowded only with sixteen times the entries at which the scan starts
  // to index it, which leaves room for the loose count of steps.
  const double marked = sampleSteps / std::max(js.pathsamplemultiplier, 1);
  if (marked / (cols * rows) <= 16.0 * static_cast<double>(kCrowdedBin)) return 0;
  return imgW * imgH;
}

void assignPixels(const SourceImage& image, const JobSettings& js, const SampleGrid& grid) {
  const PixelFrame f(image, js);
  const PixelAxes axes(f, image.width, image.height);
  const std::vector<Span> spans =
      runsOf<Span>(axes.col, kBlockW, [&f](std::int32_t c) { return f.colInUse(c); });
  const std::vector<Band> bands =
      runsOf<Band>(axes.row, kBandRows, [&f](std::int32_t r) { return f.rowInUse(r); });
  const std::vector<std::unique_ptr<BinIndex>> index = indexCrowdedBins(grid, f);
  const ScanContext ctx{image, axes, grid, spans, index};
  std::vector<SumList> sums(bands.size());
  tbb::parallel_for(tbb::blocked_range<std::size_t>(0, bands.size(), 1),
                    [&](const tbb::blocked_range<std::size_t>& range) {
                      for (std::size_t i = range.begin(); i != range.end(); ++i)
                        assignBand(ctx, bands[i], sums[i]);
                    });
  mergeSums(sums);
}

}  // namespace qv
