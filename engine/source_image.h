#pragma once
// The loaded source image: a pixel grid of 32-bit colours, alpha in bits
// 24-31, red 16-23, green 8-15, blue 0-7; (0, 0) is the top-left pixel.

#include <cstdint>
#include <vector>

namespace qv {

struct SourceImage {
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::vector<std::uint32_t> pixels;  // row by row, width * height values

  SourceImage() = default;
  SourceImage(std::int32_t w, std::int32_t h, std::uint32_t fill = 0xFF000000u)
      : width(w),
        height(h),
        pixels(static_cast<std::size_t>(w) * static_cast<std::size_t>(h), fill) {}

  // Callers read only inside the grid.
  std::uint32_t pixel(std::int32_t x, std::int32_t y) const {
    return pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                  static_cast<std::size_t>(x)];
  }
  void setPixel(std::int32_t x, std::int32_t y, std::uint32_t argb) {
    pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
           static_cast<std::size_t>(x)] = argb;
  }

  static constexpr std::uint32_t red(std::uint32_t c) { return (c >> 16) & 0xFFu; }
  static constexpr std::uint32_t green(std::uint32_t c) { return (c >> 8) & 0xFFu; }
  static constexpr std::uint32_t blue(std::uint32_t c) { return c & 0xFFu; }
  static constexpr std::uint32_t argb(std::uint32_t a, std::uint32_t r, std::uint32_t g,
                                      std::uint32_t b) {
    return (a << 24) | (r << 16) | (g << 8) | b;
  }
};

}  // namespace qv
