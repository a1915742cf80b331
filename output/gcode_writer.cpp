#include "output/gcode_writer.h"

#include <tbb/parallel_for.h>
#include <tbb/task_arena.h>

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "engine/numeric.h"
#include "engine/text.h"

namespace qv {
namespace {

bool angleUsable(float vbitangle) { return vbitangle > 0.0f && vbitangle < 180.0f; }

// The depth at which the V-bit's cut is size wide; t = tan(angle / 2).
float depthFor(float size, float t) { return f32(-(static_cast<double>(size) * 0.5) / t); }

float machineX(const JobSettings& js, float x) {
  return f32(static_cast<double>(js.zeroPoint.x) + x);
}
float machineY(const JobSettings& js, float y) {
  return f32(static_cast<double>(js.zeroPoint.y) - y);
}

void writeHome(ExportStream& out, const JobSettings& js) {
  out.about("the home position");
  out.put("G0 X");
  out.real(js.homePoint.x);
  out.put(" Y");
  out.real(js.homePoint.y);
  out.endLine();
  out.about("the home Z height");
  out.line("G0 Z", js.homez);
}

void writeSafeZ(ExportStream& out, const JobSettings& js) {
  out.about("the safe Z height");
  out.line("G0 Z", js.safez);
}

// A comment ends at the line end, so a line break or other control
// character in a field text would turn the rest into machine commands.
std::string commentSafe(std::string text) {
  for (char& c : text) {
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7f) c = ' ';
  }
  return text;
}

std::string fixedLine(const char* word, float v) {
  char buf[80];
  std::string line = word;
  line.append(buf, putRealFixed(buf, v)).append("\r\n");
  return line;
}

}  // namespace

void writeGCodeHeader(ExportStream& out, const JobSettings& js, const GCodeHeaderInfo& info) {
  out.line(kGCodeFirstLine);
  out.line("; Creation date: " + commentSafe(info.creationDate));
  out.line("; Source image filename: " + commentSafe(fileNamePart(info.sourceImageText)));
  out.put("; To be cut with ");
  out.integer(realToInt(js.vbitangle));
  out.put(" degree V-bit.");
  out.endLine();
  if (info.dotCount) {
    out.put("; The pattern contains ");
    out.integer(*info.dotCount);
    out.put(" dots.");
    out.endLine();
  }
  out.line("; Use at your own risk.");
  out.line(";");
  out.line("G17");
  out.line("G40");
  out.line("G80");
  out.line("G90");
  out.line("G21");
  out.put("G97 S");
  out.integer(js.spindlespeed);
  out.endLine();
  out.line(";");
  out.line("M3");
  out.line(";");
  writeSafeZ(out, js);
  writeHome(out, js);
  out.line(";");
}

void writeGCodeFooter(ExportStream& out, const JobSettings& js) {
  writeSafeZ(out, js);
  out.line(";");
  out.line("M05");
  writeHome(out, js);
  out.line("M02");
}

void writeGCode(ExportStream& out, const DotRows& rows, const JobSettings& js,
                const ExportSizeFilter& filter, const std::string& creationDate,
                const std::string& sourceImageText) {
  out.setFixedNumbers(true);
  writeGCodeHeader(out, js,
                   GCodeHeaderInfo{creationDate, sourceImageText, Filler::countDots(rows, filter)});
  const float t = f32(tanDeg(js.vbitangle / 2.0));
  // The two lines that every dot block repeats, formatted once; the header
  // has already checked safe Z.
  const std::string safeLine = fixedLine("G0 Z", js.safez);
  std::string plungeTail = " F";
  plungeTail.append(formatInt(js.plungerate)).append("\r\n");
  // Rows are visited from the last to the first; the first, third, ...
  // visited rows run backwards, so the tool sweeps back and forth.  Walking
  // the lists in the visiting order leaves them untouched.
  const std::size_t n = rows.size();
  for (std::size_t k = 1; k <= n; ++k) {
    const DotRow& row = rows[n - k];
    const bool backwards = (k % 2) == 1;
    const std::size_t m = row.size();
    for (std::size_t i = 0; i < m; ++i) {
      const Filler& dot = row[backwards ? m - 1 - i : i];
      if (!filter.passes(dot.Size)) continue;
      out.about("a dot position or size, or the work zero");
      out.put("G0 X");
      out.real(machineX(js, dot.WorkX));
      out.put(" Y");
      out.real(machineY(js, dot.WorkY));
      out.endLine();
      out.put(safeLine);
      out.about("a dot depth");
      out.put("G1 Z");
      out.real(depthFor(dot.Size, t));
      out.put(plungeTail);
      out.put(safeLine);
    }
  }
  writeGCodeFooter(out, js);
}

namespace {

// The cut of paths [begin, end): each path one continuous cut from its
// first sample, every second path backwards when rapids are optimised.
void writePathCuts(ExportStream& out, const PathList& paths, std::size_t begin, std::size_t end,
                   const JobSettings& js, float t) {
  const char* const sampleItem = "a path sample position or width, or the work zero";
  for (std::size_t k = begin; k < end; ++k) {
    const std::vector<PathPoint>& pts = paths[k].PointList;
    const bool backwards = (k % 2) == 1 && js.optimiserapids != 0;
    const std::size_t m = pts.size();
    for (std::size_t i = 0; i < m; ++i) {
      const PathPoint& s = pts[backwards ? m - 1 - i : i];
      out.about(sampleItem);
      const float x = machineX(js, s.Position.x);
      const float y = machineY(js, s.Position.y);
      const float z = depthFor(s.Size, t);
      if (i == 0) {
        out.put("G0 X");
        out.real(x);
        out.put(" Y");
        out.real(y);
        out.put("\r\nG1 Z");
        out.real(z);
        out.put(" F");
        out.integer(js.plungerate);
        out.put("\r\nF");
        out.integer(js.feedrate);
        out.endLine();
      }
      out.put("X");
      out.real(x);
      out.put(" Y");
      out.real(y);
      out.put(" Z");
      out.real(z);
      out.endLine();
    }
    writeSafeZ(out, js);
  }
}

// Runs of paths with about this many samples are formatted on their own.
constexpr std::size_t kSamplesPerGroup = 4096;

// Path ranges [first, second) of about kSamplesPerGroup samples each.
std::vector<std::pair<std::size_t, std::size_t>> pathGroups(const PathList& paths) {
  std::vector<std::pair<std::size_t, std::size_t>> groups;
  std::size_t begin = 0;
  std::size_t samples = 0;
  for (std::size_t k = 0; k < paths.size(); ++k) {
    samples += paths[k].PointList.size() + 1;
    if (samples >= kSamplesPerGroup || k + 1 == paths.size()) {
      groups.emplace_back(begin, k + 1);
      begin = k + 1;
      samples = 0;
    }
  }
  return groups;
}

// A group's text, formatted by a stream of its own.
struct GroupText {
  StringSink text;
  const char* nonFinite = nullptr;
};

}  // namespace

void writeGCode(ExportStream& out, const PathList& paths, const JobSettings& js,
                const std::string& creationDate, const std::string& sourceImageText) {
  out.setFixedNumbers(true);
  writeGCodeHeader(out, js, GCodeHeaderInfo{creationDate, sourceImageText, std::nullopt});
  const float t = f32(tanDeg(js.vbitangle / 2.0));
  // The groups of paths are formatted on every core, a window of them at a
  // time so the memory stays bounded, and their texts go into the stream in
  // path order: the same bytes as one pass, and the first number that is
  // not finite is still the first in the file's order.
  const auto groups = pathGroups(paths);
  const std::size_t window =
      4 * static_cast<std::size_t>(std::max(1, tbb::this_task_arena::max_concurrency()));
  for (std::size_t w = 0; w < groups.size(); w += window) {
    const std::size_t n = std::min(window, groups.size() - w);
    std::vector<GroupText> texts(n);
    tbb::parallel_for(std::size_t{0}, n, [&](std::size_t g) {
      ExportStream part(texts[g].text);
      part.setFixedNumbers(true);
      writePathCuts(part, paths, groups[w + g].first, groups[w + g].second, js, t);
      part.flush();
      texts[g].nonFinite = part.nonFiniteItem();
    });
    for (const GroupText& g : texts) out.append(g.text.text(), g.nonFinite);
  }
  writeGCodeFooter(out, js);
}

namespace {

// A rate or speed the program can write and the machine accepts: a
// controller refuses a feed move at F0 or below, and a value that was too
// large for its field arrives here as the most negative integer.
bool rateUsable(std::int32_t v) { return v >= 1 && v <= kMaxRate; }

// The rapid moves need clearance above the surface; not-a-number fails the
// comparison and is refused with the rest.
bool safeZUsable(float z) { return z > 0.0f && std::isfinite(z); }

// What every G-code export does around its body: the path, the settings the
// program writes and the pattern are checked before anything is written,
// then the body goes through a stream into the file.  The dot program
// writes no feed rate, so only the path program needs one.
template <typename Body>
ExportOutcome exportProgram(const JobSettings& js, const ExportTarget& target, bool writesFeedRate,
                            bool hasCuts, Body body) {
  const Result<std::unique_ptr<ExportFile>> opened = openExportFile(target.path);
  if (!opened) return refuseExport(target.path, opened.reason(), std::nullopt);
  ExportFile& file = **opened;
  if (!angleUsable(js.vbitangle))
    return refuseExport(target.path, "V-bit angle out of range", kVbitAngleRefusal);
  if (!safeZUsable(js.safez)) return refuseExport(target.path, "safe Z not above 0", kSafeZRefusal);
  if (writesFeedRate && !rateUsable(js.feedrate))
    return refuseExport(target.path, "feed rate out of range", kFeedRateRefusal);
  if (!rateUsable(js.plungerate))
    return refuseExport(target.path, "plunge rate out of range", kPlungeRateRefusal);
  if (!rateUsable(js.spindlespeed))
    return refuseExport(target.path, "spindle speed out of range", kSpindleSpeedRefusal);
  if (!hasCuts) return refuseEmptyPattern(target.path);
  ExportStream out(file);
  body(out);
  return finishExport(out, file, target);
}

}  // namespace

ExportOutcome ExportGCode(const DotRows& rows, const JobSettings& js,
                          const ExportSizeFilter& filter, const std::string& creationDate,
                          const std::string& sourceImageText, const ExportTarget& target) {
  return exportProgram(js, target, false, hasDotToWrite(rows, filter), [&](ExportStream& out) {
    writeGCode(out, rows, js, filter, creationDate, sourceImageText);
  });
}

ExportOutcome ExportGCode(const PathList& paths, const JobSettings& js,
                          const std::string& creationDate, const std::string& sourceImageText,
                          const ExportTarget& target) {
  return exportProgram(js, target, true, hasSampleToWrite(paths), [&](ExportStream& out) {
    writeGCode(out, paths, js, creationDate, sourceImageText);
  });
}

}  // namespace qv
