#pragma once
// The one line on standard error that says something the user asked for was
// not done (an export, a settings file, an image) and why.

#include <string_view>

namespace qv {

// Writes "Quorvel: " + line + "\n" to standard error in one write, so lines
// from two failures never interleave.
void reportNothingDone(std::string_view line);

}  // namespace qv
