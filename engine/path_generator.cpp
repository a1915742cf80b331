// The sweep of parallel lines across the border rectangle and the sampling
// along each line.

#include <cmath>
#include <ostream>
#include <string>

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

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

// The step from one line of the sweep to the next, k = +1 or -1.  Its angle
// is a double sum of the rotation and a single 90: a single sum would drift
// off the perpendicular at large rotations.  Where the rotation is so large
// that even the double sum drops the 90, the step runs along the lines.
struct SweepStep {
  double x = 0;
  double y = 0;
};

SweepStep sweepStep(const JobSettings& js, int k) {
  const double normal = static_cast<double>(js.pathrotation) + 90.0f;
  return {k * static_cast<double>(js.pathspacing) * cosDeg(normal),
          k * static_cast<double>(js.pathspacing) * sinDeg(normal)};
}

// How far the step really moves the line: its component across the lines'
// direction, from the same values the sweep and the crossings use.
double stepAcross(const JobSettings& js) {
  const SweepStep s = sweepStep(js, 1);
  const double rot = js.pathrotation;
  return std::fabs(s.y * cosDeg(rot) - s.x * sinDeg(rot));
}

// "No paths: <what> (<count> <items>, at most <limit>)."
std::string tooMany(const char* what, double count, const char* items, double limit) {
  auto whole = [](double v) { return formatInt(static_cast<std::int64_t>(std::fmin(v, 9.0e18))); };
  return std::string("No paths: ") + what + " (" + whole(count) + " " + items + ", at most " +
         whole(limit) + ").";
}

std::optional<std::string> sineRefusal(const JobSettings& js) {
  const double wl = js.pathwavelength;
  if (!std::isfinite(wl) || wl == 0.0)
    return std::string("No paths: the wavelength must be a finite number other than zero.");
  // The wave's radians per millimetre are held in single precision.
  if (!std::isfinite(f32(6.283185307179586 / wl)))
    return std::string("No paths: the wavelength is too small for sine paths.");
  if (!std::isfinite(js.pathamplitude))
    return std::string("No paths: the amplitude is not a finite number.");
  if (!std::isfinite(js.pathoffsetincrement))
    return std::string("No paths: the offset increment is not a finite number.");
  return std::nullopt;
}

// Why the sweep cannot run with these settings, or nothing when it can.  The
// sweep only ends at a line that misses the border rectangle, so a spacing of
// zero, a step along the lines or a value that is not finite would never end
// it; a spacing that is merely tiny would end it only after more lines or
// samples than fit in memory.  Inputs that would lay paths without a usable
// sample are refused too, so that the status names the field at fault.
std::optional<std::string> refusal(const JobSettings& js) {
  if (!std::isfinite(js.pathspacing) || js.pathspacing == 0.0f)
    return std::string("No paths: the path spacing must be a finite number other than zero.");
  if (!std::isfinite(js.pathrotation))
    return std::string("No paths: the path rotation is not a finite number.");
  if (!std::isfinite(js.width) || !std::isfinite(js.height) || !std::isfinite(js.border))
    return std::string("No paths: the workpiece size or border is not a finite number.");
  if (!std::isfinite(js.pathxoffset) || !std::isfinite(js.pathyoffset))
    return std::string("No paths: the path offsets are not finite numbers.");
  if (!(js.width > 0) || !(js.height > 0))
    return std::string("No paths: the workpiece size must be greater than zero.");
  const double rw = static_cast<double>(js.width) - 2.0 * js.border;
  const double rh = static_cast<double>(js.height) - 2.0 * js.border;
  if (rw < 0 || rh < 0) return std::string("No paths: the border leaves no room on the workpiece.");
  // A spacing of zero or below would give each path no sample or a lone one.
  const double ss = js.pathsamplespacing;
  if (!std::isfinite(ss) || !(ss > 0))
    return std::string("No paths: the sample spacing must be a finite number greater than zero.");
  if (js.pathftype == 2) {
    if (auto why = sineRefusal(js)) return why;
  }
  // Lines that cross the rectangle lie within its diagonal of each other and
  // each side of the sweep ends at its first miss; a path is at most a
  // diagonal long.
  const bool large = std::fmax(js.width, js.height) > kLargeWorkpieceMm;
  const double diag = std::sqrt(rw * rw + rh * rh);
  const double spacing = std::fabs(static_cast<double>(js.pathspacing));
  const double across = stepAcross(js);
  const double lines = 2.0 * (diag / across + 2.0);
  if (!(lines <= PathLimits::maxLines)) {
    if (!(across > spacing * 1e-3))
      return std::string(
          "No paths: the path rotation is too large to lay paths across (the step from one line "
          "to the next runs along them).");
    return tooMany(large ? "the workpiece is too large for this path spacing"
                         : "the path spacing is too small for this workpiece",
                   lines, "lines", PathLimits::maxLines);
  }
  const double perPath = diag / ss + 2.0;
  const double steps = lines * perPath;
  if (!(steps <= PathLimits::maxSampleSteps))
    return tooMany(large ? "the workpiece is too large for this sample spacing"
                         : "the sample spacing is too small for this workpiece",
                   steps, "sample positions", PathLimits::maxSampleSteps);
  // Crowded bins cost a search per pixel; with a large image that would take
  // more than a few seconds.
  const double crowded = crowdedPixelEstimate(js, steps);
  if (crowded > PathLimits::maxCrowdedPixels)
    return tooMany("the sample spacing is too small for this image size", crowded,
                   "pixels to search among crowded samples", PathLimits::maxCrowdedPixels);
  return std::nullopt;
}

// What the sweep has laid so far, held to the limits as it goes: the
// estimates above bound it, but the single-precision sweep point can round
// its steps shorter than they are.
struct SweepBudget {
  double ss = 0;
  double lines = 0;
  double samples = 0;

  // The sample positions the sampling will visit on a path of this length,
  // counted as samplePath counts them.
  void add(float length) {
    const std::int32_t n = realToInt(std::ceil(static_cast<double>(length) / ss));
    if (n >= 0) samples += static_cast<double>(n) + 1;
  }
  std::optional<std::string> exceeded() const {
    if (lines > PathLimits::maxLines)
      return "No paths: the path spacing and rotation would lay more than " +
             formatInt(static_cast<std::int64_t>(PathLimits::maxLines)) + " lines.";
    if (samples > PathLimits::maxSampleSteps)
      return "No paths: the sample spacing would place more than " +
             formatInt(static_cast<std::int64_t>(PathLimits::maxSampleSteps)) +
             " sample positions.";
    return std::nullopt;
  }
};

// On a square workpiece a line at a multiple of 45 degrees would run through
// two corners at once; the small nudge keeps it off them.  The nudged value
// is kept in the settings, so a second call finds nothing to nudge.
void nudgeRotation(JobSettings& js) {
  if (js.width == js.height && js.pathrotation != 0.0f &&
      std::fmod(static_cast<double>(js.pathrotation), 45.0) == 0.0)
    js.pathrotation = f32(static_cast<double>(js.pathrotation) + 0.001f);
}

struct BorderRect {
  Point c1, c2, c3, c4;
};

BorderRect borderRect(const JobSettings& js) {
  const float W = js.width;
  const float H = js.height;
  const float b = js.border;
  return {createPoint(f32(0.0 + b), f32(0.0 + b)),
          createPoint(f32(static_cast<double>(W) - b), f32(0.0 + b)),
          createPoint(f32(static_cast<double>(W) - b), f32(static_cast<double>(H) - b)),
          createPoint(b, f32(static_cast<double>(H) - b))};
}

// The path through P, or nothing when P's line misses the rectangle.  A line
// that crosses only one edge (rounding at a corner) comes back without one of
// its ends.
std::optional<PathFiller> pathThrough(const BorderRect& r, Point P, float rot, float offs) {
  PathFiller path;
  path.offset = offs;
  const auto i1 = PathFiller::intPoint(r.c1, r.c2, P, rot);
  const auto i2 = PathFiller::intPoint(r.c2, r.c3, P, rot);
  const auto i3 = PathFiller::intPoint(r.c3, r.c4, P, rot);
  const auto i4 = PathFiller::intPoint(r.c4, r.c1, P, rot);
  if (!i1 && !i2 && !i3 && !i4) return std::nullopt;
  if (i1) path.startP = *i1;
  if (i2) (path.startP ? path.endP : path.startP) = *i2;
  if (i3) (path.startP ? path.endP : path.startP) = *i3;
  if (i4) path.endP = *i4;
  return path;
}

// Length, the run from 0 to 180 degrees, and for sine paths the phase that
// makes neighbouring waves line up across the workpiece.
void finishPath(PathFiller& path, bool sine) {
  Point& s = *path.startP;
  Point& e = *path.endP;
  path.length = f32(s.distanceP(e));
  const double dir0 =
      vectorDirection(f32(static_cast<double>(e.x) - s.x), f32(static_cast<double>(e.y) - s.y));
  const float d0 = f32(dir0);
  if (dir0 > 180.0) std::swap(s, e);
  if (sine) {
    // The normal's angle is a double sum; only the constant is single.
    const float nx = f32(cosDeg(static_cast<double>(d0) + 90.0f));
    const float ny = f32(sinDeg(static_cast<double>(d0) + 90.0f));
    path.offset =
        f32(path.offset + pointLineDistance(0, 0, nx, ny, path.startP->x, path.startP->y));
  }
}

// One side of the sweep: k = -1 starts on the centre line, k = +1 one
// spacing beyond it, and each walks outward until its first line that misses.
// False when the budget ran out.
bool sweepSide(int k, const BorderRect& r, Point centre, const JobSettings& js, bool sine,
               PathList& paths, std::ostream& log, SweepBudget& budget) {
  const float rot = js.pathrotation;
  Point P = centre;
  float offs = 0.0f;
  const SweepStep d = sweepStep(js, k);
  // False once the step no longer moves the line, which would never end.
  auto step = [&] {
    const Point before = P;
    P.x = f32(P.x + d.x);
    P.y = f32(P.y + d.y);
    offs = f32(static_cast<double>(offs) + js.pathoffsetincrement);
    return !P.isSame(before);
  };
  if (k == 1) step();
  for (;;) {
    budget.lines += 1;
    if (budget.exceeded()) return false;
    std::optional<PathFiller> path = pathThrough(r, P, rot, offs);
    if (!path) return true;
    if (!path->startP || !path->endP) {
      // A single crossing has nothing to run along, so it is left out.
      writeLine(log, "line/segment error!");
    } else {
      finishPath(*path, sine);
      budget.add(path->length);
      if (budget.exceeded()) return false;
      paths.push_back(std::move(*path));
    }
    if (!step()) return true;
  }
}

// What every path's sampling shares.
struct SamplingFrame {
  float ss = 0;
  std::int64_t mult = 1;
  bool sine = false;
  float rx = 0, ry = 0, rw = 0, rh = 0;
  float kw = 0;
  double half = 0;
};

SamplingFrame samplingFrame(const JobSettings& js, const BorderRect& r) {
  SamplingFrame f;
  f.ss = js.pathsamplespacing;
  // The divisor is at least 1 once the fields are read; a smaller value (only
  // from code) marks every sample rather than dividing by zero.
  f.mult = js.pathsamplemultiplier < 1 ? 1 : js.pathsamplemultiplier;
  f.sine = js.pathftype == 2;
  f.rx = r.c1.x;
  f.ry = r.c1.y;
  f.rw = f32(static_cast<double>(r.c2.x) - r.c1.x);
  f.rh = f32(static_cast<double>(r.c3.y) - r.c1.y);
  f.kw = f32(6.283185307179586 / js.pathwavelength);
  f.half = static_cast<double>(js.pathamplitude) / 2.0f;
  return f;
}

// The sample i of a sine path: on the wave in the path's own frame, turned
// by dir and moved to the start.
void placeOnWave(PathPoint& pt, std::int64_t i, Point s, float dir, double cosDir, double sinDir,
                 float offset, const SamplingFrame& f) {
  const float t = f32(static_cast<double>(i) * f.ss);
  const float phase =
      f32((static_cast<double>(f.kw) * offset + static_cast<double>(t) * f.kw) * kRadToDeg);
  const float yw = f32(-f.half * sinDeg(phase));
  pt.tangentDir = f32(dir - atanDeg(f.half * cosDeg(phase) * f.kw));
  const float tx = f32(t * cosDir - yw * sinDir);
  pt.Position =
      createPoint(f32(static_cast<double>(tx) + s.x), f32(t * sinDir + yw * cosDir + s.y));
}

// Keeps sample i of a path, pulled back onto the end when a straight path's
// sample lies outside the rectangle; a sine path's sample outside is dropped.
void keepSample(PathFiller& path, PathPoint& pt, Point e, const SamplingFrame& f) {
  if (!pointInRect(f.rx, f.ry, f.rw, f.rh, pt.Position.x, pt.Position.y)) {
    if (f.sine) return;
    pt.Position = Point::makeCopy(e);
  }
  path.PointList.push_back(pt);
}

// Places and keeps the samples of one path.
void samplePath(PathFiller& path, const SamplingFrame& f) {
  const Point s = *path.startP;
  const Point e = *path.endP;
  const std::int32_t n = realToInt(std::ceil(static_cast<double>(path.length) / f.ss));
  const float dir = f32(
      vectorDirection(f32(static_cast<double>(e.x) - s.x), f32(static_cast<double>(e.y) - s.y)));
  const double cosDir = cosDeg(dir);
  const double sinDir = sinDeg(dir);
  if (n < 0) return;
  if (f.sine) {
    path.PointList.reserve(static_cast<std::size_t>(n) + 1);
    for (std::int64_t i = 0; i <= n; ++i) {
      PathPoint pt;
      pt.imageSample = (i % f.mult == 0 || i == n) ? 1 : 0;
      placeOnWave(pt, i, s, dir, cosDir, sinDir, path.offset, f);
      keepSample(path, pt, e, f);
    }
  } else {
    // The step is rounded to single precision before it is multiplied out.
    // g++ 12's SLP vectoriser carried the double products instead, so it is
    // turned off for the whole build (see the top CMakeLists.txt).
    const float stx = f32(f.ss * cosDir);
    const float sty = f32(f.ss * sinDir);
    path.PointList.reserve(static_cast<std::size_t>(n / f.mult) + 2);
    // A straight path keeps only its marked samples: every mult-th and the
    // last; the others are never placed.
    auto place = [&](std::int64_t i) {
      PathPoint pt;
      pt.imageSample = 1;
      pt.Position = createPoint(f32(s.x + static_cast<double>(i) * stx),
                                f32(s.y + static_cast<double>(i) * sty));
      pt.tangentDir = dir;
      keepSample(path, pt, e, f);
    };
    for (std::int64_t i = 0; i <= n; i += f.mult) place(i);
    if (n % f.mult != 0) place(n);
  }
  if (!path.PointList.empty()) {
    path.PointList.front().imageSample = 1;
    path.PointList.back().imageSample = 1;
  }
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

std::optional<std::string> PathFiller::layPaths(const JobSettings& js, PathList& paths,
                                                std::ostream& log) {
  const BorderRect r = borderRect(js);
  const Point centre = createPoint(f32(static_cast<double>(js.width) / 2.0f + js.pathxoffset),
                                   f32(static_cast<double>(js.height) / 2.0f + js.pathyoffset));
  const bool sine = js.pathftype == 2;
  SweepBudget budget;
  budget.ss = js.pathsamplespacing;
  for (int k = -1; k <= 1; k += 2) {
    if (!sweepSide(k, r, centre, js, sine, paths, log, budget)) {
      // Nothing half-built is kept.
      PathList().swap(paths);
      return budget.exceeded();
    }
  }
  return std::nullopt;
}

std::int64_t PathFiller::samplePaths(const JobSettings& js, PathList& paths) {
  const SamplingFrame f = samplingFrame(js, borderRect(js));
  // Each path's samples depend on that path alone, so the paths are shared
  // out among the cores; the count is summed afterwards in list order.
  tbb::parallel_for(tbb::blocked_range<std::size_t>(0, paths.size()),
                    [&](const tbb::blocked_range<std::size_t>& r) {
                      for (std::size_t i = r.begin(); i != r.end(); ++i) samplePath(paths[i], f);
                    });
  std::int64_t count = 0;
  for (const PathFiller& path : paths) count += static_cast<std::int64_t>(path.PointList.size());
  return count;
}

std::optional<std::string> PathFiller::GenerateFiller(const SourceImage* image, JobSettings& js,
                                                      PathList& paths, SampleGrid& grid,
                                                      std::ostream& log, const MsClock& clock) {
  if (image == nullptr) return std::nullopt;
  const std::int64_t startTime = clock();
  nudgeRotation(js);
  paths.clear();
  if (auto why = refusal(js)) return why;

  if (auto why = layPaths(js, paths, log)) return why;
  writeLine(log, "line generation time: " + formatInt(clock() - startTime));

  std::int64_t t0 = clock();
  const std::int64_t sampleCount = samplePaths(js, paths);
  writeLine(log, "sample generation time: " + formatInt(clock() - t0));

  t0 = clock();
  updateSampleArray(js, *image, paths, grid, log);
  writeLine(log, "sample array update time: " + formatInt(clock() - t0));

  t0 = clock();
  calcSampleSizes(*image, js, paths, grid, log, clock);
  writeLine(log, "sample sizing time: " + formatInt(clock() - t0));

  return formatInt(static_cast<std::int64_t>(paths.size())) + " paths, " + formatInt(sampleCount) +
         " sample points. Generation time: " + secondsText(clock() - startTime) + "s";
}

}  // namespace qv
