/*
 * Tests the text conventions of the qv text layer. formatReal must give the "%#.9g" text of a
 * float. readReal and readRealDouble read a numeric prefix and take a decimal comma as the point.
 * readInt reads several bases and saturates, realToInt truncates and marks unrepresentable values,
 * and secondsText cuts its text to five characters. Lines are written with CR LF and split at LF,
 * with byte-per-character lines repaired into UTF-8. Tables pin exact texts, and seeded random bit
 * patterns cross-check formatReal against the C library; the locale test puts the process back to
 * "C" before it skips or ends.
 */
#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <string>

#include "engine/text.h"

namespace qv {
namespace {

TEST(FormatReal, KnownTexts) {
  struct Case {
    const char* why;
    float in;
    const char* want;
  };
  // Each case names what it pins; for example, 0.1f is not exactly 0.1, so its nine significant
  // digits read 0.100000001, and 1e9 has ten integer digits, so it takes the exponent form.
  const Case cases[] = {
      {"trailing zeros kept", 5.0f, "5.00000000"},
      {"three integer digits", 300.0f, "300.000000"},
      {"below one", 0.5f, "0.500000000"},
      {"0.1 is not exact in binary32", 0.1f, "0.100000001"},
      {"negative zero keeps its sign", -0.0f, "-0.00000000"},
      {"zero", 0.0f, "0.00000000"},
      {"4.5 from Fit max. D", 4.5f, "4.50000000"},
      {"spacing 5 minus 0.3", 5.0f - 0.3f, "4.69999981"},
      {"the rotation nudge", 45.001f, "45.0009995"},
      {"exponent form above nine digits", 1e9f, "1.00000000e+09"},
      {"largest fixed form", 123456792.0f, "123456792."},
      {"exponent form below 1e-4", 0.00001f, "9.99999975e-06"},
      {"0.0001f lies just below 1e-4", 0.0001f, "9.99999975e-05"},
      {"fixed form down to 1e-4 (2^-11 is exact)", 0.00048828125f, "0.000488281250"},
      {"1e39 overflows to infinity", std::numeric_limits<float>::infinity(), "inf"},
      {"negative", -1.5f, "-1.50000000"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(formatReal(c.in), c.want);
  }
}

// The hand-laid digits must agree with the C library's "%#.9g" everywhere,
// including where rounding carries into a new digit (9.99999999 -> 10.0000000).
TEST(FormatReal, AgreesWithPrintfOnRandomAndBoundaryValues) {
  // The fixed seed makes the same 200000 bit patterns come back on every run, so a failure can be
  // reproduced.
  std::mt19937 rng(12345);
  std::uniform_int_distribution<std::uint32_t> bits;
  char want[64];
  auto check = [&](float f) {
    std::snprintf(want, sizeof want, "%#.9g", static_cast<double>(f));
    // An ASSERT inside the lambda returns only from the lambda, so the loops go on after a
    // failure.
    ASSERT_EQ(formatReal(f), want) << "bits " << std::hex;
  };
  for (int i = 0; i < 200000; ++i) {
    std::uint32_t b = bits(rng);
    float f;
    std::memcpy(&f, &b, sizeof f);
    // NaN is skipped, so its text is never compared with printf's.
    if (std::isnan(f)) continue;
    check(f);
  }
  // Values near powers of ten, where rounding to nine digits can carry into a new digit, plus the
  // float extremes; each is checked with both signs.
  for (float f : {9.99999999f, 99999.9999f, 999999999.0f, 0.000099999999f, 1e-38f, 1e-45f,
                  3.4028235e38f, 1.0f, 10.0f, 100000000.0f}) {
    check(f);
    check(-f);
  }
}

TEST(ReadReal, PrefixesAndNonNumbers) {
  struct Case {
    const char* why;
    const char* in;
    float want;
  };
  // Only the longest numeric prefix counts: an exponent needs digits ("1e" reads 1), "nan", "inf"
  // and hexadecimal are not read as such, overflow gives infinity and underflow gives zero.
  const Case cases[] = {
      {"plain", "5", 5.0f},
      {"leading blanks skipped", "  \t2.5", 2.5f},
      {"longest prefix", "2.9abc", 2.9f},
      {"exponent", "1e3", 1000.0f},
      {"exponent without digits is not part of the number", "1e", 1.0f},
      {"exponent sign without digits", "1e+x", 1.0f},
      {"leading point", ".5", 0.5f},
      {"trailing point", "3.", 3.0f},
      {"plus sign", "+4", 4.0f},
      {"no digits", "abc", 0.0f},
      {"empty", "", 0.0f},
      {"lone point", ".", 0.0f},
      {"nan is not a number here", "nan", 0.0f},
      {"inf is not a number here", "inf", 0.0f},
      {"hexadecimal float reads its prefix 0", "0x10", 0.0f},
      {"too large becomes infinity", "1e39", std::numeric_limits<float>::infinity()},
      {"far too large", "1e400", std::numeric_limits<float>::infinity()},
      {"far too small", "1e-400", 0.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(readReal(c.in), c.want);
  }
  // EXPECT_EQ treats -0 and 0 as equal, so the sign bit is checked on its own.
  EXPECT_TRUE(std::signbit(readReal("-0")));
  EXPECT_EQ(readReal("0.1"), 0.1f);
}

// A field typed with a decimal comma means what the same text with a point
// means, to the last bit of the double; only the first separator counts.
TEST(ReadReal, DecimalCommaReadsAsThePoint) {
  struct Case {
    const char* in;
    const char* same;  // the text with a point that reads to the same value
  };
  // Only the first separator acts as the point: "1,2,3" stops at the second comma, and in "1.5,2"
  // the point came first, so the comma ends the number.
  const Case cases[] = {
      {"2,5", "2.5"},
      {"0,3", "0.3"},
      {"  -1,25e2", "-125"},
      {"1,2,3", "1.2"},
      {",5", "0.5"},
      {"5,", "5"},
      {"1.5,2", "1.5"},
      {"1,5.2", "1.5"},
      {"0,1", "0.1"},
      {"+3,14159265358979", "3.14159265358979"},
      {",", "0"},
      {"-,e5", "0"},
      {"7,e", "7"},
      {"1,0000000000000002", "1.0000000000000002"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    // Comparing doubles shows the comma text converts exactly as the point text does, down to the
    // last bit of "1,0000000000000002".
    EXPECT_EQ(readRealDouble(c.in), readRealDouble(c.same));
    EXPECT_EQ(readReal(c.in), readReal(c.same));
  }
  EXPECT_EQ(readReal("2,5"), 2.5f);
  EXPECT_EQ(readReal("0,3"), 0.3f);
  EXPECT_EQ(readReal("  -1,25e2"), -125.0f);
  // The integer reading still stops at the comma.
  EXPECT_EQ(readInt("2,5"), 2);
}

TEST(ReadInt, BasesSignsAndLimits) {
  struct Case {
    const char* why;
    const char* in;
    std::int32_t want;
  };
  // "$" starts hexadecimal and "%" binary; a value past the int32 range saturates at the nearer
  // limit instead of wrapping.
  const Case cases[] = {
      {"decimal stops at the point", "2.9", 2},
      {"hexadecimal", "$A", 10},
      {"hexadecimal lower case", "$ff", 255},
      {"binary", "%101", 5},
      {"binary stops at 2", "%1012", 5},
      {"decimal stops at e", "1e3", 1},
      {"negative", "-12", -12},
      {"negative hexadecimal", "-$10", -16},
      {"leading white space", " \t 7", 7},
      {"no digits", "x", 0},
      {"sign only", "-", 0},
      {"prefix only", "$", 0},
      {"largest", "2147483647", 2147483647},
      {"smallest", "-2147483648", std::numeric_limits<std::int32_t>::min()},
      {"overflow saturates", "99999999999999999999", 2147483647},
      {"negative overflow saturates", "-99999999999", std::numeric_limits<std::int32_t>::min()},
      {"hex overflow saturates", "$FFFFFFFFFF", 2147483647},
      {"one past the top saturates", "2147483648", 2147483647},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(readInt(c.in), c.want);
  }
}

TEST(RealToInt, TruncatesAndMarksTheUnrepresentable) {
  const std::int32_t kMin = std::numeric_limits<std::int32_t>::min();
  struct Case {
    const char* why;
    double in;
    std::int32_t want;
  };
  // Truncation is toward zero; NaN, infinity and any value whose truncation leaves the int32 range
  // give INT32_MIN, so 2147483647.9 gives 2147483647 but 2147483648.0 is marked. The bottom case
  // truncates to INT32_MIN itself, so both readings agree there.
  const Case cases[] = {
      {"toward zero", 2.9, 2},
      {"toward zero, negative", -2.9, -2},
      {"1e3 as a rate", 1000.0, 1000},
      {"1e10 is out of range", 1e10, kMin},
      {"infinity", std::numeric_limits<double>::infinity(), kMin},
      {"not a number", std::numeric_limits<double>::quiet_NaN(), kMin},
      {"just inside the top", 2147483647.9, 2147483647},
      {"just past the top", 2147483648.0, kMin},
      {"bottom", -2147483648.5, kMin + 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(realToInt(c.in), c.want);
  }
}

// The text is cut to its first five characters, not rounded: 5 gives 0.004 and 1234 gives 1.233,
// where rounding would give 0.005 and 1.234.
TEST(SecondsText, FirstFiveCharacters) {
  EXPECT_EQ(secondsText(0), "0.000");
  EXPECT_EQ(secondsText(5), "0.004");
  EXPECT_EQ(secondsText(125), "0.125");
  EXPECT_EQ(secondsText(1234), "1.233");
}

// Qt sets the process locale from the environment; a comma-decimal locale
// must change none of the texts.
TEST(TextConventions, IndependentOfTheProcessLocale) {
  // The first locale that can be set is used; one with a decimal point (such as C.UTF-8) is caught
  // by the probe below and leads to a skip.
  const char* locales[] = {"de_DE.UTF-8", "de_DE", "fr_FR.UTF-8", "C.UTF-8"};
  const char* chosen = nullptr;
  for (const char* l : locales) {
    if (std::setlocale(LC_ALL, l) != nullptr) {
      chosen = l;
      break;
    }
  }
  ASSERT_NE(chosen, nullptr);
  char probe[16];
  std::snprintf(probe, sizeof probe, "%.1f", 2.5);
  if (std::string(probe) != "2,5") {
    // The locale is put back before skipping so that later tests run under "C".
    std::setlocale(LC_ALL, "C");
    GTEST_SKIP() << "no comma-decimal locale installed";
  }
  EXPECT_EQ(formatReal(0.5f), "0.500000000");
  EXPECT_EQ(formatReal(1e9f), "1.00000000e+09");
  EXPECT_EQ(readReal("2.5"), 2.5f);
  EXPECT_EQ(readReal("2,5"), 2.5f);
  EXPECT_EQ(readReal(" 1.25e1"), 12.5f);
  EXPECT_EQ(readReal(" 1,25e1"), 12.5f);
  std::setlocale(LC_ALL, "C");
}

// Every appended line ends in CR LF, even an empty one.
TEST(Lines, WrittenWithCrLfAndReadUpToLf) {
  std::string out;
  appendLine(out, "spacing 5.00000000");
  appendLine(out, "");
  EXPECT_EQ(out, "spacing 5.00000000\r\n\r\n");

  // Lines split at LF with trailing CRs dropped ("c\r\r\n" gives "c"); a final LF adds no empty
  // line, and empty input gives no lines.
  const auto lines = splitLines("a\r\nb\nc\r\r\n\nlast");
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(lines[0], "a");
  EXPECT_EQ(lines[1], "b");
  EXPECT_EQ(lines[2], "c");
  EXPECT_EQ(lines[3], "");
  EXPECT_EQ(lines[4], "last");
  EXPECT_TRUE(splitLines("").empty());
  EXPECT_EQ(splitLines("x\r\n").size(), 1u);
}

TEST(Lines, Utf8KeptAndOldByteWiseLinesStillRead) {
  // A Cyrillic file name survives the round trip.
  const std::string cyrillic = "inputfile \xD0\xBA\xD0\xBE\xD1\x82.png";
  std::string out;
  appendLine(out, cyrillic);
  EXPECT_EQ(splitLines(out).at(0), cyrillic);
  // A line written one byte per character (Latin-1 "caf\xE9") reads as the
  // same characters.
  EXPECT_EQ(splitLines("caf\xE9.png\r\n").at(0), "caf\xC3\xA9.png");
  // Overlong and surrogate encodings are rejected, while a four-byte sequence is accepted.
  EXPECT_FALSE(isValidUtf8("\xC0\x80"));      // overlong
  EXPECT_FALSE(isValidUtf8("\xED\xA0\x80"));  // surrogate
  EXPECT_TRUE(isValidUtf8("\xF0\x9F\x98\x80"));
}

}  // namespace
}  // namespace qv
