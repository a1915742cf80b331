#pragma once
// The dot grid built step by step: every candidate position turned and tested,
// every dot appended to its row and sized by Filler::CalcSize with two
// triangle tests per scanned position.  Slow; the tests hold the generator to
// it.

#include <optional>
#include <string>

#include "engine/filler.h"

namespace qv::dots {

std::optional<std::string> generateReference(const SourceImage* image, JobSettings& js,
                                             DotRows& rows, const MsClock& clock = steadyMs);

}  // namespace qv::dots
