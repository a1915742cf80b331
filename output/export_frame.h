#pragma once
// The frame shared by the four writers: the output text is gathered in
// memory, then the file is replaced in one step (temporary file, rename), the
// export is reported by a status text, and a copy of the settings is written
// beside the file when asked.  A failed export leaves every file as it was.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "engine/text.h"

namespace qv {

// Where an export goes and what happens after it.
struct ExportTarget {
  std::string path;           // used exactly as given: no trimming, no extension added
  bool saveOnExport = false;  // "Save on export" as it stands when the export finishes
  // Writes the settings file to the given path; 1 when written, 0 otherwise.
  std::function<int(const std::string& path)> saveSettingsCopy;
};

struct ExportOutcome {
  int result = 0;                     // 1 when the file was written
  std::optional<std::string> status;  // the main window's new status text; none leaves it
  std::string failure;                // why nothing was written (empty on success)
};

// The output stream of one export: CR LF lines gathered in memory.  A number
// that is not finite is never written: the first one seen is remembered
// with the name of what it belonged to, and the export is then refused.
class ExportStream {
 public:
  explicit ExportStream(std::size_t expectedBytes = 0);

  // G-code takes no exponent: numbers are then written by putRealFixed.
  void setFixedNumbers(bool on) { fixedOnly_ = on; }

  // Names what the following numbers are, for the refusal text.
  void about(const char* what) { about_ = what; }

  void line(std::string_view text) {
    char* o = room(text.size() + 2);
    std::memcpy(o, text.data(), text.size());
    o[text.size()] = '\r';
    o[text.size() + 1] = '\n';
    size_ += text.size() + 2;
  }
  // A line made of a literal and a real number.
  void line(std::string_view text, float v) {
    put(text);
    real(v);
    endLine();
  }
  void put(std::string_view text) {
    std::memcpy(room(text.size()), text.data(), text.size());
    size_ += text.size();
  }
  void real(float v) {
    if (!std::isfinite(v) && nonFinite_ == nullptr) nonFinite_ = about_;
    size_ += fixedOnly_ ? putRealFixed(room(64), v) : putReal(room(32), v);
  }
  void integer(std::int64_t v);
  void endLine() { put("\r\n"); }

  // What held the first number that was not finite, or nullptr.
  const char* nonFiniteItem() const { return nonFinite_; }
  std::string_view text() const { return std::string_view(buf_.get(), size_); }

 private:
  char* room(std::size_t n) {
    if (capacity_ - size_ < n) grow(n);
    return buf_.get() + size_;
  }
  void grow(std::size_t n);

  // Not zero-filled: a large export would pay for clearing it once more.
  std::unique_ptr<char[]> buf_;
  std::size_t capacity_ = 0;
  std::size_t size_ = 0;
  const char* about_ = "a value";
  const char* nonFinite_ = nullptr;
  bool fixedOnly_ = false;
};

// "<path without extension>_settings.txt": the extension is what follows the
// last "." unless a "/" or "\" comes after that ".".
std::string settingsCopyPath(std::string_view path);
// The text after the last "/" or "\"; the whole path when it has neither.
std::string fileNamePart(std::string_view path);

// Starts an export: none when the path can be seen at once not to take a
// file (empty, or an existing folder); the reason then goes to *reason.
std::optional<ExportStream> openExportFile(const std::string& path, std::string* reason,
                                           std::size_t expectedBytes = 0);

// Writes the gathered text over the file at target.path and reports it:
// "Exported to " + path, plus " Settings saved to " + the copy's file name
// when "Save on export" is ticked and the copy was written.  When nothing is
// written (a number that is not finite, a failed write) the old file stands,
// the result is 0 and one line goes to standard error.
ExportOutcome finishExport(ExportStream&& stream, const ExportTarget& target);

// An export given up before anything was written: result 0, one line on
// standard error, and the status text when one is given.
ExportOutcome refuseExport(const std::string& path, std::string reason,
                           std::optional<std::string> status);

// Header text of the creation time: "%d %b %Y %H:%M:%S" of the local time,
// with English month abbreviations whatever the locale ("07 Mar 2026 09:05:01").
std::string creationDateText(std::time_t when);

}  // namespace qv
