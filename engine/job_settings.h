#pragma once
// Every number of a job, each field named after its settings-file key, and
// the values derived from them.  One instance is owned by the application.

#include <cstdint>

#include "engine/geometry.h"

namespace qv {

// A workpiece side, in mm, beyond which a refusal for too many grid
// positions, lines or samples blames the workpiece size rather than a
// spacing: no engraving machine takes a piece ten metres across, so such a
// size is a slip of the keyboard.
constexpr double kLargeWorkpieceMm = 10000.0;

struct JobSettings {
  // Workpiece, image scale and interface.
  float width = 0;
  float height = 0;
  float border = 0;
  float mmPerPixel = 0;
  std::int32_t colorsw = 1;
  float previewZoom = 1.0f;
  std::int32_t showlegalnotice = 1;

  // Dot grid.
  float spacing = 0;
  float rotation = 0;
  float mindia = 2.0f;
  float maxdia = 10.0f;
  float xoffset = 0;
  float yoffset = 0;
  std::int32_t ftype = 1;
  float spacingPx = 0;
  std::int32_t gridRows = 10;
  std::int32_t gridCols = 10;

  // Paths.
  float pathspacing = 100.0f;
  float pathrotation = 30.0f;
  float pathmindia = 1.0f;
  float pathmaxdia = 10.0f;
  float pathwavelength = 50.0f;
  float pathamplitude = 25.0f;
  float pathxoffset = 0;
  float pathyoffset = 0;
  std::int32_t pathftype = 1;
  float pathoffsetincrement = 0;
  float pathsamplespacing = 2.0f;
  std::int32_t pathsamplemultiplier = 2;
  std::int32_t sampleGridRows = 0;
  std::int32_t sampleGridCols = 0;

  // Tool and machine.
  float vbitangle = 0;
  std::int32_t feedrate = 0;
  std::int32_t plungerate = 0;
  std::int32_t spindlespeed = 0;
  float safez = 0;
  float homez = 0;
  Point homePoint{0, 0};
  Point zeroPoint{0, 0};
  std::int32_t optimiserapids = 1;
};

}  // namespace qv
