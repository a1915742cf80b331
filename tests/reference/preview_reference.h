#pragma once
// The preview drawn mark by mark, each mark's rows filled in full whatever
// the marks drawn before it covered, on one thread: the reference that the
// canvas-bounded drawing is held to, pixel for pixel.

#include <QImage>
#include <QPainter>

#include "engine/filler.h"
#include "engine/job_settings.h"
#include "engine/path_model.h"
#include "shell/preview.h"

namespace qv::reference {

int redrawPreview(QImage& canvas, const JobSettings& js, int imageWidth, int imageHeight,
                  const DotRows& rows, const PathList& paths, bool dotHalftoneActive);

int DrawFillers(QPainter& painter, const DotRows& rows, int ftype, float scale, int ox, int oy);

int drawPaths(QPainter& painter, const PathList& paths, float scale, int ox, int oy);

int drawPath(QPainter& painter, const PathFiller& path, float scale, int ox, int oy);

}  // namespace qv::reference
