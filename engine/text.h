#pragma once
// The one place that owns how numbers become text and text becomes numbers,
// and how lines are written and read.  Everything here is independent of the
// process locale: Qt sets the C locale from the environment, and a comma as
// decimal separator must never reach a settings, DXF or G-code file.

#include <cstdint>
#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

namespace qv {

// "%#.9g" of the value widened to double: nine significant digits, decimal
// point and trailing zeros kept (5 -> "5.00000000", 0.1f -> "0.100000001").
std::string formatReal(float v);
// Writes the same text into buf (at least 32 bytes), returns its length.
std::size_t formatRealTo(char* buf, float v);

// The writers' fast path: the same text as formatRealTo without the general
// conversion for the fixed-form range, where a drawing or machine program
// has millions of numbers.  out has room for at least 32 bytes.
std::size_t putReal(char* out, float v);

// As putReal wherever "%#.9g" gives the fixed form; where it would give an
// exponent (|v| < 1e-4 or >= 1e9 after rounding) the same nine digits are
// written in fixed form ("3.81469727e-06" -> "0.00000381469727"), because a
// G-code number takes no exponent.  out has room for at least 64 bytes.
std::size_t putRealFixed(char* out, float v);

// Plain decimal.
std::string formatInt(std::int64_t v);

// The real reading: leading white space skipped, the longest valid decimal
// prefix taken ([sign] digits [. digits] [e [sign] digits]), no digits giving
// 0, the decimal value rounded to double and then to single precision.  A
// comma in the place of the point reads as the point ("2,5" is 2.5, exactly
// as "2.5"); the writers never write one.
// Decimal only: "inf", "nan" and hexadecimal floats do not read as numbers.
float readReal(std::string_view text);
double readRealDouble(std::string_view text);

// The integer reading: white space, optional sign, then binary digits after
// '%', hexadecimal digits after '$', else decimal digits, stopping at the
// first other character; no digits give 0.  A value beyond 32 bits saturates
// at the nearest 32-bit limit.
std::int32_t readInt(std::string_view text);

// Real to integer: truncation toward zero; infinite, not-a-number or outside
// the signed 32-bit range gives -2147483648.
std::int32_t realToInt(double v);
// The integer conversion of the floor of v: the index of the cell of width 1
// that holds v.
std::int32_t floorIndex(double v);

// One line of a progress log, flushed at once so that a long stage shows
// the line of the stage before it.
void writeLine(std::ostream& log, std::string_view line);

// The preview window's time report: the first five characters of the
// "%#.9g" text of the elapsed seconds held in single precision
// (5 ms -> "0.004", 1234 ms -> "1.233").
std::string secondsText(std::int64_t elapsedMs);

// Lines: every line is written followed by CR LF, as UTF-8.
void appendLine(std::string& out, std::string_view line);

// Splits file content into lines at LF, dropping every CR.  A line that is
// valid UTF-8 is kept as it is; any other line is read one byte per character
// (Latin-1) and returned as UTF-8, so files written byte-wise still read the
// same.  A final line without LF counts; an empty tail after the last LF does
// not.
std::vector<std::string> splitLines(std::string_view content);
std::string decodeLine(std::string_view rawLine);
bool isValidUtf8(std::string_view bytes);

}  // namespace qv
