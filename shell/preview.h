#pragma once
// The preview picture: the workpiece fitted to the canvas in the proportions
// of the source image, the dots or path bands of the active pattern kind on
// top of it, and the whole picture reduced about the canvas centre when the
// preview zoom is below 1.  Everything is redrawn from the pattern lists on
// each call; nothing is kept.  The picture is drawn into the canvas image
// only; presenting it is the event loop's business.

#include "engine/filler.h"
#include "engine/job_settings.h"
#include "engine/path_model.h"

class QImage;
class QPainter;

namespace qv {

// Where the workpiece lands on a canvas of canvasWidth x canvasHeight
// pixels for an image of imageWidth x imageHeight pixels: a workpiece point
// (x, y) in mm is drawn at (ox + x * scale, oy + y * scale).  The fitted
// area (cw x ch) may be larger than the canvas on its derived side.
struct PreviewFit {
  int cw = 0;
  int ch = 0;
  int ox = 0;
  int oy = 0;
  float scale = 0;
};
PreviewFit fitPreview(int canvasWidth, int canvasHeight, int imageWidth, int imageHeight,
                      float workWidth);

// Draws the whole preview into canvas (its size is the canvas's client
// size).  The caller makes sure an image is loaded.  The marks are drawn on
// `threads` threads, every core for 0; the picture is the same for any
// number.  Returns 0.
int redrawPreview(QImage& canvas, const JobSettings& js, int imageWidth, int imageHeight,
                  const DotRows& rows, const PathList& paths, bool dotHalftoneActive,
                  int threads = 0);

// Every dot of rows in the painter's current brush: ftype 1 circle, 2 square,
// 3 square turned by 45 degrees, anything else nothing.  Returns 0.
int DrawFillers(QPainter& painter, const DotRows& rows, int ftype, float scale, int ox, int oy);

// Every path band of paths in list order, in the painter's current brush.
// Returns 0.
int drawPaths(QPainter& painter, const PathList& paths, float scale, int ox, int oy);

// One path's band: a quadrilateral between each pair of consecutive samples,
// filled as two triangles.  Returns 0.
int drawPath(QPainter& painter, const PathFiller& path, float scale, int ox, int oy);

}  // namespace qv
