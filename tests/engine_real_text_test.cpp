#include "engine/text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace {

std::string viaPutReal(float v, bool fixed) {
  char buf[80];
  return std::string(buf, fixed ? qv::putRealFixed(buf, v) : qv::putReal(buf, v));
}

TEST(PutReal, KnownTexts) {
  struct Case {
    const char* why;
    float v;
    const char* text;
    const char* fixedText;
  };
  const float inf = std::numeric_limits<float>::infinity();
  const Case cases[] = {
      {"zero", 0.0f, "0.00000000", "0.00000000"},
      {"negated zero", -0.0f, "-0.00000000", "-0.00000000"},
      {"one digit before the point", 5.0f, "5.00000000", "5.00000000"},
      {"two digits", 10.0f, "10.0000000", "10.0000000"},
      {"negative fraction", -0.5f, "-0.500000000", "-0.500000000"},
      {"float of 0.1", 0.1f, "0.100000001", "0.100000001"},
      {"tan 30 depth", -0.866025448f, "-0.866025448", "-0.866025448"},
      {"smallest fixed", 0.000123456789f, "0.000123456790", "0.000123456790"},
      {"below the fixed form", 3.81469727e-06f, "3.81469727e-06", "0.00000381469727"},
      {"1e-4 as a float", 1e-4f, "9.99999975e-05", "0.0000999999975"},
      {"nine digits with the point kept", 123456792.0f, "123456792.", "123456792."},
      {"1e9", 1e9f, "1.00000000e+09", "1000000000."},
      {"largest float", 3.40282347e38f, "3.40282347e+38",
       "340282347000000000000000000000000000000."},
      {"smallest subnormal", -1.40129846e-45f, "-1.40129846e-45",
       "-0.00000000000000000000000000000000000000000000140129846"},
      {"infinity", inf, "inf", "inf"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(viaPutReal(c.v, false), c.text);
    EXPECT_EQ(viaPutReal(c.v, true), c.fixedText);
  }
}

// The fast path must agree with the general conversion everywhere; a spread
// of random bit patterns plus the neighbours of every power of ten.
TEST(PutReal, AgreesWithFormatReal) {
  std::mt19937 rng(12345);
  std::vector<float> values;
  for (int i = 0; i < 200000; ++i) {
    const std::uint32_t bits = static_cast<std::uint32_t>(rng());
    float f;
    std::memcpy(&f, &bits, sizeof f);
    values.push_back(f);
  }
  for (int p = -46; p <= 39; ++p) {
    const float f = static_cast<float>(std::pow(10.0, p));
    for (float g :
         {f, std::nextafter(f, 0.0f), std::nextafter(f, std::numeric_limits<float>::infinity())}) {
      values.push_back(g);
      values.push_back(-g);
    }
  }
  int mismatches = 0;
  for (float v : values) {
    if (viaPutReal(v, false) != qv::formatReal(v) && ++mismatches <= 5) {
      ADD_FAILURE() << qv::formatReal(v) << " written as " << viaPutReal(v, false);
    }
  }
  EXPECT_EQ(mismatches, 0);
}

// The G-code form must carry the nine digits of "%#.9g" at their place:
// where that text has no exponent it is the same text; where it has one, the
// G-code text has none, starts with the same nine digits after its leading
// zeros (only zeros follow them) and reads back as the same float.
TEST(PutRealFixed, SameDigitsAsFormatRealWithoutExponent) {
  std::mt19937 rng(54321);
  std::vector<float> values;
  for (int i = 0; i < 200000; ++i) {
    const std::uint32_t bits = static_cast<std::uint32_t>(rng());
    float f;
    std::memcpy(&f, &bits, sizeof f);
    if (!std::isnan(f)) values.push_back(f);
  }
  for (int p = -46; p <= 39; ++p) {
    const float f = static_cast<float>(std::pow(10.0, p));
    for (float g :
         {f, std::nextafter(f, 0.0f), std::nextafter(f, std::numeric_limits<float>::infinity())}) {
      values.push_back(g);
      values.push_back(-g);
    }
  }
  int mismatches = 0;
  for (float v : values) {
    const std::string general = qv::formatReal(v);
    const std::string fixed = viaPutReal(v, true);
    const std::size_t e = general.find('e');
    bool same = true;
    if (e == std::string::npos) {
      same = fixed == general;
    } else {
      // "[-]d.dddddddd" before the exponent: the sign and the nine digits.
      std::string digits =
          general.substr(0, 1) == "-" ? general.substr(1, e - 1) : general.substr(0, e);
      digits.erase(1, 1);
      std::string shown;
      for (char c : fixed) {
        if (c >= '0' && c <= '9' && (!shown.empty() || c != '0')) shown.push_back(c);
      }
      same = fixed.find('e') == std::string::npos && (fixed[0] == '-') == (general[0] == '-') &&
             shown.compare(0, 9, digits) == 0 &&
             shown.find_first_not_of('0', 9) == std::string::npos && qv::readReal(fixed) == v;
    }
    if (!same && ++mismatches <= 5) ADD_FAILURE() << general << " written as " << fixed;
  }
  EXPECT_EQ(mismatches, 0);
}

}  // namespace
