// Truevision TGA: colour-mapped, true-colour and grey images (types 1, 2, 3),
// uncompressed or run-length encoded (types 9, 10, 11), any origin corner.
#include <vector>

#include "platform/decode/decode_internal.h"

namespace qv::decode {
namespace {

struct TgaHeader {
  std::uint32_t idLength, mapType, type, mapFirst, mapLength, mapDepth, width, height, depth,
      descriptor;
};

TgaHeader readHeader(const std::uint8_t* d) {
  return {d[0], d[1],         d[2],         le16(d + 3), le16(d + 5),
          d[7], le16(d + 12), le16(d + 14), d[16],       d[17]};
}

bool validMapDepth(std::uint32_t d) { return d == 15 || d == 16 || d == 24 || d == 32; }

// One true-colour value of 15, 16, 24 or 32 bits; alpha only where the
// descriptor announces alpha bits.
std::uint32_t trueColour(const std::uint8_t* p, std::uint32_t depth, bool hasAlpha) {
  if (depth == 15 || depth == 16) {
    const std::uint32_t v = le16(p);
    const std::uint32_t a = depth == 16 && hasAlpha ? ((v & 0x8000u) ? 255u : 0u) : 255u;
    return SourceImage::argb(a, expand5((v >> 10) & 31u), expand5((v >> 5) & 31u),
                             expand5(v & 31u));
  }
  const std::uint32_t a = depth == 32 && hasAlpha ? p[3] : 255u;
  return SourceImage::argb(a, p[2], p[1], p[0]);
}

}  // namespace

// TGA has no signature: a file counts as TGA when its header is consistent.
bool isTga(const std::uint8_t* data, std::size_t size) {
  if (size < 18) return false;
  const TgaHeader t = readHeader(data);
  if (t.mapType > 1 || t.width == 0 || t.height == 0 || (t.descriptor & 0xC0u) != 0) return false;
  if (t.mapType == 1 && !validMapDepth(t.mapDepth)) return false;
  switch (t.type) {
    case 1:
    case 9:
      return t.mapType == 1 && (t.depth == 8 || t.depth == 16);
    case 2:
    case 10:
      return t.depth == 15 || t.depth == 16 || t.depth == 24 || t.depth == 32;
    case 3:
    case 11:
      return t.depth == 8 || t.depth == 16;
    default:
      return false;
  }
}

Result<SourceImage> decodeTga(const std::uint8_t* data, std::size_t size) {
  const TgaHeader t = readHeader(data);
  if (Status caps = sizeCheck(t.width, t.height); !caps.ok()) return caps;
  const bool hasAlpha = (t.descriptor & 0x0Fu) != 0;
  const bool rightToLeft = (t.descriptor & 0x10u) != 0;
  const bool topFirst = (t.descriptor & 0x20u) != 0;
  const std::uint64_t mapEntryBytes = (t.mapDepth + 7u) / 8u;
  const std::uint64_t mapBytes = t.mapType == 1 ? t.mapLength * mapEntryBytes : 0u;
  const std::uint64_t mapStart = 18u + t.idLength;
  const std::uint64_t pixelStart = mapStart + mapBytes;
  if (pixelStart > size) {
    return Status::failure("truncated data");
  }
  const bool mapped = t.type == 1 || t.type == 9;
  std::vector<std::uint32_t> map;
  if (mapped) {
    map.reserve(t.mapLength);
    for (std::uint32_t i = 0; i < t.mapLength; ++i) {
      map.push_back(trueColour(data + mapStart + i * mapEntryBytes, t.mapDepth, hasAlpha));
    }
  }
  const std::uint32_t pixelBytes = (t.depth + 7u) / 8u;
  const bool grey = t.type == 3 || t.type == 11;
  auto colour = [&](const std::uint8_t* p) -> std::uint32_t {
    if (mapped) {
      const std::uint32_t index = t.depth == 8 ? p[0] : le16(p);
      // An index outside the colour map gives opaque black.
      if (index < t.mapFirst || index - t.mapFirst >= map.size()) return opaque(0, 0, 0);
      return map[index - t.mapFirst];
    }
    if (grey) return SourceImage::argb(t.depth == 16 && hasAlpha ? p[1] : 255u, p[0], p[0], p[0]);
    return trueColour(p, t.depth, hasAlpha);
  };

  const std::uint64_t total = static_cast<std::uint64_t>(t.width) * t.height;
  const std::uint64_t available = size - pixelStart;
  // The least data that can hold the pixels (run packets of 128 when
  // compressed), checked before the grid is allocated.
  const std::uint64_t least =
      t.type < 9 ? total * pixelBytes : (total + 127u) / 128u * (1u + pixelBytes);
  if (least > available) {
    return Status::failure("truncated data");
  }
  const auto w = static_cast<std::int32_t>(t.width);
  const auto h = static_cast<std::int32_t>(t.height);
  SourceImage img(w, h);
  // The n-th pixel of the file, in file order, to its place in the grid.
  auto place = [&](std::uint64_t n, std::uint32_t c) {
    const auto col = static_cast<std::int32_t>(n % t.width);
    const auto row = static_cast<std::int32_t>(n / t.width);
    img.setPixel(rightToLeft ? w - 1 - col : col, topFirst ? row : h - 1 - row, c);
  };
  const std::uint8_t* p = data + pixelStart;

  if (t.type < 9) {
    for (std::uint64_t n = 0; n < total; ++n) place(n, colour(p + n * pixelBytes));
    return img;
  }
  // Run-length packets; a packet may run on from one row into the next.
  std::uint64_t pos = 0;
  std::uint64_t n = 0;
  while (n < total) {
    if (pos >= available) {
      return Status::failure("truncated data");
    }
    const std::uint32_t head = p[pos++];
    const std::uint64_t count = (head & 0x7Fu) + 1u;
    const bool run = (head & 0x80u) != 0;
    const std::uint64_t bytes = run ? pixelBytes : count * pixelBytes;
    if (available - pos < bytes) {
      return Status::failure("truncated data");
    }
    const std::uint32_t runColour = run ? colour(p + pos) : 0u;
    for (std::uint64_t i = 0; i < count && n < total; ++i, ++n) {
      place(n, run ? runColour : colour(p + pos + i * pixelBytes));
    }
    pos += bytes;
  }
  return img;
}

}  // namespace qv::decode
