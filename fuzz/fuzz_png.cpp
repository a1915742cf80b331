// Feeds arbitrary bytes to the PNG decoder, which must refuse or decode
// them without reading out of bounds, leaking or crashing.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "fuzz/decode_fuzz.h"

namespace {

std::uint32_t crc32(const std::uint8_t* p, std::size_t n) {
  std::uint32_t c = 0xFFFFFFFFu;
  for (std::size_t i = 0; i < n; ++i) {
    c ^= p[i];
    for (int k = 0; k < 8; ++k) c = (c & 1u) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
  }
  return c ^ 0xFFFFFFFFu;
}

// Mutated chunks nearly always fail their CRC, which would keep the search
// at the first chunk; every whole chunk gets its CRC mended (CRC failures
// are covered by the decoding tests).
void mendCrcs(std::vector<std::uint8_t>& b) {
  std::size_t at = 8;
  while (b.size() - at >= 12) {
    const std::size_t length = (std::size_t{b[at]} << 24) | (std::size_t{b[at + 1]} << 16) |
                               (std::size_t{b[at + 2]} << 8) | b[at + 3];
    if (length > b.size() - at - 12) break;
    const std::uint32_t crc = crc32(b.data() + at + 4, length + 4);
    for (int i = 0; i < 4; ++i) {
      b[at + 8 + length + static_cast<std::size_t>(i)] =
          static_cast<std::uint8_t>(crc >> (24 - 8 * i));
    }
    at += length + 12;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* input, std::size_t size) {
  // Inputs that another decoder would take are left to that one's target.
  if (!(size >= 8 && input[0] == 0x89 && input[1] == 0x50 && input[2] == 0x4E &&
        input[3] == 0x47)) {
    return 0;
  }
  std::vector<std::uint8_t> bytes(input, input + size);
  mendCrcs(bytes);
  qv::fuzz::checkDecode(bytes.data(), bytes.size());
  return 0;
}
