/*
 * Checks readParameters and loadSourceImage against fake gadgets that hold the first-start fields.
 * Each numeric field must land in its own setting, the divisor and the rates parse by rules of
 * their own, and the home height is raised to the safe height. A loaded image sets the workpiece
 * size from whichever field decides. Images are BMPs built in memory by bmp() and written into a
 * directory that SetUp makes with mkdtemp and TearDown removes. A failed load must keep the image,
 * settings and fields as they were, and give the same reason on one stderr line and in the status
 * text.
 */
#include "shell/parameters.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include <unistd.h>

#include "engine/job_settings.h"
#include "engine/numeric.h"
#include "engine/source_image.h"
#include "engine/text.h"
#include "tests/support/default_gadgets.h"

namespace fs = std::filesystem;
using qv::JobSettings;
using qv::SourceImage;
using qv::test::defaultGadgets;
using qv::test::FakeGadgets;

namespace {

// Appends the low 16 bits of v, least significant byte first, as BMP headers store numbers.
void put16(std::string& s, std::uint32_t v) {
  s.push_back(static_cast<char>(v & 0xFFu));
  s.push_back(static_cast<char>((v >> 8) & 0xFFu));
}
// Low half, then high half, giving four little-endian bytes.
void put32(std::string& s, std::uint32_t v) {
  put16(s, v & 0xFFFFu);
  put16(s, v >> 16);
}

// A bottom-up 24-bit BMP of one colour, with its top-left pixel marked so a
// flipped load would show.
std::string bmp(std::uint32_t w, std::uint32_t h, std::uint32_t rgb, std::uint32_t topLeft) {
  // Each BMP row is padded to a multiple of 4 bytes: a width of 3 gives 9 bytes of pixels and a
  // stride of 12.
  const std::uint32_t stride = (w * 3 + 3) / 4 * 4;
  std::string s = "BM";
  // File size: the 14-byte file header and the 40-byte info header, then the padded pixel rows.
  put32(s, 54 + stride * h);
  put32(s, 0);
  // Pixel data starts right after those 54 bytes; the 40 that follows is the info header's size.
  put32(s, 54);
  put32(s, 40);
  put32(s, w);
  // A positive height, so the rows are stored bottom-up.
  put32(s, h);
  put16(s, 1);
  put16(s, 24);
  // No compression, then the size of the pixel data.
  put32(s, 0);
  put32(s, stride * h);
  put32(s, 2835);
  put32(s, 2835);
  put32(s, 0);
  put32(s, 0);
  // Rows are written bottom first, so the last row written (row h - 1) is the image's top, where x
  // 0 takes the marker colour.
  for (std::uint32_t row = 0; row < h; ++row) {
    const bool topRow = row == h - 1;
    for (std::uint32_t x = 0; x < w; ++x) {
      const std::uint32_t c = topRow && x == 0 ? topLeft : rgb;
      // Each pixel is stored as blue, green, red bytes.
      s.push_back(static_cast<char>(c & 0xFFu));
      s.push_back(static_cast<char>((c >> 8) & 0xFFu));
      s.push_back(static_cast<char>((c >> 16) & 0xFFu));
    }
    s.append(stride - w * 3, '\0');
  }
  return s;
}

class ParametersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp fills in the X's in place and creates the directory, so each test gets a directory
    // of its own.
    char tmpl[] = "/tmp/qv_params_XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override {
    std::error_code ec;
    // The error_code overload, so a failed removal does not throw from TearDown.
    fs::remove_all(dir_, ec);
  }
  std::string writeFile(const std::string& name, const std::string& bytes) {
    const fs::path p = dir_ / name;
    // The temporary stream closes at the end of this statement, so the bytes are on disk before
    // the path is returned.
    std::ofstream(p, std::ios::binary) << bytes;
    return p.string();
  }

  fs::path dir_;
  JobSettings js_;
  FakeGadgets ui_ = defaultGadgets();
};

// The first-start fields fill every numeric setting. Width, height and ftype keep their defaults,
// and the home Z and divisor texts are not rewritten.
TEST_F(ParametersTest, ReadsEveryFieldOfTheFirstStart) {
  qv::readParameters(js_, ui_);
  EXPECT_EQ(js_.border, 0.0f);
  EXPECT_EQ(js_.mindia, 0.5f);
  EXPECT_EQ(js_.maxdia, 4.5f);
  EXPECT_EQ(js_.spacing, 5.0f);
  EXPECT_EQ(js_.rotation, 45.0f);
  EXPECT_EQ(js_.xoffset, 0.0f);
  EXPECT_EQ(js_.yoffset, 0.0f);
  EXPECT_EQ(js_.pathmindia, 0.5f);
  EXPECT_EQ(js_.pathmaxdia, 4.5f);
  EXPECT_EQ(js_.pathspacing, 5.0f);
  EXPECT_EQ(js_.pathrotation, 30.0f);
  EXPECT_EQ(js_.pathoffsetincrement, 0.0f);
  EXPECT_EQ(js_.pathwavelength, 20.0f);
  EXPECT_EQ(js_.pathamplitude, 3.0f);
  EXPECT_EQ(js_.pathsamplespacing, 1.0f);
  EXPECT_EQ(js_.pathsamplemultiplier, 2);
  EXPECT_EQ(js_.safez, 5.0f);
  EXPECT_EQ(js_.homePoint.x, 0.0f);
  EXPECT_EQ(js_.homePoint.y, 0.0f);
  EXPECT_EQ(js_.homez, 10.0f);
  EXPECT_EQ(js_.spindlespeed, 10000);
  EXPECT_EQ(js_.vbitangle, 90.0f);
  EXPECT_EQ(js_.feedrate, 1000);
  EXPECT_EQ(js_.plungerate, 400);
  // Nothing outside the numeric fields is touched.
  EXPECT_EQ(js_.width, JobSettings{}.width);
  EXPECT_EQ(js_.height, JobSettings{}.height);
  EXPECT_EQ(js_.ftype, JobSettings{}.ftype);
  EXPECT_EQ(ui_.text("homeZField"), "10");
  EXPECT_EQ(ui_.text("divisorField"), "2");
}

TEST_F(ParametersTest, EachFieldGoesToItsOwnValue) {
  // Distinct texts catch two fields swapped.
  const char* const fields[] = {
      "borderField",        "minDiaField",          "maxDiaField",       "spacingField",
      "rotationField",      "xOffsetField",         "yOffsetField",      "pathMinWidthField",
      "pathMaxWidthField",  "pathSpacingField",     "pathRotationField", "pathXOffsetField",
      "pathYOffsetField",   "offsetIncrementField", "wavelengthField",   "amplitudeField",
      "sampleSpacingField", "homeXField",           "homeYField",        "vbitAngleField"};
  // Fields get 1.5, 2.5 and so on up to 20.5, in order, so swapping any two shows as a mismatch.
  float v = 1.5f;
  for (const char* f : fields) {
    ui_.setText(f, qv::formatReal(v));
    v += 1.0f;
  }
  qv::readParameters(js_, ui_);
  const float got[] = {js_.border,
                       js_.mindia,
                       js_.maxdia,
                       js_.spacing,
                       js_.rotation,
                       js_.xoffset,
                       js_.yoffset,
                       js_.pathmindia,
                       js_.pathmaxdia,
                       js_.pathspacing,
                       js_.pathrotation,
                       js_.pathxoffset,
                       js_.pathyoffset,
                       js_.pathoffsetincrement,
                       js_.pathwavelength,
                       js_.pathamplitude,
                       js_.pathsamplespacing,
                       js_.homePoint.x,
                       js_.homePoint.y,
                       js_.vbitangle};
  v = 1.5f;
  for (std::size_t i = 0; i < std::size(got); ++i, v += 1.0f) EXPECT_EQ(got[i], v) << fields[i];
}

// One text goes into the divisor and all three rate fields. The divisor truncates, becomes 1 below
// 1 with its field rewritten to "1", and reads "$A" as 10. The rates truncate toward zero, read
// "1e3" as 1000 and "1,5e3" as 1500, and give INT32_MIN for 1e10.
TEST_F(ParametersTest, DivisorAndRatesReadTheirOwnWay) {
  struct Case {
    const char* why;
    const char* text;
    std::int32_t divisor;
    const char* divisorFieldAfter;
    std::int32_t rate;
  };
  const Case cases[] = {
      {"zero divisor", "0", 1, "1", 0},
      {"negative", "-3", 1, "1", -3},
      {"empty", "", 1, "1", 0},
      {"not a number", "abc", 1, "1", 0},
      {"fraction", "7.9", 7, "7.9", 7},
      {"both truncate", "2.9", 2, "2.9", 2},
      {"hexadecimal for the divisor only", "$A", 10, "$A", 0},
      {"exponent for the rates only", "1e3", 1, "1e3", 1000},
      {"rate beyond 32 bits", "1e10", 1, "1e10", INT32_MIN},
      {"spindle example", "9999.9", 9999, "9999.9", 9999},
      {"negative rate", "-5.5", 1, "1", -5},
      {"decimal comma for the rates only", "1,5e3", 1, "1,5e3", 1500},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    ui_ = defaultGadgets();
    ui_.setText("divisorField", c.text);
    ui_.setText("spindleField", c.text);
    ui_.setText("feedrateField", c.text);
    ui_.setText("plungeRateField", c.text);
    qv::readParameters(js_, ui_);
    EXPECT_EQ(js_.pathsamplemultiplier, c.divisor);
    EXPECT_EQ(ui_.text("divisorField"), c.divisorFieldAfter);
    EXPECT_EQ(js_.spindlespeed, c.rate);
    EXPECT_EQ(js_.feedrate, c.rate);
    EXPECT_EQ(js_.plungerate, c.rate);
  }
}

// A home height below the safe height is raised to it, and its field is rewritten in full
// precision (5 gives "5.00000000", 0.1 gives "0.100000001"). A height that is equal or higher
// keeps the typed text. js_ and ui_ carry over between rows.
TEST_F(ParametersTest, HomeHeightNeverBelowSafeHeight) {
  struct Case {
    const char* why;
    const char* safe;
    const char* home;
    float homez;
    const char* homeFieldAfter;
  };
  const Case cases[] = {
      {"raised to the safe height", "5", "2", 5.0f, "5.00000000"},
      {"equal stays, text kept", "5", "5", 5.0f, "5"},
      {"equal after reading, text kept", "5", "5.000", 5.0f, "5.000"},
      {"above stays", "5", "10", 10.0f, "10"},
      {"the safe height of this reading counts", "7.5", "6", 7.5f, "7.50000000"},
      {"empty home reads 0", "0.1", "", 0.1f, "0.100000001"},
      {"decimal commas read as points", "7,5", "6,25", 7.5f, "7.50000000"},
      {"a decimal comma above stays", "0,3", "0,5", 0.5f, "0,5"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    ui_.setText("safeZField", c.safe);
    ui_.setText("homeZField", c.home);
    qv::readParameters(js_, ui_);
    EXPECT_EQ(js_.homez, c.homez);
    EXPECT_EQ(ui_.text("homeZField"), c.homeFieldAfter);
  }
}

// A 600 by 400 image. Width 300 gives 0.5 mm per pixel and height 200. With width 0.5 not taken,
// height 100 gives 0.25 and width 150. With no field deciding, spacing 5 per pixel gives 3000 by
// 2000. The field that did not decide is rewritten.
TEST_F(ParametersTest, WorkpieceSizeFromTheDecidingField) {
  const std::string path = writeFile("img.bmp", bmp(600, 400, 0x102030, 0xA0B0C0));
  struct Case {
    const char* why;
    const char* widthText;
    const char* heightText;
    float width, height, mmPerPixel;
    const char* widthAfter;
    const char* heightAfter;
  };
  const Case cases[] = {
      {"width decides", "300", "", 300, 200, 0.5f, "300", "200.000000"},
      {"width 0.5 does not count: height decides", "0.5", "100", 150, 100, 0.25f, "150.000000",
       "100"},
      {"a width of 300.7 counts whole", "300.7", "7", 300.7f, qv::f32(300.7f * (400.0 / 600.0)),
       qv::f32(300.7f / 600.0), "300.7", "200.466675"},
      {"letters do not count", "abc", "", 3000, 2000, 5, "3000.00000", "2000.00000"},
      {"neither: spacing and border decide", "0", "0", 3000, 2000, 5, "3000.00000", "2000.00000"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    js_ = JobSettings{};
    js_.spacing = 5;
    js_.border = 0;
    ui_ = defaultGadgets();
    ui_.setText("sourceImageField", path);
    ui_.setText("widthField", c.widthText);
    ui_.setText("heightField", c.heightText);
    std::optional<SourceImage> image;
    ASSERT_EQ(qv::loadSourceImage(js_, ui_, image), 1);
    ASSERT_TRUE(image.has_value());
    EXPECT_EQ(image->width, 600);
    EXPECT_EQ(image->height, 400);
    // Pixel (0, 0) holds the top-left marker, so the load is not flipped; alpha comes back as
    // 0xFF.
    EXPECT_EQ(image->pixel(0, 0), 0xFFA0B0C0u);
    EXPECT_EQ(image->pixel(599, 399), 0xFF102030u);
    EXPECT_EQ(js_.width, c.width);
    EXPECT_EQ(js_.height, c.height);
    EXPECT_EQ(js_.mmPerPixel, c.mmPerPixel);
    EXPECT_EQ(ui_.text("widthField"), c.widthAfter);
    EXPECT_EQ(ui_.text("heightField"), c.heightAfter);
    EXPECT_EQ(ui_.statusText("mainWindow"), "Image loaded. 240000 pixels.");
  }
}

// With no width, 3 pixels at spacing 0.1 plus the border counted twice gives 0.3 + 3 = 3.3 mm.
// That is 1.1 mm per pixel and a height of 3.3 * 2/3 = 2.2.
TEST_F(ParametersTest, BorderCountsTwiceWhenNoFieldDecides) {
  const std::string path = writeFile("small.bmp", bmp(3, 2, 0xFFFFFF, 0));
  js_.spacing = 0.1f;
  js_.border = 1.5f;
  ui_.setText("sourceImageField", path);
  ui_.setText("widthField", "");
  std::optional<SourceImage> image;
  ASSERT_EQ(qv::loadSourceImage(js_, ui_, image), 1);
  const float width = qv::f32(3 * static_cast<double>(0.1f) + 2.0 * 1.5);
  EXPECT_EQ(js_.width, width);
  EXPECT_EQ(js_.mmPerPixel, qv::f32(static_cast<double>(width) / 3));
  EXPECT_EQ(js_.height, qv::f32(static_cast<double>(width) * (2.0 / 3.0)));
  EXPECT_EQ(ui_.text("widthField"), qv::formatReal(width));
  EXPECT_EQ(ui_.statusText("mainWindow"), "Image loaded. 6 pixels.");
}

TEST_F(ParametersTest, FailedLoadChangesNothingAndSaysWhy) {
  const std::string good = writeFile("img.bmp", bmp(600, 400, 0x808080, 0x808080));
  using namespace std::string_literals;  // the header holds NUL bytes
  const std::string gif = writeFile("pic.gif", "GIF89a\x01\x00\x01\x00\x00\x00\x00;"s);
  const std::string truncated = writeFile("cut.bmp", bmp(600, 400, 0, 0).substr(0, 1000));
  std::string hugeBmp = bmp(1, 1, 0, 0);
  // Offset 18 holds the info header's width, followed by its height.
  hugeBmp.replace(18, 8, std::string("\x20\x4E\x00\x00\x20\x4E\x00\x00", 8));  // 20000 x 20000
  const std::string huge = writeFile("huge.bmp", hugeBmp);
  fs::create_directory(dir_ / "folder");
  const std::string missing = (dir_ / "missing.png").string();
  const std::string folder = (dir_ / "folder").string();

  // A first image, so that a failed load has something to keep.
  ui_.setText("sourceImageField", good);
  std::optional<SourceImage> image;
  ASSERT_EQ(qv::loadSourceImage(js_, ui_, image), 1);
  const JobSettings jsBefore = js_;
  const FakeGadgets uiBefore = ui_;

  struct Case {
    std::string path;
    const char* reason;  // what the reason names
  };
  // A path with a leading space is not trimmed, so it is reported as not found.
  const Case cases[] = {
      {missing, "not found"},
      {folder, "folder"},
      {gif, "GIF"},
      {truncated, "truncated"},
      {huge, "too large"},
      {std::string(" ") + good, "not found"},
      {std::string(QV_TEST_DATA_DIR) + "/images/jpeg_442_scans_arith.jpg",
       "progressive JPEG with too many scans for its size"},
  };
  for (const Case& c : cases) {
    const std::string& path = c.path;
    SCOPED_TRACE(path);
    ui_.setText("sourceImageField", path);
    ui_.setText("widthField", "50");
    // A success text is set first, so the failure must replace it.
    ui_.setStatusText("mainWindow", "Image loaded. 240000 pixels.");
    testing::internal::CaptureStderr();
    EXPECT_EQ(qv::loadSourceImage(js_, ui_, image), 0);
    const std::string err = testing::internal::GetCapturedStderr();
    // stderr must name the path, in exactly one line.
    EXPECT_NE(err.find(path), std::string::npos) << err;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    // The window names the file and the same reason as the error line.
    const std::string status = ui_.statusText("mainWindow");
    const std::string head = "Image not loaded: " + path + ": ";
    ASSERT_EQ(status.substr(0, head.size()), head);
    const std::string reason = status.substr(head.size());
    EXPECT_NE(reason.find(c.reason), std::string::npos) << reason;
    std::string line = "Quorvel: image \"";
    line.append(path).append("\" not loaded: ").append(reason).append("\n");
    EXPECT_EQ(err, line);
    // The previous image stays loaded, and the workpiece size with it.
    ASSERT_TRUE(image.has_value());
    EXPECT_EQ(image->width, 600);
    EXPECT_EQ(js_.width, jsBefore.width);
    EXPECT_EQ(js_.height, jsBefore.height);
    EXPECT_EQ(js_.mmPerPixel, jsBefore.mmPerPixel);
    EXPECT_EQ(ui_.text("heightField"), uiBefore.text("heightField"));
    // Only the two fields the test itself set differ from before: a failed load writes no field.
    EXPECT_EQ(ui_.texts, [&] {
      FakeGadgets expected = uiBefore;
      expected.setText("sourceImageField", path);
      expected.setText("widthField", "50");
      return expected.texts;
    }());
  }

  // The next good load behaves as if the failures had not happened.
  const std::string other = writeFile("other.bmp", bmp(100, 50, 0, 0));
  // 100 by 50 with width 300 gives 3 mm per pixel and height 150, as if no failure had come
  // before.
  ui_.setText("sourceImageField", other);
  ui_.setText("widthField", "300");
  ASSERT_EQ(qv::loadSourceImage(js_, ui_, image), 1);
  EXPECT_EQ(image->width, 100);
  EXPECT_EQ(js_.height, 150.0f);
  EXPECT_EQ(js_.mmPerPixel, 3.0f);
  EXPECT_EQ(ui_.statusText("mainWindow"), "Image loaded. 5000 pixels.");
}

}  // namespace
