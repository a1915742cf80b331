#pragma once
// Shared by the decoders of this folder: the caps and the small helpers.

#include <cstddef>
#include <cstdint>
#include <string>

#include "engine/source_image.h"
#include "engine/status.h"

namespace qv::decode {

// A file is refused from its header, before any pixel is allocated, when
// either side exceeds kMaxSide or the pixel count exceeds kMaxPixels: the
// largest image takes 400 MB as 32-bit pixels.
inline constexpr std::uint32_t kMaxSide = 65500;
inline constexpr std::uint64_t kMaxPixels = 100'000'000;
// Files are read whole into memory; larger ones are refused unread.
inline constexpr std::uint64_t kMaxFileBytes = 256ull * 1024 * 1024;
// libjpeg's working memory (a progressive CMYK file at the pixel cap needs
// 800 MB of coefficients) and the scans of a progressive JPEG.
inline constexpr long kJpegMaxMemory = 1024L * 1024 * 1024;
inline constexpr int kJpegMaxScans = 500;
// The blocks that all scans of a JPEG code together, as a multiple of the
// image's blocks.  libjpeg's own progression passes over each block at most
// 6 times (grey and CMYK; colour in 4:2:0 5.3 times on average), and
// scripts tuned for size a few times more; 16 leaves room for those, while
// a file that refines coefficient after coefficient bit by bit (hundreds of
// passes, half a minute for 100 million pixels) is refused.
inline constexpr int kJpegMaxBlockPasses = 16;

// Done when width x height passes the caps; otherwise the refusal.
Status sizeCheck(std::uint64_t width, std::uint64_t height);

inline std::uint16_t le16(const std::uint8_t* p) {
  return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}
inline std::uint32_t le32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
inline std::uint32_t opaque(std::uint32_t r, std::uint32_t g, std::uint32_t b) {
  return SourceImage::argb(255, r, g, b);
}
// A 5-bit channel scaled to 0..255, rounded (as bit-field channels are).
inline std::uint32_t expand5(std::uint32_t v) { return (v * 255u + 15u) / 31u; }

// Each gives the reason when the data does not decode.
bool isBmp(const std::uint8_t* data, std::size_t size);
Result<SourceImage> decodeBmp(const std::uint8_t* data, std::size_t size);
bool isTga(const std::uint8_t* data, std::size_t size);
Result<SourceImage> decodeTga(const std::uint8_t* data, std::size_t size);

}  // namespace qv::decode
