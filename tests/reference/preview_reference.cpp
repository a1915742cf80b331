#include "reference/preview_reference.h"

#include <QColor>
#include <QImage>
#include <QPainter>
#include <QPointF>
#include <QRectF>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "engine/numeric.h"
#include "engine/text.h"

namespace qv {
namespace reference {
namespace {

// Half the diagonal of a unit square, in single precision.
constexpr float kTurnedHalf = 0.70710677f;

// Zoom factors above this would ask for an absurdly large image; the canvas
// then shows only the colour around the workpiece.
constexpr double kMaxZoom = 1.0e3;

QColor grey(int level) { return QColor(level, level, level); }

// Each mark is turned into runs of whole pixels, every row of it written in
// full: a pixel belongs to a shape when its centre does, left and top edges
// included, right and bottom edges not.  Every run is clipped to the canvas
// before it is written or handed to the painter.
class SpanPainter {
 public:
  explicit SpanPainter(QPainter& p)
      : painter_(&p),
        width_(p.device() != nullptr ? p.device()->width() : 0),
        height_(p.device() != nullptr ? p.device()->height() : 0) {
    // On a plain 32-bit image, with nothing between the painter and its
    // pixels, the runs go straight into the pixel rows; anything else
    // takes the painter's own rectangle fill.
    QImage* image = p.device() != nullptr && p.device()->devType() == QInternal::Image
                        ? static_cast<QImage*>(p.device())
                        : nullptr;
    const bool plain =
        image != nullptr && !p.hasClipping() && p.transform().isIdentity() &&
        p.brush().style() == Qt::SolidPattern && p.brush().isOpaque() &&
        p.compositionMode() == QPainter::CompositionMode_SourceOver &&
        (image->format() == QImage::Format_RGB32 || image->format() == QImage::Format_ARGB32 ||
         image->format() == QImage::Format_ARGB32_Premultiplied);
    if (plain) {
      pixels_ = reinterpret_cast<std::uint32_t*>(image->bits());
      stride_ = static_cast<std::size_t>(image->bytesPerLine()) / sizeof(std::uint32_t);
      colour_ = p.brush().color().rgba() | 0xFF000000u;
    } else {
      spans_.reserve(kBatch);
    }
  }
  ~SpanPainter() { flush(); }
  SpanPainter(const SpanPainter&) = delete;
  SpanPainter& operator=(const SpanPainter&) = delete;

  // Rows whose centres lie in [y0, y1), clipped to the canvas; empty when
  // the range misses it or is not a number.
  bool rows(double y0, double y1, int& first, int& last) const {
    if (!(y1 > 0.5 && y0 < height_ - 0.5 + 1.0)) return false;
    first = static_cast<int>(std::ceil(std::max(y0, 0.5) - 0.5));
    last = static_cast<int>(std::ceil(std::min(y1, height_ + 0.5) - 0.5)) - 1;
    first = std::max(first, 0);
    last = std::min(last, height_ - 1);
    return first <= last;
  }

  // The pixels of row whose centres lie in [x0, x1).
  void span(int row, double x0, double x1) {
    if (!(x1 > 0.5 && x0 < width_ - 0.5 + 1.0)) return;
    const int a = std::max(0, static_cast<int>(std::ceil(std::max(x0, 0.5) - 0.5)));
    const int b =
        std::min(width_ - 1, static_cast<int>(std::ceil(std::min(x1, width_ + 0.5) - 0.5)) - 1);
    if (a > b) return;
    if (pixels_ != nullptr) {
      std::uint32_t* first =
          pixels_ + static_cast<std::size_t>(row) * stride_ + static_cast<std::size_t>(a);
      std::fill_n(first, b - a + 1, colour_);
      return;
    }
    spans_.emplace_back(a, row, b - a + 1, 1);
    if (spans_.size() == kBatch) flush();
  }

  void rect(double x0, double y0, double x1, double y1) {
    int first = 0, last = 0;
    if (!rows(y0, y1, first, last)) return;
    for (int j = first; j <= last; ++j) span(j, x0, x1);
  }

  // The circle of radius r about (cx, cy).
  void circle(double cx, double cy, double r) {
    int first = 0, last = 0;
    if (!rows(cy - r, cy + r, first, last)) return;
    for (int j = first; j <= last; ++j) {
      const double dy = j + 0.5 - cy;
      const double q = r * r - dy * dy;
      if (!(q > 0)) continue;
      const double half = std::sqrt(q);
      span(j, cx - half, cx + half);
    }
  }

  // A convex polygon of up to four vertices, in either turning direction.
  void convex(const QPointF* pts, int n) {
    double y0 = pts[0].y(), y1 = y0;
    for (int i = 0; i < n; ++i) {
      if (!std::isfinite(pts[i].x()) || !std::isfinite(pts[i].y())) return;
      y0 = std::min(y0, pts[i].y());
      y1 = std::max(y1, pts[i].y());
    }
    int first = 0, last = 0;
    if (!rows(y0, y1, first, last)) return;
    for (int j = first; j <= last; ++j) {
      const double yc = j + 0.5;
      double xl = std::numeric_limits<double>::infinity();
      double xr = -xl;
      for (int i = 0; i < n; ++i) {
        const QPointF& a = pts[i];
        const QPointF& b = pts[(i + 1) % n];
        const double lo = std::min(a.y(), b.y()), hi = std::max(a.y(), b.y());
        if (!(lo <= yc && yc < hi)) continue;
        const double x = a.x() + (yc - a.y()) * (b.x() - a.x()) / (b.y() - a.y());
        xl = std::min(xl, x);
        xr = std::max(xr, x);
      }
      if (xl < xr) span(j, xl, xr);
    }
  }

  void flush() {
    if (spans_.empty()) return;
    painter_->drawRects(spans_.data(), static_cast<int>(spans_.size()));
    spans_.clear();
  }

 private:
  static constexpr std::size_t kBatch = 4096;
  QPainter* painter_ = nullptr;
  int width_;
  int height_;
  std::uint32_t* pixels_ = nullptr;
  std::size_t stride_ = 0;
  std::uint32_t colour_ = 0;
  std::vector<QRect> spans_;
};

// The square (x, y, d, d) turned by 45 degrees about its own top-left corner.
void fillTurnedSquare(SpanPainter& out, float x, float y, float d) {
  const double c = cosDeg(45), s = sinDeg(45);
  const double u[4] = {0, d, d, 0}, v[4] = {0, 0, d, d};
  QPointF pts[4];
  for (int i = 0; i < 4; ++i)
    pts[i] = QPointF(f32(x + (u[i] * c - v[i] * s)), f32(y + (u[i] * s + v[i] * c)));
  out.convex(pts, 4);
}

QPointF toCanvas(Point p, float scale, int ox, int oy) {
  return QPointF(f32(ox + static_cast<double>(p.x) * scale),
                 f32(oy + static_cast<double>(p.y) * scale));
}

void drawBand(SpanPainter& out, const PathFiller& path, float scale, int ox, int oy) {
  const std::vector<PathPoint>& samples = path.PointList;
  for (std::size_t i = 1; i < samples.size(); ++i) {
    const PathPoint& prev = samples[i - 1];
    const PathPoint& cur = samples[i];
    const QPointF a = toCanvas(prev.p1, scale, ox, oy), b = toCanvas(cur.p1, scale, ox, oy),
                  c = toCanvas(cur.P2, scale, ox, oy), e = toCanvas(prev.P2, scale, ox, oy);
    const QPointF first[3] = {a, b, c};
    const QPointF second[3] = {a, c, e};
    out.convex(first, 3);
    out.convex(second, 3);
  }
}

// The dots of rows[first, last); ftype is 1, 2 or 3.
void drawDotRows(SpanPainter& out, const DotRows& rows, std::size_t first, std::size_t last,
                 int ftype, float scale, int ox, int oy) {
  for (std::size_t i = first; i < last; ++i) {
    for (const Filler& dot : rows[i]) {
      const float d = f32(static_cast<double>(dot.Size) * scale);
      // A mark without extent covers nothing (NaN included).
      if (!(d > 0)) continue;
      const double cx = ox + static_cast<double>(dot.WorkX) * scale;
      const double cy = oy + static_cast<double>(dot.WorkY) * scale;
      switch (ftype) {
        case 1: {
          // The ellipse inscribed in the rectangle below.
          const double r = 0.5 * static_cast<double>(d);
          out.circle(f32(cx - 0.5 * d) + r, f32(cy - 0.5 * d) + r, r);
          break;
        }
        case 2: {
          const double x = f32(cx - 0.5 * d), y = f32(cy - 0.5 * d);
          out.rect(x, y, x + static_cast<double>(d), y + static_cast<double>(d));
          break;
        }
        default:
          fillTurnedSquare(out, f32(cx), f32(cy - static_cast<double>(kTurnedHalf) * d), d);
          break;
      }
    }
  }
}

}  // namespace

int DrawFillers(QPainter& painter, const DotRows& rows, int ftype, float scale, int ox, int oy) {
  if (ftype < 1 || ftype > 3) return 0;
  SpanPainter out(painter);
  drawDotRows(out, rows, 0, rows.size(), ftype, scale, ox, oy);
  return 0;
}

int drawPath(QPainter& painter, const PathFiller& path, float scale, int ox, int oy) {
  SpanPainter out(painter);
  drawBand(out, path, scale, ox, oy);
  return 0;
}

int drawPaths(QPainter& painter, const PathList& paths, float scale, int ox, int oy) {
  for (const PathFiller& path : paths) reference::drawPath(painter, path, scale, ox, oy);
  return 0;
}

int redrawPreview(QImage& canvas, const JobSettings& js, int imageWidth, int imageHeight,
                  const DotRows& rows, const PathList& paths, bool dotHalftoneActive) {
  if (canvas.isNull()) return 0;
  const int CW = canvas.width(), CH = canvas.height();
  const PreviewFit fit = qv::fitPreview(CW, CH, imageWidth, imageHeight, js.width);
  const int around = js.colorsw != 0 ? 255 : 0;
  const int workpiece = 255 - around;
  const int mark = around;

  QPainter painter(&canvas);
  painter.setRenderHint(QPainter::Antialiasing, false);
  painter.setPen(Qt::NoPen);
  painter.fillRect(QRect(0, 0, CW, CH), grey(around));
  if (fit.cw > 0 && fit.ch > 0)
    painter.fillRect(QRect(fit.ox, fit.oy, fit.cw, fit.ch), grey(workpiece));
  painter.setBrush(grey(mark));

  // A workpiece width of zero or less gives no usable scale: the workpiece
  // area is shown without marks.
  if (std::isfinite(fit.scale) && fit.scale > 0) {
    if (dotHalftoneActive) {
      reference::DrawFillers(painter, rows, js.ftype, fit.scale, fit.ox, fit.oy);
    } else {
      reference::drawPaths(painter, paths, fit.scale, fit.ox, fit.oy);
    }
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
      painter.drawImage(target,
                        picture.scaled(w, h, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
    } else {
      painter.drawImage(target, picture);
    }
  }
  return 0;
}

}  // namespace reference
}  // namespace qv
