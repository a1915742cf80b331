// Feeds arbitrary bytes to the BMP decoder, which must refuse or decode
// them without reading out of bounds, leaking or crashing.
#include <cstddef>
#include <cstdint>

#include "fuzz/decode_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Inputs that another decoder would take are left to that one's target.
  if (!(size >= 2 && data[0] == 'B' && data[1] == 'M')) return 0;
  qv::fuzz::checkDecode(data, size);
  return 0;
}
