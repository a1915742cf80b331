// Feeds arbitrary bytes to the TGA decoder, which must refuse or decode
// them without reading out of bounds, leaking or crashing.
#include <cstddef>
#include <cstdint>

#include "fuzz/decode_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Inputs that another decoder would take are left to that one's target.
  const bool otherSignature =
      size >= 2 && ((data[0] == 0xFF && data[1] == 0xD8) || (data[0] == 0x89 && data[1] == 0x50) ||
                    (data[0] == 'B' && data[1] == 'M') || (data[0] == 'G' && data[1] == 'I'));
  if (size < 18 || otherSignature) return 0;
  qv::fuzz::checkDecode(data, size);
  return 0;
}
