// The preview picture: fit, colours, dot shapes, path bands and the zoom,
// checked on the pixels of the canvas image at places well inside or
// outside each shape (the painter draws without anti-aliasing, so every
// pixel away from an edge is exactly one of the grey levels).

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "engine/filler.h"
#include "engine/job_settings.h"
#include "engine/path_model.h"
#include "reference/preview_reference.h"
#include "shell/preview.h"

namespace {

using qv::DotRows;
using qv::Filler;
using qv::JobSettings;
using qv::PathFiller;
using qv::PathList;
using qv::PathPoint;

constexpr int kWhite = 255;
constexpr int kBlack = 0;

// The grey level of a pixel; -1 when red, green and blue differ.
int level(const QImage& img, int x, int y) {
  const QRgb c = img.pixel(x, y);
  if (qRed(c) != qGreen(c) || qGreen(c) != qBlue(c)) return -1;
  return qRed(c);
}

QImage makeCanvas(int w, int h) {
  QImage img(w, h, QImage::Format_RGB32);
  img.fill(QColor(128, 64, 32));  // a colour the preview never uses
  return img;
}

Filler dot(float x, float y, float size) {
  Filler f;
  f.WorkX = x;
  f.WorkY = y;
  f.Size = size;
  return f;
}

PathPoint sample(float x, float y, float halfWidth) {
  PathPoint s;
  s.Position = {x, y};
  s.p1 = {x, y - halfWidth};
  s.P2 = {x, y + halfWidth};
  s.Size = 2 * halfWidth;
  return s;
}

// A square image on a 510 x 510 canvas with a workpiece 250 mm wide:
// the workpiece fills (5, 5, 500, 500) at 2 canvas pixels per mm.
struct SquareScene {
  JobSettings js;
  QImage canvas = makeCanvas(510, 510);
  static constexpr int kImage = 1000;
  SquareScene() {
    js.width = 250;
    js.colorsw = 1;
    js.ftype = 1;
    js.previewZoom = 1.0f;
  }
  void drawDots(const DotRows& rows) {
    qv::redrawPreview(canvas, js, kImage, kImage, rows, {}, true);
  }
  void drawPaths(const PathList& paths) {
    qv::redrawPreview(canvas, js, kImage, kImage, {}, paths, false);
  }
};

TEST(PreviewFit, ByOrientationScaleAndOffsets) {
  struct Case {
    const char* why;
    int canvasW, canvasH, imageW, imageH;
    float width;
    int cw, ch, ox, oy;
    float scale;
  };
  const Case cases[] = {
      {"landscape: height derived, oy truncated", 500, 500, 400, 200, 300, 490, 245, 5, 127,
       1.6333333f},
      {"square image: width derived from the height", 500, 510, 300, 300, 100, 500, 500, 0, 5,
       5.0f},
      {"portrait: width derived", 500, 510, 200, 400, 100, 250, 500, 125, 5, 2.5f},
      {"landscape taller than the canvas: negative oy", 800, 300, 2000, 1000, 100, 790, 395, 5, -47,
       7.9f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    const qv::PreviewFit f = qv::fitPreview(c.canvasW, c.canvasH, c.imageW, c.imageH, c.width);
    EXPECT_EQ(f.cw, c.cw);
    EXPECT_EQ(f.ch, c.ch);
    EXPECT_EQ(f.ox, c.ox);
    EXPECT_EQ(f.oy, c.oy);
    EXPECT_EQ(f.scale, c.scale);
  }
}

TEST(PreviewColours, BothSwitchesAroundWorkpieceAndMarks) {
  struct Case {
    const char* why;
    int colorsw;
    int around, workpiece, mark;
  };
  const Case cases[] = {
      {"switch on: light marks on a dark workpiece", 1, kWhite, kBlack, kWhite},
      {"any non-zero switch counts as on", -3, kWhite, kBlack, kWhite},
      {"switch off: dark marks on a light workpiece", 0, kBlack, kWhite, kBlack},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    // 400 x 200 image on 500 x 510: workpiece (5, 132, 490, 245), scale 1.6333.
    JobSettings js;
    js.width = 300;
    js.colorsw = c.colorsw;
    js.ftype = 2;
    QImage canvas = makeCanvas(500, 510);
    const DotRows rows = {{dot(150, 75, 12)}};  // centre (250, 254.5), d = 19.6
    qv::redrawPreview(canvas, js, 400, 200, rows, {}, true);
    EXPECT_EQ(level(canvas, 0, 0), c.around);
    EXPECT_EQ(level(canvas, 499, 509), c.around);
    EXPECT_EQ(level(canvas, 4, 200), c.around);
    EXPECT_EQ(level(canvas, 5, 200), c.workpiece);
    EXPECT_EQ(level(canvas, 494, 200), c.workpiece);
    EXPECT_EQ(level(canvas, 495, 200), c.around);
    EXPECT_EQ(level(canvas, 100, 131), c.around);
    EXPECT_EQ(level(canvas, 100, 132), c.workpiece);
    EXPECT_EQ(level(canvas, 100, 376), c.workpiece);
    EXPECT_EQ(level(canvas, 100, 377), c.around);
    EXPECT_EQ(level(canvas, 250, 254), c.mark);
    EXPECT_EQ(level(canvas, 258, 262), c.mark);
    EXPECT_EQ(level(canvas, 262, 254), c.workpiece);
  }
}

TEST(PreviewColours, WorkpieceCutOffWhereTheFitOverflows) {
  // 2000 x 1000 image on 800 x 300: the workpiece spans rows -47 to 347.
  JobSettings js;
  js.width = 100;
  QImage canvas = makeCanvas(800, 300);
  qv::redrawPreview(canvas, js, 2000, 1000, {}, {}, true);
  for (int y : {0, 150, 299}) {
    SCOPED_TRACE(y);
    EXPECT_EQ(level(canvas, 4, y), kWhite);
    EXPECT_EQ(level(canvas, 5, y), kBlack);
    EXPECT_EQ(level(canvas, 794, y), kBlack);
    EXPECT_EQ(level(canvas, 795, y), kWhite);
  }
}

TEST(PreviewDots, EachShapeCoversItsOwnArea) {
  // One dot of 20 mm at (100, 50): d = 40 pixels centred on (205, 105); the
  // turned square's vertices lie 28.28 pixels from the centre.
  struct Probe {
    int dx, dy;  // pixel offset from (205, 105); its centre is 0.5 further
    bool circle, square, turned;
  };
  const Probe probes[] = {
      {0, 0, true, true, true},      {10, 10, true, true, true},   {13, 13, true, true, true},
      {17, 0, true, true, true},     {-18, 0, true, true, true},   {0, -18, true, true, true},
      {14, 14, false, true, false},  {17, 17, false, true, false}, {-19, -19, false, true, false},
      {21, 0, false, false, true},   {-23, 0, false, false, true}, {0, -27, false, false, true},
      {0, 26, false, false, true},   {0, 29, false, false, false}, {-30, 0, false, false, false},
      {22, 22, false, false, false},
  };
  struct Case {
    const char* why;
    int ftype;
  };
  const Case cases[] = {{"circle", 1}, {"square", 2}, {"square turned about its corner", 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    SquareScene s;
    s.js.ftype = c.ftype;
    s.drawDots({{dot(100, 50, 20)}});
    for (const Probe& p : probes) {
      SCOPED_TRACE(testing::Message() << "probe " << p.dx << "," << p.dy);
      const bool in = c.ftype == 1 ? p.circle : c.ftype == 2 ? p.square : p.turned;
      EXPECT_EQ(level(s.canvas, 205 + p.dx, 105 + p.dy), in ? kWhite : kBlack);
    }
  }
}

TEST(PreviewDots, EveryRowAndDotDrawnOtherShapesNone) {
  const DotRows rows = {
      {dot(20, 20, 4), dot(60, 20, 4)},
      {},  // a row without dots
      {dot(20, 200, 4), dot(60, 200, 0), dot(100, 200, 4)},
  };
  struct Where {
    float x, y;
    bool marked;
  };
  const Where places[] = {{20, 20, true},   {60, 20, true},   {20, 200, true},
                          {60, 200, false}, {100, 200, true}, {40, 20, false}};
  for (int ftype : {1, 2, 3}) {
    SCOPED_TRACE(ftype);
    SquareScene s;
    s.js.ftype = ftype;
    s.drawDots(rows);
    for (const Where& w : places) {
      SCOPED_TRACE(testing::Message() << w.x << "," << w.y);
      const int px = static_cast<int>(5 + w.x * 2), py = static_cast<int>(5 + w.y * 2);
      EXPECT_EQ(level(s.canvas, px, py), w.marked ? kWhite : kBlack);
    }
  }
  for (int ftype : {0, 4, -1}) {
    SCOPED_TRACE(ftype);
    SquareScene s;
    s.js.ftype = ftype;
    s.drawDots(rows);
    for (int y = 5; y < 505; ++y)
      for (int x = 5; x < 505; ++x)
        if (level(s.canvas, x, y) != kBlack) FAIL() << "mark at " << x << "," << y;
    EXPECT_EQ(level(s.canvas, 2, 2), kWhite);
  }
}

TEST(PreviewDots, OnlyPureGreysWithoutZoom) {
  SquareScene s;
  DotRows rows(1);
  for (int i = 0; i < 200; ++i) {
    const float k = static_cast<float>(i);
    rows[0].push_back(dot(1.25f * k, 0.9f * k + 20, 0.3f + 0.05f * static_cast<float>(i % 30)));
  }
  for (int ftype : {1, 2, 3}) {
    SCOPED_TRACE(ftype);
    s.js.ftype = ftype;
    s.drawDots(rows);
    for (int y = 0; y < s.canvas.height(); ++y)
      for (int x = 0; x < s.canvas.width(); ++x) {
        const int l = level(s.canvas, x, y);
        if (l != kWhite && l != kBlack) FAIL() << "level " << l << " at " << x << "," << y;
      }
  }
}

TEST(PreviewDots, AbsurdSizesAndWidthsStaySafe) {
  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  for (int ftype : {1, 2, 3}) {
    SCOPED_TRACE(ftype);
    {
      SCOPED_TRACE("a dot far larger than the canvas covers all of it");
      SquareScene s;
      s.js.ftype = ftype;
      s.drawDots({{dot(125, 125, 1.0e7f)}});
      EXPECT_EQ(level(s.canvas, 6, 6), kWhite);
      EXPECT_EQ(level(s.canvas, 250, 250), kWhite);
      EXPECT_EQ(level(s.canvas, 503, 503), kWhite);
    }
    {
      SCOPED_TRACE("a huge dot whose edge crosses the canvas keeps its edge");
      SquareScene s;
      s.js.ftype = ftype;
      // d = 2e7 pixels; the centre lies so far left of the canvas that the
      // right edge (the turned square's right vertex, on the row of its
      // centre) falls on x = 250.
      const double reach = ftype == 3 ? 0.70710677 * 2.0e7 : 1.0e7;
      s.drawDots({{dot(static_cast<float>((245.0 - reach) / 2), 125, 1.0e7f)}});
      EXPECT_EQ(level(s.canvas, 240, 255), kWhite);
      EXPECT_EQ(level(s.canvas, 262, 255), kBlack);
    }
    {
      SCOPED_TRACE("non-finite sizes, places and scales draw no marks");
      SquareScene s;
      s.js.ftype = ftype;
      s.drawDots({{dot(100, 100, nan), dot(nan, 100, 5), dot(100, inf, 5), dot(50, 50, inf),
                   dot(10, 10, -5), dot(200, 200, 5)}});
      EXPECT_EQ(level(s.canvas, 5 + 400, 5 + 400), kWhite);  // the one sound dot
      EXPECT_EQ(level(s.canvas, 5 + 200, 5 + 200), kBlack);
      EXPECT_EQ(level(s.canvas, 5 + 20, 5 + 20), kBlack);
    }
    for (float width : {0.0f, -250.0f, nan, 1.0e-38f, 1.0e-30f}) {
      SCOPED_TRACE(testing::Message() << "workpiece width " << width);
      SquareScene s;
      s.js.ftype = ftype;
      s.js.width = width;
      s.drawDots({{dot(100, 100, 5)}});
      EXPECT_EQ(level(s.canvas, 2, 2), kWhite);
      EXPECT_EQ(level(s.canvas, 255, 255), kBlack);
    }
  }
}

TEST(PreviewDots, SamePixelsOnEveryKindOfTarget) {
  // The same marks drawn on the canvas image and through a painter whose
  // target is a 24-bit image, once plain and once clipped to a window:
  // the pixels agree wherever both may draw.
  DotRows rows(3);
  for (int i = 0; i < 60; ++i) {
    const float k = static_cast<float>(i);
    rows[static_cast<std::size_t>(i % 3)].push_back(
        dot(4.1f * k - 7, 2.7f * k + 3, 0.4f + 0.37f * static_cast<float>(i % 17)));
  }
  PathFiller path;
  for (int i = 0; i < 30; ++i) {
    const float k = static_cast<float>(i);
    path.PointList.push_back(sample(8.3f * k - 5, 60 + 20 * std::sin(k * 0.4f),
                                    0.3f + 0.25f * static_cast<float>(i % 7)));
  }
  for (int ftype : {1, 2, 3, 0}) {
    SCOPED_TRACE(ftype);
    auto draw = [&](QImage& img, bool clip) {
      QPainter painter(&img);
      painter.fillRect(img.rect(), Qt::black);
      painter.setPen(Qt::NoPen);
      painter.setBrush(Qt::white);
      if (clip) painter.setClipRect(QRect(30, 20, 150, 100));
      if (ftype != 0)
        qv::DrawFillers(painter, rows, ftype, 1.7f, 3, -4);
      else
        qv::drawPaths(painter, {path}, 1.7f, 3, -4);
    };
    QImage direct(220, 160, QImage::Format_RGB32);
    QImage other(220, 160, QImage::Format_RGB888);
    QImage clipped(220, 160, QImage::Format_RGB32);
    draw(direct, false);
    draw(other, false);
    draw(clipped, true);
    int marked = 0;
    for (int y = 0; y < 160; ++y)
      for (int x = 0; x < 220; ++x) {
        const int want = level(direct, x, y);
        marked += want == kWhite;
        if (level(other, x, y) != want) FAIL() << "24-bit target differs at " << x << "," << y;
        const bool inClip = x >= 30 && x < 180 && y >= 20 && y < 120;
        if (level(clipped, x, y) != (inClip ? want : kBlack))
          FAIL() << "clipped target differs at " << x << "," << y;
      }
    EXPECT_GT(marked, 100);
  }
}

TEST(PreviewPaths, BandBetweenTheOutlinePoints) {
  // Samples at x = 50, 100, 150 mm on y = 100 mm, half widths 5, 10, 5 mm:
  // on the canvas x = 105, 205, 305, y = 205, half widths 10, 20, 10.
  PathFiller path;
  path.PointList = {sample(50, 100, 5), sample(100, 100, 10), sample(150, 100, 5)};
  struct Probe {
    const char* why;
    int x, y;
    bool in;
  };
  const Probe probes[] = {
      {"first sample, inside its width", 106, 205 - 8, true},
      {"first sample, beyond its width", 106, 205 + 12, false},
      {"between samples, inside the taper", 155, 205 + 13, true},
      {"between samples, beyond the taper", 155, 205 + 17, false},
      {"widest sample", 205, 205 - 19, true},
      {"widest sample, beyond", 205, 205 + 22, false},
      {"second quadrilateral", 255, 205 - 13, true},
      {"before the first sample", 100, 205, false},
      {"after the last sample", 310, 205, false},
  };
  for (int colorsw : {1, 0}) {
    SCOPED_TRACE(colorsw);
    SquareScene s;
    s.js.colorsw = colorsw;
    s.drawPaths({path});
    const int mark = colorsw != 0 ? kWhite : kBlack;
    for (const Probe& p : probes) {
      SCOPED_TRACE(p.why);
      EXPECT_EQ(level(s.canvas, p.x, p.y), p.in ? mark : 255 - mark);
    }
  }
}

TEST(PreviewPaths, ConcaveQuadrilateralFilledAsItsTwoTriangles) {
  // prev.p1 (0, 0), cur.p1 (40, 40), cur.P2 (100, 0) and prev.P2 (0, 100) in
  // canvas pixels from (5, 5): the quadrilateral is dented at cur.p1, and the
  // triangle (prev.p1, cur.P2, prev.P2) covers the dent too.
  PathPoint prev, cur;
  prev.p1 = {0, 0};
  prev.P2 = {0, 50};
  cur.p1 = {20, 20};
  cur.P2 = {50, 0};
  PathFiller path;
  path.PointList = {prev, cur};
  SquareScene s;
  s.drawPaths({path});
  EXPECT_EQ(level(s.canvas, 5 + 40, 5 + 5), kWhite) << "the dent";
  EXPECT_EQ(level(s.canvas, 5 + 10, 5 + 60), kWhite) << "inside the quadrilateral";
  EXPECT_EQ(level(s.canvas, 5 + 60, 5 + 60), kBlack) << "beyond the diagonal prev.P2-cur.P2";
}

TEST(PreviewPaths, SamplesMakeOneQuadrilateralPerPairEveryPathDrawn) {
  PathFiller single;
  single.PointList = {sample(60, 60, 20)};
  PathFiller five;
  for (int i = 0; i < 5; ++i)
    five.PointList.push_back(sample(20.0f + 40.0f * static_cast<float>(i), 150, 4));
  PathFiller empty;
  SquareScene s;
  s.drawPaths({single, empty, five});
  EXPECT_EQ(level(s.canvas, 5 + 120, 5 + 120), kBlack) << "one sample draws nothing";
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(level(s.canvas, 5 + 2 * (40 + 40 * i), 5 + 300 + 3), kWhite);
  }
  EXPECT_EQ(level(s.canvas, 5 + 2 * 15, 5 + 300), kBlack) << "before the first of five";
  EXPECT_EQ(level(s.canvas, 5 + 2 * 185, 5 + 300), kBlack) << "after the last of five";
}

TEST(PreviewZoom, PictureReducedAboutTheCentre) {
  // Square image on 500 x 510: workpiece (0, 5, 500, 500), scale 2 for a
  // 250 mm workpiece; one dot of 40 mm in its middle (d = 80 pixels).
  for (int colorsw : {1, 0}) {
    SCOPED_TRACE(colorsw);
    JobSettings js;
    js.width = 250;
    js.colorsw = colorsw;
    js.ftype = 2;
    js.previewZoom = 0.5f;
    QImage canvas = makeCanvas(500, 510);
    qv::redrawPreview(canvas, js, 300, 300, {{dot(125, 125, 40)}}, {}, true);
    const int around = colorsw != 0 ? kWhite : kBlack;
    const int workpiece = 255 - around;
    const int mark = around;
    // The picture, 250 x 255, sits at (125, 127): its workpiece at
    // (125, 129.5) to (375, 379.5), the dot at (250, 254.5) with d = 40.
    EXPECT_EQ(level(canvas, 0, 0), around);
    EXPECT_EQ(level(canvas, 123, 250), around);
    EXPECT_EQ(level(canvas, 127, 250), workpiece);
    EXPECT_EQ(level(canvas, 372, 250), workpiece);
    EXPECT_EQ(level(canvas, 377, 250), around);
    EXPECT_EQ(level(canvas, 200, 127), around) << "the band above the workpiece";
    EXPECT_EQ(level(canvas, 200, 132), workpiece);
    EXPECT_EQ(level(canvas, 200, 377), workpiece);
    EXPECT_EQ(level(canvas, 200, 382), around);
    EXPECT_EQ(level(canvas, 250, 254), mark);
    EXPECT_EQ(level(canvas, 250 + 17, 254 - 17), mark);
    EXPECT_EQ(level(canvas, 250 + 24, 254), workpiece);
    EXPECT_EQ(level(canvas, 499, 509), around);
  }
}

TEST(PreviewZoom, OneMeansNoReduction) {
  JobSettings js;
  js.width = 250;
  js.previewZoom = 1.0f;
  QImage once = makeCanvas(500, 510);
  qv::redrawPreview(once, js, 300, 300, {}, {}, true);
  EXPECT_EQ(level(once, 0, 4), kWhite);
  EXPECT_EQ(level(once, 0, 5), kBlack);
  EXPECT_EQ(level(once, 499, 504), kBlack);

  // Just below one the picture is reduced, so the workpiece leaves the edge.
  js.previewZoom = 0.9f;
  QImage reduced = makeCanvas(500, 510);
  qv::redrawPreview(reduced, js, 300, 300, {}, {}, true);
  EXPECT_EQ(level(reduced, 0, 255), kWhite);
  EXPECT_EQ(level(reduced, 250, 255), kBlack);
}

TEST(PreviewZoom, OutOfRangeFactorsLeaveOnlyTheSurroundingColour) {
  for (float z : {0.0f, -0.5f, std::numeric_limits<float>::quiet_NaN(), 1.0e9f}) {
    SCOPED_TRACE(z);
    JobSettings js;
    js.width = 250;
    js.colorsw = 0;
    js.previewZoom = z;
    QImage canvas = makeCanvas(500, 510);
    qv::redrawPreview(canvas, js, 300, 300, {}, {}, true);
    EXPECT_EQ(level(canvas, 250, 255), kBlack);
    EXPECT_EQ(level(canvas, 0, 0), kBlack);
  }
}

TEST(PreviewZoom, ExtremeFactorsFinish) {
  // The largest enlargement that is still drawn, and reductions to less
  // than a pixel, of a canvas covered by one huge dark dot: around it and
  // under it the same black, and nothing but greys.
  for (float z : {1.0e3f, 999.0f, 1.0e-6f, 1.0e-30f, 1.0e-45f}) {
    SCOPED_TRACE(z);
    JobSettings js;
    js.width = 250;
    js.colorsw = 0;
    js.ftype = 1;
    js.previewZoom = z;
    QImage canvas = makeCanvas(500, 510);
    qv::redrawPreview(canvas, js, 300, 300, {{dot(125, 125, 1.0e6f)}}, {}, true);
    EXPECT_EQ(level(canvas, 0, 0), kBlack);
    EXPECT_NE(level(canvas, 250, 255), -1);
  }
}

TEST(PreviewZoom, EnlargementWorksTheSameWay) {
  // z = 2 on 500 x 510: the picture's top-left corner at (-250, -255).
  JobSettings js;
  js.width = 250;
  js.previewZoom = 2.0f;
  QImage canvas = makeCanvas(500, 510);
  qv::redrawPreview(canvas, js, 300, 300, {{dot(125, 125, 10)}}, {}, true);
  EXPECT_EQ(level(canvas, 250, 255), kWhite) << "the dot, 40 pixels wide after the zoom";
  EXPECT_EQ(level(canvas, 250 + 25, 255), kBlack);
}

// Drawn on several threads, the preview has exactly the pixels of the
// one-thread drawing: marks that straddle the canvas edges, overlap each
// other, cover many rows or lie where two threads' marks meet.
TEST(PreviewThreads, SamePixelsOnOneThreadAndOnMany) {
  // A turned grid of 34,000 dots with sizes from nothing to 12 mm; every
  // row crosses the workpiece and reaches past the canvas edges.
  DotRows rows(170);
  for (int r = 0; r < 170; ++r) {
    for (int c = 0; c < 200; ++c) {
      const float u = 1.3f * static_cast<float>(c) - 20, v = 1.1f * static_cast<float>(r) - 30;
      const float size =
          static_cast<float>((r * 7 + c * 13) % 41) * (((r + c) % 97) == 0 ? 0.3f : 0.03f);
      rows[static_cast<std::size_t>(r)].push_back(
          dot(0.8f * u - 0.6f * v + 60, 0.6f * u + 0.8f * v, size));
    }
  }
  // 100 sine paths of 600 samples across the workpiece and beyond its sides.
  PathList paths(100);
  for (int p = 0; p < 100; ++p) {
    for (int i = 0; i < 600; ++i) {
      const float x = 0.45f * static_cast<float>(i) - 10;
      const float y =
          2.1f * static_cast<float>(p) - 10 + 4 * std::sin(0.05f * x + static_cast<float>(p));
      paths[static_cast<std::size_t>(p)].PointList.push_back(
          sample(x, y, 0.05f + 0.02f * static_cast<float>((i + p) % 60)));
    }
  }
  struct Case {
    const char* why;
    bool dots;
    int ftype;
    int colorsw;
    float zoom;
  };
  const Case cases[] = {
      {"circles", true, 1, 1, 1.0f},
      {"squares, dark marks", true, 2, 0, 1.0f},
      {"turned squares", true, 3, 1, 1.0f},
      {"circles reduced by the zoom", true, 1, 1, 0.5f},
      {"no such shape", true, 7, 1, 1.0f},
      {"path bands", false, 1, 1, 1.0f},
      {"path bands, dark, reduced", false, 1, 0, 0.35f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    JobSettings js;
    js.width = 240;
    js.ftype = c.ftype;
    js.colorsw = c.colorsw;
    js.previewZoom = c.zoom;
    QImage one = makeCanvas(503, 411);
    qv::redrawPreview(one, js, 1200, 1000, rows, paths, c.dots, 1);
    int marks = 0;
    for (int y = 0; y < one.height(); ++y)
      for (int x = 0; x < one.width(); ++x)
        marks += level(one, x, y) == (c.colorsw != 0 ? kWhite : kBlack);
    if (c.ftype <= 3) {
      EXPECT_GT(marks, 20000) << "the marks must be drawn for the comparison to mean anything";
    }
    for (int threads : {2, 3, 8, 0}) {
      SCOPED_TRACE(testing::Message() << threads << " threads (0: every core)");
      QImage many = makeCanvas(503, 411);
      qv::redrawPreview(many, js, 1200, 1000, rows, paths, c.dots, threads);
      for (int y = 0; y < one.height(); ++y) {
        for (int x = 0; x < one.width(); ++x) {
          if (one.pixel(x, y) != many.pixel(x, y))
            FAIL() << "first difference at " << x << "," << y;
        }
      }
    }
  }
}

// A sample of a path along (x, centre + amplitude * sin(x / period)), its
// outline points halfWidth either side across the path's direction there.
PathPoint waveSample(double x, double centre, double amplitude, double period, double halfWidth) {
  const double y = centre + amplitude * std::sin(x / period);
  const double dx = 1, dy = amplitude / period * std::cos(x / period);
  const double len = std::sqrt(dx * dx + dy * dy);
  const double nx = -dy / len * halfWidth, ny = dx / len * halfWidth;
  PathPoint s;
  s.Position = {static_cast<float>(x), static_cast<float>(y)};
  s.p1 = {static_cast<float>(x + nx), static_cast<float>(y + ny)};
  s.P2 = {static_cast<float>(x - nx), static_cast<float>(y - ny)};
  s.Size = static_cast<float>(2 * halfWidth);
  return s;
}

PathFiller wavePath(double from, double to, double step, double centre, double amplitude,
                    double period, double halfWidth) {
  PathFiller path;
  for (double x = from; x <= to; x += step)
    path.PointList.push_back(waveSample(x, centre, amplitude, period, halfWidth));
  return path;
}

// A straight path from (x0, y0) to (x1, y1), a sample every step, its
// outline points halfWidth either side.
PathFiller linePath(double x0, double y0, double x1, double y1, double step, double halfWidth) {
  const double length = std::hypot(x1 - x0, y1 - y0);
  const double ux = (x1 - x0) / length, uy = (y1 - y0) / length;
  const double nx = -uy * halfWidth, ny = ux * halfWidth;
  PathFiller path;
  for (double t = 0; t <= length; t += step) {
    const double x = x0 + ux * t, y = y0 + uy * t;
    PathPoint s;
    s.Position = {static_cast<float>(x), static_cast<float>(y)};
    s.p1 = {static_cast<float>(x + nx), static_cast<float>(y + ny)};
    s.P2 = {static_cast<float>(x - nx), static_cast<float>(y - ny)};
    s.Size = static_cast<float>(2 * halfWidth);
    path.PointList.push_back(s);
  }
  return path;
}

// The first differing pixel of two canvases of one size and format, or ""
// when none.  Rows are compared whole first: most of them agree.
std::string firstDifference(const QImage& want, const QImage& got) {
  const std::size_t rowBytes =
      static_cast<std::size_t>(want.width()) * static_cast<std::size_t>(want.depth() / 8);
  int differ = 0;
  std::string first;
  for (int y = 0; y < want.height(); ++y) {
    if (std::memcmp(want.constScanLine(y), got.constScanLine(y), rowBytes) == 0) continue;
    for (int x = 0; x < want.width(); ++x)
      if (want.pixel(x, y) != got.pixel(x, y) && differ++ == 0)
        first = std::to_string(x) + "," + std::to_string(y);
  }
  return differ == 0 ? "" : first + " (" + std::to_string(differ) + " pixels in all)";
}

// Large marks are drawn by rows that remember what they already hold, small
// ones at once; the picture must be exactly that of drawing every mark in
// full, one after another, on one thread.  The cases mix marks far larger
// than the canvas, marks whose edges cross it or lie beyond it, marks that
// overlap each other in many ways, and values no sane job has.
TEST(PreviewLargeMarks, SamePixelsAsDrawingEachMarkInFull) {
  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // The scene: a 1200 x 1000 image 240 mm wide on a 503 x 411 canvas, the
  // workpiece overflowing the canvas at the top and bottom.
  auto grid = [](int n, float step, float from, auto size) {
    DotRows rows(static_cast<std::size_t>(n));
    for (int r = 0; r < n; ++r)
      for (int c = 0; c < n; ++c)
        rows[static_cast<std::size_t>(r)].push_back(dot(
            from + step * static_cast<float>(c), from + step * static_cast<float>(r), size(r, c)));
    return rows;
  };
  struct Case {
    const char* why;
    DotRows dots;
    PathList paths;
  };
  const Case cases[] = {
      {"dots of 1e6 mm everywhere, each covering the canvas",
       grid(12, 22, -15, [](int r, int c) { return (r + c) % 4 == 0 ? 0.5f : 1.0e6f; }),
       {}},
      {"single huge dots whose edges cross the canvas",
       {{dot(-200, 100, 500), dot(540, -90, 700.5f)},
        {dot(120, 400.3f, 440), dot(119.7f, 100, 1.0e4f)},
        {dot(-4990, 100, 1.0e4f)}},
       {}},
      {"overlapping dots from a pixel to twice the canvas, partly off it",
       grid(16, 17.3f, -20,
            [](int r, int c) {
              return 0.2f + static_cast<float>((r * 37 + c * 11) % 23) *
                                (((r + c) % 7 == 0) ? 19.5f : 0.6f);
            }),
       {}},
      {"a large dot first, small dots inside and across its edge",
       {{dot(100, 80, 120)},
        {dot(100, 80, 3), dot(160, 80, 4.1f), dot(40.2f, 79, 5), dot(100, 139.7f, 6)}},
       {}},
      {"values no job should have",
       {{dot(nan, 10, 1.0e6f), dot(10, nan, 1.0e6f), dot(inf, 10, 1.0e6f), dot(-inf, 10, 1.0e6f),
         dot(1.0e30f, 1.0e30f, 1.0e38f), dot(120, 80, 3.0e38f), dot(-1.0e30f, 80, 5),
         dot(100, 80, inf), dot(50, 50, -1.0e6f)}},
       {}},
      {"straight band 1e6 mm wide sampled every 0.2 mm, each piece under a pixel",
       {},
       {wavePath(-5, 250, 0.2, 100, 0, 1, 5.0e5)}},
      {"sine band 1e6 mm wide, its quadrilaterals turned over",
       {},
       {wavePath(-3, 245, 0.15, 80, 3, 20 / (2 * 3.14159265), 5.0e5)}},
      {"sine bands wider than their spacing, overlapping, beyond the sides",
       {},
       {wavePath(-30, 270, 0.7, 10, 6, 4, 40), wavePath(-30, 270, 0.45, 60, 9, 7, 25),
        wavePath(-30, 270, 1.3, 130, 14, 3, 90), wavePath(-30, 270, 0.9, 185, 2, 11, 4)}},
      {"straight band 1e6 mm wide over some of the columns only, each piece under a pixel",
       {},
       {linePath(40, 100, 190, 100, 0.1, 5.0e5)}},
      {"slanted straight bands 1e6 mm wide with a gap between them, each piece under a pixel",
       {},
       {linePath(30, 20, 110, 70, 0.1, 5.0e5), linePath(150, 40, 200, 71.2, 0.13, 5.0e5)}},
      {"crossing straight bands finely sampled, their sides and ends within the canvas",
       {},
       {linePath(10, 60, 230, 140, 0.07, 60), linePath(200, 10, 20, 180, 0.11, 35)}},
      {"a band far larger than the canvas whose edge crosses it",
       {},
       {wavePath(-10, 260, 2.5, -3000, 0, 1, 3090)}},
  };
  struct Look {
    const char* why;
    int ftype;
    int colorsw;
    float zoom;
  };
  const Look looks[] = {
      {"circles", 1, 1, 1.0f},
      {"squares, dark marks", 2, 0, 1.0f},
      {"turned squares", 3, 1, 1.0f},
      {"circles reduced by the zoom", 1, 0, 0.37f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    const bool dots = !c.dots.empty();
    for (const Look& l : looks) {
      if (!dots && l.ftype != 1) continue;  // the dot shape does not touch paths
      SCOPED_TRACE(l.why);
      JobSettings js;
      js.width = 240;
      js.ftype = l.ftype;
      js.colorsw = l.colorsw;
      js.previewZoom = l.zoom;
      QImage want = makeCanvas(503, 411);
      qv::reference::redrawPreview(want, js, 1200, 1000, c.dots, c.paths, dots);
      for (int threads : {1, 3, 0}) {
        SCOPED_TRACE(testing::Message() << threads << " threads (0: every core)");
        QImage got = makeCanvas(503, 411);
        qv::redrawPreview(got, js, 1200, 1000, c.dots, c.paths, dots, threads);
        EXPECT_EQ(firstDifference(want, got), "");
      }
      // Through the painter onto a target it cannot write directly.
      const qv::PreviewFit fit = qv::fitPreview(503, 411, 1200, 1000, js.width);
      QImage painted(503, 411, QImage::Format_RGB888), reference = painted;
      for (QImage* img : {&painted, &reference}) {
        img->fill(Qt::black);
        QPainter painter(img);
        painter.setPen(Qt::NoPen);
        painter.setBrush(Qt::white);
        if (img == &reference) {
          if (dots)
            qv::reference::DrawFillers(painter, c.dots, l.ftype, fit.scale, fit.ox, fit.oy);
          else
            qv::reference::drawPaths(painter, c.paths, fit.scale, fit.ox, fit.oy);
        } else if (dots) {
          qv::DrawFillers(painter, c.dots, l.ftype, fit.scale, fit.ox, fit.oy);
        } else {
          qv::drawPaths(painter, c.paths, fit.scale, fit.ox, fit.oy);
        }
      }
      EXPECT_EQ(firstDifference(reference, painted), "") << "24-bit target";
    }
  }
}

}  // namespace
