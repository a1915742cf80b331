/*
 * Converts between numbers and text without regard to the process locale, and splits file content
 * into decoded lines. readReal and readRealDouble scan the longest valid decimal prefix by hand
 * and give only that prefix, with a comma turned into a point, to strtod_l under a C locale made
 * once. readInt scans its own digits and caps the magnitude as it goes. splitLines cuts at LF and
 * hands each piece to decodeLine, which drops CR and falls back to Latin-1 when isValidUtf8
 * rejects the bytes; appendLine ends lines with CR LF, while writeLine puts a bare newline on a
 * log and flushes.
 */
#include "engine/text.h"

#include <locale.h>
#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <ostream>

#include "engine/numeric.h"

namespace qv {

namespace {

bool isSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// A C-locale object, made once, for strtod_l: the conversion must not follow
// the process locale.
locale_t cLocale() {
  // The static is built on the first call only, and the language makes that initialisation
  // thread-safe; every later call returns the same locale object.
  static locale_t loc = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
  return loc;
}

}  // namespace

std::string formatReal(float v) {
  char buf[40];
  // Forty bytes leave room beyond the 32 that formatRealTo asks for.
  return std::string(buf, formatRealTo(buf, v));
}

std::string formatInt(std::int64_t v) {
  char buf[24];
  // The longest int64 text, the minimum with its sign, is 20 characters, so 24 bytes always hold
  // the result.
  auto res = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, res.ptr);
}

double readRealDouble(std::string_view text) {
  std::size_t i = 0;
  const std::size_t n = text.size();
  while (i < n && isSpace(text[i])) ++i;
  // start is taken after the white space but before the sign, so the prefix passed on keeps its
  // sign.
  const std::size_t start = i;
  if (i < n && (text[i] == '+' || text[i] == '-')) ++i;
  std::size_t mantDigits = 0;
  while (i < n && isDigit(text[i])) {
    ++i;
    ++mantDigits;
  }
  // A decimal comma stands for the point (a field typed as "2,5" means 2.5);
  // only the first separator counts, so "1,2,3" and "1.5,2" end at the next.
  std::size_t separator = std::string_view::npos;
  if (i < n && (text[i] == '.' || text[i] == ',')) {
    std::size_t j = i + 1;
    std::size_t frac = 0;
    while (j < n && isDigit(text[j])) {
      ++j;
      ++frac;
    }
    // A lone separator is not taken: "." or "-," leave mantDigits at 0 and read as 0, while ".5"
    // and "5." both count.
    if (mantDigits + frac > 0) {
      // An offset inside the prefix, so the character can be patched after the substring is
      // copied.
      separator = i - start;
      i = j;
      mantDigits += frac;
    }
  }
  // No digits at all, as in "abc" or "+", reads as 0.
  if (mantDigits == 0) return 0.0;
  if (i < n && (text[i] == 'e' || text[i] == 'E')) {
    std::size_t j = i + 1;
    if (j < n && (text[j] == '+' || text[j] == '-')) ++j;
    std::size_t expDigits = 0;
    while (j < n && isDigit(text[j])) {
      ++j;
      ++expDigits;
    }
    // An 'e' without exponent digits stays out of the prefix: "2e" and "2e+" both read as 2.
    if (expDigits > 0) i = j;
  }
  // The prefix is validated above, so strtod_l sees only a plain decimal
  // number; it handles overflow (to infinity) and underflow (to zero).
  std::string prefix(text.substr(start, i - start));
  // Example: " -2,5x" gives start at '-', prefix "-2,5" with separator 2, which becomes "-2.5".
  if (separator != std::string_view::npos) prefix[separator] = '.';
  return strtod_l(prefix.c_str(), nullptr, cLocale());
}

float readReal(std::string_view text) { return f32(readRealDouble(text)); }

std::int32_t readInt(std::string_view text) {
  std::size_t i = 0;
  const std::size_t n = text.size();
  while (i < n && isSpace(text[i])) ++i;
  bool negative = false;
  if (i < n && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  unsigned base = 10;
  // The base marker comes after the sign, so "-$1F" reads as -31.
  if (i < n && text[i] == '%') {
    base = 2;
    ++i;
  } else if (i < n && text[i] == '$') {
    base = 16;
    ++i;
  }
  // Accumulate the magnitude with a ceiling just past the 32-bit range, so
  // a long digit string saturates instead of overflowing.
  constexpr std::uint64_t kCeiling = 0x80000000ull;
  std::uint64_t magnitude = 0;
  for (; i < n; ++i) {
    const char c = text[i];
    unsigned d;
    if (c >= '0' && c <= '9') {
      d = static_cast<unsigned>(c - '0');
    } else if (base == 16 && c >= 'a' && c <= 'f') {
      d = static_cast<unsigned>(c - 'a' + 10);
    } else if (base == 16 && c >= 'A' && c <= 'F') {
      d = static_cast<unsigned>(c - 'A' + 10);
    } else {
      break;
    }
    // A decimal digit outside the chosen base ends the number: "%102" reads as binary 10, which is
    // 2.
    if (d >= base) break;
    magnitude = magnitude * base + d;
    if (magnitude > kCeiling) magnitude = kCeiling;
  }
  if (negative) {
    // "-2147483648" reaches the ceiling and gives the minimum; below it the value fits, so the
    // negation cannot overflow.
    return magnitude >= kCeiling ? std::numeric_limits<std::int32_t>::min()
                                 : -static_cast<std::int32_t>(magnitude);
  }
  // "2147483648" also reaches the ceiling, but positive values stop at 2147483647.
  return magnitude >= kCeiling ? std::numeric_limits<std::int32_t>::max()
                               : static_cast<std::int32_t>(magnitude);
}

std::int32_t realToInt(double v) {
  if (!std::isfinite(v)) return std::numeric_limits<std::int32_t>::min();
  const double t = std::trunc(v);
  // The range test is made after truncation: 2147483647.9 becomes 2147483647 and passes.
  if (t < -2147483648.0 || t > 2147483647.0) return std::numeric_limits<std::int32_t>::min();
  return static_cast<std::int32_t>(t);
}

std::string secondsText(std::int64_t elapsedMs) {
  const float seconds = f32(static_cast<double>(elapsedMs) / 1000.0);
  // The cut truncates the text and does not round, so a float just below its decimal value loses
  // its last digit.
  return formatReal(seconds).substr(0, 5);
}

void appendLine(std::string& out, std::string_view line) {
  out.append(line);
  out.append("\r\n", 2);
}

bool isValidUtf8(std::string_view s) {
  std::size_t i = 0;
  const std::size_t n = s.size();
  while (i < n) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      ++i;
      continue;
    }
    std::size_t len;
    std::uint32_t cp;
    // Lead bytes 110xxxxx, 1110xxxx and 11110xxx open two-, three- and four-byte forms; a stray
    // continuation byte or 0xF8 to 0xFF ends in the else.
    if ((c & 0xE0) == 0xC0) {
      len = 2;
      cp = c & 0x1Fu;
    } else if ((c & 0xF0) == 0xE0) {
      len = 3;
      cp = c & 0x0Fu;
    } else if ((c & 0xF8) == 0xF0) {
      len = 4;
      cp = c & 0x07u;
    } else {
      return false;
    }
    // A form cut off by the end of the text fails.
    if (i + len > n) return false;
    for (std::size_t k = 1; k < len; ++k) {
      const auto cc = static_cast<unsigned char>(s[i + k]);
      if ((cc & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (cc & 0x3Fu);
    }
    // Overlong forms, surrogates and values past U+10FFFF are not UTF-8.
    if ((len == 2 && cp < 0x80) || (len == 3 && cp < 0x800) || (len == 4 && cp < 0x10000) ||
        cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
      return false;
    }
    i += len;
  }
  return true;
}

std::string decodeLine(std::string_view raw) {
  std::string line;
  line.reserve(raw.size());
  for (char c : raw) {
    // Every CR goes, not only one before LF, and before the UTF-8 test, so a CR never decides the
    // encoding.
    if (c != '\r') line.push_back(c);
  }
  if (isValidUtf8(line)) return line;
  std::string latin;
  latin.reserve(line.size() * 2);
  for (char ch : line) {
    const auto c = static_cast<unsigned char>(ch);
    if (c < 0x80) {
      latin.push_back(ch);
    } else {
      // Each byte from 0x80 up becomes two bytes: 0xE9 gives 0xC3 0xA9, hence the doubled
      // reservation.
      latin.push_back(static_cast<char>(0xC0 | (c >> 6)));
      latin.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
  }
  return latin;
}

std::vector<std::string> splitLines(std::string_view content) {
  std::vector<std::string> lines;
  std::size_t pos = 0;
  // The loop stops once pos reaches the end, so "a\n\nb" gives "a", "" and "b", and empty content
  // gives no lines.
  while (pos < content.size()) {
    std::size_t lf = content.find('\n', pos);
    if (lf == std::string_view::npos) {
      lines.push_back(decodeLine(content.substr(pos)));
      break;
    }
    lines.push_back(decodeLine(content.substr(pos, lf - pos)));
    pos = lf + 1;
  }
  return lines;
}

// -0.5 floors to -1; a value out of range gets realToInt's -2147483648.
std::int32_t floorIndex(double v) { return realToInt(std::floor(v)); }

void writeLine(std::ostream& log, std::string_view line) {
  log << line << '\n';
  log.flush();
}

}  // namespace qv
