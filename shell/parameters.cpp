/*
 * Copies the numeric input fields into JobSettings and loads the source image together with the
 * workpiece size it implies. readParameters reads each field as a real number, except the divisor,
 * which is read as an integer. The spindle, feed and plunge rates are truncated to whole numbers.
 * Out-of-range divisor and home-height values are corrected and written back to their fields.
 * loadSourceImage decodes the image named in sourceImageField and sizes the workpiece from the
 * width field, the height field, or the spacing and border, in that order of preference.
 */
#include "shell/parameters.h"

#include <cstdint>
#include <string>

#include "engine/numeric.h"
#include "engine/text.h"
#include "platform/decode/image_decode.h"
#include "platform/nothing_done.h"

namespace qv {
namespace {

float realOf(const GadgetAccess& ui, std::string_view field) { return readReal(ui.text(field)); }

// The machine rates take the whole number part of the real reading, so
// "1e3" is 1000 where the integer reading would stop at "1".
std::int32_t truncatedOf(const GadgetAccess& ui, std::string_view field) {
  return realToInt(static_cast<double>(realOf(ui, field)));
}

}  // namespace

void readParameters(JobSettings& js, GadgetAccess& ui) {
  js.border = realOf(ui, "borderField");
  js.mindia = realOf(ui, "minDiaField");
  js.maxdia = realOf(ui, "maxDiaField");
  js.spacing = realOf(ui, "spacingField");
  js.rotation = realOf(ui, "rotationField");
  js.xoffset = realOf(ui, "xOffsetField");
  js.yoffset = realOf(ui, "yOffsetField");
  js.pathmindia = realOf(ui, "pathMinWidthField");
  js.pathmaxdia = realOf(ui, "pathMaxWidthField");
  js.pathspacing = realOf(ui, "pathSpacingField");
  js.pathrotation = realOf(ui, "pathRotationField");
  js.pathxoffset = realOf(ui, "pathXOffsetField");
  js.pathyoffset = realOf(ui, "pathYOffsetField");
  js.pathoffsetincrement = realOf(ui, "offsetIncrementField");
  js.pathwavelength = realOf(ui, "wavelengthField");
  js.pathamplitude = realOf(ui, "amplitudeField");
  js.pathsamplespacing = realOf(ui, "sampleSpacingField");
  js.pathsamplemultiplier = readInt(ui.text("divisorField"));
  if (js.pathsamplemultiplier < 1) {
    js.pathsamplemultiplier = 1;
    ui.setText("divisorField", "1");
  }
  js.safez = realOf(ui, "safeZField");
  js.homePoint.x = realOf(ui, "homeXField");
  js.homePoint.y = realOf(ui, "homeYField");
  js.homez = realOf(ui, "homeZField");
  // The tool must never rest below the height at which it travels.
  if (!(js.homez >= js.safez)) {
    js.homez = js.safez;
    ui.setText("homeZField", formatReal(js.safez));
  }
  js.spindlespeed = truncatedOf(ui, "spindleField");
  js.vbitangle = realOf(ui, "vbitAngleField");
  js.feedrate = truncatedOf(ui, "feedrateField");
  js.plungerate = truncatedOf(ui, "plungeRateField");
}

int loadSourceImage(JobSettings& js, GadgetAccess& ui, std::optional<SourceImage>& image) {
  const std::string path = ui.text("sourceImageField");
  Result<SourceImage> loaded = decodeImageFile(path);
  // A decoded image with no width or height is treated as a failure, which also keeps the later
  // division by w from being a division by zero.
  if (loaded && (loaded->width < 1 || loaded->height < 1)) loaded = Status::failure("empty image");
  if (!loaded) {
    std::string reason = loaded.reason();
    if (reason.empty()) reason = "not an image";
    reportNothingDone("image \"" + path + "\" not loaded: " + reason);
    // The window still shows the image before, so the failure must say so
    // there too, or its last "Image loaded." reads as this file's.
    ui.setStatusText("mainWindow", "Image not loaded: " + path + ": " + reason);
    return 0;
  }
  // The image is replaced only here, after success, so a failed load keeps the previous image.
  image = *std::move(loaded);
  const std::int32_t w = image->width;
  const std::int32_t h = image->height;
  // For example, a 400 x 200 image gives q = 0.5; a width field of 100 then gives height 50 and
  // mmPerPixel 0.25.
  const double q = static_cast<double>(h) / static_cast<double>(w);

  const std::string widthText = ui.text("widthField");
  const std::string heightText = ui.text("heightField");
  // The integer reading decides which field wins, so a width such as "0.5" reads as 0 and leaves
  // the choice to the height field.
  if (readInt(widthText) > 0) {
    js.width = readReal(widthText);
    js.mmPerPixel = f32(static_cast<double>(js.width) / w);
    js.height = f32(static_cast<double>(js.width) * q);
    ui.setText("heightField", formatReal(js.height));
  } else if (readInt(heightText) > 0) {
    js.height = readReal(heightText);
    js.mmPerPixel = f32(static_cast<double>(js.height) / h);
    js.width = f32(static_cast<double>(js.height) / q);
    ui.setText("widthField", formatReal(js.width));
  } else {
    // Uses js.spacing and js.border as they were last read. For example, w = 200, spacing 0.5 and
    // border 5 give a width of 110 and mmPerPixel 0.55.
    js.width = f32(w * static_cast<double>(js.spacing) + 2.0 * static_cast<double>(js.border));
    js.mmPerPixel = f32(static_cast<double>(js.width) / w);
    js.height = f32(static_cast<double>(js.width) * q);
    ui.setText("heightField", formatReal(js.height));
    ui.setText("widthField", formatReal(js.width));
  }

  // The count is a 32-bit product; the decoder's size cap keeps it exact.
  const auto pixels =
      static_cast<std::int32_t>(static_cast<std::uint32_t>(w) * static_cast<std::uint32_t>(h));
  ui.setStatusText("mainWindow", "Image loaded. " + formatInt(pixels) + " pixels.");
  return 1;
}

}  // namespace qv
