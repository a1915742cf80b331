#pragma once
// Shared inputs of every benchmark: one deterministic synthetic source image
// (a smooth colour gradient with pixel noise, 4000 x 3000) and the floor that
// the workloads are measured against, a single pass over every pixel.

#include <cstdint>

#include "engine/job_settings.h"
#include "engine/source_image.h"

namespace qvbench {

constexpr std::int32_t kImageWidth = 4000;
constexpr std::int32_t kImageHeight = 3000;

// Built once; the same bytes on every machine and every run.
inline qv::SourceImage makeSyntheticImage(std::int32_t w, std::int32_t h) {
  qv::SourceImage img(w, h);
  std::uint32_t state = 0x9E3779B9u;
  for (std::int32_t y = 0; y < h; ++y) {
    for (std::int32_t x = 0; x < w; ++x) {
      // xorshift32: cheap, portable, no library differences.
      state ^= state << 13;
      state ^= state >> 17;
      state ^= state << 5;
      const std::int32_t noise = static_cast<std::int32_t>(state & 63u) - 32;
      const std::int32_t gx =
          static_cast<std::int32_t>((static_cast<std::int64_t>(x) * 255) / (w > 1 ? w - 1 : 1));
      const std::int32_t gy =
          static_cast<std::int32_t>((static_cast<std::int64_t>(y) * 255) / (h > 1 ? h - 1 : 1));
      auto clamp = [](std::int32_t v) {
        return static_cast<std::uint32_t>(v < 0 ? 0 : (v > 255 ? 255 : v));
      };
      const std::uint32_t r = clamp(gx + noise);
      const std::uint32_t g = clamp((gx + gy) / 2 + noise);
      const std::uint32_t b = clamp(gy + noise / 2);
      img.setPixel(x, y, qv::SourceImage::argb(255u, r, g, b));
    }
  }
  return img;
}

inline const qv::SourceImage& syntheticImage() {
  static const qv::SourceImage img = makeSyntheticImage(kImageWidth, kImageHeight);
  return img;
}

// The job of the standard workloads: a 400 x 300 mm workpiece over the
// synthetic image (0.1 mm per pixel), no border.  Pattern values are left to
// each benchmark.
inline qv::JobSettings workpiece400mm() {
  qv::JobSettings js;
  js.width = 400.0f;
  js.height = 300.0f;
  js.mmPerPixel = 0.1f;
  js.border = 0.0f;
  return js;
}

// The dot workloads: the standard job at `spacing`, rotation 45, diameters
// 0.2 to 1.8 mm (W1 at 2 mm, W2 at 0.5 mm).
inline qv::JobSettings dotWorkload(float spacing) {
  qv::JobSettings js = workpiece400mm();
  js.spacing = spacing;
  js.rotation = 45.0f;
  js.mindia = 0.2f;
  js.maxdia = 1.8f;
  return js;
}

// W3: straight paths 2 mm apart at 30 degrees, a sample every 0.5 mm,
// divisor 2, widths 0.2 to 1.8 mm.
inline qv::JobSettings straightPathWorkload() {
  qv::JobSettings js = workpiece400mm();
  js.pathspacing = 2.0f;
  js.pathrotation = 30.0f;
  js.pathsamplespacing = 0.5f;
  js.pathsamplemultiplier = 2;
  js.pathmindia = 0.2f;
  js.pathmaxdia = 1.8f;
  js.pathftype = 1;
  return js;
}

// W6: the default dot job on a 300 mm workpiece over a 10000 x 10000 image,
// spacing 0.2 (about 2.25 million dots), diameters 0.5 to `maxdia` mm.
inline qv::JobSettings denseDotWorkload(float maxdia) {
  qv::JobSettings js;
  js.width = 300.0f;
  js.height = 300.0f;
  js.mmPerPixel = 0.03f;
  js.border = 0.0f;
  js.spacing = 0.2f;
  js.rotation = 45.0f;
  js.mindia = 0.5f;
  js.maxdia = maxdia;
  return js;
}

// W7: the default sine-path job on a 300 mm workpiece, a sample every
// 0.05 mm, widths 0.5 to `pathmaxdia` mm; the image's size decides the
// height and the scale.
inline qv::JobSettings fineSinePathWorkload(float pathmaxdia, std::int32_t imageWidth,
                                            std::int32_t imageHeight) {
  qv::JobSettings js;
  js.width = 300.0f;
  js.mmPerPixel = static_cast<float>(300.0 / imageWidth);
  js.height = static_cast<float>(300.0 * imageHeight / imageWidth);
  js.border = 0.0f;
  js.pathspacing = 5.0f;
  js.pathrotation = 30.0f;
  js.pathmindia = 0.5f;
  js.pathmaxdia = pathmaxdia;
  js.pathwavelength = 20.0f;
  js.pathamplitude = 3.0f;
  js.pathsamplespacing = 0.05f;
  js.pathsamplemultiplier = 2;
  js.pathftype = 2;
  return js;
}

// W8: W7 with straight paths and divisor 1: every piece of a band between
// two samples is a sliver far thinner than a canvas pixel.
inline qv::JobSettings fineStraightPathWorkload(float pathmaxdia, std::int32_t imageWidth,
                                                std::int32_t imageHeight) {
  qv::JobSettings js = fineSinePathWorkload(pathmaxdia, imageWidth, imageHeight);
  js.pathsamplemultiplier = 1;
  js.pathftype = 1;
  return js;
}

struct ChannelTotals {
  std::uint64_t red = 0;
  std::uint64_t green = 0;
  std::uint64_t blue = 0;
};

// The floor B0: red, green and blue of every pixel summed into 64-bit totals.
inline ChannelTotals sumChannels(const qv::SourceImage& img) {
  ChannelTotals t;
  for (const std::uint32_t c : img.pixels) {
    t.red += qv::SourceImage::red(c);
    t.green += qv::SourceImage::green(c);
    t.blue += qv::SourceImage::blue(c);
  }
  return t;
}

}  // namespace qvbench
