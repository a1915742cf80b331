#pragma once
// The path sampler's spatial bins: up to 100 x 100 bins over the workpiece,
// each an ordered run of references to marked samples.  All bins share one
// contiguous entry array (bin by bin, each bin in the order the samples were
// entered), and every entry carries a copy of its sample's position so the
// pixel scan reads one array.  Created once by the application and reused:
// the arrays keep their capacity between generations.

#include <cstdint>
#include <span>
#include <vector>

#include "engine/job_settings.h"
#include "engine/path_model.h"
#include "engine/source_image.h"

namespace qv {

class SampleGrid {
 public:
  static constexpr std::int32_t cols = PathFiller::maxCols;
  static constexpr std::int32_t rows = PathFiller::maxRows;

  struct Entry {
    float x;
    float y;
    PathPoint* sample;
  };

  SampleGrid();

  // Every bin empty.
  void clear();
  // Fills the bins from (bin index, entry) pairs given in entry order; the
  // order within each bin is the order of the pairs.
  void fill(const std::vector<std::uint32_t>& binOf, const std::vector<Entry>& entries);

  static constexpr std::uint32_t binIndex(std::int32_t c, std::int32_t r) {
    return static_cast<std::uint32_t>(r) * static_cast<std::uint32_t>(cols) +
           static_cast<std::uint32_t>(c);
  }
  std::span<const Entry> bin(std::int32_t c, std::int32_t r) const {
    const std::uint32_t i = binIndex(c, r);
    return {entries_.data() + start_[i], entries_.data() + start_[i + 1]};
  }
  std::size_t entryCount() const { return entries_.size(); }

  // The scan that gives every pixel to its sample; none means the fast scan
  // (assignPixels).  The tests put their literal reference scan here.
  using PixelScan = void (*)(const SourceImage&, const JobSettings&, const SampleGrid&);
  PixelScan pixelScan = nullptr;

 private:
  std::vector<std::uint32_t> start_;  // cols * rows + 1 offsets into entries_
  std::vector<Entry> entries_;
  std::vector<std::uint32_t> cursor_;
};

// The numbers of bin columns and rows the sampler uses for an image of
// imageW x imageH pixels: from the path spacing and rotation (signed, so a
// negative cosine or sine ends at one bin), at most 100, at least ten pixels
// per bin, and neither count under a fifth of the other.
struct SampleBinCounts {
  std::int32_t cols = 0;
  std::int32_t rows = 0;
};
SampleBinCounts sampleBinCounts(const JobSettings& js, std::int32_t imageW, std::int32_t imageH);

// From the settings alone, before any path exists: the number of image
// pixels (the image known through mmPerPixel) whose bins will be crowded
// with samples, given at most `sampleSteps` sample positions, over the bins
// of sampleBinCounts; 0 where the bins will not be crowded or mmPerPixel is
// not set.  The estimate errs
// towards few pixels: it counts only bins far more crowded than the fast
// scan needs to search through an index.
double crowdedPixelEstimate(const JobSettings& js, double sampleSteps);

// Phase 1 of the sizing: every pixel goes to the nearest marked sample of its
// bin (squared distance, best held in single precision, first in bin wins a
// tie) and adds its colour to that sample.  A pixel whose bin lies outside the
// bins in use counts on no sample.  Runs on every core unless the caller
// limits the threads (runOnThreads in engine/work_threads.h), and gives the
// same sums on any number of threads.
void assignPixels(const SourceImage& image, const JobSettings& js, const SampleGrid& grid);

}  // namespace qv
