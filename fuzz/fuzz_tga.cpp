// Feeds arbitrary bytes to the TGA decoder, which must refuse or decode
// them without reading out of bounds, leaking or crashing.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "shell/decode/image_decode.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Inputs that another decoder would take are left to that one's target.
  const bool otherSignature = size >= 2 && ((data[0] == 0xFF && data[1] == 0xD8) ||
                                             (data[0] == 0x89 && data[1] == 0x50) ||
                                             (data[0] == 'B' && data[1] == 'M') ||
                                             (data[0] == 'G' && data[1] == 'I'));
  if (size < 18 || otherSignature) return 0;
  std::string reason;
  const auto image = qv::decodeImage(data, size, &reason);
  if (image) {
    // A decoded grid is whole: its size matches and every pixel can be read.
    if (image->width < 1 || image->height < 1 ||
        image->pixels.size() != static_cast<std::size_t>(image->width) *
                                    static_cast<std::size_t>(image->height)) {
      std::abort();
    }
    std::uint32_t sum = 0;
    for (const std::uint32_t p : image->pixels) sum += p;
    volatile std::uint32_t keep = sum;
    (void)keep;
  } else if (reason.empty()) {
    std::abort();  // a refusal always says why
  }
  return 0;
}
