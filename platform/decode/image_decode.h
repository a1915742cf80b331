#pragma once
// Decoding a source image file into a pixel grid.  The format is recognised
// from the content (JPEG, PNG, BMP, TGA); everything else does not load.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "engine/source_image.h"

namespace qv {

// path is UTF-8.  On failure returns nothing and, when reason is given, sets
// it to a short description ("not an image", "truncated data", ...).
std::optional<SourceImage> decodeImageFile(const std::string& path, std::string* reason = nullptr);

// The same from bytes in memory (used by the file loader, the tests and the
// fuzz targets).
std::optional<SourceImage> decodeImage(const std::uint8_t* data, std::size_t size,
                                       std::string* reason = nullptr);

}  // namespace qv
