// The written files opened by real readers: the DXF by the ezdxf library,
// the G-code by a strict grammar and motion check and, where installed, by
// LinuxCNC's interpreter (tests/tools).

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <utility>
#include <vector>

#include "output/dxf_writer.h"
#include "output/gcode_writer.h"
#include "support/export_files.h"
#include "support/real_readers.h"

using qv::test::dot;
using qv::test::readFile;

namespace {

using qv::test::cat;
using qv::test::run;

// kTools is the folder of the checking scripts, joined directly to the script names below.
const std::string& kTools = qv::test::kToolsDir;

// The first Python that has ezdxf; empty when there is none.
std::string pythonWithEzdxf(const qv::test::ScratchDir& dir) {
  // The candidates are tried in order, and a zero exit status from importing ezdxf selects that
  // interpreter.
  for (const char* candidate : {"python3", "/usr/bin/python3"}) {
    if (run(cat({candidate, " -c 'import ezdxf'"}), dir).status == 0) return candidate;
  }
  return {};
}

std::string num(double v) {
  std::ostringstream s;
  // Seventeen significant digits let every double round-trip, so expected coordinates can be
  // compared with the DXF values at full precision.
  s.precision(17);
  s << v;
  return s.str();
}

// A grid of dots whose sizes run from 0 to 4 mm, one row left empty.
qv::DotRows dotGrid() {
  qv::DotRows rows;
  // The grid has 9 rows of up to 11 dots, spaced 5 mm in x and 4.25 mm in y; in row 3 the inner
  // loop condition fails at once, so that row is empty. The size is ((r*11+c) % 17) * 0.25; for
  // example r=1, c=5 gives 16 * 0.25 = 4.
  for (int r = 0; r < 9; ++r) {
    qv::DotRow row;
    for (int c = 0; r != 3 && c < 11; ++c) {
      row.push_back(dot(2.5f + 5.0f * static_cast<float>(c), 0.0f + 4.25f * static_cast<float>(r),
                        static_cast<float>((r * 11 + c) % 17) * 0.25f));
    }
    rows.push_back(row);
  }
  return rows;
}

qv::PathList sinePaths() {
  qv::PathList paths;
  // There are four paths of 25 samples each, with path 2 left empty; each path follows a sine
  // curve and is raised 10 mm above the one before.
  for (int p = 0; p < 4; ++p) {
    qv::PathFiller path;
    for (int i = 0; p != 2 && i < 25; ++i) {
      const float x = 2.0f * static_cast<float>(i);
      const float y =
          5.0f + 10.0f * static_cast<float>(p) + 2.0f * static_cast<float>(std::sin(i * 0.3));
      // One sample so narrow that its depth lies below 1e-4 mm.
      const float size = i == 7 ? 1e-4f : 0.2f + 0.1f * static_cast<float>(i % 9);
      path.PointList.push_back(qv::test::sample(x, y, size));
    }
    paths.push_back(path);
  }
  return paths;
}

class RealReaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The width and height match the border polyline below, 55 by 38.5 with y negated.
    js_.width = 55;
    js_.height = 38.5f;
    js_.vbitangle = 60;
    js_.feedrate = 1000;
    js_.plungerate = 400;
    js_.spindlespeed = 10000;
    js_.safez = 5;
    js_.homez = 10;
  }
  qv::test::ScratchDir dir_;
  qv::JobSettings js_;
};

TEST_F(RealReaderTest, EzdxfLoadsAndAuditsTheDrawings) {
  const std::string python = pythonWithEzdxf(dir_);
  ASSERT_FALSE(python.empty())
      << "python3 with ezdxf (Debian python3-ezdxf) is needed for this test";
  const qv::DotRows rows = dotGrid();
  // The filter bounds 0.5 and 3.0 are the same bounds the expected listing skips dots by below.
  const qv::ExportSizeFilter filter{true, 0.5f, 3.0f};
  const std::string border = "POLYLINE 0 0 55 0 55 -38.5 0 -38.5\n";

  struct Case {
    const char* why;
    int ftype;  // 0: paths
  };
  for (const Case c :
       {Case{"circles", 1}, Case{"squares", 2}, Case{"turned squares", 3}, Case{"paths", 0}}) {
    SCOPED_TRACE(c.why);
    js_.ftype = c.ftype;
    const std::string dxf = dir_.file("drawing.dxf");
    std::string expected = border;
    // The count starts at 1 because the border is the first entity.
    int entities = 1;
    if (c.ftype == 0) {
      const qv::PathList paths = sinePaths();
      ASSERT_EQ(qv::ExportDXF(paths, js_, true, {dxf}).result, 1);
      for (const auto& p : paths) {
        std::ostringstream line;
        line << "POLYLINE";
        // The outline runs forward along each sample's p1 and then back along P2 in reverse order,
        // with every y negated like the border.
        for (const auto& s : p.PointList) line << ' ' << num(s.p1.x) << ' ' << num(-s.p1.y);
        for (auto it = p.PointList.rbegin(); it != p.PointList.rend(); ++it) {
          line << ' ' << num(it->P2.x) << ' ' << num(-it->P2.y);
        }
        expected += line.str() + "\n";
        ++entities;
      }
    } else {
      ASSERT_EQ(qv::ExportDXF(rows, js_, filter, true, {dxf}).result, 1);
      for (const auto& row : rows) {
        for (const auto& d : row) {
          if (d.Size < 0.5f || d.Size > 3.0f) continue;
          const double x = d.WorkX, y = -static_cast<double>(d.WorkY), h = d.Size / 2.0;
          // h is half the side of the circle or square. t = Size/√2 is the half diagonal of a
          // square of side Size turned 45°; for example Size 2 gives h = 1 and t ≈ 1.414.
          const double t = d.Size / std::sqrt(2.0);
          std::ostringstream line;
          if (c.ftype == 1) {
            line << "CIRCLE " << num(x) << ' ' << num(y) << ' ' << num(h);
          } else if (c.ftype == 2) {
            line << "POLYLINE " << num(x - h) << ' ' << num(y - h) << ' ' << num(x + h) << ' '
                 << num(y - h) << ' ' << num(x + h) << ' ' << num(y + h) << ' ' << num(x - h) << ' '
                 << num(y + h);
          } else {
            line << "POLYLINE " << num(x) << ' ' << num(y - t) << ' ' << num(x + t) << ' ' << num(y)
                 << ' ' << num(x) << ' ' << num(y + t) << ' ' << num(x - t) << ' ' << num(y);
          }
          expected += line.str() + "\n";
          ++entities;
        }
      }
    }
    qv::test::writeFile(dir_.file("expected.txt"), expected);
    // The script reads the DXF with ezdxf and compares it with the expected listing; a pass needs
    // both exit status 0 and "ok" in the output.
    const auto r = run(
        cat({python, " '", kTools, "check_dxf.py' '", dxf, "' '", dir_.file("expected.txt"), "'"}),
        dir_);
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_NE(r.output.find("ok"), std::string::npos) << r.output;
    // At least five entities rules out a pass against a listing that is nearly empty.
    EXPECT_GE(entities, 5);
  }
}

// Writes the G-code programs of the cases; returns each file with the
// number of plunges it must make.
std::vector<std::pair<std::string, int>> writePrograms(qv::JobSettings js,
                                                       const qv::test::ScratchDir& dir) {
  struct Case {
    const char* name;
    bool dots;
    qv::Point zero;
    int optimise;
  };
  // The cases vary the zero point and the rapid optimisation setting, with two programs of dots
  // and two of paths.
  const Case cases[] = {
      {"dots_top_left.tap", true, {0, 0}, 1},
      {"dots_centre.tap", true, {-27.5f, -19.25f}, 1},  // values near 0, no exponent
      {"paths_back_and_forth.tap", false, {0, 38.5f}, 1},
      {"paths_one_way.tap", false, {-55, 0}, 0},
  };
  qv::DotRows rows = dotGrid();
  // A dot a hair beside the centre: its machine X is about 2e-6.
  rows.push_back({dot(std::nextafter(27.5f, 100.0f), 19.25f, 1.0f)});
  // The filter bounds 0.25 and 3.5 take in the extra 1 mm dot.
  const qv::ExportSizeFilter filter{true, 0.25f, 3.5f};
  std::vector<std::pair<std::string, int>> programs;
  for (const Case& c : cases) {
    js.zeroPoint = c.zero;
    js.optimiserapids = c.optimise;
    const std::string tap = dir.file(c.name);
    int cuts = 0;
    if (c.dots) {
      EXPECT_EQ(qv::ExportGCode(rows, js, filter, "07 Mar 2026 09:05:01", "cat.png", {tap}).result,
                1);
      for (const auto& row : rows) {
        // The expected plunges are one for each dot that the filter passes.
        for (const auto& d : row) cuts += filter.passes(d.Size) ? 1 : 0;
      }
    } else {
      const qv::PathList paths = sinePaths();
      EXPECT_EQ(qv::ExportGCode(paths, js, "07 Mar 2026 09:05:01", "cat.png", {tap}).result, 1);
      // Each non-empty path counts as one plunge, so the empty path 2 adds none.
      for (const auto& p : paths) cuts += p.PointList.empty() ? 0 : 1;
    }
    programs.emplace_back(tap, cuts);
  }
  return programs;
}

TEST_F(RealReaderTest, GCodePassesTheStrictCheck) {
  for (const auto& [tap, cuts] : writePrograms(js_, dir_)) {
    SCOPED_TRACE(tap);
    const auto r =
        run(cat({"python3 '", kTools, "check_gcode.py' '", tap, "' ", std::to_string(cuts)}), dir_);
    EXPECT_EQ(r.status, 0) << r.output;
  }
}

// LinuxCNC's own interpreter (Debian linuxcnc-uspace) reads the programs
// and its machine calls are checked; skipped where it is not installed.
TEST_F(RealReaderTest, LinuxCncInterpreterRunsThePrograms) {
  for (const auto& [tap, cuts] : writePrograms(js_, dir_)) {
    SCOPED_TRACE(tap);
    const auto r = run(
        cat({"python3 '", kTools, "check_rs274.py' '", tap, "' 5 ", std::to_string(cuts)}), dir_);
    // An exit status of 77 from the script is treated as a skip, with its output as the reason.
    if (r.status == 77) GTEST_SKIP() << r.output;
    EXPECT_EQ(r.status, 0) << r.output;
  }
}

// The check itself must reject what matters, or the test above proves little.
TEST_F(RealReaderTest, StrictCheckRejectsBrokenPrograms) {
  // head states the modes, the units, the spindle and safe Z; each case breaks exactly one rule or
  // leaves one out.
  const std::string modes = "G17\r\nG40\r\nG80\r\nG90\r\n";
  const std::string head = modes + "G21\r\nG97 S10000\r\nM3\r\nG0 Z5.00000000\r\n";
  const std::string tail = "G0 Z5.00000000\r\nM05\r\nM02\r\n";
  struct Case {
    const char* why;
    std::string program;
  };
  const Case cases[] = {
      {"exponent", head + "G0 X3.81469727e-06 Y0.0\r\n" + tail},
      {"rapid below safe Z", head + "G1 Z-1.0 F400\r\nG0 X1.0 Y1.0\r\n" + tail},
      {"G1 without feed", head + "G1 Z-1.0\r\n" + tail},
      {"unknown word", head + "G2 X1.0 Y1.0\r\n" + tail},
      {"bare LF", head + "G0 X1.0 Y1.0\n" + tail},
      {"no M02", head + "G0 Z5.0\r\nM05\r\n"},
      {"count disagrees",
       "; The pattern contains 2 dots.\r\n" + head + "G0 X1.0 Y1.0\r\nG1 Z-1.0 F400\r\n" + tail},
      {"not a number", head + "G0 X1.0 Ynan\r\n" + tail},
      {"units not stated", modes + "G97 S10000\r\nM3\r\nG0 Z5.0\r\nG0 X1.0 Y1.0\r\n" + tail},
      {"spindle speed 0", modes + "G21\r\nG97 S0\r\nM3\r\nG0 Z5.0\r\nG0 X1.0 Y1.0\r\n" + tail},
  };
  const std::string tap = dir_.file("broken.tap");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    qv::test::writeFile(tap, c.program);
    // No plunge count is passed here, and status 1 is the rejection.
    EXPECT_EQ(run(cat({"python3 '", kTools, "check_gcode.py' '", tap, "'"}), dir_).status, 1);
  }
  // The same head and tail with one plunge, checked with a count of 1, must pass, so the
  // rejections above come from the broken parts alone.
  qv::test::writeFile(tap, head + "G0 X1.0 Y1.0\r\nG1 Z-1.0 F400\r\n" + tail);
  const auto ok = run(cat({"python3 '", kTools, "check_gcode.py' '", tap, "' 1"}), dir_);
  EXPECT_EQ(ok.status, 0) << ok.output;
}

// The interpreter check must reject what a controller would refuse or what
// would break a bit, or the tests that rely on it prove little.
TEST_F(RealReaderTest, LinuxCncCheckRejectsBrokenPrograms) {
  const std::string modes = "G17\r\nG40\r\nG80\r\nG90\r\n";
  const std::string spindle = "G97 S10000\r\nM3\r\nG0 Z5.0\r\nG0 X1.0 Y1.0\r\n";
  const std::string tail = "G0 Z5.0\r\nM05\r\nM02\r\n";
  struct Case {
    const char* why;
    std::string program;
  };
  const Case cases[] = {
      {"units not stated", modes + spindle + "G1 Z-1.0 F400\r\n" + tail},
      {"inches", modes + "G20\r\n" + spindle + "G1 Z-1.0 F400\r\n" + tail},
      {"feed rate 0", modes + "G21\r\n" + spindle + "G1 Z-1.0 F0\r\n" + tail},
      {"negative feed rate", modes + "G21\r\n" + spindle + "G1 Z-1.0 F-400\r\n" + tail},
      {"spindle speed 0",
       modes + "G21\r\nG97 S0\r\nM3\r\nG0 Z5.0\r\nG0 X1.0 Y1.0\r\nG1 Z-1.0 F400\r\n" + tail},
      {"one plunge, two expected", modes + "G21\r\n" + spindle + "G1 Z-1.0 F400\r\n" + tail},
  };
  const std::string tap = dir_.file("broken.tap");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    qv::test::writeFile(tap, c.program);
    // Every case is checked against two expected plunges; the last case is valid apart from having
    // one plunge, so only the count can reject it.
    const auto r = qv::test::rs274Check(tap, 5, 2);
    if (r.status == 77) GTEST_SKIP() << r.output;
    EXPECT_EQ(r.status, 1) << r.output;
  }
  qv::test::writeFile(tap, modes + "G21\r\n" + spindle + "G1 Z-1.0 F400\r\n" + tail);
  // The same program as the last case passes when one plunge is expected.
  const auto ok = qv::test::rs274Check(tap, 5, 1);
  EXPECT_EQ(ok.status, 0) << ok.output;
}

// The golden programs are what a real job's file looks like; both checks
// read them as they stand.
TEST_F(RealReaderTest, GoldenProgramsPassBothChecks) {
  struct Case {
    const char* name;
    int cuts;
  };
  for (const Case c : {Case{"dots.tap", 3}, Case{"paths.tap", 2}}) {
    SCOPED_TRACE(c.name);
    // QV_GOLDEN_DIR is a macro defined outside this file that names the folder holding the golden
    // programs.
    const std::string tap = std::string(QV_GOLDEN_DIR) + "/" + c.name;
    const auto strict = run(
        cat({"python3 '", kTools, "check_gcode.py' '", tap, "' ", std::to_string(c.cuts)}), dir_);
    EXPECT_EQ(strict.status, 0) << strict.output;
    qv::test::expectRs274Accepts(tap, 5, c.cuts);
  }
}

}  // namespace
