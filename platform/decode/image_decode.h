#pragma once
// Decoding a source image file into a pixel grid.  The format is recognised
// from the content (JPEG, PNG, BMP, TGA); everything else does not load.

#include <cstdint>
#include <string>

#include "engine/source_image.h"
#include "engine/status.h"

namespace qv {

// path is UTF-8.  A failure's reason is a short description ("not an
// image", "truncated data", ...).
Result<SourceImage> decodeImageFile(const std::string& path);

// The same from bytes in memory (used by the file loader, the tests and the
// fuzz targets).
Result<SourceImage> decodeImage(const std::uint8_t* data, std::size_t size);

}  // namespace qv
