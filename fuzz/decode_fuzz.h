// The check every image decoder target makes on one input: the decoder must
// refuse or decode it without reading out of bounds, leaking or crashing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/decode/image_decode.h"

namespace qv::fuzz {

inline void checkDecode(const std::uint8_t* data, std::size_t size) {
  const auto image = qv::decodeImage(data, size);
  if (image) {
    // A decoded grid is whole: its size matches and every pixel can be read.
    if (image->width < 1 || image->height < 1 ||
        image->pixels.size() !=
            static_cast<std::size_t>(image->width) * static_cast<std::size_t>(image->height)) {
      std::abort();
    }
    std::uint32_t sum = 0;
    for (const std::uint32_t p : image->pixels) sum += p;
    volatile std::uint32_t keep = sum;
    (void)keep;
  } else if (image.reason().empty()) {
    std::abort();  // a refusal always says why
  }
}

}  // namespace qv::fuzz
