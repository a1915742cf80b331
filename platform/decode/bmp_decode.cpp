// Windows and OS/2 bitmaps: 1, 4, 8, 16, 24 and 32 bits a pixel, uncompressed,
// with bit fields, or RLE8/RLE4; rows bottom-up or top-down.
#include <algorithm>
#include <bit>
#include <vector>

#include "platform/decode/decode_internal.h"

namespace qv::decode {
namespace {

constexpr std::uint32_t kBiRgb = 0;
constexpr std::uint32_t kBiRle8 = 1;
constexpr std::uint32_t kBiRle4 = 2;
constexpr std::uint32_t kBiBitfields = 3;
constexpr std::uint32_t kBiAlphaBitfields = 6;

// The file header takes the first 14 bytes; the info header follows.
constexpr std::uint64_t kFileHeaderSize = 14;

bool knownHeaderSize(std::uint32_t n) {
  return n == 12 || n == 40 || n == 52 || n == 56 || n == 108 || n == 124;
}

// What the two headers say about the pixels.
struct BmpHeader {
  std::uint64_t pixelOffset = 0;
  std::uint32_t headerSize = 0;
  std::int64_t width = 0;
  std::int64_t rows = 0;
  bool topDown = false;
  std::uint32_t bpp = 0;
  std::uint32_t compression = kBiRgb;
  std::uint64_t colorsUsed = 0;
  std::uint64_t entrySize = 4;  // bytes of one palette entry

  bool bitFields() const { return compression == kBiBitfields || compression == kBiAlphaBitfields; }
  bool runLength() const { return compression == kBiRle8 || compression == kBiRle4; }
  // The image row of a row in file order.
  std::int32_t imageRow(std::int64_t fileRow) const {
    return static_cast<std::int32_t>(topDown ? fileRow : rows - 1 - fileRow);
  }
};

// One colour channel of a bit-field pixel, scaled to 0..255.
struct Channel {
  std::uint32_t mask = 0;
  int shift = 0;
  std::uint32_t max = 0;

  explicit Channel(std::uint32_t m) : mask(m) {
    if (m != 0) {
      shift = std::countr_zero(m);
      max = m >> shift;
    }
  }
  std::uint32_t get(std::uint32_t v, std::uint32_t absent) const {
    if (max == 0) return absent;
    const std::uint64_t x = (v & mask) >> shift;
    return static_cast<std::uint32_t>((x * 255u + max / 2u) / max);
  }
};

// The red, green, blue and alpha masks of the pixels and where the palette
// starts, which the masks after a 40-byte header push back.
struct BitFields {
  std::uint32_t masks[4] = {0, 0, 0, 0};
  std::uint64_t paletteStart = 0;
};

// The pixel data: from the offset the file header gives to the end of the file.
struct PixelData {
  const std::uint8_t* bytes = nullptr;
  std::uint64_t available = 0;
};

// Reads the file and info headers; refuses a file cut short, an unknown
// header, an image without pixels and one beyond the caps.
Result<BmpHeader> readHeader(const std::uint8_t* data, std::size_t size) {
  if (size < 18) {
    return Status::failure("truncated data");
  }
  BmpHeader hd;
  hd.pixelOffset = le32(data + 10);
  hd.headerSize = le32(data + 14);
  if (!knownHeaderSize(hd.headerSize)) {
    return Status::failure("unsupported BMP header size " + std::to_string(hd.headerSize));
  }
  if (size < kFileHeaderSize + hd.headerSize) {
    return Status::failure("truncated data");
  }
  const std::uint8_t* h = data + kFileHeaderSize;
  std::int64_t height = 0;
  if (hd.headerSize == 12) {  // OS/2 1.x: unsigned 16-bit sizes, 3-byte palette entries
    hd.width = le16(h + 4);
    height = le16(h + 6);
    hd.bpp = le16(h + 10);
    hd.entrySize = 3;
  } else {
    hd.width = static_cast<std::int32_t>(le32(h + 4));
    height = static_cast<std::int32_t>(le32(h + 8));
    hd.bpp = le16(h + 14);
    hd.compression = le32(h + 16);
    hd.colorsUsed = le32(h + 32);
  }
  hd.topDown = height < 0;
  hd.rows = hd.topDown ? -height : height;
  if (hd.width <= 0 || hd.rows == 0) {
    return Status::failure("BMP image without pixels");
  }
  if (Status caps =
          sizeCheck(static_cast<std::uint64_t>(hd.width), static_cast<std::uint64_t>(hd.rows));
      !caps.ok()) {
    return caps;
  }
  return hd;
}

// The pixel sizes each compression allows.
bool supportedEncoding(const BmpHeader& hd) {
  const std::uint32_t bpp = hd.bpp;
  switch (hd.compression) {
    case kBiRgb:
      return bpp == 1 || bpp == 4 || bpp == 8 || bpp == 16 || bpp == 24 || bpp == 32;
    case kBiRle8:
      return bpp == 8;
    case kBiRle4:
      return bpp == 4;
    case kBiBitfields:
    case kBiAlphaBitfields:
      return bpp == 16 || bpp == 32;
    default:
      return false;
  }
}

// The bit-field masks: inside the larger headers, after the 40-byte one;
// 16-bit pixels without fields are 5-5-5.  Refuses masks cut short.
Result<BitFields> readBitFields(const std::uint8_t* data, std::size_t size, const BmpHeader& hd) {
  BitFields fields;
  fields.paletteStart = kFileHeaderSize + hd.headerSize;
  if (hd.bitFields()) {
    const std::size_t count = hd.compression == kBiAlphaBitfields ? 4 : 3;
    const std::uint8_t* m = data + kFileHeaderSize + 40;
    if (hd.headerSize == 40) {
      if (size < fields.paletteStart + 4 * count) {
        return Status::failure("truncated data");
      }
      fields.paletteStart += 4 * count;
    }
    const std::size_t inPlace = hd.headerSize == 40 ? count : (hd.headerSize >= 56 ? 4 : 3);
    for (std::size_t i = 0; i < inPlace; ++i) fields.masks[i] = le32(m + 4 * i);
  } else if (hd.bpp == 16) {
    fields.masks[0] = 0x7C00;
    fields.masks[1] = 0x03E0;
    fields.masks[2] = 0x001F;
  }
  return fields;
}

// The palette of 1, 4 and 8-bit pixels, as many entries as the header
// claims and the file holds; indices beyond it give opaque black.
std::vector<std::uint32_t> readPalette(const std::uint8_t* data, std::size_t size,
                                       const BmpHeader& hd, std::uint64_t paletteStart) {
  std::vector<std::uint32_t> palette;
  if (hd.bpp > 8) return palette;
  const std::uint64_t entries = std::uint64_t{1} << hd.bpp;
  std::uint64_t n = hd.colorsUsed != 0 ? hd.colorsUsed : entries;
  n = std::min(n, entries);
  if (hd.pixelOffset >= paletteStart) {
    n = std::min(n, (hd.pixelOffset - paletteStart) / hd.entrySize);
  }
  n = std::min(n, (size - std::min<std::uint64_t>(size, paletteStart)) / hd.entrySize);
  palette.assign(entries, opaque(0, 0, 0));
  for (std::uint64_t i = 0; i < n; ++i) {
    const std::uint8_t* e = data + paletteStart + i * hd.entrySize;
    palette[i] = opaque(e[2], e[1], e[0]);
  }
  return palette;
}

// RLE8 and RLE4: runs and literals of palette indices, with escapes for the
// end of a line, the end of the bitmap and a move.  Refuses data that ends
// before the end of the bitmap or the last row.
Result<SourceImage> decodeRunLength(const BmpHeader& hd, PixelData pixels,
                                    const std::vector<std::uint32_t>& palette) {
  SourceImage img(static_cast<std::int32_t>(hd.width), static_cast<std::int32_t>(hd.rows),
                  palette[0]);  // pixels the encoding skips keep colour 0
  const bool four = hd.compression == kBiRle4;
  const std::uint8_t* bytes = pixels.bytes;
  const std::uint64_t available = pixels.available;
  std::uint64_t p = 0;
  std::int64_t x = 0;
  std::int64_t fileRow = 0;
  auto put = [&](std::uint32_t index) {
    if (x < hd.width && fileRow < hd.rows) {
      img.setPixel(static_cast<std::int32_t>(x), hd.imageRow(fileRow), palette[index]);
    }
    ++x;
  };
  for (;;) {
    if (fileRow >= hd.rows) return img;  // every row written; the rest is ignored
    if (available - p < 2) {
      return Status::failure("truncated data");
    }
    const std::uint32_t a = bytes[p];
    const std::uint32_t b = bytes[p + 1];
    p += 2;
    if (a > 0) {  // a run of a pixels
      for (std::uint32_t i = 0; i < a; ++i) put(four ? ((i & 1u) ? (b & 15u) : (b >> 4)) : b);
    } else if (b == 0) {  // end of line
      x = 0;
      ++fileRow;
    } else if (b == 1) {  // end of bitmap
      return img;
    } else if (b == 2) {  // move right and up
      if (available - p < 2) {
        return Status::failure("truncated data");
      }
      x += bytes[p];
      fileRow += bytes[p + 1];
      p += 2;
    } else {  // b literal pixels, padded to an even byte count
      std::uint64_t count = four ? (b + 1u) / 2u : b;
      count += count & 1u;
      if (available - p < count) {
        return Status::failure("truncated data");
      }
      for (std::uint32_t i = 0; i < b; ++i) {
        const std::uint32_t byte = bytes[p + (four ? i / 2u : i)];
        put(four ? ((i & 1u) ? (byte & 15u) : (byte >> 4)) : byte);
      }
      p += count;
    }
  }
}

// Uncompressed rows, each padded to a multiple of four bytes: palette
// indices, 24-bit colours or 16 and 32-bit pixels with or without bit
// fields.  Refuses rows that the file does not hold in full.
Result<SourceImage> decodeRows(const BmpHeader& hd, PixelData pixels,
                               const std::vector<std::uint32_t>& palette, const BitFields& fields) {
  const std::uint32_t bpp = hd.bpp;
  const std::uint64_t stride = (static_cast<std::uint64_t>(hd.width) * bpp + 31u) / 32u * 4u;
  if (stride * static_cast<std::uint64_t>(hd.rows) > pixels.available) {
    return Status::failure("truncated data");
  }
  const auto w = static_cast<std::int32_t>(hd.width);
  SourceImage img(w, static_cast<std::int32_t>(hd.rows));
  const Channel red(fields.masks[0]), green(fields.masks[1]), blue(fields.masks[2]),
      alpha(fields.masks[3]);
  const bool rgbFields = hd.bitFields() || bpp == 16;
  for (std::int64_t fr = 0; fr < hd.rows; ++fr) {
    const std::uint8_t* row = pixels.bytes + static_cast<std::uint64_t>(fr) * stride;
    const std::int32_t y = hd.imageRow(fr);
    for (std::int32_t x = 0; x < w; ++x) {
      const auto ux = static_cast<std::size_t>(x);
      std::uint32_t c = 0;
      switch (bpp) {
        case 1:
          c = palette[(row[ux / 8u] >> (7u - ux % 8u)) & 1u];
          break;
        case 4:
          c = palette[(ux & 1u) ? (row[ux / 2u] & 15u) : (row[ux / 2u] >> 4)];
          break;
        case 8:
          c = palette[row[ux]];
          break;
        case 24:
          c = opaque(row[3 * ux + 2], row[3 * ux + 1], row[3 * ux]);
          break;
        default: {
          const std::uint32_t v = bpp == 16 ? le16(row + 2 * ux) : le32(row + 4 * ux);
          if (rgbFields) {
            c = SourceImage::argb(alpha.get(v, 255), red.get(v, 0), green.get(v, 0),
                                  blue.get(v, 0));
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

}  // namespace

bool isBmp(const std::uint8_t* data, std::size_t size) {
  return size >= 2 && data[0] == 'B' && data[1] == 'M';
}

Result<SourceImage> decodeBmp(const std::uint8_t* data, std::size_t size) {
  const Result<BmpHeader> header = readHeader(data, size);
  if (!header) return header.status();
  const BmpHeader& hd = *header;
  if (!supportedEncoding(hd)) {
    return Status::failure("unsupported BMP: " + std::to_string(hd.bpp) + " bits, compression " +
                           std::to_string(hd.compression));
  }
  const Result<BitFields> fields = readBitFields(data, size, hd);
  if (!fields) return fields.status();
  const std::vector<std::uint32_t> palette = readPalette(data, size, hd, fields->paletteStart);
  if (hd.pixelOffset < kFileHeaderSize + hd.headerSize || hd.pixelOffset >= size) {
    return Status::failure(hd.pixelOffset >= size ? "truncated data"
                                                  : "BMP pixel data offset out of place");
  }
  const PixelData pixels{data + hd.pixelOffset, size - hd.pixelOffset};
  if (hd.runLength()) return decodeRunLength(hd, pixels, palette);
  return decodeRows(hd, pixels, palette, *fields);
}

}  // namespace qv::decode
