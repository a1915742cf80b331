#pragma once
// The writers' number path: the same text as formatReal ("%#.9g" of the
// value widened to double, locale-free) but without the general conversion
// for the values a drawing or a machine program is made of.  A DXF or G-code
// file of half a million dots holds millions of numbers, so this is the
// writers' hot spot.

#include <cstddef>

namespace qv {

// Writes the text of v at out (room for at least 32 bytes), returns its
// length.  Byte for byte equal to formatRealTo for every float.
std::size_t putReal(char* out, float v);

// The same text wherever "%#.9g" gives the fixed form; where it would give
// an exponent (|v| < 1e-4 or >= 1e9 after rounding) the same nine digits are
// written in fixed form instead ("3.81469727e-06" -> "0.00000381469727"),
// because a G-code number has no exponent.  Room for at least 64 bytes.
std::size_t putRealFixed(char* out, float v);

}  // namespace qv
