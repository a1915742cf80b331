#include "shell/export_handlers.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <ctime>
#include <string_view>
#include <system_error>
#include <utility>

#include "engine/text.h"
#include "output/dxf_writer.h"
#include "output/export_frame.h"
#include "output/gcode_writer.h"

namespace qv {
namespace {

// Read once per export, when the writer starts.
ExportSizeFilter readSizeFilter(const GadgetAccess& g) {
  ExportSizeFilter f;
  f.active = g.isChecked("exportRangeActiveBox");
  f.min = readReal(g.text("exportMinField"));
  f.max = readReal(g.text("exportMaxField"));
  return f;
}

// With "Save on export" ticked, a written export gets the settings beside
// it, and the status text names the copy, or says why there is none: a
// missing copy must not read as a saved one.  The box is read as the export
// finishes; nothing can change it in between, the loop handles one event at
// a time.
std::string withSettingsCopy(ExportHandlerContext& ctx, const std::string& path,
                             std::string status) {
  if (!ctx.gadgets.isChecked("saveOnExportBox") || !ctx.saveSettings) return status;
  const std::string copy = settingsCopyPath(path);
  const Status saved = ctx.saveSettings(copy);
  if (saved.ok()) {
    status += " Settings saved to " + fileNamePart(copy);
  } else {
    status += " Settings copy not saved: " + fileNamePart(copy) + ": " + saved.reason();
  }
  return status;
}

// A failure that the writer gave no text of its own (the path names a
// folder, the disk is full, ...) is shown too: a status text left as it
// was could still read "Exported to" from the export before.
int report(ExportHandlerContext& ctx, const std::string& path, const ExportOutcome& outcome) {
  if (outcome.result == 1 && outcome.status) {
    ctx.gadgets.setStatusText("mainWindow", withSettingsCopy(ctx, path, *outcome.status));
  } else if (outcome.status) {
    ctx.gadgets.setStatusText("mainWindow", *outcome.status);
  } else if (outcome.result == 0) {
    ctx.gadgets.setStatusText("mainWindow",
                              "Not exported: " + path + ": " + outcome.written.reason());
  }
  return outcome.result;
}

bool dotsActive(const ExportHandlerContext& ctx) {
  return ctx.gadgets.isChecked("dotHalftoneRadio");
}

// The number of dots the last generation made, as the preview window's
// report begins ("38080 dots. Generation time: ..."); 0 for any other text.
std::int64_t dotsMade(const std::string& preview) {
  constexpr std::string_view kDots = " dots. ";
  std::int64_t n = 0;
  std::size_t i = 0;
  for (; i < preview.size() && i < 12 && preview[i] >= '0' && preview[i] <= '9'; ++i)
    n = n * 10 + (preview[i] - '0');
  if (i == 0 || preview.compare(i, kDots.size(), kDots) != 0) return 0;
  return n;
}

// Dots were made but every one was dropped because its cell held no pixel:
// the grid is finer than the image.  The spacing in pixels tells the user
// how far off it is.
std::string noDotKeptText(float spacingPx) {
  std::array<char, 32> buf{};
  const auto end = std::to_chars(buf.data(), buf.data() + buf.size(),
                                 static_cast<double>(spacingPx), std::chars_format::fixed, 2);
  const std::string pixels =
      end.ec == std::errc() ? std::string(buf.data(), end.ptr) : formatReal(spacingPx);
  return "No dot kept: the dot spacing is " + pixels +
         " pixels of the source image, too small for a dot's cell to hold a pixel; use a larger "
         "dot spacing or a smaller workpiece.";
}

// An empty pattern most often follows a refused generation; the preview
// window's status still says why, when it is the refusal of the kind being
// exported ("No dots: ..." or "No paths: ..."), and the main window repeats
// it.  Any other preview text (the other kind's refusal) is no reason for
// this pattern; dots that the export size range leaves out are, and so are
// dots made and then all dropped for a grid finer than the image.
ExportOutcome withEmptyPatternReason(const ExportHandlerContext& ctx, ExportOutcome outcome) {
  if (!outcome.patternEmpty) return outcome;
  std::string status = kEmptyPatternRefusal;
  const std::string preview = ctx.gadgets.statusText("previewWindow");
  const std::string_view prefix = dotsActive(ctx) ? "No dots: " : "No paths: ";
  const bool anyDot =
      std::any_of(ctx.dots.begin(), ctx.dots.end(), [](const DotRow& row) { return !row.empty(); });
  if (preview.size() > prefix.size() && preview.compare(0, prefix.size(), prefix) == 0) {
    status.append(". ").append(preview);
  } else if (dotsActive(ctx) && anyDot && ctx.gadgets.isChecked("exportRangeActiveBox")) {
    status += kOutsideSizeRange;
  } else if (dotsActive(ctx) && !anyDot && dotsMade(preview) > 0) {
    status.append(". ").append(noDotKeptText(ctx.js.spacingPx));
  }
  outcome.status = std::move(status);
  return outcome;
}

std::string creationDate(const ExportHandlerContext& ctx) {
  return ctx.creationDate ? ctx.creationDate() : creationDateText(std::time(nullptr));
}

std::string browse(ExportHandlerContext& ctx, const char* field, const char* title,
                   const char* filter) {
  return ctx.browseForFile ? ctx.browseForFile(field, title, filter, true) : std::string();
}

}  // namespace

int exportDxfTo(ExportHandlerContext& ctx, const std::string& path) {
  const bool border = ctx.gadgets.isChecked("exportBorderBox");
  const ExportTarget target{path};
  ExportOutcome outcome =
      dotsActive(ctx) ? ExportDXF(ctx.dots, ctx.js, readSizeFilter(ctx.gadgets), border, target)
                      : ExportDXF(ctx.paths, ctx.js, border, target);
  return report(ctx, path, withEmptyPatternReason(ctx, std::move(outcome)));
}

int exportGcodeTo(ExportHandlerContext& ctx, const std::string& path) {
  const ExportTarget target{path};
  const std::string source =
      ctx.patternImage ? *ctx.patternImage : ctx.gadgets.text("sourceImageField");
  const std::string date = creationDate(ctx);
  ExportOutcome outcome =
      dotsActive(ctx)
          ? ExportGCode(ctx.dots, ctx.js, readSizeFilter(ctx.gadgets), date, source, target)
          : ExportGCode(ctx.paths, ctx.js, date, source, target);
  return report(ctx, path, withEmptyPatternReason(ctx, std::move(outcome)));
}

void onExportDxfButton(ExportHandlerContext& ctx) {
  if (ctx.readParameters) ctx.readParameters();
  exportDxfTo(ctx, ctx.gadgets.text("dxfFileField"));
}

void onDxfBrowseButton(ExportHandlerContext& ctx) {
  const std::string chosen = browse(ctx, "dxfFileField", "Save as dxf:", "dxf");
  if (chosen.empty()) return;
  // The fields are not read first: the DXF body uses none of the values the
  // reading sets.
  ctx.gadgets.setText("dxfFileField", chosen);
  exportDxfTo(ctx, chosen);
}

void onExportGcodeButton(ExportHandlerContext& ctx) {
  if (ctx.readParameters) ctx.readParameters();
  exportGcodeTo(ctx, ctx.gadgets.text("gcodeFileField"));
}

void onGcodeBrowseButton(ExportHandlerContext& ctx) {
  const std::string chosen = browse(ctx, "gcodeFileField", "Save as gcode:", "tap");
  if (chosen.empty()) return;
  if (ctx.readParameters) ctx.readParameters();
  ctx.gadgets.setText("gcodeFileField", chosen);
  exportGcodeTo(ctx, chosen);
}

}  // namespace qv
