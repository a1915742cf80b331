#include "shell/preview.h"

#include <QColor>
#include <QImage>
#include <QPainter>
#include <QPointF>
#include <QRectF>

#include <algorithm>
#include <cmath>

#include "engine/numeric.h"
#include "engine/text.h"

namespace qv {
namespace {

// Half the diagonal of a unit square, in single precision.
constexpr float kTurnedHalf = 0.70710677f;

// Marks are handed to the painter only while every coordinate stays within
// this many pixels of the canvas; beyond it (absurd sizes or scales typed
// into the fields) they are clipped here first, so the rasteriser never sees
// values it cannot convert to its integer grid.
constexpr double kSafeReach = 1.0e6;

// Zoom factors above this would ask for an absurdly large image; the canvas
// then shows only the colour around the workpiece.
constexpr double kMaxZoom = 1.0e3;

QColor grey(int level) { return QColor(level, level, level); }

// The painter's target and what is on it, shared by the mark drawers.
struct Target {
  QPainter& painter;
  QBrush brush;
  double width;   // device size in pixels
  double height;

  explicit Target(QPainter& p)
      : painter(p),
        brush(p.brush()),
        width(p.device() != nullptr ? p.device()->width() : 0),
        height(p.device() != nullptr ? p.device()->height() : 0) {}

  // Whether a box can touch the canvas at all; false for NaN.
  bool touches(double x0, double y0, double x1, double y1) const {
    return x1 >= -1.0 && x0 <= width + 1.0 && y1 >= -1.0 && y0 <= height + 1.0;
  }
  bool safe(double x0, double y0, double x1, double y1) const {
    return x0 >= -kSafeReach && y0 >= -kSafeReach && x1 <= width + kSafeReach &&
           y1 <= height + kSafeReach;
  }
};

// The canvas extended by one pixel on every side: clipping a shape to it
// leaves every pixel of the canvas as it was.
struct ClipBox {
  double x0, y0, x1, y1;
};
ClipBox clipBox(const Target& t) { return {-1.0, -1.0, t.width + 1.0, t.height + 1.0}; }

// Sutherland-Hodgman against one edge of the clip box.
template <typename Inside, typename Cross>
int clipEdge(const QPointF* in, int n, QPointF* out, Inside inside, Cross cross) {
  int m = 0;
  for (int i = 0; i < n; ++i) {
    const QPointF& a = in[i];
    const QPointF& b = in[(i + 1) % n];
    const bool ia = inside(a), ib = inside(b);
    if (ia) out[m++] = a;
    if (ia != ib) out[m++] = cross(a, b);
  }
  return m;
}

// Fills a convex polygon of up to four vertices, clipped to the canvas when
// it reaches far beyond it.
void fillPolygon(const Target& t, const QPointF* pts, int n) {
  for (int i = 0; i < n; ++i)
    if (!std::isfinite(pts[i].x()) || !std::isfinite(pts[i].y())) return;
  double x0 = pts[0].x(), x1 = x0, y0 = pts[0].y(), y1 = y0;
  for (int i = 1; i < n; ++i) {
    x0 = std::min(x0, pts[i].x());
    x1 = std::max(x1, pts[i].x());
    y0 = std::min(y0, pts[i].y());
    y1 = std::max(y1, pts[i].y());
  }
  if (!t.touches(x0, y0, x1, y1)) return;
  if (t.safe(x0, y0, x1, y1)) {
    t.painter.drawConvexPolygon(pts, n);
    return;
  }
  const ClipBox c = clipBox(t);
  // Each edge adds at most one vertex: 4 in, at most 8 out.
  QPointF a[12], b[12];
  std::copy(pts, pts + n, a);
  int m = n;
  auto atX = [](double x) {
    return [x](const QPointF& p, const QPointF& q) {
      return QPointF(x, p.y() + (q.y() - p.y()) * (x - p.x()) / (q.x() - p.x()));
    };
  };
  auto atY = [](double y) {
    return [y](const QPointF& p, const QPointF& q) {
      return QPointF(p.x() + (q.x() - p.x()) * (y - p.y()) / (q.y() - p.y()), y);
    };
  };
  m = clipEdge(a, m, b, [&](const QPointF& p) { return p.x() >= c.x0; }, atX(c.x0));
  m = clipEdge(b, m, a, [&](const QPointF& p) { return p.x() <= c.x1; }, atX(c.x1));
  m = clipEdge(a, m, b, [&](const QPointF& p) { return p.y() >= c.y0; }, atY(c.y0));
  m = clipEdge(b, m, a, [&](const QPointF& p) { return p.y() <= c.y1; }, atY(c.y1));
  if (m >= 3) t.painter.drawConvexPolygon(a, m);
}

void fillSquare(const Target& t, float x, float y, float d) {
  double x0 = x, y0 = y, x1 = x0 + static_cast<double>(d), y1 = y0 + static_cast<double>(d);
  if (!t.touches(x0, y0, x1, y1)) return;
  if (!t.safe(x0, y0, x1, y1)) {
    // An axis-aligned rectangle clips exactly.
    const ClipBox c = clipBox(t);
    x0 = std::max(x0, c.x0);
    y0 = std::max(y0, c.y0);
    x1 = std::min(x1, c.x1);
    y1 = std::min(y1, c.y1);
  }
  t.painter.fillRect(QRectF(x0, y0, x1 - x0, y1 - y0), t.brush);
}

void fillCircle(const Target& t, float x, float y, float d) {
  const double x0 = x, y0 = y, x1 = x0 + static_cast<double>(d),
               y1 = y0 + static_cast<double>(d);
  if (!t.touches(x0, y0, x1, y1)) return;
  if (t.safe(x0, y0, x1, y1)) {
    t.painter.drawEllipse(QRectF(x0, y0, static_cast<double>(d), static_cast<double>(d)));
    return;
  }
  if (!std::isfinite(x1) || !std::isfinite(y1)) return;
  // A circle far larger than the canvas: its chord through the centre of
  // every pixel row, clipped to the canvas.
  const double r = 0.5 * static_cast<double>(d), cx = x0 + r, cy = y0 + r;
  const ClipBox c = clipBox(t);
  const int rows = static_cast<int>(t.height);
  for (int j = 0; j < rows; ++j) {
    const double dy = j + 0.5 - cy;
    const double q = r * r - dy * dy;
    if (!(q > 0)) continue;
    const double half = std::sqrt(q);
    const double a = std::max(cx - half, c.x0), b = std::min(cx + half, c.x1);
    if (a < b) t.painter.fillRect(QRectF(a, j, b - a, 1.0), t.brush);
  }
}

// The square (x, y, d, d) turned by 45 degrees about its own top-left corner.
void fillTurnedSquare(const Target& t, float x, float y, float d) {
  const double c = cosDeg(45), s = sinDeg(45);
  const double u[4] = {0, d, d, 0}, v[4] = {0, 0, d, d};
  QPointF pts[4];
  for (int i = 0; i < 4; ++i)
    pts[i] = QPointF(f32(x + (u[i] * c - v[i] * s)), f32(y + (u[i] * s + v[i] * c)));
  fillPolygon(t, pts, 4);
}

QPointF toCanvas(Point p, float scale, int ox, int oy) {
  return QPointF(f32(ox + static_cast<double>(p.x) * scale),
                 f32(oy + static_cast<double>(p.y) * scale));
}

void drawBand(const Target& t, const PathFiller& path, float scale, int ox, int oy) {
  const std::vector<PathPoint>& samples = path.PointList;
  for (std::size_t i = 1; i < samples.size(); ++i) {
    const PathPoint& prev = samples[i - 1];
    const PathPoint& cur = samples[i];
    const QPointF a = toCanvas(prev.p1, scale, ox, oy), b = toCanvas(cur.p1, scale, ox, oy),
                  c = toCanvas(cur.P2, scale, ox, oy), e = toCanvas(prev.P2, scale, ox, oy);
    const QPointF first[3] = {a, b, c};
    const QPointF second[3] = {a, c, e};
    fillPolygon(t, first, 3);
    fillPolygon(t, second, 3);
  }
}

}  // namespace

PreviewFit fitPreview(int canvasWidth, int canvasHeight, int imageWidth, int imageHeight,
                      float workWidth) {
  PreviewFit f;
  f.cw = canvasWidth - 10;
  f.ch = canvasHeight - 10;
  const double iw = imageWidth, ih = imageHeight;
  if (imageWidth > imageHeight)
    f.ch = realToInt(f.cw * (ih / iw));
  else
    f.cw = realToInt(f.ch * (iw / ih));
  f.scale = f32(f.cw / static_cast<double>(workWidth));
  f.ox = realToInt((static_cast<double>(canvasWidth) - f.cw) * 0.5);
  f.oy = realToInt((static_cast<double>(canvasHeight) - f.ch) * 0.5);
  return f;
}

int DrawFillers(QPainter& painter, const DotRows& rows, int ftype, float scale, int ox, int oy) {
  if (ftype < 1 || ftype > 3) return 0;
  const Target t(painter);
  for (const DotRow& row : rows) {
    for (const Filler& dot : row) {
      const float d = f32(static_cast<double>(dot.Size) * scale);
      // A mark without extent covers nothing (NaN included).
      if (!(d > 0)) continue;
      const double cx = ox + static_cast<double>(dot.WorkX) * scale;
      const double cy = oy + static_cast<double>(dot.WorkY) * scale;
      switch (ftype) {
        case 1:
          fillCircle(t, f32(cx - 0.5 * d), f32(cy - 0.5 * d), d);
          break;
        case 2:
          fillSquare(t, f32(cx - 0.5 * d), f32(cy - 0.5 * d), d);
          break;
        default:
          fillTurnedSquare(t, f32(cx), f32(cy - static_cast<double>(kTurnedHalf) * d), d);
          break;
      }
    }
  }
  return 0;
}

int drawPath(QPainter& painter, const PathFiller& path, float scale, int ox, int oy) {
  drawBand(Target(painter), path, scale, ox, oy);
  return 0;
}

int drawPaths(QPainter& painter, const PathList& paths, float scale, int ox, int oy) {
  const Target t(painter);
  for (const PathFiller& path : paths) drawBand(t, path, scale, ox, oy);
  return 0;
}

int redrawPreview(QImage& canvas, const JobSettings& js, int imageWidth, int imageHeight,
                  const DotRows& rows, const PathList& paths, bool dotHalftoneActive) {
  if (canvas.isNull()) return 0;
  const int CW = canvas.width(), CH = canvas.height();
  const PreviewFit fit = fitPreview(CW, CH, imageWidth, imageHeight, js.width);
  const int around = js.colorsw != 0 ? 255 : 0;
  const int workpiece = 255 - around;
  const int mark = around;

  QPainter painter(&canvas);
  painter.setRenderHint(QPainter::Antialiasing, false);
  painter.setPen(Qt::NoPen);
  painter.fillRect(QRect(0, 0, CW, CH), grey(around));
  if (fit.cw > 0 && fit.ch > 0) painter.fillRect(QRect(fit.ox, fit.oy, fit.cw, fit.ch), grey(workpiece));
  painter.setBrush(grey(mark));

  // A workpiece width of zero or less gives no usable scale: the workpiece
  // area is shown without marks.
  if (std::isfinite(fit.scale) && fit.scale > 0) {
    if (dotHalftoneActive)
      DrawFillers(painter, rows, js.ftype, fit.scale, fit.ox, fit.oy);
    else
      drawPaths(painter, paths, fit.scale, fit.ox, fit.oy);
  }

  if (js.previewZoom == 1.0f) return 0;

  // The zoom step: the picture so far, reduced by z about the canvas centre.
  const double z = js.previewZoom;
  painter.end();
  const QImage picture = canvas.copy(0, 0, CW, CH);
  painter.begin(&canvas);
  painter.fillRect(QRect(0, 0, CW, CH), grey(around));
  painter.setBrush(grey(255));
  const double tw = CW * z, th = CH * z;
  if (z > 0 && z <= kMaxZoom) {
    const QRectF target(realToInt((CW - tw) * 0.5), realToInt((CH - th) * 0.5), tw, th);
    if (z < 1) {
      // Averaging over the pixels each target pixel covers keeps the tone of
      // marks that are smaller than a pixel once reduced.
      const int w = std::max(1, static_cast<int>(std::lround(tw)));
      const int h = std::max(1, static_cast<int>(std::lround(th)));
      painter.drawImage(target, picture.scaled(w, h, Qt::IgnoreAspectRatio,
                                               Qt::SmoothTransformation));
    } else {
      painter.drawImage(target, picture);
    }
  }
  return 0;
}

}  // namespace qv
