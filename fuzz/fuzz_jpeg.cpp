// Feeds arbitrary bytes to the JPEG decoder, which must refuse or decode
// them without reading out of bounds, leaking or crashing.
#include <cstddef>
#include <cstdint>

#include "fuzz/decode_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Inputs that another decoder would take are left to that one's target.
  if (!(size >= 3 && data[0] == 0xFF && data[1] == 0xD8 && data[2] == 0xFF)) return 0;
  qv::fuzz::checkDecode(data, size);
  return 0;
}
