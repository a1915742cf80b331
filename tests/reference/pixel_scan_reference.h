#pragma once
// The pixel assignment one pixel and one bin entry at a time, exactly as the
// rule reads: the reference that the fast scan is held to.

#include "engine/job_settings.h"
#include "engine/sample_grid.h"
#include "engine/source_image.h"

namespace qv {

void assignPixelsLiteral(const SourceImage& image, const JobSettings& js, const SampleGrid& grid);

}  // namespace qv
