// Windows and OS/2 bitmaps: 1, 4, 8, 16, 24 and 32 bits a pixel, uncompressed,
// with bit fields, or RLE8/RLE4; rows bottom-up or top-down.
#include <algorithm>
#include <bit>
#include <vector>

#include "shell/decode/decode_internal.h"

namespace qv::decode {
namespace {

// The values the header's compression field is compared against; any other value is refused below.
constexpr std::uint32_t kBiRgb = 0;
constexpr std::uint32_t kBiRle8 = 1;
constexpr std::uint32_t kBiRle4 = 2;
constexpr std::uint32_t kBiBitfields = 3;
constexpr std::uint32_t kBiAlphaBitfields = 6;

// Only these header sizes are accepted: 12 takes the OS/2 branch below, and every other size is
// read with the layout of the 40-byte header plus whatever it holds beyond it.
bool knownHeaderSize(std::uint32_t n) {
  return n == 12 || n == 40 || n == 52 || n == 56 || n == 108 || n == 124;
}

// One colour channel of a bit-field pixel, scaled to 0..255.
struct Channel {
  std::uint32_t mask = 0;
  int shift = 0;
  std::uint32_t max = 0;

  // shift is the mask's count of trailing zero bits and max the mask moved down by it; for the
  // mask 0x03E0, shift is 5 and max is 31.
  explicit Channel(std::uint32_t m) : mask(m) {
    if (m != 0) {
      shift = std::countr_zero(m);
      max = m >> shift;
    }
  }
  // Rounds to the nearest of 0..255: with max 31, a field of 31 gives (7905 + 15) / 31 = 255 and
  // 16 gives 132. The product is taken in 64 bits, since a full 32-bit mask times 255 does not fit
  // in 32. A zero mask yields absent.
  std::uint32_t get(std::uint32_t v, std::uint32_t absent) const {
    if (max == 0) return absent;
    const std::uint64_t x = (v & mask) >> shift;
    return static_cast<std::uint32_t>((x * 255u + max / 2u) / max);
  }
};

}  // namespace

// Only the two signature bytes are checked; the header is judged by decodeBmp.
bool isBmp(const std::uint8_t* data, std::size_t size) {
  return size >= 2 && data[0] == 'B' && data[1] == 'M';
}

// On each failure reason is set and nullopt returned. The first 18 bytes hold the pixel data
// offset (at 10) and the header size (at 14).
std::optional<SourceImage> decodeBmp(const std::uint8_t* data, std::size_t size, std::string& reason) {
  if (size < 18) {
    reason = "truncated data";
    return std::nullopt;
  }
  const std::uint64_t pixelOffset = le32(data + 10);
  const std::uint32_t headerSize = le32(data + 14);
  if (!knownHeaderSize(headerSize)) {
    reason = "unsupported BMP header size " + std::to_string(headerSize);
    return std::nullopt;
  }
  // The whole header must be present before any of its fields is read.
  if (size < 14u + headerSize) {
    reason = "truncated data";
    return std::nullopt;
  }
  const std::uint8_t* h = data + 14;
  std::int64_t width = 0;
  std::int64_t height = 0;
  std::uint32_t bpp = 0;
  std::uint32_t compression = kBiRgb;
  std::uint64_t colorsUsed = 0;
  std::uint64_t entrySize = 4;
  // This layout has no compression or colour count, so they stay RGB and 0.
  if (headerSize == 12) {  // OS/2 1.x: unsigned 16-bit sizes, 3-byte palette entries
    width = le16(h + 4);
    height = le16(h + 6);
    bpp = le16(h + 10);
    entrySize = 3;
  } else {
    // Read as signed, so that a negative height marks rows stored top-down.
    width = static_cast<std::int32_t>(le32(h + 4));
    height = static_cast<std::int32_t>(le32(h + 8));
    bpp = le16(h + 14);
    compression = le32(h + 16);
    colorsUsed = le32(h + 32);
  }
  const bool topDown = height < 0;
  const std::int64_t rows = topDown ? -height : height;
  // OS/2 sizes are unsigned, so there only a zero size is refused here.
  if (width <= 0 || rows == 0) {
    reason = "BMP image without pixels";
    return std::nullopt;
  }
  if (std::string refusal = sizeRefusal(static_cast<std::uint64_t>(width),
                                        static_cast<std::uint64_t>(rows));
      !refusal.empty()) {
    reason = refusal;
    return std::nullopt;
  }

  bool valid = false;
  switch (compression) {
    case kBiRgb:
      valid = bpp == 1 || bpp == 4 || bpp == 8 || bpp == 16 || bpp == 24 || bpp == 32;
      break;
    case kBiRle8:
      valid = bpp == 8;
      break;
    case kBiRle4:
      valid = bpp == 4;
      break;
    case kBiBitfields:
    case kBiAlphaBitfields:
      valid = bpp == 16 || bpp == 32;
      break;
    default:
      break;
  }
  if (!valid) {
    reason = "unsupported BMP: " + std::to_string(bpp) + " bits, compression " +
             std::to_string(compression);
    return std::nullopt;
  }

  // Bit-field masks: inside the larger headers, after the 40-byte one.
  std::uint64_t paletteStart = 14u + headerSize;
  std::uint32_t masks[4] = {0, 0, 0, 0};
  // With the 40-byte header the masks follow it and push the palette start back. Larger headers
  // hold them at h + 40: the 52-byte one holds three, 56 bytes and more also the alpha mask. A
  // 40-byte header with three masks leaves alpha at 0, so get yields 255.
  if (compression == kBiBitfields || compression == kBiAlphaBitfields) {
    const int count = compression == kBiAlphaBitfields ? 4 : 3;
    const std::uint8_t* m = h + 40;
    if (headerSize == 40) {
      if (size < paletteStart + 4u * static_cast<unsigned>(count)) {
        reason = "truncated data";
        return std::nullopt;
      }
      paletteStart += 4u * static_cast<unsigned>(count);
    }
    const int inPlace = headerSize == 40 ? count : (headerSize >= 56 ? 4 : 3);
    for (int i = 0; i < inPlace; ++i) masks[i] = le32(m + 4 * i);
  } else if (bpp == 16) {
    masks[0] = 0x7C00;
    masks[1] = 0x03E0;
    masks[2] = 0x001F;
  }
  const Channel red(masks[0]), green(masks[1]), blue(masks[2]), alpha(masks[3]);

  // The palette; indices beyond it give opaque black.
  std::vector<std::uint32_t> palette;
  // The count read is the header's count, or 2^bpp when it is 0, capped by 2^bpp, by the room
  // before the pixel data and by the bytes left. An 8-bit image with 64 bytes before its pixels
  // reads 16 entries. The palette always has 2^bpp entries, so any index in the pixel data lands
  // inside it.
  if (bpp <= 8) {
    std::uint64_t n = colorsUsed != 0 ? colorsUsed : (1u << bpp);
    n = std::min<std::uint64_t>(n, 1u << bpp);
    if (pixelOffset >= paletteStart) n = std::min(n, (pixelOffset - paletteStart) / entrySize);
    n = std::min(n, (size - std::min<std::uint64_t>(size, paletteStart)) / entrySize);
    palette.assign(1u << bpp, opaque(0, 0, 0));
    for (std::uint64_t i = 0; i < n; ++i) {
      const std::uint8_t* e = data + paletteStart + i * entrySize;
      palette[i] = opaque(e[2], e[1], e[0]);
    }
  }
  // The offset need only lie past the header and inside the data; the palette room was already
  // capped by it above.
  if (pixelOffset < 14u + headerSize || pixelOffset >= size) {
    reason = pixelOffset >= size ? "truncated data" : "BMP pixel data offset out of place";
    return std::nullopt;
  }

  const auto w = static_cast<std::int32_t>(width);
  const auto hgt = static_cast<std::int32_t>(rows);
  const std::uint8_t* pixels = data + pixelOffset;
  const std::uint64_t available = size - pixelOffset;
  // A bottom-up file stores the last image row first: file row 0 of a 10-row image is image row 9.
  auto imageRow = [&](std::int64_t fileRow) {
    return static_cast<std::int32_t>(topDown ? fileRow : rows - 1 - fileRow);
  };

  if (compression == kBiRle8 || compression == kBiRle4) {
    SourceImage img(w, hgt, palette[0]);  // pixels the encoding skips keep colour 0
    const bool four = compression == kBiRle4;
    std::uint64_t p = 0;
    std::int64_t x = 0;
    std::int64_t fileRow = 0;
    // Pixels beyond the width or the last row are dropped, but x still advances.
    auto put = [&](std::uint32_t index) {
      if (x < width && fileRow < rows) {
        img.setPixel(static_cast<std::int32_t>(x), imageRow(fileRow), palette[index]);
      }
      ++x;
    };
    for (;;) {
      if (fileRow >= rows) return img;  // every row written; the rest is ignored
      // p never passes available, because it only advances after such a check, so the unsigned
      // difference cannot wrap.
      if (available - p < 2) {
        reason = "truncated data";
        return std::nullopt;
      }
      const std::uint32_t a = pixels[p];
      const std::uint32_t b = pixels[p + 1];
      p += 2;
      // In RLE4 the two nibbles of b alternate, high first: a = 5, b = 0x12 gives 1, 2, 1, 2, 1.
      if (a > 0) {  // a run of a pixels
        for (std::uint32_t i = 0; i < a; ++i) put(four ? ((i & 1u) ? (b & 15u) : (b >> 4)) : b);
      } else if (b == 0) {  // end of line
        x = 0;
        ++fileRow;
      } else if (b == 1) {  // end of bitmap
        return img;
      } else if (b == 2) {  // move right and up
        if (available - p < 2) {
          reason = "truncated data";
          return std::nullopt;
        }
        x += pixels[p];
        fileRow += pixels[p + 1];
        p += 2;
      } else {  // b literal pixels, padded to an even byte count
        // An RLE4 literal of 3 pixels takes 2 bytes and stays 2; an RLE8 literal of 3 takes 3 and
        // is padded to 4.
        std::uint64_t bytes = four ? (b + 1u) / 2u : b;
        bytes += bytes & 1u;
        if (available - p < bytes) {
          reason = "truncated data";
          return std::nullopt;
        }
        for (std::uint32_t i = 0; i < b; ++i) {
          const std::uint32_t byte = pixels[p + (four ? i / 2u : i)];
          put(four ? ((i & 1u) ? (byte & 15u) : (byte >> 4)) : byte);
        }
        p += bytes;
      }
    }
  }

  // Each row is padded to a multiple of 4 bytes: 3 pixels at 24 bits are 9 bytes, giving a stride
  // of 12.
  const std::uint64_t stride = (static_cast<std::uint64_t>(width) * bpp + 31u) / 32u * 4u;
  // The whole pixel array is checked at once, so the row reads below stay inside the data.
  if (stride * static_cast<std::uint64_t>(rows) > available) {
    reason = "truncated data";
    return std::nullopt;
  }
  SourceImage img(w, hgt);
  // Also true for 16 bits without fields, which use the default masks set above.
  const bool rgbFields = compression == kBiBitfields || compression == kBiAlphaBitfields || bpp == 16;
  for (std::int64_t fr = 0; fr < rows; ++fr) {
    const std::uint8_t* row = pixels + static_cast<std::uint64_t>(fr) * stride;
    const std::int32_t y = imageRow(fr);
    for (std::int32_t x = 0; x < w; ++x) {
      const auto ux = static_cast<std::uint32_t>(x);
      std::uint32_t c = 0;
      switch (bpp) {
        case 1:
          // The most significant bit holds the leftmost pixel.
          c = palette[(row[ux / 8u] >> (7u - ux % 8u)) & 1u];
          break;
        case 4:
          c = palette[(ux & 1u) ? (row[ux / 2u] & 15u) : (row[ux / 2u] >> 4)];
          break;
        case 8:
          c = palette[row[ux]];
          break;
        case 24:
          // Stored as blue, green, red.
          c = opaque(row[3 * ux + 2], row[3 * ux + 1], row[3 * ux]);
          break;
        default: {
          const std::uint32_t v = bpp == 16 ? le16(row + 2 * ux) : le32(row + 4 * ux);
          if (rgbFields) {
            c = SourceImage::argb(alpha.get(v, 255), red.get(v, 0), green.get(v, 0), blue.get(v, 0));
          } else {  // 32 bits without fields: the fourth byte is not alpha
            c = opaque((v >> 16) & 255u, (v >> 8) & 255u, v & 255u);
          }
          break;
        }
      }
      img.setPixel(x, y, c);
    }
  }
  return img;
}

}  // namespace qv::decode
