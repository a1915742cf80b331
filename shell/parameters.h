#pragma once
// Turning the input fields into the numbers the engine works from: the
// source image with the workpiece size it implies, and every numeric job
// parameter.

#include <optional>

#include "engine/job_settings.h"
#include "engine/source_image.h"
#include "shell/gadget_access.h"

namespace qv {

// Copies the numeric parameter fields into js, in a fixed order.  A divisor
// below 1 and a home height below the safe height are corrected both in js
// and in their fields.
void readParameters(JobSettings& js, GadgetAccess& ui);

// Loads the file named in sourceImageField into image and derives the
// workpiece width, height and mmPerPixel from the width or height field (or
// from the spacing and border), rewriting the field that did not decide.
// Returns 1 on success; 0 when no image loads, leaving the image, js and
// the fields as they were, and naming the file and the reason both in the
// main window's status text ("Image not loaded: <path>: <reason>") and in
// one line on standard error.
int loadSourceImage(JobSettings& js, GadgetAccess& ui, std::optional<SourceImage>& image);

}  // namespace qv
