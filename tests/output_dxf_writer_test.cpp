#include "output/dxf_writer.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <iterator>
#include <limits>

#include "support/export_files.h"

using qv::test::crlfLines;
using qv::test::dot;
using qv::test::readFile;
using qv::test::sample;

namespace {

const std::vector<std::string> kStart = {"  0", "SECTION", "  2", "ENTITIES"};
const std::vector<std::string> kEnd = {"  0", "ENDSEC", "  0", "EOF"};
const std::vector<std::string> kPolylineHead = {
    "  0", "POLYLINE", "  10", "  0.0", "  20", "  0.0", "  30", "  0.0", "  70", "  1", "  0"};

std::vector<std::string> vertex(const char* x, const char* y) {
  return {"VERTEX", "  10", x, "  20", y, "  0"};
}

std::vector<std::string> join(std::initializer_list<std::vector<std::string>> parts) {
  std::vector<std::string> out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

class DxfWriterTest : public ::testing::Test {
 protected:
  // The drawings as the writers put them into an in-memory sink.
  std::string exportDots(const qv::DotRows& rows, const qv::ExportSizeFilter& filter, bool border) {
    qv::StringSink sink;
    qv::ExportStream out(sink);
    qv::writeDxf(out, rows, js_, filter, border);
    out.flush();
    EXPECT_EQ(out.nonFiniteItem(), nullptr);
    return sink.text();
  }
  std::string exportPaths(const qv::PathList& paths, bool border) {
    qv::StringSink sink;
    qv::ExportStream out(sink);
    qv::writeDxf(out, paths, js_, border);
    out.flush();
    EXPECT_EQ(out.nonFiniteItem(), nullptr);
    return sink.text();
  }

  qv::test::ScratchDir dir_;
  qv::JobSettings js_;
};

TEST_F(DxfWriterTest, DotAt10And20OfSize2Point5InEachShape) {
  const qv::DotRows rows = {{dot(10, 20, 2.5f)}};
  struct Case {
    const char* why;
    int ftype;
    std::vector<std::string> entity;
  };
  const Case cases[] = {
      {"circle",
       1,
       {"  0", "CIRCLE", "  8", "Default", " 10", "10.0000000", " 20", "-20.0000000", " 30", "0.0",
        " 40", "1.25000000"}},
      {"square from its smallest corner, counter-clockwise", 2,
       join({kPolylineHead,
             vertex("8.75000000", "-21.2500000"),
             vertex("11.2500000", "-21.2500000"),
             vertex("11.2500000", "-18.7500000"),
             vertex("8.75000000", "-18.7500000"),
             {"SEQEND"}})},
      {"turned square from its lowest corner", 3,
       join({kPolylineHead,
             vertex("10.0000000", "-21.7677670"),
             vertex("11.7677670", "-20.0000000"),
             vertex("10.0000000", "-18.2322330"),
             vertex("8.23223305", "-20.0000000"),
             {"SEQEND"}})},
      {"no shape of that number: no entity", 0, {}},
      {"no shape of that number: no entity", 4, {}},
      {"no shape of that number: no entity", -2147483647 - 1, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    js_.ftype = c.ftype;
    EXPECT_EQ(crlfLines(exportDots(rows, {}, false)), join({kStart, c.entity, kEnd}));
  }
}

TEST_F(DxfWriterTest, EmptyPatternHoldsOnlyTheFrameAndTheBorder) {
  js_.width = 30;
  js_.height = 20.5f;
  EXPECT_EQ(exportDots({}, {}, false),
            "  0\r\nSECTION\r\n  2\r\nENTITIES\r\n  0\r\nENDSEC\r\n  0\r\nEOF\r\n");
  EXPECT_EQ(exportDots({{}, {}}, {}, false), exportPaths({}, false));
  const auto border = join({kPolylineHead,
                            vertex("0.00000000", "0.00000000"),
                            vertex("30.0000000", "0.00000000"),
                            vertex("30.0000000", "-20.5000000"),
                            vertex("0.00000000", "-20.5000000"),
                            {"SEQEND"}});
  EXPECT_EQ(crlfLines(exportDots({}, {}, true)), join({kStart, border, kEnd}));
  EXPECT_EQ(crlfLines(exportPaths({}, true)), join({kStart, border, kEnd}));
}

// Three dots, the first at y 0 (written -0.00000000), one filtered out; the
// border comes first and is not filtered.
TEST_F(DxfWriterTest, GoldenCirclesWithBorderAndFilter) {
  js_.width = 40;
  js_.height = 25;
  const qv::DotRows rows = {{dot(0, 0, 1.5f), dot(2.25f, 0, 9.0f)}, {}, {dot(1.1f, 3.3f, 0.0f)}};
  qv::test::expectGolden("dots_circles_border.dxf", exportDots(rows, {true, 0.0f, 2.0f}, true));
}

TEST_F(DxfWriterTest, GoldenSquaresAndTurnedSquares) {
  const qv::DotRows rows = {{dot(5, 5, 2), dot(7.5f, 5, 0.7f)}, {dot(5, 12.25f, 3.1f)}};
  js_.ftype = 2;
  qv::test::expectGolden("dots_squares.dxf", exportDots(rows, {}, false));
  js_.ftype = 3;
  qv::test::expectGolden("dots_turned_squares.dxf", exportDots(rows, {}, false));
}

TEST_F(DxfWriterTest, SizeFilterBoundsAreInclusive) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const qv::DotRows rows = {
      {dot(1, 1, 0), dot(2, 1, 1), dot(3, 1, 2), dot(4, 1, 3), dot(5, 1, nan)}};
  struct Case {
    const char* why;
    qv::ExportSizeFilter filter;
    std::vector<std::string> xs;  // centre x of the written dots
  };
  const Case cases[] = {
      {"bounds 1 and 2 both written", {true, 1, 2}, {"2.00000000", "3.00000000"}},
      {"min above max writes none", {true, 2, 1}, {}},
      {"empty fields read as 0: only size 0", {true, 0, 0}, {"1.00000000"}},
      {"not a number never passes",
       {true, -1e30f, 1e30f},
       {"1.00000000", "2.00000000", "3.00000000", "4.00000000"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    const auto lines = crlfLines(exportDots(rows, c.filter, false));
    std::vector<std::string> xs;
    for (std::size_t i = 0; i + 1 < lines.size(); ++i) {
      if (lines[i] == " 10") xs.push_back(lines[i + 1]);
    }
    EXPECT_EQ(xs, c.xs);
  }
}

TEST_F(DxfWriterTest, NumberThatIsNotFiniteRefusesAndKeepsOldFile) {
  const float inf = std::numeric_limits<float>::infinity();
  const float big = std::numeric_limits<float>::max();
  qv::DotRows manyThenBad(1);
  for (int i = 0; i < 20000; ++i) manyThenBad[0].push_back(dot(1, 1, 1));
  manyThenBad[0].push_back(dot(1, inf, 1));
  struct Case {
    const char* why;
    int ftype;
    qv::DotRows rows;
    bool border;
    float width;
    const char* status;
  };
  const Case cases[] = {
      {"width read from 1e39",
       1,
       {{dot(1, 1, 1)}},
       true,
       inf,
       "Not exported: the workpiece width or height is not a finite number"},
      {"unfiltered size not a number",
       1,
       {{dot(1, 1, std::numeric_limits<float>::quiet_NaN())}},
       false,
       10,
       "Not exported: a dot position or size is not a finite number"},
      {"corner overflows",
       2,
       {{dot(big, 1, big)}},
       false,
       10,
       "Not exported: a dot position or size is not a finite number"},
      {"the last of many dots, after the file was begun", 1, manyThenBad, false, 10,
       "Not exported: a dot position or size is not a finite number"},
  };
  const std::string path = dir_.file("keep.dxf");
  qv::test::writeFile(path, "old\r\n");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    js_.ftype = c.ftype;
    js_.width = c.width;
    testing::internal::CaptureStderr();
    const auto out = qv::ExportDXF(c.rows, js_, {}, c.border, qv::ExportTarget{path});
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(out.result, 0);
    EXPECT_EQ(out.status.value_or("none"), c.status);
    EXPECT_EQ(readFile(path), "old\r\n");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_.path()),
                            std::filesystem::directory_iterator()),
              1)
        << "no temporary file left";
  }
  js_.width = inf;  // the border is not asked for, so the width is not written
  EXPECT_EQ(
      qv::ExportDXF(qv::DotRows{{dot(1, 1, 1)}}, js_, {}, false, qv::ExportTarget{path}).result, 1);
}

// The file holds exactly what the writer gives an in-memory sink, also when
// the drawing is many times the stream's buffer.
TEST_F(DxfWriterTest, FileHoldsTheWrittenBytesOfLargeDrawings) {
  qv::DotRows rows(300);
  for (std::size_t r = 0; r < rows.size(); ++r) {
    for (int i = 0; i < 100; ++i) {
      rows[r].push_back(dot(0.5f * static_cast<float>(i), 0.5f * static_cast<float>(r),
                            0.01f * static_cast<float>(i % 50)));
    }
  }
  qv::PathFiller wide;
  for (int i = 0; i < 20000; ++i)
    wide.PointList.push_back(sample(0.25f * static_cast<float>(i), 3, 1.5f));
  const qv::PathList paths = {wide, {}, wide};
  const std::string path = dir_.file("big.dxf");
  qv::test::writeFile(path, std::string(100, 'o'));
  for (int ftype : {1, 2, 3}) {
    SCOPED_TRACE(ftype);
    js_.ftype = ftype;
    const std::string expected = exportDots(rows, {}, true);
    ASSERT_GT(expected.size(), 4 * qv::ExportStream::kCapacity);
    const auto out = qv::ExportDXF(rows, js_, {}, true, qv::ExportTarget{path});
    EXPECT_EQ(out.result, 1) << out.written.reason();
    EXPECT_TRUE(readFile(path) == expected);
  }
  const std::string expected = exportPaths(paths, false);
  ASSERT_GT(expected.size(), 4 * qv::ExportStream::kCapacity);
  EXPECT_EQ(qv::ExportDXF(paths, js_, false, qv::ExportTarget{path}).result, 1);
  EXPECT_TRUE(readFile(path) == expected);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_.path()),
                          std::filesystem::directory_iterator()),
            1)
      << "no temporary file left";
}

TEST_F(DxfWriterTest, PathOutlineRunsAlongP1AndBackAlongP2) {
  qv::PathFiller straight;
  straight.PointList = {sample(0, 10, 2), sample(5, 10, 4), sample(10, 10, 0)};
  qv::PathFiller empty;
  const qv::PathList paths = {straight, empty};
  const auto expected = join({kStart,
                              kPolylineHead,
                              vertex("0.00000000", "-9.00000000"),
                              vertex("5.00000000", "-8.00000000"),
                              vertex("10.0000000", "-10.0000000"),
                              vertex("10.0000000", "-10.0000000"),
                              vertex("5.00000000", "-12.0000000"),
                              vertex("0.00000000", "-11.0000000"),
                              {"SEQEND"},
                              kPolylineHead,
                              {"SEQEND"},
                              kEnd});
  EXPECT_EQ(crlfLines(exportPaths(paths, false)), expected);
  qv::test::expectGolden("paths.dxf", exportPaths(paths, true));
}

// A drawing without entities would replace a good file of the same name:
// no dot that passes the filter, or no path with a sample, writes nothing,
// also with the border asked for.
TEST_F(DxfWriterTest, EmptyPatternWritesNothing) {
  const std::string path = dir_.file("keep.dxf");
  const std::string oldText = "old\r\n";
  js_.width = 20;
  js_.height = 10;
  qv::PathFiller noSamples;
  qv::PathFiller oneSample;
  oneSample.PointList = {sample(1, 1, 1)};
  struct Case {
    const char* why;
    bool dots;
    qv::DotRows rows;
    qv::ExportSizeFilter filter;
    qv::PathList paths;
    bool written;
  };
  const Case cases[] = {
      {"no rows", true, {}, {}, {}, false},
      {"rows without dots", true, {{}, {}}, {}, {}, false},
      {"no dot passes the filter", true, {{dot(1, 1, 1)}}, {true, 2, 3}, {}, false},
      {"a dot passes", true, {{dot(1, 1, 1), dot(2, 1, 2)}}, {true, 2, 3}, {}, true},
      {"no paths", false, {}, {}, {}, false},
      {"paths without samples", false, {}, {}, {noSamples, noSamples}, false},
      {"a path with a sample", false, {}, {}, {noSamples, oneSample}, true},
  };
  for (const Case& c : cases) {
    for (bool border : {false, true}) {
      SCOPED_TRACE(c.why + std::string(border ? ", border" : ""));
      qv::test::writeFile(path, oldText);
      testing::internal::CaptureStderr();
      const auto out = c.dots ? qv::ExportDXF(c.rows, js_, c.filter, border, {path})
                              : qv::ExportDXF(c.paths, js_, border, {path});
      const std::string err = testing::internal::GetCapturedStderr();
      EXPECT_EQ(out.result, c.written ? 1 : 0);
      EXPECT_EQ(out.patternEmpty, !c.written);
      if (c.written) {
        EXPECT_NE(readFile(path), oldText);
      } else {
        EXPECT_EQ(out.status.value_or(""), qv::kEmptyPatternRefusal);
        EXPECT_NE(err.find(path), std::string::npos);
        EXPECT_EQ(readFile(path), oldText);
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_.path()),
                                std::filesystem::directory_iterator()),
                  1)
            << "no temporary file left";
      }
    }
  }
}

}  // namespace
