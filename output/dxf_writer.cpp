/*
 * Writes DXF entity text through an ExportStream: the section header, an optional workpiece
 * border, the entities of the pattern, then ENDSEC and EOF. Each dot becomes a CIRCLE or a
 * four-vertex POLYLINE chosen by the job's shape number, and each path becomes one POLYLINE along
 * its p1 points and back along its P2 points, with every y negated as it is written. The ExportDXF
 * entry points open the target, refuse when nothing would be drawn, and leave the commit or
 * refusal to finishExport.
 */
#include "output/dxf_writer.h"

#include <cmath>

#include "engine/numeric.h"

namespace qv {
namespace {

void writeSectionStart(ExportStream& out) {
  out.line("  0");
  out.line("SECTION");
  out.line("  2");
  out.line("ENTITIES");
}

void writeSectionEnd(ExportStream& out) {
  out.line("  0");
  out.line("ENDSEC");
  out.line("  0");
  out.line("EOF");
}

// The eleven lines before the first vertex; the last "  0" opens it.
void writePolylineStart(ExportStream& out) {
  // Group 70 with value 1 marks the polyline closed, and the trailing "  0" lets writeVertex begin
  // directly with VERTEX.
  out.put(
      "  0\r\nPOLYLINE\r\n  10\r\n  0.0\r\n  20\r\n  0.0\r\n  30\r\n  0.0\r\n  70\r\n  1\r\n  "
      "0\r\n");
}

// Each vertex closes with the "  0" that opens the next vertex or SEQEND.
void writeVertex(ExportStream& out, float x, float y) {
  // A vertex carries only its 10 and 20 values; no z is written.
  out.put("VERTEX\r\n  10\r\n");
  out.real(x);
  out.put("\r\n  20\r\n");
  out.real(y);
  out.put("\r\n  0\r\n");
}

// The last vertex has already written the "  0", so SEQEND is the entity name alone.
void writeSeqend(ExportStream& out) { out.line("SEQEND"); }

void writeDot(ExportStream& out, std::int32_t ftype, const Filler& dot) {
  const float x = dot.WorkX;
  const float y = -dot.WorkY;
  switch (ftype) {
    case 1:
      writeDxfCircle(out, x, y, dot.Size);
      break;
    case 2: {
      // The half side: a Size of 4 puts the corners at x ± 2 and y ± 2, so the side equals the dot
      // size.
      const double h = f32(dot.Size / 2.0);
      writePolylineStart(out);
      writeVertex(out, f32(x - h), f32(y - h));
      writeVertex(out, f32(x + h), f32(y - h));
      writeVertex(out, f32(x + h), f32(y + h));
      writeVertex(out, f32(x - h), f32(y + h));
      writeSeqend(out);
      break;
    }
    case 3: {
      // The half diagonal is Size / sqrt 2, so each side is d times sqrt 2, the dot size again:
      // Size 2 gives d near 1.414 and sides of 2.
      const double d = f32(static_cast<double>(dot.Size) / std::sqrt(2.0));
      writePolylineStart(out);
      writeVertex(out, x, f32(y - d));
      writeVertex(out, f32(x + d), y);
      writeVertex(out, x, f32(y + d));
      writeVertex(out, f32(x - d), y);
      writeSeqend(out);
      break;
    }
    default:
      // No shape of that number exists; the preview draws nothing for it.
      break;
  }
}

}  // namespace

void writeDxfCircle(ExportStream& out, float x, float y, float size) {
  out.put("  0\r\nCIRCLE\r\n  8\r\nDefault\r\n 10\r\n");
  out.real(x);
  out.put("\r\n 20\r\n");
  out.real(y);
  // The z of 0.0 is literal text; x, y and the radius go through real().
  out.put("\r\n 30\r\n0.0\r\n 40\r\n");
  out.real(f32(size / 2.0));
  out.endLine();
}

void writeDxfBorder(ExportStream& out, const JobSettings& js) {
  // The label names what follows; finishExport words a refusal from the stream's nonFiniteItem as
  // "<item> is not a finite number".
  out.about("the workpiece width or height");
  const float w = js.width;
  const float h = -js.height;
  writePolylineStart(out);
  writeVertex(out, 0.0f, 0.0f);
  writeVertex(out, w, 0.0f);
  writeVertex(out, w, h);
  writeVertex(out, 0.0f, h);
  writeSeqend(out);
}

void writeDxf(ExportStream& out, const DotRows& rows, const JobSettings& js,
              const ExportSizeFilter& filter, bool border) {
  writeSectionStart(out);
  if (border) writeDxfBorder(out, js);
  out.about("a dot position or size");
  // Read once, so every dot of the drawing gets the same shape.
  const std::int32_t ftype = js.ftype;
  for (const DotRow& row : rows) {
    for (const Filler& dot : row) {
      // The same test as hasDotToWrite, so from ExportDXF at least one dot is written, though a
      // shape number outside 1 to 3 writes no entity for it.
      if (filter.passes(dot.Size)) writeDot(out, ftype, dot);
    }
  }
  writeSectionEnd(out);
}

void writeDxf(ExportStream& out, const PathList& paths, const JobSettings& js, bool border) {
  writeSectionStart(out);
  if (border) writeDxfBorder(out, js);
  out.about("a path outline point");
  for (const PathFiller& path : paths) {
    writePolylineStart(out);
    // For points A, B and C the vertices run A.p1, B.p1, C.p1, C.P2, B.P2, A.P2, and the closed
    // flag joins A.P2 back to A.p1.
    for (const PathPoint& s : path.PointList) writeVertex(out, s.p1.x, -s.p1.y);
    for (auto it = path.PointList.rbegin(); it != path.PointList.rend(); ++it) {
      writeVertex(out, it->P2.x, -it->P2.y);
    }
    writeSeqend(out);
  }
  writeSectionEnd(out);
}

ExportOutcome ExportDXF(const DotRows& rows, const JobSettings& js, const ExportSizeFilter& filter,
                        bool border, const ExportTarget& target) {
  // Opening comes first, so an empty path or a folder is refused with that reason even when the
  // pattern is empty.
  const Result<std::unique_ptr<ExportFile>> opened = openExportFile(target.path);
  if (!opened) return refuseExport(target.path, opened.reason(), std::nullopt);
  if (!hasDotToWrite(rows, filter)) return refuseEmptyPattern(target.path);
  ExportFile& file = **opened;
  ExportStream out(file);
  writeDxf(out, rows, js, filter, border);
  return finishExport(out, file, target);
}

ExportOutcome ExportDXF(const PathList& paths, const JobSettings& js, bool border,
                        const ExportTarget& target) {
  const Result<std::unique_ptr<ExportFile>> opened = openExportFile(target.path);
  if (!opened) return refuseExport(target.path, opened.reason(), std::nullopt);
  if (!hasSampleToWrite(paths)) return refuseEmptyPattern(target.path);
  ExportFile& file = **opened;
  ExportStream out(file);
  writeDxf(out, paths, js, border);
  return finishExport(out, file, target);
}

}  // namespace qv
