#pragma once
// The settings file: one "key value" line per setting, in five commented
// groups.  The writer takes the numbers of the job from JobSettings and the
// file names, export options and machine texts from their gadgets; the
// reader puts texts back into the gadgets and sets the few JobSettings
// values that have no field of their own.

#include <string>
#include <string_view>

#include "engine/job_settings.h"
#include "engine/status.h"
#include "shell/gadget_access.h"

namespace qv {

// What a pattern was generated from: the settings as they stood at the
// generation and the text of sourceImageField its image was loaded from.
// A settings copy beside an export describes the exported pattern with
// these, not with fields edited since.
struct PatternOrigin {
  JobSettings js;
  std::string sourceImage;
};

// Writes the settings file at path (trimmed of characters 0 to 32 first).
// The file is replaced safely: when it cannot be written the old file stays
// as it was and the failure says why; done once the whole file is on disk.
// With an origin, the keys that describe the pattern (the source image, the
// workpiece, the colour switch, the dot grid and path groups) are taken
// from it; everything else is as without.
Status saveSettings(const std::string& path, const JobSettings& js, const GadgetAccess& ui,
                    const PatternOrigin* origin = nullptr);

// The exact text saveSettings writes (54 lines, CR LF each).
std::string settingsText(const JobSettings& js, const GadgetAccess& ui,
                         const PatternOrigin* origin = nullptr);

// The reason loadSettings gives for a file that is not there, the one
// failure that loses nothing stored.
inline constexpr const char* kNoSuchSettingsFile = "no such file";

// Reads the settings file at path, untrimmed, and applies its key lines.
// The file is only read, so a write-protected settings file loads.  Done
// when the file was read to its end; a failure (missing, not a regular
// file, unreadable) says why, and nothing changes then.
Status loadSettings(const std::string& path, JobSettings& js, GadgetAccess& ui);

// Applies the key lines of settings file content, in order.
void applySettingsText(std::string_view content, JobSettings& js, GadgetAccess& ui);

// Field n (from 0) of line split at the one-character separator: field 0 is
// the text before the first separator; field n >= 1 starts just after the
// n-th separator, takes that first character whatever it is and runs to the
// next separator.  A line without a separator is its own field.
std::string fieldOf(std::string_view line, int n, std::string_view separator);

// How many characters of line equal the one-character separator.
int countSeparators(std::string_view line, std::string_view separator);

// Removes the characters of code 0 to 32 from both ends.
std::string_view trimControls(std::string_view text);

}  // namespace qv
