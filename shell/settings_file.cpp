#include "shell/settings_file.h"

#include <array>
#include <cerrno>
#include <cstdint>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "engine/numeric.h"
#include "engine/text.h"
#include "platform/file_replace.h"
#include "platform/nothing_done.h"

namespace qv {
namespace {

std::string errnoText(int err) { return std::generic_category().message(err); }

void keyLine(std::string& out, std::string_view key, std::string_view value) {
  std::string line;
  line.reserve(key.size() + 1 + value.size());
  line.append(key);
  line.push_back(' ');
  line.append(value);
  appendLine(out, line);
}

void realLine(std::string& out, std::string_view key, float v) { keyLine(out, key, formatReal(v)); }

void intLine(std::string& out, std::string_view key, std::int32_t v) {
  keyLine(out, key, formatInt(v));
}

void stateLine(std::string& out, std::string_view key, const GadgetAccess& ui,
               std::string_view gadget) {
  keyLine(out, key, ui.isChecked(gadget) ? "1" : "0");
}

// A line break inside a field's text would start a line of its own, which
// the next start reads as a setting; characters 0 to 31 become blanks.
std::string oneLine(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (static_cast<unsigned char>(c) < 32) c = ' ';
  }
  return out;
}

void textLine(std::string& out, std::string_view key, std::string_view text) {
  keyLine(out, key, oneLine(text));
}

void trimmedTextLine(std::string& out, std::string_view key, const GadgetAccess& ui,
                     std::string_view gadget) {
  const std::string text = ui.text(gadget);
  textLine(out, key, trimControls(text));
}

// Lower-cases A to Z only, so a key never depends on the locale.
std::string lowerAscii(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// Characters, not bytes: the lines come in as UTF-8.
std::size_t characterCount(std::string_view s) {
  std::size_t n = 0;
  for (char c : s) {
    if ((static_cast<unsigned char>(c) & 0xC0u) != 0x80u) ++n;
  }
  return n;
}

void setRadioGroup(GadgetAccess& ui, std::initializer_list<std::string_view> group,
                   std::string_view selected) {
  for (std::string_view g : group) ui.setChecked(g, g == selected);
}

// Keys whose value goes unchanged into a text field.
struct TextKey {
  const char* key;
  const char* gadget;
};
constexpr std::array kTextKeys{
    TextKey{"inputfile", "sourceImageField"},
    TextKey{"width", "widthField"},
    TextKey{"height", "heightField"},
    TextKey{"border", "borderField"},
    TextKey{"spacing", "spacingField"},
    TextKey{"rotation", "rotationField"},
    TextKey{"mindia", "minDiaField"},
    TextKey{"maxdia", "maxDiaField"},
    TextKey{"xoffset", "xOffsetField"},
    TextKey{"yoffset", "yOffsetField"},
    TextKey{"pathspacing", "pathSpacingField"},
    TextKey{"pathrotation", "pathRotationField"},
    TextKey{"pathmindia", "pathMinWidthField"},
    TextKey{"pathmaxdia", "pathMaxWidthField"},
    TextKey{"pathwavelength", "wavelengthField"},
    TextKey{"pathamplitude", "amplitudeField"},
    TextKey{"pathxoffset", "pathXOffsetField"},
    TextKey{"pathyoffset", "pathYOffsetField"},
    TextKey{"pathoffsetincrement", "offsetIncrementField"},
    TextKey{"pathsamplespacing", "sampleSpacingField"},
    TextKey{"pathsamplemultiplier", "divisorField"},
    TextKey{"exportsize", "exportMinField"},
    TextKey{"exportminsize", "exportMinField"},
    TextKey{"exportmaxsize", "exportMaxField"},
    TextKey{"gexportfile", "gcodeFileField"},
    TextKey{"homex", "homeXField"},
    TextKey{"homey", "homeYField"},
    TextKey{"homez", "homeZField"},
    TextKey{"safez", "safeZField"},
    TextKey{"spindlespeed", "spindleField"},
    TextKey{"vbitangle", "vbitAngleField"},
    TextKey{"feedrate", "feedrateField"},
    TextKey{"plungerate", "plungeRateField"},
    TextKey{"exportfile", "dxfFileField"},
};

// Keys whose integer value ticks (non-zero) or clears (0) a check box.
constexpr std::array kCheckKeys{
    TextKey{"autosave", "saveOnExportBox"},
    TextKey{"exportrangeactive", "exportRangeActiveBox"},
    TextKey{"exportborderactive", "exportBorderBox"},
};

// A text (a file path above all) may hold blanks: its value is the whole
// rest of the line after the key's blank.  A line without a blank is its
// own value, as for every other key.
std::string textValue(std::string_view line) {
  const std::size_t blank = line.find(' ');
  return std::string(blank == std::string_view::npos ? line : line.substr(blank + 1));
}

void applyKey(const std::string& key, std::string_view line, JobSettings& js, GadgetAccess& ui) {
  for (const TextKey& k : kTextKeys) {
    if (key == k.key) {
      ui.setText(k.gadget, textValue(line));
      return;
    }
  }
  // Numbers and states end at the next blank.
  const std::string value = fieldOf(line, 1, " ");
  for (const TextKey& k : kCheckKeys) {
    if (key == k.key) {
      ui.setChecked(k.gadget, readInt(value) != 0);
      return;
    }
  }
  if (key == "showlegalnotice") {
    js.showlegalnotice = readInt(value);
  } else if (key == "optimiserapids") {
    js.optimiserapids = readInt(value);
  } else if (key == "zerox") {
    js.zeroPoint.x = readReal(value);
  } else if (key == "zeroy") {
    js.zeroPoint.y = readReal(value);
  } else if (key == "colorsw") {
    const bool blackWhite = readInt(value) == 1;
    setRadioGroup(ui, {"blackWhiteRadio", "whiteBlackRadio"},
                  blackWhite ? "blackWhiteRadio" : "whiteBlackRadio");
    js.colorsw = blackWhite ? 1 : 0;
  } else if (key == "activefiller") {
    setRadioGroup(ui, {"dotHalftoneRadio", "pathWidthRadio"},
                  readInt(value) == 1 ? "dotHalftoneRadio" : "pathWidthRadio");
  } else if (key == "ftype") {
    // A kind the engine does not know leaves both the buttons and the
    // value as they were, so JobSettings never disagrees with the buttons.
    static constexpr std::array<std::string_view, 3> kRadios{"circleRadio", "squareRadio",
                                                             "turnedSquareRadio"};
    const std::int32_t v = readInt(value);
    if (v >= 1 && v <= 3) {
      setRadioGroup(ui, {kRadios[0], kRadios[1], kRadios[2]},
                    kRadios[static_cast<std::size_t>(v - 1)]);
      js.ftype = v;
    }
  } else if (key == "pathftype") {
    const std::int32_t v = readInt(value);
    if (v == 1 || v == 2) {
      setRadioGroup(ui, {"lineRadio", "sineRadio"}, v == 1 ? "lineRadio" : "sineRadio");
      js.pathftype = v;
    }
  }
}

}  // namespace

std::string_view trimControls(std::string_view text) {
  std::size_t b = 0;
  std::size_t e = text.size();
  while (b < e && static_cast<unsigned char>(text[b]) <= 32) ++b;
  while (e > b && static_cast<unsigned char>(text[e - 1]) <= 32) --e;
  return text.substr(b, e - b);
}

int countSeparators(std::string_view line, std::string_view separator) {
  if (separator.empty()) return 0;
  int n = 0;
  for (char c : line) {
    if (c == separator.front()) ++n;
  }
  return n;
}

std::string fieldOf(std::string_view line, int n, std::string_view separator) {
  if (countSeparators(line, separator) == 0) return std::string(line);
  const char sep = separator.front();
  if (n <= 0) return std::string(line.substr(0, line.find(sep)));
  // Just after the n-th separator; a line with fewer separators has no such
  // field and gives the empty text.
  std::size_t start = 0;
  for (int i = 0; i < n; ++i) {
    const std::size_t at = line.find(sep, start);
    if (at == std::string_view::npos) return std::string();
    start = at + 1;
  }
  if (start >= line.size()) return std::string();
  // The first character is taken whatever it is, so a value that begins
  // with a blank keeps it.
  const std::size_t end = line.find(sep, start + 1);
  return std::string(line.substr(start, end == std::string_view::npos ? line.npos : end - start));
}

std::string settingsText(const JobSettings& current, const GadgetAccess& ui,
                         const PatternOrigin* origin) {
  // The pattern's keys come from what it was generated from when that is
  // given; the export keys (file names, machine texts, the work zero) are
  // always those of the moment.
  const JobSettings& js = origin ? origin->js : current;
  std::string out;
  out.reserve(1500);
  appendLine(out, ";GENERAL SETTINGS");
  textLine(out, "inputfile", origin ? origin->sourceImage : ui.text("sourceImageField"));
  realLine(out, "width", js.width);
  realLine(out, "height", js.height);
  realLine(out, "border", js.border);
  intLine(out, "colorsw", js.colorsw);
  intLine(out, "activefiller", ui.isChecked("dotHalftoneRadio") ? 1 : 2);
  stateLine(out, "autosave", ui, "saveOnExportBox");
  intLine(out, "showlegalnotice", current.showlegalnotice);
  appendLine(out, "");

  appendLine(out, ";DOT GRID SETTINGS");
  realLine(out, "spacing", js.spacing);
  realLine(out, "rotation", js.rotation);
  realLine(out, "mindia", js.mindia);
  realLine(out, "maxdia", js.maxdia);
  realLine(out, "xoffset", js.xoffset);
  realLine(out, "yoffset", js.yoffset);
  intLine(out, "ftype", js.ftype);
  appendLine(out, "");

  appendLine(out, ";PATH SETTINGS");
  realLine(out, "pathspacing", js.pathspacing);
  realLine(out, "pathrotation", js.pathrotation);
  realLine(out, "pathmindia", js.pathmindia);
  realLine(out, "pathmaxdia", js.pathmaxdia);
  realLine(out, "pathwavelength", js.pathwavelength);
  realLine(out, "pathamplitude", js.pathamplitude);
  realLine(out, "pathxoffset", js.pathxoffset);
  realLine(out, "pathyoffset", js.pathyoffset);
  intLine(out, "pathftype", js.pathftype);
  realLine(out, "pathoffsetincrement", js.pathoffsetincrement);
  realLine(out, "pathsamplespacing", js.pathsamplespacing);
  intLine(out, "pathsamplemultiplier", js.pathsamplemultiplier);
  appendLine(out, "");

  appendLine(out, ";DXF EXPORT SETTINGS");
  trimmedTextLine(out, "exportfile", ui, "dxfFileField");
  stateLine(out, "exportborderactive", ui, "exportBorderBox");
  stateLine(out, "exportrangeactive", ui, "exportRangeActiveBox");
  trimmedTextLine(out, "exportminsize", ui, "exportMinField");
  trimmedTextLine(out, "exportmaxsize", ui, "exportMaxField");
  appendLine(out, "");

  appendLine(out, ";GCODE EXPORT SETTINGS");
  trimmedTextLine(out, "gexportfile", ui, "gcodeFileField");
  trimmedTextLine(out, "homex", ui, "homeXField");
  trimmedTextLine(out, "homey", ui, "homeYField");
  trimmedTextLine(out, "homez", ui, "homeZField");
  realLine(out, "zerox", current.zeroPoint.x);
  realLine(out, "zeroy", current.zeroPoint.y);
  trimmedTextLine(out, "safez", ui, "safeZField");
  trimmedTextLine(out, "spindlespeed", ui, "spindleField");
  trimmedTextLine(out, "vbitangle", ui, "vbitAngleField");
  trimmedTextLine(out, "feedrate", ui, "feedrateField");
  trimmedTextLine(out, "plungerate", ui, "plungeRateField");
  intLine(out, "optimiserapids", current.optimiserapids);
  appendLine(out, "");
  return out;
}

Status saveSettings(const std::string& path, const JobSettings& js, const GadgetAccess& ui,
                    const PatternOrigin* origin) {
  const std::string target(trimControls(path));
  Status written = replaceFile(target, settingsText(js, ui, origin));
  if (!written.ok()) {
    reportNothingDone("settings not saved to \"" + target + "\": " + written.reason());
  }
  return written;
}

void applySettingsText(std::string_view content, JobSettings& js, GadgetAccess& ui) {
  // An editor that saves with a byte-order mark must not cost the first line.
  constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
  if (content.substr(0, kByteOrderMark.size()) == kByteOrderMark)
    content.remove_prefix(kByteOrderMark.size());
  for (const std::string& line : splitLines(content)) {
    if (characterCount(line) < 2 || line.front() == ';') continue;
    const std::string key = lowerAscii(fieldOf(line, 0, " "));
    applyKey(key, line, js, ui);
  }
}

Status loadSettings(const std::string& path, JobSettings& js, GadgetAccess& ui) {
  if (path.empty()) return Status::failure("empty path");
  // Only a regular file is read: a folder is refused as the file format
  // expects, and a device or pipe could block or never end.
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    const int err = errno;
    return Status::failure(err == ENOENT ? std::string(kNoSuchSettingsFile) : errnoText(err));
  }
  if (S_ISDIR(st.st_mode)) return Status::failure("the path names a folder");
  if (!S_ISREG(st.st_mode)) return Status::failure("the path names no regular file");
  // Plain reads, so that a read error is seen as one (a stream would throw
  // or take it for the end of the file).
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return Status::failure("cannot open the file: " + errnoText(errno));
  std::string content;
  std::array<char, 16384> buf{};
  for (;;) {
    const ssize_t n = ::read(fd, buf.data(), buf.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const int err = errno;
      ::close(fd);
      return Status::failure("read failed: " + errnoText(err));
    }
    if (n == 0) break;
    content.append(buf.data(), static_cast<std::size_t>(n));
  }
  ::close(fd);
  // The whole file is read before anything is applied, so a read that
  // fails halfway changes nothing.
  applySettingsText(content, js, ui);
  return Status();
}

}  // namespace qv
