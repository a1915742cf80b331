// Recognises the format from the first bytes and hands the data to its
// decoder.  Nothing here prints: a caller that wants to tell the user why a
// file did not load uses the reason.
#include "platform/decode/image_decode.h"

#include <cstring>
#include <filesystem>
#include <fstream>
#include <new>
#include <system_error>

#include "platform/decode/codec_libs.h"
#include "platform/decode/decode_internal.h"

namespace qv {
namespace decode {

// Each side is checked before the product, and the && stops at the first failure, so width *
// height is only computed for sides of at most 65500 and stays far inside 64 bits. For example,
// 20000 x 6000 passes both side checks but makes 120 million pixels, over kMaxPixels, so it is
// refused.
Status sizeCheck(std::uint64_t width, std::uint64_t height) {
  if (width <= kMaxSide && height <= kMaxSide && width * height <= kMaxPixels) return Status();
  return Status::failure("image too large: " + std::to_string(width) + " x " +
                         std::to_string(height) + " pixels (at most " + std::to_string(kMaxSide) +
                         " a side and " + std::to_string(kMaxPixels) + " in all)");
}

}  // namespace decode

namespace {

constexpr std::uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};

// The size test comes first, so a file shorter than the prefix simply fails to match and memcmp
// never reads past the data.
bool startsWith(const std::uint8_t* data, std::size_t size, const void* prefix, std::size_t n) {
  return size >= n && std::memcmp(data, prefix, n) == 0;
}

// The pixel grid that libpng and libjpeg write into, sized once their header
// has passed the caps.
struct SinkTarget {
  std::optional<SourceImage> image;
};

// This is called from the C decoders, where no exception may pass through. bad_alloc is turned
// into nullptr, which both decoders report as QV_CODEC_NO_MEMORY. The int32 casts fit because both
// decoders call this only after tooLarge has held the sides to max_side.
extern "C" std::uint32_t* allocatePixels(void* context, std::uint32_t width, std::uint32_t height) {
  auto* target = static_cast<SinkTarget*>(context);
  try {
    target->image.emplace(static_cast<std::int32_t>(width), static_cast<std::int32_t>(height));
    // The pointer stays valid only while target lives, which is the frame of decodeWithLibrary.
    // The decoder finishes writing through it before that frame returns.
    return target->image->pixels.data();
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

Result<SourceImage> decodeWithLibrary(bool png, const std::uint8_t* data, std::size_t size) {
  const QvCodecLimits limits{decode::kMaxSide, decode::kMaxPixels, decode::kJpegMaxMemory,
                             decode::kJpegMaxScans, decode::kJpegMaxBlockPasses};
  SinkTarget target;
  QvPixelSink sink{&target, allocatePixels};
  QvCodecReport report{};
  const int code = png ? qvDecodePng(data, size, &limits, &sink, &report)
                       : qvDecodeJpeg(data, size, &limits, &sink, &report);
  const char* kind = png ? "PNG" : "JPEG";
  std::string reason;
  switch (code) {
    case QV_CODEC_OK:
      if (target.image) return std::move(*target.image);
      break;  // no pixels were asked for: nothing to give, and no reason known
    case QV_CODEC_TRUNCATED:
      reason = "truncated data";
      break;
    case QV_CODEC_TOO_SHORT:
      reason = "truncated data: " + std::to_string(size) + " bytes cannot hold the " +
               std::to_string(report.width) + " x " + std::to_string(report.height) +
               " pixels of the header";
      break;
    case QV_CODEC_TOO_LARGE:
      // report starts zeroed, and libpng's user-limit error fires inside png_read_info, before the
      // size is stored, so a zero side means the header itself was refused.
      if (report.width == 0 || report.height == 0) {  // refused while reading the header
        reason = "image too large: over " + std::to_string(decode::kMaxSide) + " pixels a side";
      } else if (const Status caps = decode::sizeCheck(report.width, report.height); !caps.ok()) {
        reason = caps.reason();
      } else {
        reason = std::string(kind) + " needs more memory than allowed";
      }
      break;
    case QV_CODEC_TOO_MANY_SCANS:
      reason =
          "progressive JPEG with more than " + std::to_string(decode::kJpegMaxScans) + " scans";
      break;
    case QV_CODEC_TOO_MUCH_SCAN_WORK:
      reason = "progressive JPEG with too many scans for its size";
      break;
    case QV_CODEC_UNSUPPORTED:
      reason = std::string("unsupported ") + kind + " colour space";
      break;
    case QV_CODEC_NO_MEMORY:
      reason = kNotEnoughMemory;
      break;
    // This branch covers QV_CODEC_CORRUPT as well as any code not listed above.
    default:
      reason = std::string("corrupt ") + kind + " data";
      if (report.message[0] != '\0') reason += std::string(": ") + report.message;
      break;
  }
  return Status::failure(std::move(reason));
}

}  // namespace

// The PNG test needs the whole 8-byte signature, and the JPEG test needs SOI followed by the 0xFF
// of the next marker. Only when neither matches are BMP and TGA tried. A bad_alloc thrown by those
// decoders, or while building a reason, becomes a reason of its own.
Result<SourceImage> decodeImage(const std::uint8_t* data, std::size_t size) {
  try {
    if (size == 0) return Status::failure("empty file");
    if (startsWith(data, size, kPngSignature, sizeof kPngSignature)) {
      return decodeWithLibrary(true, data, size);
    }
    if (size >= 3 && data[0] == 0xFF && data[1] == 0xD8 && data[2] == 0xFF) {
      return decodeWithLibrary(false, data, size);
    }
    if (startsWith(data, size, "GIF87a", 6) || startsWith(data, size, "GIF89a", 6)) {
      return Status::failure("GIF images are not supported");
    }
    if (decode::isBmp(data, size)) return decode::decodeBmp(data, size);
    if (decode::isTga(data, size)) return decode::decodeTga(data, size);
    return Status::failure("not a JPEG, PNG, BMP or TGA image");
  } catch (const std::bad_alloc&) {
    return Status::failure(kNotEnoughMemory);
  }
}

Result<SourceImage> decodeImageFile(const std::string& path) {
  namespace fs = std::filesystem;
  // Building the path from a u8string makes the bytes be read as UTF-8, whatever the narrow
  // encoding of the locale is.
  const fs::path file(std::u8string(path.begin(), path.end()));
  std::error_code ec;
  const fs::file_status status = fs::status(file, ec);
  // A missing path is reported as not found before ec is looked at, so it gets this reason rather
  // than the system's error text.
  if (!fs::exists(status)) return Status::failure("file not found");
  if (ec) return Status::failure("cannot read file: " + ec.message());
  if (fs::is_directory(status)) return Status::failure("is a folder");
  if (!fs::is_regular_file(status)) return Status::failure("not a regular file");
  const std::uintmax_t length = fs::file_size(file, ec);
  if (ec) return Status::failure("cannot read file");
  // The size is checked before any buffer is allocated; with 256 MiB as the limit, the message
  // reads "over 256 MiB".
  if (length > decode::kMaxFileBytes) {
    return Status::failure("file too large (over " +
                           std::to_string(decode::kMaxFileBytes / (std::uint64_t{1024} * 1024)) +
                           " MiB)");
  }
  std::ifstream in(file, std::ios::binary);
  if (!in) return Status::failure("cannot open file");
  std::vector<std::uint8_t> bytes;
  try {
    bytes.resize(static_cast<std::size_t>(length));
  } catch (const std::bad_alloc&) {
    return Status::failure(kNotEnoughMemory);
  }
  in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  // A file that shrank after file_size was read yields fewer bytes than expected and is refused. A
  // file that grew is read only up to the first length bytes.
  if (static_cast<std::uintmax_t>(in.gcount()) != length) {
    return Status::failure("cannot read file");
  }
  return decodeImage(bytes.data(), bytes.size());
}

}  // namespace qv
