#pragma once
// Replacing a file safely: the new content goes to a temporary file in the
// same folder, every write is checked, the data is flushed to disk, and only
// then is it renamed over the target.  On any failure the old file stands
// unchanged and the temporary file is removed.  Used for every file the
// program writes (settings, settings copies, DXF, G-code).

#include <string>
#include <string_view>

#include "engine/status.h"

namespace qv {

// A replacement whose content arrives in pieces, so a large export never
// has to be held in memory.  The temporary file is made by the first write
// (or by commit when nothing was written); a replacement dropped before it
// touches no file.  Without a successful commit the temporary file is
// removed and the old file stands.
class FileReplacement {
 public:
  // path is UTF-8.  A path that names a folder, or an empty path, is refused
  // when the temporary file would be made.
  explicit FileReplacement(std::string path);
  ~FileReplacement();
  FileReplacement(const FileReplacement&) = delete;
  FileReplacement& operator=(const FileReplacement&) = delete;

  // Appends bytes to the temporary file.  After the first failure nothing
  // more is written; commit then reports that failure.
  void write(std::string_view bytes);

  // Flushes the temporary file to disk and renames it over the target.  A
  // write-protected existing file is still replaced.  Call once.  A failure's
  // reason is for the standard error line.
  Status commit();

  // Gives up: the temporary file, if one was made, is removed.
  void discard();

 private:
  bool start();
  void fail(std::string reason);

  std::string path_;
  std::string folder_;
  std::string tempPath_;
  int fd_ = -1;
  bool started_ = false;
  unsigned long long written_ = 0;      // bytes in the temporary file
  unsigned long long writtenBack_ = 0;  // of which the disk was asked to take so far
  std::string failure_;                 // the first failure; empty while all went well
};

// The whole content at once.
Status replaceFile(const std::string& path, std::string_view content);

}  // namespace qv
