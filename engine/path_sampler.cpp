// The path sampler: the bins over the workpiece, the pixels given to the
// nearest sample, and the widths that follow from them.

#include <algorithm>
#include <cmath>
#include <ostream>
#include <string>

#include "engine/brightness.h"
#include "engine/numeric.h"
#include "engine/path_model.h"
#include "engine/sample_grid.h"
#include "engine/text.h"

namespace qv {

std::int32_t PathFiller::updateSampleArray(JobSettings& js, const SourceImage& image,
                                           PathList& paths, SampleGrid& grid, std::ostream& log) {
  // Empties the bins so that only the samples entered below are found.
  grid.clear();
  const SampleBinCounts bins = sampleBinCounts(js, image.width, image.height);
  const std::int32_t cols = bins.cols;
  const std::int32_t rows = bins.rows;
  js.sampleGridCols = cols;
  js.sampleGridRows = rows;
  writeLine(log, "rows: " + formatInt(rows) + " cols: " + formatInt(cols));

  // Bin size in workpiece units: js.width and js.height are split evenly over the columns and
  // rows.
  const float bw = f32(static_cast<double>(js.width) / cols);
  const float bh = f32(static_cast<double>(js.height) / rows);
  // A sample also reaches bins within twice the sample spacing of it.
  const double reach = 2.0f * static_cast<double>(js.pathsamplespacing);
  // Clamping high before raising low keeps every index in range, even for a count of zero; samples
  // off the edges land in edge bins.
  auto clampCol = [cols](std::int32_t& i) {
    if (i >= cols) i = cols - 1;
  };
  auto clampRow = [rows](std::int32_t& i) {
    if (i >= rows) i = rows - 1;
  };
  auto raise = [](std::int32_t& i) {
    if (i < 0) i = 0;
  };

  std::vector<std::uint32_t> binOf;
  std::vector<SampleGrid::Entry> entries;
  for (PathFiller& path : paths) {
    for (PathPoint& s : path.PointList) {
      // Unmarked samples get no bin entries and so no pixels, and later take interpolated widths.
      if (s.imageSample == 0) continue;
      const double x = s.Position.x;
      const double y = s.Position.y;
      std::int32_t c = floorIndex(x / bw);
      std::int32_t r = floorIndex(y / bh);
      // E.g. bw 10, reach 4 and x 38 give c 3, cl 3 and ch 4, so the sample goes into columns 3
      // and 4.
      std::int32_t cl = floorIndex((x - reach) / bw);
      std::int32_t ch = floorIndex((x + reach) / bw);
      std::int32_t ru = floorIndex((y - reach) / bh);
      std::int32_t rd = floorIndex((y + reach) / bh);
      clampCol(c), clampRow(r), clampCol(cl), clampRow(ru), clampCol(ch), clampRow(rd);
      raise(c), raise(r), raise(cl), raise(ru), raise(ch), raise(rd);
      const SampleGrid::Entry e{s.Position.x, s.Position.y, &s};
      // binOf and entries grow in step: binOf[i] names the bin of entries[i].
      auto enter = [&](std::int32_t bc, std::int32_t br) {
        binOf.push_back(SampleGrid::binIndex(bc, br));
        entries.push_back(e);
      };
      // The sample goes into its own bin, then into each of the four side neighbours the reach
      // crosses into, once each; diagonal bins are not entered.
      enter(c, r);
      if (cl != c) enter(cl, r);
      if (ru != r) enter(c, ru);
      if (ch != c) enter(ch, r);
      if (rd != r) enter(c, rd);
    }
  }
  grid.fill(binOf, entries);
  return 0;
}

void PathFiller::sizeSamples(const JobSettings& js, PathList& paths) {
  // Widths are pathmindia plus a brightness term scaled by this range.
  const float range = f32(static_cast<double>(js.pathmaxdia) - js.pathmindia);
  // Samples demoted since the last anchor, sized by interpolation when the next anchor comes.
  std::vector<PathPoint*> waiting;
  for (PathFiller& path : paths) {
    PathPoint* prev = nullptr;
    waiting.clear();
    const std::size_t count = path.PointList.size();
    for (std::size_t j = 0; j < count; ++j) {
      PathPoint& s = path.PointList[j];
      float w = range;
      const bool last = j + 1 == count;
      // An anchor is a marked sample with more than one pixel, or the path's last sample; any
      // other sample is unmarked and waits.
      if ((s.imageSample != 0 && s.NumPixels > 1) || last) {
        const std::int32_t n = s.NumPixels;
        if (n > 0) {
          const float L = weightedBrightness(s.rsum, s.gsum, s.bsum, static_cast<double>(n));
          w = brightnessTerm(range, L, js.colorsw);
        } else {
          w = 0.0f;  // no brightness: the width term is nothing
        }
        if (prev != nullptr) {
          float step = 0.0f;
          if (n >= 2) {
            const float num = f32(static_cast<double>(w) + js.pathmindia - prev->Size);
            // Prev Size 2, anchor width 5 and two waiting give step 1 and sizes 3 and 4. Below two
            // pixels the step is 0 and waiting samples copy prev.
            step = f32(static_cast<double>(num) / (static_cast<double>(waiting.size()) + 1));
          }
          for (std::size_t k = 0; k < waiting.size(); ++k) {
            waiting[k]->Size = f32(prev->Size + static_cast<double>(k + 1) * step);
            waiting[k]->calcPoints();
          }
        }
      } else {
        s.imageSample = 0;
        waiting.push_back(&s);
      }
      if (!(w > 0)) w = 0.0f;
      w = f32(static_cast<double>(w) + js.pathmindia);
      // An unmarked last sample fills the gap before it but keeps its own Size and is not an
      // anchor.
      if (s.imageSample != 0) {
        s.Size = w;
        s.calcPoints();
        prev = &s;
        waiting.clear();
      }
    }
  }
}

void PathFiller::dropEmptySamples(PathList& paths) {
  for (PathFiller& path : paths) {
    std::vector<PathPoint>& list = path.PointList;
    std::size_t kept = 0;
    for (std::size_t j = 0; j < list.size(); ++j) {
      PathPoint& s = list[j];
      // Catches zero, negative and NaN widths; only the first such sample is kept, taking the
      // width of the first later marked sample.
      if (!(s.Size > 0)) {
        if (j != 0) continue;  // removed
        const auto donor = std::find_if(list.begin() + 1, list.end(),
                                        [](const PathPoint& p) { return p.imageSample != 0; });
        if (donor != list.end()) {
          s.Size = donor->Size;
          s.calcPoints();
        } else {
          // A lone sample without width: it stays, drawn as a point.
          s.Size = 0;
          s.p1 = s.Position;
          s.P2 = s.Position;
        }
      }
      // Compacts in place, keeping order.
      if (kept != j) list[kept] = s;
      ++kept;
    }
    list.resize(kept);
  }
}

std::int32_t PathFiller::calcSampleSizes(const SourceImage& image, const JobSettings& js,
                                         PathList& paths, SampleGrid& grid, std::ostream& log,
                                         const MsClock& clock) {
  std::int64_t t0 = clock();
  // A scan set on the grid replaces assignPixels.
  if (grid.pixelScan != nullptr)
    grid.pixelScan(image, js, grid);
  else
    assignPixels(image, js, grid);
  writeLine(log, "pixel looping time: " + formatInt(clock() - t0));
  t0 = clock();
  sizeSamples(js, paths);
  dropEmptySamples(paths);
  writeLine(log, "size calculation time: " + formatInt(clock() - t0));
  return 0;
}

}  // namespace qv
