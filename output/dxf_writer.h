#pragma once
// DXF drawing of the current pattern: one ENTITIES section in millimetres
// with y negated, so the workpiece spans x 0..width and y 0..-height.

#include "engine/filler.h"
#include "engine/job_settings.h"
#include "engine/path_model.h"
#include "output/export_frame.h"

namespace qv {

// The dot halftone: every dot that passes the filter, as a CIRCLE (ftype 1),
// a square (2) or a square turned by 45 degrees (3); a dot of any other
// shape number gets no entity.  Refused (nothing written, a status text)
// when no dot passes the filter, or, for paths, when no path has a sample.
ExportOutcome ExportDXF(const DotRows& rows, const JobSettings& js, const ExportSizeFilter& filter,
                        bool border, const ExportTarget& target);
// The paths: one closed outline per path, p1 forward then P2 backward.
ExportOutcome ExportDXF(const PathList& paths, const JobSettings& js, bool border,
                        const ExportTarget& target);

// The whole drawing of each kind into out, for whatever sink it fills.
void writeDxf(ExportStream& out, const DotRows& rows, const JobSettings& js,
              const ExportSizeFilter& filter, bool border);
void writeDxf(ExportStream& out, const PathList& paths, const JobSettings& js, bool border);

// The workpiece rectangle (0, 0), (W, 0), (W, -H), (0, -H).
void writeDxfBorder(ExportStream& out, const JobSettings& js);
// A CIRCLE on layer "Default" with centre (x, y) and radius size / 2.
void writeDxfCircle(ExportStream& out, float x, float y, float size);

}  // namespace qv
