// The sweep of parallel lines across the border rectangle and the sampling
// along each line.

#include <cmath>
#include <ostream>
#include <string>

#include "engine/numeric.h"
#include "engine/path_model.h"
#include "engine/sample_grid.h"
#include "engine/text.h"

namespace qv {

namespace {

double reduceDeg(double a) {
  const double r = std::fmod(a, 360.0);
  return r < 0 ? r + 360.0 : r;
}

void writeLine(std::ostream& log, const std::string& line) {
  log << line << '\n';
  log.flush();
}

// Why the sweep cannot run with these settings, or nothing when it can.  The
// sweep only ends at a line that misses the border rectangle, so a spacing of
// zero or a value that is not finite would never end it; a spacing that is
// merely tiny would end it only after more lines or samples than fit in
// memory.
std::optional<std::string> refusal(const JobSettings& js) {
  if (!std::isfinite(js.pathspacing) || js.pathspacing == 0.0f)
    return std::string("No paths: the path spacing must be a finite number other than zero.");
  if (!std::isfinite(js.pathrotation))
    return std::string("No paths: the path rotation is not a finite number.");
  if (!std::isfinite(js.width) || !std::isfinite(js.height) || !std::isfinite(js.border) ||
      !std::isfinite(js.pathxoffset) || !std::isfinite(js.pathyoffset))
    return std::string("No paths: the workpiece size, border or path offsets are not finite.");
  // Lines that cross the rectangle lie within its diagonal of each other and
  // each side of the sweep ends at its first miss; a path is at most a
  // diagonal long.
  const double rw = static_cast<double>(js.width) - 2.0 * js.border;
  const double rh = static_cast<double>(js.height) - 2.0 * js.border;
  const double diag = std::sqrt(rw * rw + rh * rh);
  const double lines = 2.0 * (diag / std::fabs(static_cast<double>(js.pathspacing)) + 2.0);
  if (!(lines <= PathLimits::maxLines))
    return "No paths: the path spacing is too small for this workpiece (" +
           formatInt(static_cast<std::int64_t>(std::fmin(lines, 9.0e18))) +
           " lines, at most 1000000).";
  const double ss = js.pathsamplespacing;
  const double perPath = ss > 0 ? diag / ss + 2.0 : 1.0;
  const double steps = lines * perPath;
  if (!(steps <= PathLimits::maxSampleSteps))
    return "No paths: the sample spacing is too small for this workpiece (" +
           formatInt(static_cast<std::int64_t>(std::fmin(steps, 9.0e18))) +
           " sample positions, at most 10000000).";
  // Crowded bins cost a search per pixel; with a large image that would take
  // more than a few seconds.
  const double crowded = crowdedPixelEstimate(js, steps);
  if (crowded > PathLimits::maxCrowdedPixels)
    return "No paths: the sample spacing is too small for this image size (" +
           formatInt(static_cast<std::int64_t>(std::fmin(crowded, 9.0e18))) +
           " pixels to search among crowded samples, at most 25000000).";
  return std::nullopt;
}

}  // namespace

std::optional<Point> PathFiller::intPoint(Point a, Point b, Point p, float angle) {
  const double e = atan2Deg(static_cast<double>(b.y) - a.y, static_cast<double>(b.x) - a.x);
  const double ra = reduceDeg(angle);
  if (ra == reduceDeg(e) || ra == reduceDeg(e + 180.0)) return std::nullopt;
  const Point q = createPoint(f32(p.x + cosDeg(angle) * 1.0), f32(p.y + sinDeg(angle) * 1.0));
  const Point r = lineIntersection(a.x, a.y, b.x, b.y, p.x, p.y, q.x, q.y);
  const double d = Point::distance(a, b);
  if (r.distanceP(a) > d) return std::nullopt;
  if (r.distanceP(b) > d) return std::nullopt;
  return r;
}

std::optional<std::string> PathFiller::GenerateFiller(const SourceImage* image, JobSettings& js,
                                                      PathList& paths, SampleGrid& grid,
                                                      std::ostream& log, const MsClock& clock) {
  if (image == nullptr) return std::nullopt;
  const std::int64_t startTime = clock();
  std::int64_t sampleCount = 0;

  const float W = js.width;
  const float H = js.height;
  if (W == H && js.pathrotation != 0.0f &&
      std::fmod(static_cast<double>(js.pathrotation), 45.0) == 0.0)
    js.pathrotation = f32(static_cast<double>(js.pathrotation) + 0.001f);

  paths.clear();
  if (auto why = refusal(js)) return why;

  const float b = js.border;
  const Point c1 = createPoint(f32(0.0 + b), f32(0.0 + b));
  const Point c2 = createPoint(f32(static_cast<double>(W) - b), f32(0.0 + b));
  const Point c3 = createPoint(f32(static_cast<double>(W) - b), f32(static_cast<double>(H) - b));
  const Point c4 = createPoint(b, f32(static_cast<double>(H) - b));
  const float cx = f32(static_cast<double>(W) / 2.0f + js.pathxoffset);
  const float cy = f32(static_cast<double>(H) / 2.0f + js.pathyoffset);
  const float rot = js.pathrotation;
  const bool sine = js.pathftype == 2;

  for (int k = -1; k <= 1; k += 2) {
    Point P = createPoint(cx, cy);
    float offs = 0.0f;
    const double stepX = k * static_cast<double>(js.pathspacing) * cosDeg(rot + 90.0f);
    const double stepY = k * static_cast<double>(js.pathspacing) * sinDeg(rot + 90.0f);
    auto step = [&] {
      P.x = f32(P.x + stepX);
      P.y = f32(P.y + stepY);
      offs = f32(static_cast<double>(offs) + js.pathoffsetincrement);
    };
    if (k == 1) step();
    for (double tried = 0; tried <= PathLimits::maxLines; ++tried) {
      PathFiller path;
      path.offset = offs;
      const auto i1 = intPoint(c1, c2, P, rot);
      const auto i2 = intPoint(c2, c3, P, rot);
      const auto i3 = intPoint(c3, c4, P, rot);
      const auto i4 = intPoint(c4, c1, P, rot);
      if (i1) path.startP = *i1;
      if (i2) (path.startP ? path.endP : path.startP) = *i2;
      if (i3) (path.startP ? path.endP : path.startP) = *i3;
      if (i4) path.endP = *i4;
      if (!i1 && !i2 && !i3 && !i4) break;
      if (!path.startP || !path.endP) {
        // A single crossing only happens through rounding at a corner; such
        // a line has nothing to run along, so it is left out.
        writeLine(log, "line/segment error!");
        const Point before = P;
        step();
        if (P.isSame(before)) break;  // the step no longer moves the line
        continue;
      }
      Point& s = *path.startP;
      Point& e = *path.endP;
      path.length = f32(s.distanceP(e));
      const double dir0 = vectorDirection(f32(static_cast<double>(e.x) - s.x),
                                          f32(static_cast<double>(e.y) - s.y));
      const float d0 = f32(dir0);
      if (dir0 > 180.0) std::swap(s, e);
      if (sine) {
        const float nx = f32(cosDeg(d0 + 90.0f));
        const float ny = f32(sinDeg(d0 + 90.0f));
        path.offset =
            f32(path.offset + pointLineDistance(0, 0, nx, ny, path.startP->x, path.startP->y));
      }
      paths.push_back(std::move(path));
      const Point before = P;
      step();
      if (P.isSame(before)) break;  // the step no longer moves the line
    }
  }
  writeLine(log, "line generation time: " + formatInt(clock() - startTime));

  const std::int64_t sampleStart = clock();
  const float ss = js.pathsamplespacing;
  // The divisor is at least 1 once the fields are read; a smaller value (only
  // from code) marks every sample rather than dividing by zero.
  const std::int64_t mult = js.pathsamplemultiplier < 1 ? 1 : js.pathsamplemultiplier;
  const float rx = c1.x;
  const float ry = c1.y;
  const float rw = f32(static_cast<double>(c2.x) - c1.x);
  const float rh = f32(static_cast<double>(c3.y) - c1.y);
  const float kw = f32(6.283185307179586 / js.pathwavelength);
  const double half = static_cast<double>(js.pathamplitude) / 2.0f;
  for (PathFiller& path : paths) {
    const Point s = *path.startP;
    const Point e = *path.endP;
    const std::int32_t n = realToInt(std::ceil(static_cast<double>(path.length) / ss));
    const float dir = f32(vectorDirection(f32(static_cast<double>(e.x) - s.x),
                                          f32(static_cast<double>(e.y) - s.y)));
    const double cosDir = cosDeg(dir);
    const double sinDir = sinDeg(dir);
    const float stx = f32(ss * cosDir);
    const float sty = f32(ss * sinDir);
    if (n >= 0) path.PointList.reserve(sine ? static_cast<std::size_t>(n) + 1
                                            : static_cast<std::size_t>(n / mult) + 2);
    for (std::int64_t i = 0; i <= n; ++i) {
      PathPoint pt;
      pt.imageSample = (i % mult == 0 || i == n) ? 1 : 0;
      if (sine) {
        const float t = f32(static_cast<double>(i) * ss);
        const float phase =
            f32((static_cast<double>(kw) * path.offset + static_cast<double>(t) * kw) * kRadToDeg);
        const float yw = f32(-half * sinDeg(phase));
        pt.tangentDir = f32(dir - atanDeg(half * cosDeg(phase) * kw));
        const float tx = f32(t * cosDir - yw * sinDir);
        pt.Position = createPoint(f32(static_cast<double>(tx) + s.x),
                                  f32(t * sinDir + yw * cosDir + s.y));
      } else {
        pt.Position = createPoint(f32(s.x + static_cast<double>(i) * stx),
                                  f32(s.y + static_cast<double>(i) * sty));
        pt.tangentDir = dir;
      }
      if (pointInRect(rx, ry, rw, rh, pt.Position.x, pt.Position.y)) {
        if (!sine && pt.imageSample == 0) continue;
      } else {
        if (sine || pt.imageSample == 0) continue;
        pt.Position = Point::makeCopy(e);
      }
      path.PointList.push_back(pt);
      ++sampleCount;
    }
    if (!path.PointList.empty()) {
      path.PointList.front().imageSample = 1;
      path.PointList.back().imageSample = 1;
    }
  }
  writeLine(log, "sample generation time: " + formatInt(clock() - sampleStart));

  std::int64_t t0 = clock();
  updateSampleArray(js, *image, paths, grid, log);
  writeLine(log, "sample array update time: " + formatInt(clock() - t0));

  t0 = clock();
  calcSampleSizes(*image, js, paths, grid, log, clock);
  writeLine(log, "sample sizing time: " + formatInt(clock() - t0));

  return formatInt(static_cast<std::int64_t>(paths.size())) + " paths, " +
         formatInt(sampleCount) + " sample points. Generation time: " +
         secondsText(clock() - startTime) + "s";
}

}  // namespace qv
