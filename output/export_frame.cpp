#include "output/export_frame.h"

#include <charconv>
#include <cstdio>
#include <utility>

#include <sys/stat.h>

#include "output/file_replace.h"

namespace qv {

ExportStream::ExportStream(std::size_t expectedBytes)
    : buf_(new char[expectedBytes < 4096 ? 4096 : expectedBytes]),
      capacity_(expectedBytes < 4096 ? 4096 : expectedBytes) {}

void ExportStream::grow(std::size_t n) {
  std::size_t want = capacity_ * 2;
  if (want < size_ + n) want = size_ + n;
  std::unique_ptr<char[]> bigger(new char[want]);
  std::memcpy(bigger.get(), buf_.get(), size_);
  buf_ = std::move(bigger);
  capacity_ = want;
}

void ExportStream::integer(std::int64_t v) {
  char* o = room(24);
  size_ += static_cast<std::size_t>(std::to_chars(o, o + 24, v).ptr - o);
}

std::string settingsCopyPath(std::string_view path) {
  const std::size_t dot = path.rfind('.');
  std::string_view stem = path;
  if (dot != std::string_view::npos && path.find_first_of("/\\", dot) == std::string_view::npos) {
    stem = path.substr(0, dot);
  }
  std::string out(stem);
  out += "_settings.txt";
  return out;
}

std::string fileNamePart(std::string_view path) {
  const std::size_t sep = path.find_last_of("/\\");
  return std::string(sep == std::string_view::npos ? path : path.substr(sep + 1));
}

namespace {

void reportNothingWritten(const std::string& path, const std::string& reason) {
  std::fprintf(stderr, "Quorvel: nothing exported to \"%s\": %s\n", path.c_str(), reason.c_str());
}

}  // namespace

std::optional<ExportStream> openExportFile(const std::string& path, std::string* reason,
                                           std::size_t expectedBytes) {
  struct stat st {};
  if (path.empty()) {
    if (reason) *reason = "empty path";
    return std::nullopt;
  }
  if (::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
    if (reason) *reason = "the path names a folder";
    return std::nullopt;
  }
  return ExportStream(expectedBytes);
}

ExportOutcome refuseExport(const std::string& path, std::string reason,
                           std::optional<std::string> status) {
  reportNothingWritten(path, reason);
  ExportOutcome out;
  out.status = std::move(status);
  out.failure = std::move(reason);
  return out;
}

ExportOutcome finishExport(ExportStream&& stream, const ExportTarget& target) {
  if (const char* item = stream.nonFiniteItem()) {
    const std::string what = std::string(item) + " is not a finite number";
    return refuseExport(target.path, what, "Not exported: " + what);
  }
  const ReplaceResult written = replaceFile(target.path, stream.text());
  if (!written.ok) return refuseExport(target.path, written.reason, std::nullopt);

  ExportOutcome out;
  out.result = 1;
  std::string status = "Exported to " + target.path;
  if (target.saveOnExport && target.saveSettingsCopy) {
    const std::string copy = settingsCopyPath(target.path);
    if (target.saveSettingsCopy(copy) != 0) status += " Settings saved to " + fileNamePart(copy);
  }
  out.status = std::move(status);
  return out;
}

std::string creationDateText(std::time_t when) {
  static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  std::tm t{};
  if (::localtime_r(&when, &t) == nullptr) return "01 Jan 1970 00:00:00";
  auto two = [](int v) {
    std::string s(2, '0');
    s[0] = static_cast<char>('0' + (v / 10) % 10);
    s[1] = static_cast<char>('0' + v % 10);
    return s;
  };
  char year[16];
  const auto r = std::to_chars(year, year + sizeof year, t.tm_year + 1900);
  const int mon = t.tm_mon >= 0 && t.tm_mon < 12 ? t.tm_mon : 0;
  return two(t.tm_mday) + " " + kMonths[mon] + " " + std::string(year, r.ptr) + " " +
         two(t.tm_hour) + ":" + two(t.tm_min) + ":" + two(t.tm_sec);
}

}  // namespace qv
