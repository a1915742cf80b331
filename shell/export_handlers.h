#pragma once
// The handlers of the DXF and G-code export gadgets ("EXPORT DXF",
// "EXPORT GCODE" and the "..." of each output file).  They read the export
// gadgets at the moment of the event, run the writer of the active pattern
// kind and show its report in the main window.  None asks for a
// regeneration or a redraw.

#include <functional>
#include <optional>
#include <string>

#include "engine/filler.h"
#include "engine/job_settings.h"
#include "engine/path_model.h"
#include "engine/status.h"
#include "shell/gadget_access.h"

namespace qv {

struct ExportHandlerContext {
  GadgetAccess& gadgets;
  JobSettings& js;
  const DotRows& dots;
  const PathList& paths;
  // Reads every input field into js.
  std::function<void()> readParameters;
  // The shared file requester: (field, title, extension filter, save) ->
  // the chosen path, or an empty text when the user cancelled.
  std::function<std::string(const std::string& field, const std::string& title,
                            const std::string& filter, bool save)>
      browseForFile;
  // Writes the settings copy to a path; a failure says why.
  std::function<Status(const std::string& path)> saveSettings;
  // The creation date of the G-code header; the local time now when empty.
  std::function<std::string()> creationDate;
  // The source image text the pattern was generated from, which the G-code
  // header names; the text of sourceImageField when there is none.  The
  // field may have been edited since, or name an image that did not load.
  std::optional<std::string> patternImage;
};

// What follows "Not exported: the pattern is empty" when there are dots but
// the export size range ("Dot size range to export (mm):", ticked
// "Active") lets none of them through.
inline constexpr const char* kOutsideSizeRange =
    ". No dot size lies within the Dot size range to export.";

void onExportDxfButton(ExportHandlerContext& ctx);
void onDxfBrowseButton(ExportHandlerContext& ctx);
void onExportGcodeButton(ExportHandlerContext& ctx);
void onGcodeBrowseButton(ExportHandlerContext& ctx);

// The writers with the current gadget states; the path as given.  Return
// the writer's result (1 written, 0 nothing written).
int exportDxfTo(ExportHandlerContext& ctx, const std::string& path);
int exportGcodeTo(ExportHandlerContext& ctx, const std::string& path);

}  // namespace qv
