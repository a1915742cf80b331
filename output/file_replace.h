#pragma once
// Replacing a file safely: the new content goes to a temporary file in the
// same folder, every write is checked, the data is flushed to disk, and only
// then is it renamed over the target.  On any failure the old file stands
// unchanged and the temporary file is removed.  Used for every file the
// program writes (settings, settings copies, DXF, G-code).

#include <string>
#include <string_view>

namespace qv {

struct ReplaceResult {
  bool ok = false;
  std::string reason;  // why it failed, for the standard error line; empty when ok
};

// path is UTF-8.  A path that names a folder, or an empty path, is refused.
// A write-protected existing file is still replaced.
ReplaceResult replaceFile(const std::string& path, std::string_view content);

}  // namespace qv
