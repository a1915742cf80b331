/*
 * Drives the export handlers (the DXF and G-code buttons and their browse buttons) through an
 * ExportHandlerContext whose callbacks are lambdas that append to log_. Each test checks which
 * callbacks ran and in what order, then the main window's status text and the files in a scratch
 * directory. The base fixture holds a fixed pattern of three dots and one two-sample path. The
 * derived fixture swaps in the first-start fields, the real parameter reading and the real
 * generators over a synthetic image. Refusals are checked by their status text, a non-empty
 * stderr, and files that are left absent or unchanged byte for byte.
 */
#include "shell/export_handlers.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <map>
#include <optional>
#include <sstream>
#include <utility>

#include "engine/filler.h"
#include "engine/path_model.h"
#include "engine/sample_grid.h"
#include "engine/source_image.h"
#include "output/export_frame.h"
#include "output/gcode_writer.h"
#include "shell/parameters.h"
#include "support/default_gadgets.h"
#include "support/export_files.h"
#include "support/fake_gadgets.h"
#include "support/real_readers.h"

using qv::test::crlfLines;
using qv::test::dot;
using qv::test::readFile;

namespace {

class ExportHandlersTest : public ::testing::Test {
 protected:
  // gadgets_, js_, dots_ and paths_ are declared before ctx_, so they are built first. Later tests
  // reassign these members and expect the handlers to see the new values. The remaining slots
  // start empty, and the callbacks are set in the body below.
  ExportHandlersTest() : ctx_{gadgets_, js_, dots_, paths_, {}, {}, {}, {}, {}} {
    js_.vbitangle = 90;
    js_.safez = 5;
    js_.homez = 10;
    js_.plungerate = 400;
    js_.feedrate = 1000;
    js_.spindlespeed = 10000;
    js_.width = 20;
    js_.height = 10;
    // Three dots sized 0.5, 1.5 and 3.0. With the export range 1 to 3 active, the 0.5 dot is
    // dropped and two CIRCLE entries are written; with the range off, the G-code header counts all
    // 3.
    dots_ = {{dot(1, 1, 0.5f), dot(2, 1, 1.5f)}, {dot(1, 2, 3.0f)}};
    qv::PathFiller p;
    p.PointList = {qv::test::sample(1, 5, 1), qv::test::sample(2, 5, 2)};
    paths_ = {p};
    // Both output fields point into the scratch directory, so every export lands where the test
    // reads it, and a refused one can be checked by an empty or unchanged directory.
    gadgets_.texts["dxfFileField"] = dir_.file("field.dxf");
    gadgets_.texts["gcodeFileField"] = dir_.file("field.tap");
    gadgets_.texts["sourceImageField"] = "pics/cat.png";
    gadgets_.texts["exportMinField"] = "1";
    gadgets_.texts["exportMaxField"] = "3";
    gadgets_.checks["dotHalftoneRadio"] = true;
    // Seeded in advance, so a test can tell whether a handler replaced the status text.
    gadgets_.status["mainWindow"] = "Loaded cat.png";
    // Logs the G-code field as the reading sees it, which lets the browse tests show that the
    // reading came before the field was set. It also changes safez to 7, so a file written after a
    // read shows Z7 where the fixture had 5.
    ctx_.readParameters = [this] {
      log_.push_back("read " + gadgets_.text("gcodeFileField"));
      js_.safez = 7;  // what the fields hold now
    };
    // Logs field, title, filter and mode, then returns chosen_. chosen_ stays empty unless a test
    // sets it, and that is how the cancel cases are made.
    ctx_.browseForFile = [this](const std::string& field, const std::string& title,
                                const std::string& filter, bool save) {
      log_.push_back("browse " + field + "|" + title + "|" + filter + (save ? "|save" : "|open"));
      return chosen_;
    };
    ctx_.saveSettings = [this](const std::string& path) {
      log_.push_back("settings " + path);
      return qv::Status();
    };
    // A fixed creation-date text, so the handlers' output does not depend on the clock.
    ctx_.creationDate = [] { return std::string("07 Mar 2026 09:05:01"); };
  }

  // The main window's status text, where the handlers report each export, refusal and failure.
  std::string status() const { return gadgets_.statusText("mainWindow"); }

  qv::test::ScratchDir dir_;
  qv::test::FakeGadgets gadgets_;
  qv::JobSettings js_;
  qv::DotRows dots_;
  qv::PathList paths_;
  qv::ExportHandlerContext ctx_;
  std::vector<std::string> log_;
  std::string chosen_;
};

// EXPORT DXF reads the fields once (the log holds exactly one read) and writes only the kind whose
// radio is ticked. First the dots are written, filtered to two by the range; then the path kind is
// written with the border box ticked.
TEST_F(ExportHandlersTest, ExportDxfReadsTheFieldsThenWritesTheActiveKind) {
  gadgets_.checks["exportRangeActiveBox"] = true;
  qv::onExportDxfButton(ctx_);
  const std::string path = dir_.file("field.dxf");
  EXPECT_EQ(log_, std::vector<std::string>{"read " + dir_.file("field.tap")});
  EXPECT_EQ(status(), "Exported to " + path);
  const auto dotLines = crlfLines(readFile(path));
  EXPECT_EQ(std::count(dotLines.begin(), dotLines.end(), "CIRCLE"), 2) << "two dots pass 1..3";
  EXPECT_EQ(std::count(dotLines.begin(), dotLines.end(), "POLYLINE"), 0)
      << "no border unless ticked";

  gadgets_.checks["dotHalftoneRadio"] = false;
  gadgets_.checks["exportBorderBox"] = true;
  qv::onExportDxfButton(ctx_);
  const auto lines = crlfLines(readFile(path));
  // For paths there are two POLYLINEs: the border's and the single path's.
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "POLYLINE"), 2) << "border and one path";
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "CIRCLE"), 0);
}

// A cancelled browse is logged but leaves the field, the status text and the empty scratch
// directory as they were.
TEST_F(ExportHandlersTest, DxfBrowseCancelledChangesNothing) {
  qv::onDxfBrowseButton(ctx_);
  EXPECT_EQ(log_, std::vector<std::string>{"browse dxfFileField|Save as dxf:|dxf|save"});
  EXPECT_EQ(gadgets_.text("dxfFileField"), dir_.file("field.dxf"));
  EXPECT_EQ(status(), "Loaded cat.png");
  EXPECT_TRUE(std::filesystem::is_empty(dir_.path()));
}

// With a file chosen, the field takes the chosen path and the export runs without a read of the
// fields. The settings copy's name swaps the extension for _settings.txt, and the status names
// only that file name.
TEST_F(ExportHandlersTest, DxfBrowseSetsTheFieldAndExportsWithoutReadingFields) {
  chosen_ = dir_.file("chosen plate.dxf");
  gadgets_.checks["saveOnExportBox"] = true;
  qv::onDxfBrowseButton(ctx_);
  EXPECT_EQ(log_, (std::vector<std::string>{"browse dxfFileField|Save as dxf:|dxf|save",
                                            "settings " + dir_.file("chosen plate_settings.txt")}));
  EXPECT_EQ(gadgets_.text("dxfFileField"), chosen_);
  EXPECT_EQ(status(), "Exported to " + chosen_ + " Settings saved to chosen plate_settings.txt");
  EXPECT_TRUE(std::filesystem::exists(chosen_));
}

// The settings copy is the handler's to write, after the export itself.
TEST_F(ExportHandlersTest, SettingsCopyBesideAWrittenExport) {
  // Each row gives a file name, whether the box is ticked, the copy's outcome, the expected status
  // tail and the copy path that should be asked for.
  struct Case {
    const char* why;
    const char* name;
    bool saveOnExport;
    const char* copyFailure;  // nullptr: the copy is written
    const char* statusTail;   // after "Exported to " + path
    const char* copyAsked;    // nullptr: no copy asked for
  };
  // plate.final.tap shows that only the last extension is replaced when the copy is named.
  const Case cases[] = {
      {"copy written", "plate.dxf", true, nullptr, " Settings saved to plate_settings.txt",
       "plate_settings.txt"},
      {"copy failed", "plate.dxf", true, "the path names a folder",
       " Settings copy not saved: plate_settings.txt: the path names a folder",
       "plate_settings.txt"},
      {"box not ticked", "plate.dxf", false, nullptr, "", nullptr},
      {"several dots", "plate.final.tap", true, nullptr,
       " Settings saved to plate.final_settings.txt", "plate.final_settings.txt"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    std::vector<std::string> asked;
    // Recorded per row, so each row checks exactly the copies it caused.
    ctx_.saveSettings = [&](const std::string& p) {
      asked.push_back(p);
      return c.copyFailure ? qv::Status::failure(c.copyFailure) : qv::Status();
    };
    gadgets_.checks["saveOnExportBox"] = c.saveOnExport;
    const std::string path = dir_.file(c.name);
    // exportDxfTo returns 1 when the export was written.
    EXPECT_EQ(qv::exportDxfTo(ctx_, path), 1);
    EXPECT_EQ(status(), "Exported to " + path + c.statusTail);
    if (c.copyAsked == nullptr) {
      EXPECT_TRUE(asked.empty());
    } else {
      EXPECT_EQ(asked, std::vector<std::string>{dir_.file(c.copyAsked)});
    }
  }
  // A refused export writes no copy.
  std::vector<std::string> asked;
  ctx_.saveSettings = [&](const std::string& p) {
    asked.push_back(p);
    return qv::Status();
  };
  gadgets_.checks["saveOnExportBox"] = true;
  // Exporting onto the folder itself returns 0, and no settings copy is asked for. The error line
  // is captured only to keep it out of the test output.
  testing::internal::CaptureStderr();
  EXPECT_EQ(qv::exportDxfTo(ctx_, dir_.path().string()), 0);
  testing::internal::GetCapturedStderr();
  EXPECT_TRUE(asked.empty());
}

// EXPORT GCODE reads the fields first, so the safez the reading sets (7) is the one written, not
// the fixture's 5.
TEST_F(ExportHandlersTest, ExportGcodeUsesTheFreshlyReadSettings) {
  qv::onExportGcodeButton(ctx_);
  const auto lines = crlfLines(readFile(dir_.file("field.tap")));
  ASSERT_GT(lines.size(), 16u);
  // The header names the source image by its file name alone, without the pics/ folder.
  EXPECT_EQ(lines[2], "; Source image filename: cat.png");
  // With the range off, all 3 dots are counted.
  EXPECT_EQ(lines[4], "; The pattern contains 3 dots.") << "filter off";
  EXPECT_EQ(lines[16], "G0 Z7.00000000");
  EXPECT_EQ(status(), "Exported to " + dir_.file("field.tap"));
  qv::test::expectRs274Accepts(dir_.file("field.tap"), 7, 3);

  // For paths the header has no dot count, so lines[4] is the following header line, and the
  // single path carries the feed rate exactly once.
  gadgets_.checks["dotHalftoneRadio"] = false;
  qv::onExportGcodeButton(ctx_);
  const auto pathLines = crlfLines(readFile(dir_.file("field.tap")));
  EXPECT_EQ(pathLines[4], "; Use at your own risk.") << "no dot count for paths";
  EXPECT_EQ(std::count(pathLines.begin(), pathLines.end(), "F1000"), 1);
  qv::test::expectRs274Accepts(dir_.file("field.tap"), 7, 1);
}

// A cancelled browse logs no read. When a file is chosen, the reading runs while the old field
// text is still in place (the log shows field.tap). Only then is the field set and the export
// written with safez 7.
TEST_F(ExportHandlersTest, GcodeBrowseReadsFieldsBeforeSettingThePath) {
  qv::onGcodeBrowseButton(ctx_);
  EXPECT_EQ(log_, std::vector<std::string>{"browse gcodeFileField|Save as gcode:|tap|save"})
      << "a cancel reads no field";
  EXPECT_EQ(gadgets_.text("gcodeFileField"), dir_.file("field.tap"));

  log_.clear();
  chosen_ = dir_.file("new.tap");
  qv::onGcodeBrowseButton(ctx_);
  EXPECT_EQ(log_, (std::vector<std::string>{"browse gcodeFileField|Save as gcode:|tap|save",
                                            "read " + dir_.file("field.tap")}));
  EXPECT_EQ(gadgets_.text("gcodeFileField"), chosen_);
  EXPECT_EQ(status(), "Exported to " + chosen_);
  EXPECT_EQ(crlfLines(readFile(chosen_))[16], "G0 Z7.00000000");
}

// Each refusal runs after a good export to before.tap, so a stale "Exported to" text cannot pass
// for the refusal's report.
TEST_F(ExportHandlersTest, RefusalsAndFailuresInTheStatusText) {
  const std::string folder = dir_.path().string();
  const std::string missing = dir_.file("none/a.tap");
  const std::string pipe = dir_.file("pipe.tap");
  // A named pipe in the scratch directory, which the export must fail on, with a reason after the
  // path.
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  struct Case {
    const char* why;
    float angle;
    float safez;
    std::string path;
    std::string status;  // the whole text, or its start when it ends in ": "
  };
  // Vbit angles of 0 and 180, and a safe Z at or below 0, are refused with fixed texts. Path
  // failures give "Not exported: " plus the path and a reason; that reason is checked in full only
  // for the folder.
  const Case cases[] = {
      {"angle 0 refused", 0, 5, dir_.file("a.tap"), qv::kVbitAngleRefusal},
      {"angle 180 refused", 180, 5, dir_.file("a.tap"), qv::kVbitAngleRefusal},
      {"safe Z below the surface refused", 90, -0.5f, dir_.file("a.tap"), qv::kSafeZRefusal},
      {"safe Z at the surface refused (a text without digits reads so)", 90, 0, dir_.file("a.tap"),
       qv::kSafeZRefusal},
      {"folder", 90, 5, folder, "Not exported: " + folder + ": the path names a folder"},
      {"missing folder", 90, 5, missing, "Not exported: " + missing + ": "},
      {"a pipe", 90, 5, pipe, "Not exported: " + pipe + ": "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    // An export before, whose report must not stand for this one.
    gadgets_.texts["gcodeFileField"] = dir_.file("before.tap");
    ctx_.readParameters = [this] {
      js_.vbitangle = 90;
      js_.safez = 5;
    };
    qv::onExportGcodeButton(ctx_);
    ASSERT_EQ(status(), "Exported to " + dir_.file("before.tap"));

    gadgets_.texts["gcodeFileField"] = c.path;
    ctx_.readParameters = [this, &c] {
      js_.vbitangle = c.angle;
      js_.safez = c.safez;
    };
    testing::internal::CaptureStderr();
    qv::onExportGcodeButton(ctx_);
    // Every refusal and failure also writes to stderr.
    EXPECT_NE(testing::internal::GetCapturedStderr(), "");
    // A status ending in ": " is only a prefix: the rest is a reason whose wording is not fixed
    // here, and it must not be empty.
    if (c.status.size() >= 2 && c.status.compare(c.status.size() - 2, 2, ": ") == 0) {
      EXPECT_EQ(status().substr(0, c.status.size()), c.status);
      EXPECT_GT(status().size(), c.status.size()) << "a reason follows";
    } else {
      EXPECT_EQ(status(), c.status);
    }
    // a.tap is the target of the refused rows; no refusal may create it.
    EXPECT_FALSE(std::filesystem::exists(dir_.file("a.tap")));
  }
}

// After a good export, pointing the field at a folder fails for both kinds with the same status
// text, which replaces the earlier one.
TEST_F(ExportHandlersTest, FailedDxfExportSaysWhyInTheStatusText) {
  gadgets_.texts["dxfFileField"] = dir_.file("plate.dxf");
  qv::onExportDxfButton(ctx_);
  ASSERT_EQ(status(), "Exported to " + dir_.file("plate.dxf"));
  for (bool dots : {true, false}) {
    SCOPED_TRACE(dots ? "dots" : "paths");
    gadgets_.checks["dotHalftoneRadio"] = dots;
    gadgets_.texts["dxfFileField"] = dir_.path().string();
    testing::internal::CaptureStderr();
    qv::onExportDxfButton(ctx_);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(status(), "Not exported: " + dir_.path().string() + ": the path names a folder");
  }
}

// With the range on, "abc" and "" both read as 0, so the range is 0 to 0. Setting the third dot's
// size to 0 makes it the only dot that passes, and the header counts 1.
TEST_F(ExportHandlersTest, SizeRangeTextsThatAreNotNumbersReadAsZero) {
  gadgets_.checks["exportRangeActiveBox"] = true;
  gadgets_.texts["exportMinField"] = "abc";
  gadgets_.texts["exportMaxField"] = "";
  dots_[1][0].Size = 0;
  qv::onExportGcodeButton(ctx_);
  EXPECT_EQ(crlfLines(readFile(dir_.file("field.tap")))[4], "; The pattern contains 1 dots.");
}

// The handlers with the fields of a first start, read by the real reading,
// and patterns made by the real generators from a small picture.
class ExportFromFieldsTest : public ExportHandlersTest {
 protected:
  // A 60 by 40 image whose red and green rise from left to right as x*255/60 (x 30 gives 127) and
  // whose blue equals the row number.
  ExportFromFieldsTest() : image_(60, 40) {
    for (std::int32_t y = 0; y < image_.height; ++y) {
      for (std::int32_t x = 0; x < image_.width; ++x) {
        const auto v = static_cast<std::uint32_t>((x * 255) / image_.width);
        image_.setPixel(x, y, qv::SourceImage::argb(255, v, v, static_cast<std::uint32_t>(y)));
      }
    }
    // First-start fields, with the output fields aimed at the two files the refusal tests must
    // keep.
    gadgets_ = qv::test::defaultGadgets();
    gadgets_.texts["dxfFileField"] = dir_.file("keepme.dxf");
    gadgets_.texts["gcodeFileField"] = dir_.file("keepme.tap");
    // readParameters leaves width, height and mmPerPixel alone, so the workpiece stays 60 by 40 mm
    // at one image pixel per millimetre.
    js_ = qv::JobSettings{};
    js_.width = 60;
    js_.height = 40;
    js_.mmPerPixel = 1;
    ctx_.readParameters = [this] { qv::readParameters(js_, gadgets_); };
  }

  // UPDATE PREVIEW: the fields read, the active kind generated, the
  // preview's status text set as the application sets it.
  void update() {
    qv::readParameters(js_, gadgets_);
    std::optional<std::string> status;
    if (gadgets_.isChecked("dotHalftoneRadio")) {
      status = qv::Filler::Generate(&image_, js_, dots_);
    } else {
      std::ostringstream log;
      status = qv::PathFiller::GenerateFiller(&image_, js_, paths_, grid_, log);
    }
    // Both generators return a status text here, refusals included. It is shown in the preview
    // window as the application would show it, and the handlers take their reason from it.
    ASSERT_TRUE(status.has_value());
    gadgets_.setStatusText("previewWindow", *status);
  }
  void selectPaths() {
    gadgets_.checks["dotHalftoneRadio"] = false;
    gadgets_.checks["pathWidthRadio"] = true;
  }

  qv::SourceImage image_;
  qv::SampleGrid grid_;
};

// A good file is never replaced by one of an empty pattern: after a refused
// generation every export keeps both files byte for byte and the main
// window says why, with the preview's reason where it has one.
TEST_F(ExportFromFieldsTest, EmptyPatternKeepsTheFilesAndSaysWhy) {
  const std::string dxf = dir_.file("keepme.dxf");
  const std::string tap = dir_.file("keepme.tap");
  const std::string empty = qv::kEmptyPatternRefusal;
  struct Case {
    const char* why;
    bool dots;
    std::map<std::string, std::string> fields;  // set before the refused update
    bool filterAll;                             // the export size range lets no dot through
    std::string status;  // empty: the empty-pattern text, then the preview's "No paths: " text
  };
  const Case cases[] = {
      {"dot spacing 0",
       true,
       {{"spacingField", "0"}},
       false,
       empty + ". No dots: the dot spacing must be a number greater than zero."},
      {"no dot in the export size range", true, {}, true, empty + qv::kOutsideSizeRange},
      // 0.5 mm on an image of 1 mm per pixel: dots are made, but no cell
      // holds a pixel, so every one is dropped.
      {"a dot grid finer than the image",
       true,
       {{"spacingField", "0.5"}},
       false,
       empty + ". No dot kept: the dot spacing is 0.50 pixels of the source image, too small "
               "for a dot's cell to hold a pixel; use a larger dot spacing or a smaller "
               "workpiece."},
      {"path spacing 0",
       false,
       {{"pathSpacingField", "0"}},
       false,
       empty + ". No paths: the path spacing must be a finite number other than zero."},
      {"sample spacing 0: no sample to cut", false, {{"sampleSpacingField", "0"}}, false, ""},
  };
  // Each row starts from default fields and writes both files from a good pattern, so the refusals
  // have something they must keep.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    gadgets_ = qv::test::defaultGadgets();
    gadgets_.texts["dxfFileField"] = dxf;
    gadgets_.texts["gcodeFileField"] = tap;
    if (!c.dots) selectPaths();
    update();
    qv::onExportDxfButton(ctx_);
    ASSERT_EQ(status(), "Exported to " + dxf);
    qv::onExportGcodeButton(ctx_);
    ASSERT_EQ(status(), "Exported to " + tap);
    const std::string dxfBytes = readFile(dxf);
    const std::string tapBytes = readFile(tap);
    // More than 1000 bytes, so the kept DXF holds a real pattern.
    ASSERT_GT(dxfBytes.size(), 1000u);
    // The expected cut count: every dot that countDots counts with no range, or every path with at
    // least one sample.
    std::int64_t cuts = 0;
    if (c.dots) {
      cuts = qv::Filler::countDots(dots_, {});
    } else {
      for (const auto& p : paths_) cuts += p.PointList.empty() ? 0 : 1;
    }
    qv::test::expectRs274Accepts(tap, 5, static_cast<int>(cuts));

    // The refusing fields are applied and the preview is regenerated. For the range row, the range
    // is set only after generation, so dots are made but the export filter drops all of them.
    for (const auto& [field, text] : c.fields) gadgets_.texts[field] = text;
    update();
    if (c.filterAll) {
      gadgets_.checks["exportRangeActiveBox"] = true;
      gadgets_.texts["exportMinField"] = "100";
      gadgets_.texts["exportMaxField"] = "200";
    }
    // A row with an empty status expects the empty-pattern text. The preview's text is appended
    // after ". " only when it starts with "No paths: ".
    std::string expected = c.status;
    if (expected.empty()) {
      const std::string preview = gadgets_.statusText("previewWindow");
      expected = empty;
      if (preview.rfind("No paths: ", 0) == 0) expected.append(". ").append(preview);
    }
    // All four handlers must refuse the same way, browse handlers included.
    const auto exports = {
        std::make_pair("EXPORT DXF", &qv::onExportDxfButton),
        std::make_pair("EXPORT GCODE", &qv::onExportGcodeButton),
        std::make_pair("... of DXF", &qv::onDxfBrowseButton),
        std::make_pair("... of G-code", &qv::onGcodeBrowseButton),
    };
    for (const auto& [which, handler] : exports) {
      SCOPED_TRACE(which);
      // Each browse returns the existing file of its kind, so the handler is asked to overwrite a
      // good file.
      chosen_ = std::string(which).find("DXF") != std::string::npos ? dxf : tap;
      // Reset, so the refusal text must come from this handler.
      gadgets_.status["mainWindow"] = "Loaded cat.png";
      testing::internal::CaptureStderr();
      handler(ctx_);
      EXPECT_NE(testing::internal::GetCapturedStderr(), "");
      EXPECT_EQ(status(), expected);
      EXPECT_TRUE(readFile(dxf) == dxfBytes);
      EXPECT_TRUE(readFile(tap) == tapBytes);
    }
  }
}

// A reason of the other kind's generation is no reason for this pattern.
TEST_F(ExportFromFieldsTest, OnlyTheActiveKindsRefusalIsNamed) {
  // The dot kind is active with no dots, while the preview holds a path-spacing reason. The status
  // is the bare empty-pattern text, and no DXF is created.
  dots_.clear();
  gadgets_.setStatusText("previewWindow",
                         "No paths: the path spacing must be a finite number other than zero.");
  testing::internal::CaptureStderr();
  qv::onExportDxfButton(ctx_);
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(status(), qv::kEmptyPatternRefusal);
  EXPECT_FALSE(std::filesystem::exists(dir_.file("keepme.dxf")));
}

// The rates as the fields give them: a text too large for the program's
// integers, 0, a negative number or no number at all is refused before a
// byte is written, by the rates the active kind writes.
TEST_F(ExportFromFieldsTest, RatesFromTheFieldsThatTheMachineRefuses) {
  const std::string tap = dir_.file("keepme.tap");
  struct Case {
    const char* why;
    const char* field;
    const char* text;
    const char* dotStatus;   // nullptr: written
    const char* pathStatus;  // nullptr: written
  };
  // Dots write no feed rate, so the feed-rate rows refuse only paths; the plunge and spindle rows
  // refuse both. Rates read as integers: "1e10" becomes INT32_MIN and "0.5" truncates to 0, and
  // both are refused. "fast" reads as 0.
  const Case cases[] = {
      {"feed rate 1e10", "feedrateField", "1e10", nullptr, qv::kFeedRateRefusal},
      {"feed rate 0", "feedrateField", "0", nullptr, qv::kFeedRateRefusal},
      {"feed rate -1000", "feedrateField", "-1000", nullptr, qv::kFeedRateRefusal},
      {"plunge rate 0", "plungeRateField", "0", qv::kPlungeRateRefusal, qv::kPlungeRateRefusal},
      {"plunge rate -400", "plungeRateField", "-400", qv::kPlungeRateRefusal,
       qv::kPlungeRateRefusal},
      {"plunge rate 1e10", "plungeRateField", "1e10", qv::kPlungeRateRefusal,
       qv::kPlungeRateRefusal},
      {"plunge rate below 1", "plungeRateField", "0.5", qv::kPlungeRateRefusal,
       qv::kPlungeRateRefusal},
      {"spindle speed fast", "spindleField", "fast", qv::kSpindleSpeedRefusal,
       qv::kSpindleSpeedRefusal},
      {"spindle speed 1e10", "spindleField", "1e10", qv::kSpindleSpeedRefusal,
       qv::kSpindleSpeedRefusal},
      {"rates of 1", "plungeRateField", "1", nullptr, nullptr},
  };
  // For each row and kind: fresh fields, a generated pattern and a good export whose bytes are
  // kept. Then one field is changed and the export is run again.
  for (const Case& c : cases) {
    for (bool dots : {true, false}) {
      SCOPED_TRACE(std::string(c.why) + (dots ? ", dots" : ", paths"));
      gadgets_ = qv::test::defaultGadgets();
      gadgets_.texts["gcodeFileField"] = tap;
      if (!dots) selectPaths();
      update();
      qv::onExportGcodeButton(ctx_);
      ASSERT_EQ(status(), "Exported to " + tap);
      const std::string before = readFile(tap);

      gadgets_.texts[c.field] = c.text;
      const char* refusal = dots ? c.dotStatus : c.pathStatus;
      testing::internal::CaptureStderr();
      qv::onExportGcodeButton(ctx_);
      const std::string err = testing::internal::GetCapturedStderr();
      if (refusal == nullptr) {
        EXPECT_EQ(status(), "Exported to " + tap);
        std::int64_t cuts = 0;
        if (dots) {
          cuts = qv::Filler::countDots(dots_, {});
        } else {
          for (const auto& p : paths_) cuts += p.PointList.empty() ? 0 : 1;
        }
        qv::test::expectRs274Accepts(tap, 5, static_cast<int>(cuts));
      } else {
        EXPECT_EQ(status(), refusal);
        EXPECT_NE(err, "");
        EXPECT_TRUE(readFile(tap) == before);
      }
    }
  }
}

}  // namespace
