/*
 * Lays an n-by-n candidate grid, centred on the workpiece, over the image and turns each position
 * by js.rotation about the image centre. It keeps the positions inside the border-inset rectangle
 * and appends them as Filler dots, each sized by CalcSize in turn. It writes the grid size and
 * spacingPx back into js and returns the status text.
 */
#include "reference/dot_reference.h"

#include "engine/dot_grid.h"
#include "engine/geometry.h"
#include "engine/numeric.h"
#include "engine/text.h"

namespace qv::dots {

std::optional<std::string> generateReference(const SourceImage* image, JobSettings& js,
                                             DotRows& rows, const MsClock& clock) {
  // A null image returns nullopt with rows left untouched.
  if (image == nullptr) return std::nullopt;
  rows.clear();
  const std::int64_t start = clock();

  const GridSize g = gridSize(js);
  // When refused, spacingPx is still set and the grid becomes 0 by 0.
  if (g.refusal) {
    js.spacingPx = f32(static_cast<double>(js.spacing) / static_cast<double>(js.mmPerPixel));
    js.gridRows = 0;
    js.gridCols = 0;
    return g.refusal;
  }
  const std::int32_t n = g.n;
  js.gridRows = n;
  js.gridCols = n;

  const float halfW =
      f32(static_cast<double>(image->width) * 0.5 * static_cast<double>(js.mmPerPixel));
  const float halfH =
      f32(static_cast<double>(image->height) * 0.5 * static_cast<double>(js.mmPerPixel));
  // Centres n spacings across the workpiece; startY also moves down half a spacing, so with width
  // and height 100, n = 9 and spacing 10 this gives startX = 5 and startY = 10.
  const float startX =
      f32((static_cast<double>(js.width) - n * static_cast<double>(js.spacing)) * 0.5);
  const float startY =
      f32((static_cast<double>(js.height) - n * static_cast<double>(js.spacing)) * 0.5 +
          0.5 * static_cast<double>(js.spacing));
  js.spacingPx = f32(static_cast<double>(js.spacing) / static_cast<double>(js.mmPerPixel));

  std::int32_t count = 0;
  for (std::int32_t i = 0; i < js.gridRows; ++i) {
    rows.emplace_back();
    for (std::int32_t j = 0; j < js.gridCols; ++j) {
      const float cx = f32(static_cast<double>(startX) + j * static_cast<double>(js.spacing) -
                           static_cast<double>(halfW) + static_cast<double>(js.xoffset));
      const float cy = f32(static_cast<double>(startY) + i * static_cast<double>(js.spacing) -
                           static_cast<double>(halfH) + static_cast<double>(js.yoffset));
      const double th = js.rotation;
      // Standard rotation about (halfW, halfH): x = cx·cos − cy·sin + halfW and y = cx·sin +
      // cy·cos + halfH.
      const double px = static_cast<double>(cx) * cosDeg(th);
      const double py = static_cast<double>(cy) * sinDeg(th);
      const double qx = static_cast<double>(cx) * sinDeg(th);
      const double qy = static_cast<double>(cy) * cosDeg(th);
      const float x = f32((px - py) + static_cast<double>(halfW));
      const float y = f32((qx + qy) + static_cast<double>(halfH));
      const float innerW =
          f32(static_cast<double>(js.width) - 2.0 * static_cast<double>(js.border));
      const float innerH =
          f32(static_cast<double>(js.height) - 2.0 * static_cast<double>(js.border));
      // Dots outside the inset rectangle are skipped, but their row is still pushed, so rows can
      // be empty and gridX/gridY keep the grid indices.
      if (pointInRect(js.border, js.border, innerW, innerH, x, y) == 0) continue;
      Filler dot;
      dot.WorkX = x;
      dot.WorkY = y;
      dot.gridX = j;
      dot.gridY = i;
      dot.ImgX = realToInt(static_cast<double>(dot.WorkX) / static_cast<double>(js.mmPerPixel));
      dot.ImgY = realToInt(static_cast<double>(dot.WorkY) / static_cast<double>(js.mmPerPixel));
      DotRow& row = rows.back();
      row.push_back(dot);
      // CalcSize sees rows with this dot already appended.
      row.back().CalcSize(*image, js, rows);
      ++count;
    }
  }

  const std::int64_t elapsed = clock() - start;
  return statusText(count, elapsed);
}

}  // namespace qv::dots
