/*
 * Holds what every export shares: a buffered ExportStream that gathers text before it reaches its
 * sink, the checks and refusals made before writing, and the final commit. An export opens its
 * file with openExportFile, turns to refuseEmptyPattern when hasDotToWrite or hasSampleToWrite
 * finds nothing, writes through the stream, and ends in finishExport, which flushes, then discards
 * the file's replacement after a number that was not finite and otherwise commits it. Every
 * refusal passes through refuseExport, which reports the path and reason and returns a failed
 * written status.
 */
#include "output/export_frame.h"

#include <charconv>
#include <utility>

#include <sys/stat.h>

#include "platform/nothing_done.h"

namespace qv {

ExportStream::ExportStream(ExportSink& sink) : sink_(sink), buf_(new char[kCapacity]) {}

void ExportStream::flush() {
  // After a number that is not finite the export is refused anyway, so the
  // rest of the text need not reach the file.
  if (size_ > 0 && nonFinite_ == nullptr) sink_.write(std::string_view(buf_.get(), size_));
  // size_ is reset even when the write is skipped, so after a non-finite number the buffer is
  // reused and the later text is dropped.
  size_ = 0;
}

// A text longer than the room left: what is buffered goes first, then the
// text is buffered when it fits or handed on whole.
void ExportStream::putLong(std::string_view text) {
  flush();
  // Text that fits is buffered; longer text goes to the sink whole, and only while every number so
  // far was finite.
  if (text.size() <= kCapacity) {
    std::memcpy(buf_.get(), text.data(), text.size());
    size_ = text.size();
  } else if (nonFinite_ == nullptr) {
    sink_.write(text);
  }
}

void ExportStream::integer(std::int64_t v) {
  // 24 characters hold any int64 text, the longest being 20.
  char* o = room(24);
  size_ += static_cast<std::size_t>(std::to_chars(o, o + 24, v).ptr - o);
}

std::string settingsCopyPath(std::string_view path) {
  const std::size_t dot = path.rfind('.');
  std::string_view stem = path;
  // Only a dot after the last separator marks an extension: "out/x.dxf" gives
  // "out/x_settings.txt", but "a.b/c" gives "a.b/c_settings.txt".
  if (dot != std::string_view::npos && path.find_first_of("/\\", dot) == std::string_view::npos) {
    stem = path.substr(0, dot);
  }
  std::string out(stem);
  out += "_settings.txt";
  return out;
}

std::string fileNamePart(std::string_view path) {
  // Both slash kinds count, so "C:\a\b.dxf" gives "b.dxf"; a path ending in a separator gives an
  // empty name.
  const std::size_t sep = path.find_last_of("/\\");
  return std::string(sep == std::string_view::npos ? path : path.substr(sep + 1));
}

namespace {

// The path and the reason count up to a NUL byte only, as the file system
// reads the path.
void reportNothingWritten(const std::string& path, const std::string& reason) {
  reportNothingDone("nothing exported to \"" + std::string(path.c_str()) +
                    "\": " + std::string(reason.c_str()));
}

}  // namespace

Result<std::unique_ptr<ExportFile>> openExportFile(const std::string& path) {
  struct stat st {};
  // An empty path is refused before stat is called.
  if (path.empty()) return Status::failure("empty path");
  // Only an existing folder is refused here; a path that stat cannot read, such as a file not yet
  // made, passes.
  if (::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
    return Status::failure("the path names a folder");
  }
  return std::make_unique<ExportFile>(path);
}

ExportOutcome refuseExport(const std::string& path, std::string reason,
                           std::optional<std::string> status) {
  reportNothingWritten(path, reason);
  ExportOutcome out;
  out.status = std::move(status);
  out.written = Status::failure(std::move(reason));
  return out;
}

bool hasDotToWrite(const DotRows& rows, const ExportSizeFilter& filter) {
  for (const DotRow& row : rows) {
    for (const Filler& dot : row) {
      if (filter.passes(dot.Size)) return true;
    }
  }
  return false;
}

bool hasSampleToWrite(const PathList& paths) {
  for (const PathFiller& path : paths) {
    if (!path.PointList.empty()) return true;
  }
  return false;
}

ExportOutcome refuseEmptyPattern(const std::string& path) {
  // patternEmpty lets a caller tell this refusal apart from the others, which leave it unset.
  ExportOutcome out = refuseExport(path, "the pattern is empty", kEmptyPatternRefusal);
  out.patternEmpty = true;
  return out;
}

ExportOutcome finishExport(ExportStream& stream, ExportFile& file, const ExportTarget& target) {
  // Buffered text must reach the file before the replacement is kept or dropped.
  stream.flush();
  if (const char* item = stream.nonFiniteItem()) {
    file.replacement().discard();
    const std::string what = std::string(item) + " is not a finite number";
    return refuseExport(target.path, what, "Not exported: " + what);
  }
  const Status written = file.replacement().commit();
  // A failed commit is refused without a status text of its own.
  if (!written.ok()) return refuseExport(target.path, written.reason(), std::nullopt);

  ExportOutcome out;
  out.result = 1;
  out.status = "Exported to " + target.path;
  return out;
}

std::string creationDateText(std::time_t when) {
  static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  std::tm t{};
  // When the time cannot be broken down, the start of the epoch is given instead.
  if (::localtime_r(&when, &t) == nullptr) return "01 Jan 1970 00:00:00";
  // Keeps the last two digits, padded: 5 gives "05" and 123 gives "23".
  auto two = [](int v) {
    std::string s(2, '0');
    s[0] = static_cast<char>('0' + (v / 10) % 10);
    s[1] = static_cast<char>('0' + v % 10);
    return s;
  };
  char year[16];
  const auto r = std::to_chars(year, year + sizeof year, t.tm_year + 1900);
  // A month outside 0 to 11 falls back to January rather than reading past the table.
  const int mon = t.tm_mon >= 0 && t.tm_mon < 12 ? t.tm_mon : 0;
  return two(t.tm_mday) + " " + kMonths[mon] + " " + std::string(year, r.ptr) + " " +
         two(t.tm_hour) + ":" + two(t.tm_min) + ":" + two(t.tm_sec);
}

}  // namespace qv
