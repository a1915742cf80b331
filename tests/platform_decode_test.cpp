// Image decoding: every format and variant from small fixtures with their
// pixels checked, and the refusals (truncated, corrupt, oversized, GIF).
// The fixtures come from tests/tools/make_image_fixtures.c; the two that are
// too large to keep, from tests/tools/make_large_jpeg_fixtures.c, which the
// build runs.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include <jpeglib.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include "platform/decode/image_decode.h"

namespace {

using qv::SourceImage;
using Bytes = std::vector<std::uint8_t>;
using Colour = std::function<std::uint32_t(int x, int y)>;

std::string fixture(const std::string& name) {
  return std::string(QV_TEST_DATA_DIR) + "/images/" + name;
}

Bytes readFixture(const std::string& name) {
  std::ifstream in(fixture(name), std::ios::binary);
  EXPECT_TRUE(in) << name;
  return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

qv::Result<SourceImage> decode(const Bytes& b) { return qv::decodeImage(b.data(), b.size()); }

std::uint32_t argb(std::uint32_t a, std::uint32_t r, std::uint32_t g, std::uint32_t b) {
  return SourceImage::argb(a, r, g, b);
}

// The 5 x 3 pattern of the fixture generator.
std::uint32_t patR(int x, int) { return 20u + 50u * static_cast<std::uint32_t>(x); }
std::uint32_t patG(int, int y) { return 30u + 100u * static_cast<std::uint32_t>(y); }
std::uint32_t patB(int x, int y) { return static_cast<std::uint32_t>(200 - 40 * x + 10 * y); }
std::uint32_t patA(int x, int y) { return 10u + 15u * static_cast<std::uint32_t>(y * 5 + x); }
std::uint32_t pattern(int x, int y) { return argb(255, patR(x, y), patG(x, y), patB(x, y)); }
std::uint32_t patternIndex(int i) { return pattern(i % 5, i / 5); }
// The run-length content: grey corners and middle row.
bool rleGrey(int x, int y) { return y == 1 || x == 0 || x == 4; }
std::uint32_t rleContent(int x, int y) {
  return rleGrey(x, y) ? argb(255, 90, 90, 90) : pattern(x, y);
}

// A channel of n bits scaled to 0..255 as bit fields are.
std::uint32_t scaled(std::uint32_t v, int bits) {
  const std::uint32_t top = v >> (8 - bits);
  const std::uint32_t max = (1u << bits) - 1u;
  return (top * 255u + max / 2u) / max;
}

void expectPixels(const SourceImage& img, int w, int h, const Colour& colour) {
  ASSERT_EQ(img.width, w);
  ASSERT_EQ(img.height, h);
  ASSERT_EQ(img.pixels.size(), static_cast<std::size_t>(w) * static_cast<std::size_t>(h));
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      EXPECT_EQ(img.pixel(x, y), colour(x, y)) << "pixel " << x << "," << y << std::hex << " got "
                                               << img.pixel(x, y) << " want " << colour(x, y);
    }
  }
}

TEST(DecodeImage, LosslessFormatsGiveExactPixels) {
  struct Case {
    const char* why;
    const char* file;
    int w, h;
    Colour colour;
  };
  const std::vector<Case> cases = {
      {"PNG 8-bit RGB", "png_rgb8.png", 5, 3, pattern},
      {"PNG RGB with a tRNS colour key: that colour becomes transparent", "png_rgb8_trns.png", 5, 3,
       [](int x, int y) {
         return (x == 2 && y == 1) ? (pattern(x, y) & 0xFFFFFFu) : pattern(x, y);
       }},
      {"PNG 16-bit RGBA keeps the high byte of each sample", "png_rgba16.png", 5, 3,
       [](int x, int y) { return argb(patA(x, y), patR(x, y), patG(x, y), patB(x, y)); }},
      {"PNG palette with a short tRNS: the rest stays opaque", "png_palette_trns.png", 5, 3,
       [](int x, int y) {
         const std::uint32_t alpha[3] = {0, 128, 200};
         const int i = y * 5 + x;
         return (pattern(x, y) & 0xFFFFFFu) | ((i < 3 ? alpha[i] : 255u) << 24);
       }},
      {"PNG grey with alpha: equal red, green, blue", "png_gray_alpha.png", 5, 3,
       [](int x, int y) {
         const auto i = static_cast<std::uint32_t>(y * 5 + x);
         return argb(250u - 16u * i, 10u + 16u * i, 10u + 16u * i, 10u + 16u * i);
       }},
      {"PNG 2-bit grey spread to 8 bits", "png_gray2.png", 5, 3,
       [](int x, int y) {
         const auto v = static_cast<std::uint32_t>((x + y) % 4) * 85u;
         return argb(255, v, v, v);
       }},
      {"PNG Adam7 interlaced, 9 x 9 so every pass holds pixels", "png_interlaced.png", 9, 9,
       [](int x, int y) {
         const auto ux = static_cast<std::uint32_t>(x), uy = static_cast<std::uint32_t>(y);
         return argb(255, 25u * ux, 25u * uy, 3u * ux * uy);
       }},
      {"BMP 1 bit, a row wider than one byte", "bmp1.bmp", 11, 3,
       [](int x, int y) {
         return ((x + y) & 1) ? argb(255, 240, 230, 220) : argb(255, 10, 20, 30);
       }},
      {"BMP 4 bits, odd width", "bmp4.bmp", 5, 3, pattern},
      {"BMP 8 bits bottom-up", "bmp8.bmp", 5, 3, pattern},
      {"BMP 8 bits top-down (negative height)", "bmp8_topdown.bmp", 5, 3, pattern},
      {"BMP index past the palette gives opaque black", "bmp8_bad_index.bmp", 2, 1,
       [](int x, int) { return x == 0 ? argb(255, 0x44, 0x55, 0x66) : argb(255, 0, 0, 0); }},
      {"BMP 16 bits 5-5-5 without bit fields", "bmp16_555.bmp", 5, 3,
       [](int x, int y) {
         return argb(255, scaled(patR(x, y), 5), scaled(patG(x, y), 5), scaled(patB(x, y), 5));
       }},
      {"BMP 16 bits 5-6-5 bit fields after a 40-byte header", "bmp16_565.bmp", 5, 3,
       [](int x, int y) {
         return argb(255, scaled(patR(x, y), 5), scaled(patG(x, y), 6), scaled(patB(x, y), 5));
       }},
      {"BMP 24 bits, rows padded to 4 bytes", "bmp24.bmp", 5, 3, pattern},
      {"BMP 32 bits without fields: the fourth byte is not alpha", "bmp32.bmp", 5, 3, pattern},
      {"BMP version 5 with an alpha mask, top-down", "bmp32_v5_alpha.bmp", 5, 3,
       [](int x, int y) { return argb(patA(x, y), patR(x, y), patG(x, y), patB(x, y)); }},
      {"BMP RLE8: runs, literals, a move; skipped pixels take colour 0", "bmp_rle8.bmp", 5, 3,
       [](int x, int y) {
         const int rows[3][5] = {{1, 1, 1, 1, 1}, {0, 0, 10, 10, 10}, {5, 5, 7, 8, 9}};
         return patternIndex(rows[y][x]);
       }},
      {"BMP RLE4: a two-colour run and literal nibbles", "bmp_rle4.bmp", 5, 2,
       [](int x, int y) {
         const int rows[2][5] = {{3, 4, 5, 6, 7}, {1, 2, 1, 2, 1}};
         return patternIndex(rows[y][x]);
       }},
      {"BMP OS/2 core header, 24 bits", "bmp_os2.bmp", 5, 3, pattern},
      {"TGA type 1: map starting at index 2, image id skipped", "tga1_cmap.tga", 5, 3, pattern},
      {"TGA type 2, 24 bits, bottom-left origin", "tga2_24_bottom_left.tga", 5, 3, pattern},
      {"TGA type 2, 32 bits with alpha, top-left origin", "tga2_32_top_left.tga", 5, 3,
       [](int x, int y) { return argb(patA(x, y), patR(x, y), patG(x, y), patB(x, y)); }},
      {"TGA type 2, 16 bits without alpha bits, bottom-right origin", "tga2_16_bottom_right.tga", 5,
       3,
       [](int x, int y) {
         return argb(255, scaled(patR(x, y), 5), scaled(patG(x, y), 5), scaled(patB(x, y), 5));
       }},
      {"TGA type 3 grey, top-right origin", "tga3_grey_top_right.tga", 5, 3,
       [](int x, int y) { return argb(255, patR(x, y), patR(x, y), patR(x, y)); }},
      {"TGA type 10: packets run across rows", "tga10_rle_bottom_left.tga", 5, 3, rleContent},
      {"TGA type 9: an index past the map gives opaque black", "tga9_rle_cmap_top_left.tga", 5, 3,
       [](int x, int y) { return x == 2 && y == 0 ? argb(255, 0, 0, 0) : rleContent(x, y); }},
      {"TGA type 11 grey, top-left origin", "tga11_rle_grey_top_left.tga", 5, 3,
       [](int x, int y) {
         const std::uint32_t v = SourceImage::red(rleContent(x, y));
         return argb(255, v, v, v);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    const auto img = qv::decodeImageFile(fixture(c.file));
    ASSERT_TRUE(img.ok()) << c.file << ": " << img.reason();
    expectPixels(*img, c.w, c.h, c.colour);
  }
}

TEST(DecodeImage, JpegColourSpaces) {
  struct Case {
    const char* why;
    const char* file;
    std::uint32_t left, right;  // the colours of the two 8 x 8 halves
  };
  const Case cases[] = {
      {"YCbCr colour", "jpeg_rgb.jpg", argb(255, 200, 40, 60), argb(255, 30, 120, 220)},
      {"grey", "jpeg_gray.jpg", argb(255, 60, 60, 60), argb(255, 190, 190, 190)},
      {"progressive, 4:2:0 chroma", "jpeg_progressive_420.jpg", argb(255, 140, 90, 40),
       argb(255, 140, 90, 40)},
      {"Adobe CMYK holds inverted ink", "jpeg_cmyk_adobe.jpg", argb(255, 255, 128, 0),
       argb(255, 32, 128, 128)},
      {"Adobe YCCK", "jpeg_ycck_adobe.jpg", argb(255, 255, 128, 0), argb(255, 32, 128, 128)},
      {"CMYK without an Adobe marker holds plain ink", "jpeg_cmyk_plain.jpg",
       argb(255, 255, 128, 0), argb(255, 32, 128, 128)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    const auto img = qv::decodeImageFile(fixture(c.file));
    ASSERT_TRUE(img.ok()) << img.reason();
    ASSERT_EQ(img->width, 16);
    ASSERT_EQ(img->height, 8);
    for (int y = 0; y < 8; ++y) {
      for (int x = 0; x < 16; ++x) {
        const std::uint32_t got = img->pixel(x, y);
        const std::uint32_t want = x < 8 ? c.left : c.right;
        EXPECT_EQ(got >> 24, 255u);
        for (int shift : {16, 8, 0}) {
          const int g = static_cast<int>((got >> shift) & 255u);
          const int w = static_cast<int>((want >> shift) & 255u);
          EXPECT_LE(std::abs(g - w), 3) << "pixel " << x << "," << y << " channel at bit " << shift;
        }
        if (std::string(c.file) == "jpeg_gray.jpg") {
          EXPECT_EQ(SourceImage::red(got), SourceImage::green(got));
          EXPECT_EQ(SourceImage::red(got), SourceImage::blue(got));
        }
      }
    }
  }
}

// A temporary folder for files made by a test, removed afterwards.
struct TempDir {
  std::filesystem::path path;
  TempDir() {
    path = std::filesystem::temp_directory_path() /
           ("qv_decode_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(path);
    std::filesystem::create_directories(path);
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
  }
  std::string file(const std::string& utf8Name) const {
    const std::u8string full =
        (path / std::filesystem::path(std::u8string(utf8Name.begin(), utf8Name.end()))).u8string();
    return std::string(full.begin(), full.end());
  }
};

void writeFile(const std::string& utf8Path, const Bytes& bytes) {
  std::ofstream out(std::filesystem::path(std::u8string(utf8Path.begin(), utf8Path.end())),
                    std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

TEST(DecodeImage, ContentDecidesTheFormatAndPathsAreUtf8) {
  const TempDir dir;
  struct Case {
    const char* why;
    const char* from;
    const char* to;
  };
  const Case cases[] = {
      {"a PNG under a JPEG name", "png_rgb8.png", "photo.jpg"},
      {"a TGA under a BMP name", "tga2_24_bottom_left.tga", "image.bmp"},
      {"a BMP without extension", "bmp24.bmp", "picture"},
      {"a name outside ASCII", "bmp24.bmp", "Bild \xC3\xA4\xC3\xB6\xC3\xBC.bmp"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    writeFile(dir.file(c.to), readFixture(c.from));
    const auto img = qv::decodeImageFile(dir.file(c.to));
    ASSERT_TRUE(img.ok()) << img.reason();
    expectPixels(*img, 5, 3, pattern);
  }
}

TEST(DecodeImage, FilesThatAreNoImageAreRefusedWithAReason) {
  const TempDir dir;
  writeFile(dir.file("empty.png"), {});
  writeFile(dir.file("notes.txt"), Bytes{'h', 'e', 'l', 'l', 'o', '\n'});
  std::filesystem::create_directories(std::filesystem::path(dir.file("folder.png")));
  struct Case {
    const char* why;
    std::string path;
    const char* reason;  // a part of the reason
  };
  const Case cases[] = {
      {"GIF does not load", fixture("gif_1x1.gif"), "GIF"},
      {"missing file", dir.file("missing.png"), "not found"},
      {"a folder", dir.file("folder.png"), "folder"},
      {"an empty file", dir.file("empty.png"), "empty"},
      {"text", dir.file("notes.txt"), "not a JPEG, PNG, BMP or TGA"},
      {"progressive JPEG over the scan cap", fixture("jpeg_many_scans.jpg"), "scans"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    const auto img = qv::decodeImageFile(c.path);
    EXPECT_FALSE(img.ok());
    const std::string& reason = img.reason();
    EXPECT_NE(reason.find(c.reason), std::string::npos) << reason;
    // Asked again, the call still refuses.
    EXPECT_FALSE(qv::decodeImageFile(c.path).ok());
  }
}

// Every cut of a file before its image data ends is refused; what may be
// missing without harm is the trailer after the pixels (PNG's IEND chunk,
// JPEG's EOI marker).
TEST(DecodeImage, TruncatedFilesAreRefusedAtEveryLength) {
  struct Case {
    const char* file;
    std::size_t harmlessTail;
  };
  const Case cases[] = {
      {"png_rgb8.png", 12},
      {"png_interlaced.png", 12},
      {"png_palette_trns.png", 12},
      {"jpeg_rgb.jpg", 2},
      {"jpeg_progressive_420.jpg", 2},
      {"jpeg_cmyk_adobe.jpg", 2},
      {"bmp24.bmp", 0},
      {"bmp4.bmp", 0},
      {"bmp_rle8.bmp", 0},
      {"bmp_rle4.bmp", 0},
      {"bmp32_v5_alpha.bmp", 0},
      {"tga2_24_bottom_left.tga", 0},
      {"tga1_cmap.tga", 0},
      {"tga10_rle_bottom_left.tga", 0},
      {"tga9_rle_cmap_top_left.tga", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const Bytes whole = readFixture(c.file);
    ASSERT_TRUE(decode(whole).ok());
    for (std::size_t n = 0; n + c.harmlessTail < whole.size(); ++n) {
      const Bytes cut(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(n));
      const auto img = decode(cut);
      EXPECT_FALSE(img.ok()) << "cut to " << n << " bytes";
      EXPECT_FALSE(img.reason().empty());
    }
    const Bytes half(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(whole.size() - 1 -
                                                                                c.harmlessTail));
    const std::string reason = decode(half).reason();
    EXPECT_NE(reason.find("truncated"), std::string::npos) << reason;
  }
}

// Finds the first occurrence of a byte sequence; the fixtures are made so
// that each one searched for is there.
std::size_t find(const Bytes& b, const Bytes& what) {
  const auto it = std::search(b.begin(), b.end(), what.begin(), what.end());
  EXPECT_NE(it, b.end());
  return static_cast<std::size_t>(it - b.begin());
}

std::uint32_t crc32(const std::uint8_t* p, std::size_t n) {
  std::uint32_t c = 0xFFFFFFFFu;
  for (std::size_t i = 0; i < n; ++i) {
    c ^= p[i];
    for (int k = 0; k < 8; ++k) c = (c & 1u) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
  }
  return c ^ 0xFFFFFFFFu;
}

void putBe32(Bytes& b, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i)
    b[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (24 - 8 * i));
}
void putLe(Bytes& b, std::size_t at, std::uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i)
    b[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (8 * i));
}

// A PNG whose IHDR says width x height, its CRC mended, pixels as they were.
Bytes pngSized(std::uint32_t w, std::uint32_t h) {
  Bytes b = readFixture("png_rgb8.png");
  putBe32(b, 16, w);
  putBe32(b, 20, h);
  putBe32(b, 29, crc32(b.data() + 12, 17));
  return b;
}

// A JPEG whose frame header says width x height.
Bytes jpegSized(std::uint32_t w, std::uint32_t h) {
  Bytes b = readFixture("jpeg_rgb.jpg");
  const std::size_t sof = find(b, {0xFF, 0xC0});
  b[sof + 5] = static_cast<std::uint8_t>(h >> 8);
  b[sof + 6] = static_cast<std::uint8_t>(h);
  b[sof + 7] = static_cast<std::uint8_t>(w >> 8);
  b[sof + 8] = static_cast<std::uint8_t>(w);
  return b;
}

Bytes bmpSized(std::int32_t w, std::int32_t h) {
  Bytes b = readFixture("bmp24.bmp");
  putLe(b, 18, static_cast<std::uint32_t>(w), 4);
  putLe(b, 22, static_cast<std::uint32_t>(h), 4);
  return b;
}

Bytes tgaSized(std::uint32_t w, std::uint32_t h) {
  Bytes b = readFixture("tga2_24_bottom_left.tga");
  putLe(b, 12, w, 2);
  putLe(b, 14, h, 2);
  return b;
}

// The caps are checked from the header: a file claiming a huge image is
// refused as too large (not as truncated, which would mean its pixels had
// been allocated and read), while one just inside the caps gets as far as
// its missing data.
TEST(DecodeImage, OversizedImagesAreRefusedFromTheHeader) {
  struct Case {
    const char* why;
    Bytes data;
    bool tooLarge;
  };
  const Case cases[] = {
      {"PNG wider than 65500", pngSized(65501, 1), true},
      {"PNG of 20000 x 20000", pngSized(20000, 20000), true},
      {"PNG of 65500 x 1 is within the caps", pngSized(65500, 1), false},
      {"JPEG of 60000 x 60000", jpegSized(60000, 60000), true},
      {"JPEG of 65500 x 8 is within the caps", jpegSized(65500, 8), false},
      {"BMP taller than 65500", bmpSized(1, 65501), true},
      {"BMP top-down taller than 65500", bmpSized(1, -65501), true},
      {"BMP of 10000 x 10001", bmpSized(10000, 10001), true},
      {"BMP of 10000 x 10000 is exactly the pixel cap", bmpSized(10000, 10000), false},
      {"TGA of 65535 x 1", tgaSized(65535, 1), true},
      {"TGA of 20000 x 20000", tgaSized(20000, 20000), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    const auto img = decode(c.data);
    EXPECT_FALSE(img.ok());
    const std::string& reason = img.reason();
    EXPECT_EQ(reason.find("too large") != std::string::npos, c.tooLarge) << reason;
  }
}

TEST(DecodeImage, CorruptFilesAreRefused) {
  struct Case {
    const char* why;
    Bytes data;
    const char* reason;
  };
  std::vector<Case> cases;
  {
    Bytes b = readFixture("png_rgb8.png");
    b[find(b, {'I', 'D', 'A', 'T'}) + 6] ^= 0x55;
    cases.push_back({"PNG image data that fails its CRC", b, "corrupt PNG"});
  }
  {
    Bytes b = readFixture("png_rgb8.png");
    b[24] = 7;  // bit depth 7
    putBe32(b, 29, crc32(b.data() + 12, 17));
    cases.push_back({"PNG with an impossible bit depth", b, "corrupt PNG"});
  }
  {
    // The image data chunk cut in half with a valid CRC, then IEND.
    const Bytes whole = readFixture("png_rgb8.png");
    const std::size_t idat = find(whole, {'I', 'D', 'A', 'T'}) - 4;
    const std::uint32_t length = (std::uint32_t{whole[idat]} << 24) |
                                 (std::uint32_t{whole[idat + 1]} << 16) |
                                 (std::uint32_t{whole[idat + 2]} << 8) | whole[idat + 3];
    Bytes b(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(idat + 8 + length / 2));
    putBe32(b, idat, length / 2);
    b.resize(b.size() + 4);
    putBe32(b, b.size() - 4, crc32(b.data() + idat + 4, 4 + length / 2));
    b.insert(b.end(), whole.end() - 12, whole.end());
    cases.push_back({"PNG image data that stops short of the last row", b, "PNG"});
  }
  {
    Bytes b = readFixture("jpeg_rgb.jpg");
    const std::size_t sos = find(b, {0xFF, 0xDA});
    b[sos + 20] = 0xFF;
    b[sos + 21] = 0xD9;  // an end marker in the middle of the scan
    cases.push_back({"JPEG with its scan cut short by a marker", b, "JPEG"});
  }
  {
    Bytes b = readFixture("jpeg_rgb.jpg");
    const std::size_t sof = find(b, {0xFF, 0xC0});
    b[sof + 5] = 0;
    b[sof + 6] = 0;  // height 0
    cases.push_back({"JPEG of height 0", b, "corrupt JPEG"});
  }
  {
    Bytes b = readFixture("jpeg_rgb.jpg");
    b.resize(find(b, {0xFF, 0xDA}));
    b.push_back(0xFF);
    b.push_back(0xD9);
    cases.push_back({"JPEG tables without a scan", b, "JPEG"});
  }
  {
    Bytes b = readFixture("bmp24.bmp");
    putLe(b, 14, 99, 4);
    cases.push_back({"BMP with an unknown header size", b, "header size"});
  }
  {
    Bytes b = readFixture("bmp24.bmp");
    putLe(b, 28, 7, 2);
    cases.push_back({"BMP of 7 bits a pixel", b, "unsupported BMP"});
  }
  {
    Bytes b = readFixture("bmp24.bmp");
    putLe(b, 30, 4, 4);
    cases.push_back({"BMP holding a JPEG", b, "unsupported BMP"});
  }
  {
    Bytes b = readFixture("bmp24.bmp");
    putLe(b, 18, 0, 4);
    cases.push_back({"BMP of width 0", b, "without pixels"});
  }
  {
    Bytes b = readFixture("bmp24.bmp");
    putLe(b, 10, 20, 4);
    cases.push_back({"BMP pixels inside its header", b, "offset"});
  }
  {
    Bytes b = readFixture("bmp24.bmp");
    putLe(b, 10, static_cast<std::uint32_t>(b.size()), 4);
    cases.push_back({"BMP pixels starting at the end of the file", b, "truncated data"});
  }
  {
    Bytes b = readFixture("bmp24.bmp");
    b.pop_back();  // the padding of the last row
    cases.push_back({"BMP rows one byte short", b, "truncated data"});
  }
  {
    const Bytes whole = readFixture("bmp16_565.bmp");
    // Two of the three masks after the 40-byte header, in a buffer of just
    // that size, so a sanitizer sees a read of the third.
    Bytes b(whole.begin(), whole.begin() + 14 + 40 + 8);
    cases.push_back({"BMP bit fields cut short", b, "truncated data"});
  }
  {
    Bytes b = readFixture("bmp_rle8.bmp");
    b[b.size() - 1] = 2;  // the end of the bitmap becomes a move without its offsets
    cases.push_back({"BMP RLE move past the end", b, "truncated data"});
  }
  {
    Bytes b = readFixture("bmp_rle8.bmp");
    b[b.size() - 5] = 200;  // a literal run longer than the data left
    b[b.size() - 6] = 0;
    cases.push_back({"BMP RLE literal past the end", b, "truncated"});
  }
  {
    Bytes b = readFixture("tga2_24_bottom_left.tga");
    b[16] = 12;  // 12 bits a pixel
    cases.push_back({"TGA with an impossible depth is no image", b, "not a JPEG"});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    const auto img = decode(c.data);
    EXPECT_FALSE(img.ok());
    const std::string& reason = img.reason();
    EXPECT_NE(reason.find(c.reason), std::string::npos) << reason;
  }
}

// The peak resident memory of this process so far, in kB.
long peakKb() {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("VmHWM:", 0) == 0) return std::atol(line.c_str() + 6);
  }
  return -1;
}

// Decodes in a child process, whose peak memory then belongs to the decode
// alone.  Exit status: 0 refused as truncated within a second and 50 MB;
// 1 decoded; 2 refused for another reason; 3 too slow; 4 too much memory.
int refusedCheaply(const Bytes& data) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    const long before = peakKb();
    const auto start = std::chrono::steady_clock::now();
    const auto img = decode(data);
    const bool decoded = img.ok();
    const std::string& reason = img.reason();
    const auto took = std::chrono::steady_clock::now() - start;
    const long grown = peakKb() - before;
    ::_exit(decoded                                         ? 1
            : reason.find("truncated") == std::string::npos ? 2
            : took > std::chrono::seconds(1)                ? 3
            : grown > 50L * 1024                            ? 4
                                                            : 0);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 100;
}

Bytes withIhdr(Bytes b, std::uint8_t bitDepth, std::uint8_t colourType) {
  b[24] = bitDepth;
  b[25] = colourType;
  putBe32(b, 29, crc32(b.data() + 12, 17));
  return b;
}

// The first frame header (baseline or progressive) says width x height.
Bytes jpegFileSized(const char* file, std::uint32_t w, std::uint32_t h) {
  Bytes b = readFixture(file);
  std::size_t sof = 2;
  while (!(b[sof] == 0xFF && (b[sof + 1] == 0xC0 || b[sof + 1] == 0xC2))) ++sof;
  b[sof + 5] = static_cast<std::uint8_t>(h >> 8);
  b[sof + 6] = static_cast<std::uint8_t>(h);
  b[sof + 7] = static_cast<std::uint8_t>(w >> 8);
  b[sof + 8] = static_cast<std::uint8_t>(w);
  return b;
}

// A tiny file whose header claims an image just inside the pixel cap used
// to get its 400 MB of pixels allocated and cleared before the missing
// data showed; the file's size now refuses it at the header.
TEST(DecodeImage, HeadersClaimingMorePixelsThanTheFileCanHoldAreRefusedCheaply) {
  struct Case {
    const char* why;
    Bytes data;
  };
  const Case cases[] = {
      {"PNG, 8-bit RGB", pngSized(10000, 10000)},
      {"PNG, 1-bit grey, the densest kind", withIhdr(pngSized(10000, 10000), 1, 0)},
      {"PNG, interlaced",
       [] {
         Bytes b = readFixture("png_interlaced.png");
         putBe32(b, 16, 10000);
         putBe32(b, 20, 10000);
         putBe32(b, 29, crc32(b.data() + 12, 17));
         return b;
       }()},
      {"baseline JPEG", jpegFileSized("jpeg_rgb.jpg", 10000, 10000)},
      {"progressive JPEG, whose coefficients would be allocated for the whole image",
       jpegFileSized("jpeg_progressive_420.jpg", 10000, 10000)},
      {"grey JPEG", jpegFileSized("jpeg_gray.jpg", 10000, 10000)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    ASSERT_LT(c.data.size(), 2000u);
    EXPECT_EQ(refusedCheaply(c.data), 0);
    const std::string reason = decode(c.data).reason();
    EXPECT_NE(
        reason.find(std::to_string(c.data.size()) + " bytes cannot hold the 10000 x 10000 pixels"),
        std::string::npos)
        << reason;
  }
}

// A 1-bit PNG of one colour, deflated as hard as zlib can: close to the
// largest expansion that deflate allows.
Bytes flatPng(std::uint32_t w, std::uint32_t h) {
  const std::size_t rowBytes = 1 + (w + 7) / 8;
  const std::vector<Bytef> raw(rowBytes * h, 0);
  uLongf packedSize = compressBound(static_cast<uLong>(raw.size()));
  Bytes packed(packedSize);
  EXPECT_EQ(compress2(packed.data(), &packedSize, raw.data(), static_cast<uLong>(raw.size()), 9),
            Z_OK);
  packed.resize(packedSize);
  Bytes b = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  auto chunk = [&b](const char* type, const Bytes& body) {
    const std::size_t at = b.size();
    b.resize(at + 8);
    putBe32(b, at, static_cast<std::uint32_t>(body.size()));
    b.insert(b.begin() + static_cast<std::ptrdiff_t>(at + 4), type, type + 4);
    b.resize(at + 8);
    b.insert(b.end(), body.begin(), body.end());
    b.resize(b.size() + 4);
    putBe32(b, b.size() - 4, crc32(b.data() + at + 4, body.size() + 4));
  };
  Bytes ihdr(13, 0);
  putBe32(ihdr, 0, w);
  putBe32(ihdr, 4, h);
  ihdr[8] = 1;  // 1 bit, grey
  chunk("IHDR", ihdr);
  chunk("IDAT", packed);
  chunk("IEND", {});
  return b;
}

// A grey JPEG of one colour with Huffman tables fitted to it, so that a
// block costs the fewest bits Huffman coding allows.
Bytes flatJpeg(JDIMENSION w, JDIMENSION h, bool progressive) {
  jpeg_compress_struct cinfo{};
  jpeg_error_mgr err{};
  cinfo.err = jpeg_std_error(&err);
  jpeg_create_compress(&cinfo);
  unsigned char* out = nullptr;
  unsigned long outSize = 0;
  jpeg_mem_dest(&cinfo, &out, &outSize);
  cinfo.image_width = w;
  cinfo.image_height = h;
  cinfo.input_components = 1;
  cinfo.in_color_space = JCS_GRAYSCALE;
  jpeg_set_defaults(&cinfo);
  cinfo.optimize_coding = TRUE;
  if (progressive) jpeg_simple_progression(&cinfo);
  jpeg_start_compress(&cinfo, TRUE);
  std::vector<JSAMPLE> row(w, 128);
  JSAMPROW rows[1] = {row.data()};
  while (cinfo.next_scanline < h) jpeg_write_scanlines(&cinfo, rows, 1);
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  Bytes b(out, out + outSize);
  std::free(out);
  return b;
}

// The bounds hold for real files at their coding's best compression.
TEST(DecodeImage, FilesAtTheBestCompressionOfTheirCodingStillLoad) {
  struct Case {
    const char* why;
    Bytes data;
    int w, h;
  };
  const Case cases[] = {
      {"deflate near its largest expansion", flatPng(4000, 4000), 4000, 4000},
      {"baseline JPEG of fitted tables", flatJpeg(2048, 2048, false), 2048, 2048},
      {"progressive JPEG of fitted tables", flatJpeg(2048, 2048, true), 2048, 2048},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    const auto img = decode(c.data);
    ASSERT_TRUE(img.ok()) << img.reason() << " (" << c.data.size() << " bytes)";
    EXPECT_EQ(img->width, c.w);
    EXPECT_EQ(img->height, c.h);
  }
  // How close the PNG comes: over 900 pixel bytes for each byte of file.
  const Bytes png = flatPng(4000, 4000);
  EXPECT_GT(4000.0 * 501.0 / static_cast<double>(png.size()), 900.0);
}

// One scan of a progressive script: the components by index, the band and
// the successive approximation bits.
jpeg_scan_info scan(std::initializer_list<int> comps, int ss, int se, int ah, int al) {
  jpeg_scan_info s{};
  s.comps_in_scan = static_cast<int>(comps.size());
  int i = 0;
  for (const int c : comps) s.component_index[i++] = c;
  s.Ss = ss;
  s.Se = se;
  s.Ah = ah;
  s.Al = al;
  return s;
}

struct JpegRecipe {
  JDIMENSION w = 64, h = 64;
  J_COLOR_SPACE in = JCS_GRAYSCALE;  // or JCS_RGB (stored as YCbCr) or JCS_CMYK
  bool subsample = true;             // libjpeg's 4:2:0 for colour; else 4:4:4
  bool arith = false;
  std::vector<jpeg_scan_info> scans;  // empty: libjpeg's default progression
};

// A JPEG of a gentle gradient, coded as the recipe says.
Bytes encode(const JpegRecipe& recipe) {
  jpeg_compress_struct cinfo{};
  jpeg_error_mgr err{};
  cinfo.err = jpeg_std_error(&err);
  jpeg_create_compress(&cinfo);
  unsigned char* out = nullptr;
  unsigned long outSize = 0;
  jpeg_mem_dest(&cinfo, &out, &outSize);
  const int comps = recipe.in == JCS_GRAYSCALE ? 1 : recipe.in == JCS_RGB ? 3 : 4;
  cinfo.image_width = recipe.w;
  cinfo.image_height = recipe.h;
  cinfo.input_components = comps;
  cinfo.in_color_space = recipe.in;
  jpeg_set_defaults(&cinfo);
  if (!recipe.subsample) {
    for (int k = 0; k < cinfo.num_components; ++k) {
      cinfo.comp_info[k].h_samp_factor = cinfo.comp_info[k].v_samp_factor = 1;
    }
  }
  cinfo.arith_code = recipe.arith ? TRUE : FALSE;
  if (recipe.scans.empty()) {
    jpeg_simple_progression(&cinfo);
  } else {
    cinfo.scan_info = recipe.scans.data();
    cinfo.num_scans = static_cast<int>(recipe.scans.size());
  }
  jpeg_start_compress(&cinfo, TRUE);
  std::vector<JSAMPLE> row(static_cast<std::size_t>(recipe.w) * static_cast<std::size_t>(comps));
  JSAMPROW rows[1] = {row.data()};
  while (cinfo.next_scanline < recipe.h) {
    const JDIMENSION y = cinfo.next_scanline;
    for (std::size_t i = 0; i < row.size(); ++i) {
      row[i] = static_cast<JSAMPLE>((i / static_cast<std::size_t>(comps) + y) / 4 % 256);
    }
    jpeg_write_scanlines(&cinfo, rows, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  Bytes b(out, out + outSize);
  std::free(out);
  return b;
}

// The DC scan, then each AC coefficient of component 0 alone, first at a
// point transform of 6 and then refined bit by bit: 442 scans.
std::vector<jpeg_scan_info> coefficientByCoefficient() {
  std::vector<jpeg_scan_info> s{scan({0}, 0, 0, 0, 0)};
  for (int k = 1; k < 64; ++k) {
    for (int al = 6; al >= 0; --al) s.push_back(scan({0}, k, k, al == 6 ? 0 : al + 1, al));
  }
  return s;
}

// The DC scan of every component, then n scans of component c alone, one
// coefficient each: the first 63 at a point transform of 1, the rest their
// refinements.
std::vector<jpeg_scan_info> dcThenSingleCoefficients(int components, int c, int n) {
  std::vector<jpeg_scan_info> s;
  if (components == 1) {
    s.push_back(scan({0}, 0, 0, 0, 0));
  } else if (components == 3) {
    s.push_back(scan({0, 1, 2}, 0, 0, 0, 0));
  } else {
    s.push_back(scan({0, 1, 2, 3}, 0, 0, 0, 0));
  }
  for (int i = 0; i < n; ++i) {
    const int k = i % 63 + 1;
    s.push_back(i < 63 ? scan({c}, k, k, 0, 1) : scan({c}, k, k, 1, 0));
  }
  return s;
}

const char* const kTooManyScans = "progressive JPEG with too many scans for its size";

// Decodes in a child process, whose peak memory then belongs to the decode
// alone.  Exit status: 0 refused with a reason holding reasonPart, its
// memory within maxKb; 1 decoded; 2 refused for another reason; 4 too much
// memory.
int refusedWithin(const Bytes& data, const char* reasonPart, long maxKb) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    const long before = peakKb();
    const auto img = decode(data);
    const long grown = peakKb() - before;
    ::_exit(img.ok()                                             ? 1
            : img.reason().find(reasonPart) == std::string::npos ? 2
            : grown > maxKb                                      ? 4
                                                                 : 0);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 100;
}

std::string largeImage(const char* name) { return std::string(QV_LARGE_IMAGE_DIR) + "/" + name; }

Bytes readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  EXPECT_TRUE(in) << path;
  return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Each scan makes libjpeg pass over the blocks of its components; a file of
// hundreds of scans of one coefficient bit each is refused from its markers,
// before the coefficients of its image are allocated (200 MB at 100 million
// grey pixels), and the refusal says why.
TEST(DecodeImage, FilesOfTooManyScansForTheirSizeAreRefusedBeforeDecoding) {
  struct Case {
    const char* why;
    Bytes data;
  };
  const Case cases[] = {
      {"442 Huffman-coded scans, 10000 x 10000",
       readFile(largeImage("jpeg_442_scans_huffman.jpg"))},
      {"442 arithmetic-coded scans, 10000 x 10000", readFixture("jpeg_442_scans_arith.jpg")},
      {"442 Huffman-coded scans, 1024 x 1024",
       encode({1024, 1024, JCS_GRAYSCALE, true, false, coefficientByCoefficient()})},
      {"442 arithmetic-coded scans, 1024 x 1024",
       encode({1024, 1024, JCS_GRAYSCALE, true, true, coefficientByCoefficient()})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(refusedWithin(c.data, kTooManyScans, 20L * 1024), 0);
    const auto img = decode(c.data);
    ASSERT_FALSE(img.ok());
    EXPECT_EQ(img.reason(), kTooManyScans);
  }
}

// libjpeg's default progression loads at every colour kind, subsampled or
// not, Huffman- or arithmetic-coded.
TEST(DecodeImage, OrdinaryProgressiveFilesLoad) {
  struct Case {
    const char* why;
    JpegRecipe recipe;
  };
  const Case cases[] = {
      {"grey", {1024, 1024, JCS_GRAYSCALE, true, false, {}}},
      {"grey, arithmetic-coded", {1024, 1024, JCS_GRAYSCALE, true, true, {}}},
      {"colour 4:2:0", {1024, 768, JCS_RGB, true, false, {}}},
      {"colour 4:4:4", {1000, 1000, JCS_RGB, false, false, {}}},
      {"colour 4:4:4, arithmetic-coded", {1000, 1000, JCS_RGB, false, true, {}}},
      {"CMYK", {640, 480, JCS_CMYK, false, false, {}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    const auto img = decode(encode(c.recipe));
    ASSERT_TRUE(img.ok()) << img.reason();
    EXPECT_EQ(img->width, static_cast<int>(c.recipe.w));
    EXPECT_EQ(img->height, static_cast<int>(c.recipe.h));
  }
}

// And at the pixel cap, in grey, where the default script passes over the
// blocks most often (6 times).
TEST(DecodeImage, DefaultProgressionOfAHundredMillionPixelsLoads) {
  const auto img = qv::decodeImageFile(largeImage("jpeg_progressive_grey.jpg"));
  ASSERT_TRUE(img.ok()) << img.reason();
  EXPECT_EQ(img->width, 10000);
  EXPECT_EQ(img->height, 10000);
  // The fixture's gradient: (x / 64 + y / 64) grey, kept by the coding to
  // within a step or two.
  for (const auto& [x, y] : {std::pair{0, 0}, {5000, 3000}, {9999, 9999}}) {
    SCOPED_TRACE(testing::Message() << x << "," << y);
    const int want = (x / 64 + y / 64) & 255;
    const int got = static_cast<int>(img->pixel(x, y) & 0xFFu);
    EXPECT_LE(std::abs(got - want), 2);
  }
}

// The limit: all scans together code at most 16 times the blocks of the
// image, each scan counting the blocks of its own components.
TEST(DecodeImage, ScansMayPassOverTheBlocksSixteenTimes) {
  struct Case {
    const char* why;
    JpegRecipe recipe;
    bool loads;
  };
  // Grey 64 x 64: 64 blocks, each scan all of them.  Colour 4:2:0 of the
  // same size: 64 luma and 16 + 16 chroma blocks (96); the DC scan codes
  // all 96, a scan of one chroma component 16, so 90 such scans fill the
  // 1536 allowed.
  const Case cases[] = {
      {"grey, 16 scans",
       {64, 64, JCS_GRAYSCALE, true, false, dcThenSingleCoefficients(1, 0, 15)},
       true},
      {"grey, 17 scans",
       {64, 64, JCS_GRAYSCALE, true, false, dcThenSingleCoefficients(1, 0, 16)},
       false},
      {"grey, 17 arithmetic-coded scans",
       {64, 64, JCS_GRAYSCALE, true, true, dcThenSingleCoefficients(1, 0, 16)},
       false},
      {"colour, DC and 90 chroma scans",
       {64, 64, JCS_RGB, true, false, dcThenSingleCoefficients(3, 1, 90)},
       true},
      {"colour, DC and 91 chroma scans",
       {64, 64, JCS_RGB, true, false, dcThenSingleCoefficients(3, 2, 91)},
       false},
      {"colour, DC and 23 luma scans (1568 blocks)",
       {64, 64, JCS_RGB, true, false, dcThenSingleCoefficients(3, 0, 23)},
       false},
      {"colour, DC and 22 luma scans (1504 blocks)",
       {64, 64, JCS_RGB, true, false, dcThenSingleCoefficients(3, 0, 22)},
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    const auto img = decode(encode(c.recipe));
    EXPECT_EQ(img.ok(), c.loads) << (img.ok() ? "" : img.reason());
    if (!c.loads && !img.ok()) {
      EXPECT_EQ(img.reason(), kTooManyScans);
    }
  }
}

}  // namespace
