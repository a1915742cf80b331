// The text of a real number: the general "%#.9g" conversion and the writers'
// fixed forms.  All three place the same nine rounded digits around the
// decimal point in the same way, in placeDigits.
#include "engine/text.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace qv {
namespace {

constexpr std::size_t kDigits = 9;

constexpr std::uint64_t kPow10[] = {
    1ULL,           10ULL,           100ULL,          1000ULL,      10000ULL,
    100000ULL,      1000000ULL,      10000000ULL,     100000000ULL, 1000000000ULL,
    10000000000ULL, 100000000000ULL, 1000000000000ULL};

constexpr char kDigitPairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

char* putText(char* out, std::string_view text) { return std::copy(text.begin(), text.end(), out); }

// The nine significant digits d of a number whose decimal exponent is exp10
// (d[0] stands for d[0] * 10^exp10), written in fixed form without a sign:
// the digits before the point, the point, the rest after it; below 1, "0."
// and the zeros up to the first digit; from 1e9 on, zeros after the nine
// digits up to the point and nothing after it.
char* placeDigits(char* out, const char* d, int exp10) {
  if (exp10 >= 0) {
    const auto before = static_cast<std::size_t>(exp10) + 1;
    const std::size_t placed = std::min(before, kDigits);
    std::memcpy(out, d, placed);
    out += placed;
    for (std::size_t i = placed; i < before; ++i) *out++ = '0';
    *out++ = '.';
    std::memcpy(out, d + placed, kDigits - placed);
    return out + (kDigits - placed);
  }
  *out++ = '0';
  *out++ = '.';
  for (int i = 0; i < -exp10 - 1; ++i) *out++ = '0';
  std::memcpy(out, d, kDigits);
  return out + kDigits;
}

// The nine significant digits of a finite v as the E-style conversion with
// eight digits after the point rounds them (the digits "%g" prints), and the
// decimal exponent that "%g" chooses its form by.
int roundedDigits(double v, char* d) {
  char sci[40];
  const auto res =
      std::to_chars(sci, sci + sizeof sci, std::fabs(v), std::chars_format::scientific, 8);
  // "d.dddddddde[+-]xx"
  d[0] = sci[0];
  std::memcpy(d + 1, sci + 2, kDigits - 1);
  const char* e = sci + kDigits + 1;
  int exp10 = 0;
  std::from_chars(e + (e[1] == '+' ? 2 : 1), res.ptr, exp10);
  return exp10;
}

// round(m * 2^e * 10^k), ties to even: the value of a float scaled to an
// integer of about nine digits, computed exactly.  m < 2^24, k <= 12, so
// m * 10^k < 2^64; the shift stays below 64 within the fixed-form range.
std::uint64_t scaledRound(std::uint64_t m, int e, int k) {
  const std::uint64_t p = m * kPow10[k];
  if (e >= 0) return p << e;
  const int s = -e;
  const std::uint64_t q = p >> s;
  const std::uint64_t rem = p & ((std::uint64_t{1} << s) - 1);
  const std::uint64_t half = std::uint64_t{1} << (s - 1);
  return (rem > half || (rem == half && (q & 1))) ? q + 1 : q;
}

// The fixed form for 1e-4 <= |v| < 1e9 and zero, from the bits of the float
// in integer arithmetic; 0 when v lies outside (the caller then takes the
// general conversion).
std::size_t putFast(char* out, float v) {
  std::uint32_t bits;
  std::memcpy(&bits, &v, sizeof bits);
  const bool negative = (bits >> 31) != 0;
  const std::uint32_t magnitude = bits & 0x7fffffffU;
  char* o = out;
  if (magnitude == 0) {
    if (negative) *o++ = '-';
    o = putText(o, "0.00000000");
    return static_cast<std::size_t>(o - out);
  }
  const int biased = static_cast<int>(magnitude >> 23);
  // The fixed form covers 1e-4 <= |v| < 1e9 (after rounding to nine digits);
  // 0x38d1b718 is the first float above 1e-4, 0x4e6e6b28 is 1e9.  Outside,
  // and for subnormals, infinities and NaN, the general conversion answers.
  if (magnitude < 0x38d1b718U || magnitude >= 0x4e6e6b28U) return 0;

  const std::uint64_t m = (magnitude & 0x7fffffU) | 0x800000U;
  const int e = biased - 150;
  // Decimal exponent of |v|: a first guess from the binary exponent
  // (log10(2) ~ 0.30103), corrected by the size of the rounded digits.
  int exp10 = ((biased - 127) * 1233) >> 12;
  std::uint64_t n = 0;
  for (;;) {
    if (exp10 < -4 || exp10 > 8) return 0;
    n = scaledRound(m, e, 8 - exp10);
    if (n >= 1000000000ULL) {
      ++exp10;
    } else if (n < 100000000ULL) {
      --exp10;
    } else {
      break;
    }
  }
  // Nine digits of n, most significant first.
  char d[kDigits];
  std::uint32_t lo = static_cast<std::uint32_t>(n % 100000000ULL);
  d[0] = static_cast<char>('0' + n / 100000000ULL);
  for (int i = 7; i >= 1; i -= 2) {
    const std::size_t pair = lo % 100;
    lo /= 100;
    d[i] = kDigitPairs[2 * pair];
    d[i + 1] = kDigitPairs[2 * pair + 1];
  }

  if (negative) *o++ = '-';
  o = placeDigits(o, d, exp10);
  return static_cast<std::size_t>(o - out);
}

}  // namespace

std::size_t formatRealTo(char* buf, float value) {
  const double v = value;
  if (std::isnan(v)) {
    return static_cast<std::size_t>(putText(buf, std::signbit(v) ? "-nan" : "nan") - buf);
  }
  if (std::isinf(v)) return static_cast<std::size_t>(putText(buf, v < 0 ? "-inf" : "inf") - buf);
  char* out = buf;
  if (std::signbit(v)) *out++ = '-';
  char digits[kDigits];
  const int exp = roundedDigits(v, digits);
  if (exp < -4 || exp >= 9) {
    *out++ = digits[0];
    *out++ = '.';
    out = std::copy_n(digits + 1, kDigits - 1, out);
    *out++ = 'e';
    *out++ = exp < 0 ? '-' : '+';
    int ax = exp < 0 ? -exp : exp;
    if (ax >= 100) {
      *out++ = static_cast<char>('0' + ax / 100);
      ax %= 100;
    }
    *out++ = static_cast<char>('0' + ax / 10);
    *out++ = static_cast<char>('0' + ax % 10);
  } else {
    out = placeDigits(out, digits, exp);
  }
  return static_cast<std::size_t>(out - buf);
}

std::size_t putReal(char* out, float v) {
  const std::size_t n = putFast(out, v);
  return n != 0 ? n : formatRealTo(out, v);
}

std::size_t putRealFixed(char* out, float v) {
  const std::size_t n = putFast(out, v);
  if (n != 0) return n;
  // Infinities and NaN have no digits to place.
  if (!std::isfinite(v)) return formatRealTo(out, v);
  char* o = out;
  if (std::signbit(v)) *o++ = '-';
  char digits[kDigits];
  o = placeDigits(o, digits, roundedDigits(v, digits));
  return static_cast<std::size_t>(o - out);
}

}  // namespace qv
