#pragma once
// The frame shared by the four writers: the output text goes through a
// fixed buffer into a temporary file beside the output file, which replaces
// it in one step (rename) once the text is complete, and the export is
// reported by a status text.  A failed export leaves every file as it was.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "engine/filler.h"
#include "engine/path_model.h"
#include "engine/status.h"
#include "engine/text.h"
#include "platform/file_replace.h"

namespace qv {

// Where an export goes.
struct ExportTarget {
  std::string path;  // used exactly as given: no trimming, no extension added
};

struct ExportOutcome {
  int result = 0;                     // 1 when the file was written
  std::optional<std::string> status;  // the main window's new status text; none leaves it
  Status written;                     // done when the file was written; otherwise why not
  bool patternEmpty = false;          // refused because the pattern holds nothing to write
};

// The status text of an export refused because the pattern holds nothing
// to write: a file of a header alone would replace a good file of the same
// name, typically after a generation that was refused.
inline constexpr const char* kEmptyPatternRefusal = "Not exported: the pattern is empty";

// Where the bytes of an export go.  A writer writes into a sink it does
// not own: the export frame gives it the replacement of the output file,
// a test an in-memory sink.
class ExportSink {
 public:
  virtual ~ExportSink() = default;
  virtual void write(std::string_view bytes) = 0;
};

// Keeps everything written, for tests and small texts.
class StringSink final : public ExportSink {
 public:
  void write(std::string_view bytes) override { text_.append(bytes); }
  const std::string& text() const { return text_; }

 private:
  std::string text_;
};

// The output stream of one export: CR LF lines formatted into a fixed
// buffer that is handed to the sink whenever it fills, so the memory an
// export needs does not grow with the pattern.  A number that is not finite
// is never written: the first one seen is remembered with the name of what
// it belonged to, the export is then refused and nothing more reaches the
// sink.
class ExportStream {
 public:
  explicit ExportStream(ExportSink& sink);
  ExportStream(const ExportStream&) = delete;
  ExportStream& operator=(const ExportStream&) = delete;

  // G-code takes no exponent: numbers are then written by putRealFixed.
  void setFixedNumbers(bool on) { fixedOnly_ = on; }

  // Names what the following numbers are, for the refusal text.
  void about(const char* what) { about_ = what; }

  void line(std::string_view text) {
    put(text);
    endLine();
  }
  // A line made of a literal and a real number.
  void line(std::string_view text, float v) {
    put(text);
    real(v);
    endLine();
  }
  void put(std::string_view text) {
    if (kCapacity - size_ < text.size()) {
      putLong(text);
      return;
    }
    std::memcpy(buf_.get() + size_, text.data(), text.size());
    size_ += text.size();
  }
  void real(float v) {
    if (!std::isfinite(v) && nonFinite_ == nullptr) nonFinite_ = about_;
    size_ += fixedOnly_ ? putRealFixed(room(64), v) : putReal(room(32), v);
  }
  void integer(std::int64_t v);
  // Text that another stream formatted, with the first number of it that
  // was not finite (nullptr: none); it counts as this stream's own unless
  // this stream met one before.
  void append(std::string_view text, const char* nonFiniteItem) {
    if (nonFiniteItem != nullptr && nonFinite_ == nullptr) nonFinite_ = nonFiniteItem;
    put(text);
  }
  void endLine() { put("\r\n"); }

  // Hands what the buffer holds to the sink; the end of every export.
  void flush();

  // What held the first number that was not finite, or nullptr.
  const char* nonFiniteItem() const { return nonFinite_; }

  // Large enough that a system call per fill costs little next to the
  // formatting, small enough to stay in the processor's cache.
  static constexpr std::size_t kCapacity = std::size_t{256} * 1024;

 private:
  char* room(std::size_t n) {
    if (kCapacity - size_ < n) flush();
    return buf_.get() + size_;
  }
  void putLong(std::string_view text);

  ExportSink& sink_;
  // Not zero-filled: it is written before it is read.
  std::unique_ptr<char[]> buf_;
  std::size_t size_ = 0;
  const char* about_ = "a value";
  const char* nonFinite_ = nullptr;
  bool fixedOnly_ = false;
};

// The output file of one export: it owns the path and the safe replacement
// of the file there, and is the sink that the writer's stream fills.
class ExportFile final : public ExportSink {
 public:
  explicit ExportFile(const std::string& path) : replacement_(path) {}
  void write(std::string_view bytes) override { replacement_.write(bytes); }
  FileReplacement& replacement() { return replacement_; }

 private:
  FileReplacement replacement_;
};

// "<path without extension>_settings.txt": the extension is what follows the
// last "." unless a "/" or "\" comes after that ".".
std::string settingsCopyPath(std::string_view path);
// The text after the last "/" or "\"; the whole path when it has neither.
std::string fileNamePart(std::string_view path);

// Starts an export: a failure when the path can be seen at once not to
// take a file (empty, or an existing folder).  The temporary file is made
// when the first bytes arrive.
Result<std::unique_ptr<ExportFile>> openExportFile(const std::string& path);

// Ends the text of stream, which wrote into file, puts it in place of the
// file at target.path and reports it: "Exported to " + path.  When nothing is written (a number
// that is not finite, a failed write) the old file stands, no temporary file is left, the result is
// 0 and one line goes to standard error.
ExportOutcome finishExport(ExportStream& stream, ExportFile& file, const ExportTarget& target);

// An export given up before anything was written: result 0, one line on
// standard error, and the status text when one is given.
ExportOutcome refuseExport(const std::string& path, std::string reason,
                           std::optional<std::string> status);

// Whether the pattern holds anything to write: a dot that passes the
// filter, or a path with at least one sample (a path without samples has
// no outline and no cut).
bool hasDotToWrite(const DotRows& rows, const ExportSizeFilter& filter);
bool hasSampleToWrite(const PathList& paths);

// The refusal of a pattern that holds nothing to write.
ExportOutcome refuseEmptyPattern(const std::string& path);

// Header text of the creation time: "%d %b %Y %H:%M:%S" of the local time,
// with English month abbreviations whatever the locale ("07 Mar 2026 09:05:01").
std::string creationDateText(std::time_t when);

}  // namespace qv
