// Fast fixed-form number text for the writers; see putReal in text.h.
#include "engine/text.h"

#include <cstdint>
#include <cstring>


namespace qv {
namespace {

constexpr std::uint64_t kPow10[] = {1ULL,
                                    10ULL,
                                    100ULL,
                                    1000ULL,
                                    10000ULL,
                                    100000ULL,
                                    1000000ULL,
                                    10000000ULL,
                                    100000000ULL,
                                    1000000000ULL,
                                    10000000000ULL,
                                    100000000000ULL,
                                    1000000000000ULL};

constexpr char kDigitPairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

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

// The fixed form for 1e-4 <= |v| < 1e9 and zero; 0 when v lies outside
// (the caller then takes the general conversion).
std::size_t putFast(char* out, float v);

}  // namespace

std::size_t putReal(char* out, float v) {
  const std::size_t n = putFast(out, v);
  return n != 0 ? n : formatRealTo(out, v);
}

namespace {

std::size_t putFast(char* out, float v) {
  std::uint32_t bits;
  std::memcpy(&bits, &v, sizeof bits);
  const bool negative = (bits >> 31) != 0;
  const std::uint32_t magnitude = bits & 0x7fffffffU;
  char* o = out;
  if (magnitude == 0) {
    if (negative) *o++ = '-';
    std::memcpy(o, "0.00000000", 10);
    return static_cast<std::size_t>(o - out) + 10;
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
  char d[9];
  std::uint32_t lo = static_cast<std::uint32_t>(n % 100000000ULL);
  d[0] = static_cast<char>('0' + n / 100000000ULL);
  for (int i = 7; i >= 1; i -= 2) {
    const std::uint32_t pair = lo % 100;
    lo /= 100;
    d[i] = kDigitPairs[2 * pair];
    d[i + 1] = kDigitPairs[2 * pair + 1];
  }

  if (negative) *o++ = '-';
  if (exp10 >= 0) {
    const int intDigits = exp10 + 1;
    std::memcpy(o, d, static_cast<std::size_t>(intDigits));
    o += intDigits;
    *o++ = '.';
    std::memcpy(o, d + intDigits, static_cast<std::size_t>(9 - intDigits));
    o += 9 - intDigits;
  } else {
    *o++ = '0';
    *o++ = '.';
    for (int i = 0; i < -exp10 - 1; ++i) *o++ = '0';
    std::memcpy(o, d, 9);
    o += 9;
  }
  return static_cast<std::size_t>(o - out);
}

}  // namespace

std::size_t putRealFixed(char* out, float v) {
  std::size_t n = putFast(out, v);
  if (n != 0) return n;
  n = formatRealTo(out, v);
  char* e = static_cast<char*>(std::memchr(out, 'e', n));
  if (e == nullptr) return n;  // fixed form already, or not a finite number
  // "[-]d.dddddddde[+-]xx": nine digits and the decimal exponent.
  const bool negative = out[0] == '-';
  const char* m = out + (negative ? 1 : 0);
  char digits[9];
  digits[0] = m[0];
  std::memcpy(digits + 1, m + 2, 8);
  int exp10 = 0;
  for (const char* p = e + 2; p < out + n; ++p) exp10 = exp10 * 10 + (*p - '0');
  if (e[1] == '-') exp10 = -exp10;
  char* o = out;
  if (negative) *o++ = '-';
  if (exp10 >= 0) {  // 1e9 and more: all nine digits, zeros, then the point
    std::memcpy(o, digits, 9);
    o += 9;
    for (int i = 8; i < exp10; ++i) *o++ = '0';
    *o++ = '.';
  } else {
    *o++ = '0';
    *o++ = '.';
    for (int i = 0; i < -exp10 - 1; ++i) *o++ = '0';
    std::memcpy(o, digits, 9);
    o += 9;
  }
  return static_cast<std::size_t>(o - out);
}

}  // namespace qv
