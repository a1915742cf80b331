/*
 * Tests how settings are written to and read from a CRLF text file, one "key value" line per
 * setting. The writer takes numbers from JobSettings and texts and check states from the gadgets,
 * and can take the pattern keys from a PatternOrigin. The reader sets gadget texts and radio or
 * check states, and only six values in JobSettings. Each test builds its files in a fresh
 * temporary folder. Tests that change the process user or the file-size limit run in a forked
 * child.
 */
#include "shell/settings_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "engine/job_settings.h"
#include "engine/text.h"
#include "tests/support/default_gadgets.h"

namespace fs = std::filesystem;
using qv::JobSettings;
using qv::test::defaultGadgets;
using qv::test::FakeGadgets;

namespace {

// Binary mode keeps the CR bytes so the writer's line ends can be compared exactly. A missing file
// gives an empty string.
std::string readAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Binary plus truncate writes the text with no newline translation and replaces any earlier
// content.
void writeRaw(const fs::path& p, const std::string& text) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out << text;
}

// Runs body in a child process and returns its exit status, so that
// changes to the process (user, file-size limit) stay out of the other
// tests.
template <class F>
int inChild(F body) {
  // The child leaves through _exit with the body's result, so it never returns into the test
  // runner. Its result codes stay separate from the parent's results.
  const pid_t pid = ::fork();
  if (pid == 0) ::_exit(body());
  int status = 0;
  ::waitpid(pid, &status, 0);
  // 100 stands for a child that did not exit normally, for example one killed by a signal. It is
  // kept apart from the codes the bodies return.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 100;
}

class SettingsFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the XXXXXX in place, so tmpl holds the new folder's path on success.
    char tmpl[] = "/tmp/qv_settings_XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    // An unprivileged child must be able to reach the files.
    fs::permissions(dir_, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                              fs::perms::others_read | fs::perms::others_exec);
  }
  // The error_code overload keeps a failed removal from throwing during teardown.
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }

  // Loads content from a file into the default gadgets and settings.
  int load(const std::string& content) {
    // Every call overwrites the same load.txt. It returns 1 or 0 from the status so that cases can
    // compare it with ASSERT_EQ.
    const fs::path p = dir_ / "load.txt";
    writeRaw(p, content);
    return qv::loadSettings(p.string(), js_, ui_).ok() ? 1 : 0;
  }

  // A fresh folder for each test, removed in TearDown.
  fs::path dir_;
  JobSettings js_;
  FakeGadgets ui_ = defaultGadgets();
};

// The values the fixture file below is written from.
void knownValues(JobSettings& js, FakeGadgets& ui) {
  // Each number is chosen so that its printed form in kKnownFile is fixed. For example 0.1f prints
  // as 0.100000001 at nine significant digits.
  js.width = 300;
  js.height = 200;
  js.border = 0;
  js.colorsw = 1;
  js.showlegalnotice = 0;
  js.spacing = 5;
  js.rotation = 45;
  js.mindia = 0.5f;
  js.maxdia = 4.5f;
  js.xoffset = -1.25f;
  js.yoffset = 0;
  js.ftype = 1;
  js.pathspacing = 5;
  js.pathrotation = 30;
  js.pathmindia = 0.5f;
  js.pathmaxdia = 4.5f;
  js.pathwavelength = 20;
  js.pathamplitude = 3;
  js.pathxoffset = 0;
  js.pathyoffset = 0;
  js.pathftype = 2;
  js.pathoffsetincrement = 0.1f;
  js.pathsamplespacing = 1;
  js.pathsamplemultiplier = 2;
  js.zeroPoint = {-150, 0};
  js.optimiserapids = 1;
  // The source path keeps its leading blank in the file (two blanks after "inputfile"). The G-code
  // name and the export minimum are written trimmed.
  ui.setText("sourceImageField", " images/my photo.jpg");
  ui.setText("dxfFileField", "");
  ui.setText("gcodeFileField", "  out.tap\t");
  ui.setText("exportMinField", "\t0.5 ");
  ui.setChecked("dotHalftoneRadio", false);
  ui.setChecked("pathWidthRadio", true);
  ui.setChecked("saveOnExportBox", true);
  ui.setChecked("exportBorderBox", true);
}

// 54 CRLF-ended lines, counting the blank lines. Keys not set in knownValues, such as homez 10 or
// safez 5, come from the texts in defaultGadgets.
const char* const kKnownFile =
    ";GENERAL SETTINGS\r\n"
    "inputfile  images/my photo.jpg\r\n"
    "width 300.000000\r\n"
    "height 200.000000\r\n"
    "border 0.00000000\r\n"
    "colorsw 1\r\n"
    "activefiller 2\r\n"
    "autosave 1\r\n"
    "showlegalnotice 0\r\n"
    "\r\n"
    ";DOT GRID SETTINGS\r\n"
    "spacing 5.00000000\r\n"
    "rotation 45.0000000\r\n"
    "mindia 0.500000000\r\n"
    "maxdia 4.50000000\r\n"
    "xoffset -1.25000000\r\n"
    "yoffset 0.00000000\r\n"
    "ftype 1\r\n"
    "\r\n"
    ";PATH SETTINGS\r\n"
    "pathspacing 5.00000000\r\n"
    "pathrotation 30.0000000\r\n"
    "pathmindia 0.500000000\r\n"
    "pathmaxdia 4.50000000\r\n"
    "pathwavelength 20.0000000\r\n"
    "pathamplitude 3.00000000\r\n"
    "pathxoffset 0.00000000\r\n"
    "pathyoffset 0.00000000\r\n"
    "pathftype 2\r\n"
    "pathoffsetincrement 0.100000001\r\n"
    "pathsamplespacing 1.00000000\r\n"
    "pathsamplemultiplier 2\r\n"
    "\r\n"
    ";DXF EXPORT SETTINGS\r\n"
    "exportfile \r\n"
    "exportborderactive 1\r\n"
    "exportrangeactive 0\r\n"
    "exportminsize 0.5\r\n"
    "exportmaxsize 10\r\n"
    "\r\n"
    ";GCODE EXPORT SETTINGS\r\n"
    "gexportfile out.tap\r\n"
    "homex 0\r\n"
    "homey 0\r\n"
    "homez 10\r\n"
    "zerox -150.000000\r\n"
    "zeroy 0.00000000\r\n"
    "safez 5\r\n"
    "spindlespeed 10000\r\n"
    "vbitangle 90\r\n"
    "feedrate 1000\r\n"
    "plungerate 400\r\n"
    "optimiserapids 1\r\n"
    "\r\n";

TEST_F(SettingsFileTest, WritesTheFiftyFourLinesByteForByte) {
  // The byte-exact comparison fixes the order of the lines, the number format and the CRLF ends
  // all at once.
  knownValues(js_, ui_);
  const fs::path p = dir_ / "QVSettings.txt";
  ASSERT_TRUE(qv::saveSettings(p.string(), js_, ui_).ok());
  const std::string written = readAll(p);
  EXPECT_EQ(written, kKnownFile);
  std::size_t lines = 0;
  // Counts CR LF pairs; the i + 1 bound keeps the lookahead inside the string.
  for (std::size_t i = 0; i + 1 < written.size(); ++i) {
    if (written[i] == '\r' && written[i + 1] == '\n') ++lines;
  }
  EXPECT_EQ(lines, 54u);
  EXPECT_EQ(written.find('\n'), written.find("\r\n") + 1) << "every LF follows a CR";
  // Only the target is left in the folder: no temporary file stays behind.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1);
}

TEST_F(SettingsFileTest, NumbersComeFromJobSettingsNotFromTheFields) {
  // The field texts differ from the JobSettings values, so the output shows which source the
  // writer used.
  ui_.setText("spacingField", "9");
  ui_.setText("widthField", "123");
  js_.spacing = 5;
  js_.width = 300;
  const std::string text = qv::settingsText(js_, ui_);
  EXPECT_NE(text.find("\r\nspacing 5.00000000\r\n"), std::string::npos);
  EXPECT_NE(text.find("\r\nwidth 300.000000\r\n"), std::string::npos);
}

// A settings copy takes the keys of the pattern from what the pattern was
// generated from and every other key from the moment of the export.
TEST_F(SettingsFileTest, CopyTakesThePatternKeysFromTheGeneration) {
  knownValues(js_, ui_);
  // origin starts as a copy of the current settings, and its pattern keys are then changed. Every
  // pattern key therefore differs between the two states.
  qv::PatternOrigin origin{js_, "then.png"};
  qv::JobSettings& then = origin.js;
  then.width = 111;
  then.height = 74;
  then.border = 3;
  then.colorsw = 0;
  then.spacing = 3;
  then.rotation = 12;
  then.mindia = 0.25f;
  then.maxdia = 2.75f;
  then.xoffset = 4;
  then.yoffset = -4;
  then.ftype = 3;
  then.pathspacing = 7;
  then.pathrotation = 60;
  then.pathmindia = 0.75f;
  then.pathmaxdia = 6;
  then.pathwavelength = 11;
  then.pathamplitude = 1;
  then.pathxoffset = 2;
  then.pathyoffset = -2;
  then.pathftype = 1;
  then.pathoffsetincrement = 0.5f;
  then.pathsamplespacing = 0.5f;
  then.pathsamplemultiplier = 4;
  // Those of the moment, which the copy must keep.
  then.showlegalnotice = 1;
  then.zeroPoint = {-55.5f, 37};
  then.optimiserapids = 0;

  // uiThen differs only in the source image, which is what the generation's inputfile line is
  // written from.
  FakeGadgets uiThen = ui_;
  uiThen.setText("sourceImageField", "then.png");
  const std::vector<std::string> now = qv::splitLines(qv::settingsText(js_, ui_));
  const std::vector<std::string> generated = qv::splitLines(qv::settingsText(then, uiThen));
  const std::vector<std::string> copy = qv::splitLines(qv::settingsText(js_, ui_, &origin));
  // The comparison is index by index, so all three texts must have the same line order and count.
  ASSERT_EQ(copy.size(), now.size());
  ASSERT_EQ(generated.size(), now.size());
  const std::set<std::string> fromTheGeneration = {"inputfile",
                                                   "width",
                                                   "height",
                                                   "border",
                                                   "colorsw",
                                                   "spacing",
                                                   "rotation",
                                                   "mindia",
                                                   "maxdia",
                                                   "xoffset",
                                                   "yoffset",
                                                   "ftype",
                                                   "pathspacing",
                                                   "pathrotation",
                                                   "pathmindia",
                                                   "pathmaxdia",
                                                   "pathwavelength",
                                                   "pathamplitude",
                                                   "pathxoffset",
                                                   "pathyoffset",
                                                   "pathftype",
                                                   "pathoffsetincrement",
                                                   "pathsamplespacing",
                                                   "pathsamplemultiplier"};
  std::size_t taken = 0;
  for (std::size_t i = 0; i < copy.size(); ++i) {
    const std::string key = qv::fieldOf(now[i], 0, " ");
    SCOPED_TRACE(now[i]);
    const bool pattern = fromTheGeneration.count(key) != 0;
    taken += pattern ? 1 : 0;
    EXPECT_EQ(copy[i], pattern ? generated[i] : now[i]);
    if (pattern) {
      // Without this check, a key whose value is the same in both states would pass whichever
      // source the copy used.
      EXPECT_NE(generated[i], now[i]) << "the case would prove nothing";
    }
  }
  // Each of the 24 pattern keys was found once in the output.
  EXPECT_EQ(taken, fromTheGeneration.size());
}

TEST_F(SettingsFileTest, FieldOfSplitsAtTheBlank) {
  // The table states the contract of fieldOf. Field 0 runs up to the first blank. Field 1 starts
  // right after the first blank and takes that next character whatever it is ("key  x" gives "
  // x"). A line with no blank is its own field at every index.
  struct Case {
    const char* why;
    const char* line;
    const char* field0;
    const char* field1;
  };
  const Case cases[] = {
      {"two separators", "key a b", "key", "a"},
      {"key and one blank", "key ", "key", ""},
      {"first character after the blank taken whatever it is", "key  x", "key", " x"},
      {"no separator: the whole line", "keyvalue", "keyvalue", "keyvalue"},
      {"a path with a blank is cut", "inputfile images/my photo.jpg", "inputfile", "images/my"},
      {"line beginning with the separator", " width 300", "", "width"},
      {"only separators", "  ", "", " "},
      {"a tab does not separate", "width\t300", "width\t300", "width\t300"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(qv::fieldOf(c.line, 0, " "), c.field0);
    EXPECT_EQ(qv::fieldOf(c.line, 1, " "), c.field1);
  }
  EXPECT_EQ(qv::fieldOf("a b c", 2, " "), "c");
  EXPECT_EQ(qv::fieldOf("a b", 2, " "), "") << "no second separator";
  // countSeparators counts each occurrence, so the leading, doubled and trailing blanks in " a  b
  // " give 4.
  EXPECT_EQ(qv::countSeparators("", " "), 0);
  EXPECT_EQ(qv::countSeparators(" a  b ", " "), 4);
  EXPECT_EQ(qv::countSeparators("a,b", " "), 0);
}

TEST_F(SettingsFileTest, KeyLinesSetTheirFieldTexts) {
  struct Case {
    const char* why;
    const char* content;
    const char* field;
    const char* text;
  };
  // Unchanged fields keep their defaults ("300" for width). So a result of "300" shows that a line
  // was skipped or its key did not match.
  const Case cases[] = {
      {"upper-case key", "WIDTH 250\r\n", "widthField", "250"},
      {"mixed-case key", "Width 250\r\n", "widthField", "250"},
      {"the value keeps its case", "INPUTFILE A.JPG\r\n", "sourceImageField", "A.JPG"},
      {"key alone: the key is its own value", "width\r\n", "widthField", "width"},
      {"two blanks keep the leading blank", "width  300\r\n", "widthField", " 300"},
      {"a tab does not separate", "width\t250\r\n", "widthField", "300"},
      {"a blank first makes an empty key", " width 250\r\n", "widthField", "300"},
      {"comment skipped", ";width 250\r\n", "widthField", "300"},
      {"empty value empties the field", "exportfile \r\n", "dxfFileField", ""},
      {"exportsize is a second name of the minimum", "exportsize 1.5\r\n", "exportMinField", "1.5"},
      {"the later line wins", "exportsize 1.5\r\nexportminsize 2.5\r\n", "exportMinField", "2.5"},
      {"and the other way round", "exportminsize 2.5\r\nexportsize 1.5\r\n", "exportMinField",
       "1.5"},
      {"an unknown key does not stop the reading", "foo 1\r\nheight 99\r\n", "heightField", "99"},
      {"LF alone ends a line too", "width 250\nheight 99\n", "heightField", "99"},
      {"a last line without LF counts", "width 250\r\nheight 99", "heightField", "99"},
      {"a Latin-1 byte reads as its character", "inputfile caf\xE9.jpg\r\n", "sourceImageField",
       "caf\xC3\xA9.jpg"},
      {"divisor", "pathsamplemultiplier 4\r\n", "divisorField", "4"},
      {"path minimum width", "pathmindia 0.25\r\n", "pathMinWidthField", "0.25"},
      {"offset increment", "pathoffsetincrement 0.1\r\n", "offsetIncrementField", "0.1"},
      {"DXF file", "exportfile a.dxf\r\n", "dxfFileField", "a.dxf"},
      {"G-code file", "gexportfile b.tap\r\n", "gcodeFileField", "b.tap"},
      {"spindle", "spindlespeed 12000\r\n", "spindleField", "12000"},
      {"a text is the rest of the line", "exportfile out dir/x.dxf\r\n", "dxfFileField",
       "out dir/x.dxf"},
      {"its blanks are kept, the line end is not", "inputfile  my photo .jpg \r\n",
       "sourceImageField", " my photo .jpg "},
      {"a number field's text is a text", "width 2 50\r\n", "widthField", "2 50"},
      {"a byte-order mark before the first key", "\xEF\xBB\xBFwidth 250\r\n", "widthField", "250"},
      {"a byte-order mark before a comment", "\xEF\xBB\xBF;x\r\nheight 99\r\n", "heightField",
       "99"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    // Settings and gadgets are reset for each case, so nothing carries over from the case before.
    js_ = JobSettings{};
    ui_ = defaultGadgets();
    ASSERT_EQ(load(c.content), 1);
    EXPECT_EQ(ui_.text(c.field), c.text);
  }
}

TEST_F(SettingsFileTest, ShortAndCommentLinesChangeNothing) {
  const FakeGadgets before = ui_;
  ASSERT_EQ(load(""), 1);
  // "w" and " " are lines with no value ("w") or an empty key (" "). They match no key and are
  // skipped like comments. An empty file also loads successfully.
  ASSERT_EQ(load(";only a comment\r\n\r\n;another\r\nw\r\n\r\n \r\n"), 1);
  EXPECT_EQ(ui_.texts, before.texts);
  EXPECT_EQ(ui_.checks, before.checks);
  EXPECT_EQ(js_.colorsw, JobSettings{}.colorsw);
}

TEST_F(SettingsFileTest, StatesAndRadioGroups) {
  struct Case {
    const char* why;
    const char* content;
    std::map<std::string, bool> checks;  // expected states of named gadgets
  };
  // A state is read as an integer from field 1. Any nonzero value, such as 5 or -1, ticks the box.
  // With no blank, field 1 is the whole line, which reads as 0.
  const Case cases[] = {
      {"autosave 5 ticks", "autosave 5\r\n", {{"saveOnExportBox", true}}},
      {"autosave alone reads as 0", "autosave 1\r\nautosave\r\n", {{"saveOnExportBox", false}}},
      {"export range and border",
       "exportrangeactive 1\r\nexportborderactive -1\r\n",
       {{"exportRangeActiveBox", true}, {"exportBorderBox", true}}},
      {"colorsw 2 is White/Black",
       "colorsw 2\r\n",
       {{"whiteBlackRadio", true}, {"blackWhiteRadio", false}}},
      {"activefiller 0 is Path width",
       "activefiller 0\r\n",
       {{"pathWidthRadio", true}, {"dotHalftoneRadio", false}}},
      {"ftype 2 is Square",
       "ftype 2\r\n",
       {{"squareRadio", true}, {"circleRadio", false}, {"turnedSquareRadio", false}}},
      {"ftype 3 is the turned square",
       "ftype 3\r\n",
       {{"turnedSquareRadio", true}, {"circleRadio", false}, {"squareRadio", false}}},
      {"ftype 7 leaves the three",
       "ftype 7\r\n",
       {{"circleRadio", true}, {"squareRadio", false}, {"turnedSquareRadio", false}}},
      {"pathftype 2 then 1",
       "pathftype 2\r\npathftype 1\r\n",
       {{"lineRadio", true}, {"sineRadio", false}}},
      {"a state ends at the next blank",
       "autosave 1\r\nautosave 0 1\r\n",
       {{"saveOnExportBox", false}}},
      {"so does a choice", "ftype 2 3\r\n", {{"squareRadio", true}, {"turnedSquareRadio", false}}},
      {"zerox selects no zero button",
       "zerox -150\r\n",
       {{"zeroTopLeftRadio", true}, {"zeroCentreRadio", false}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    js_ = JobSettings{};
    ui_ = defaultGadgets();
    ASSERT_EQ(load(c.content), 1);
    for (const auto& [name, on] : c.checks) {
      EXPECT_EQ(ui_.isChecked(name), on) << name;
    }
  }
}

TEST_F(SettingsFileTest, SetsTheSixJobValuesDirectly) {
  // This load and the ones below use the same js_ and ui_ without resetting them. Later checks
  // therefore depend on the values that earlier loads left behind.
  ui_.setChecked("whiteBlackRadio", true);  // both selected: the reader must clear one
  ASSERT_EQ(load("showlegalnotice 0\r\noptimiserapids 0\r\ncolorsw 1\r\nftype 3\r\n"
                 "pathftype 2\r\nzerox -150\r\nzeroy 0.1\r\n"),
            1);
  EXPECT_EQ(js_.showlegalnotice, 0);
  EXPECT_EQ(js_.optimiserapids, 0);
  EXPECT_EQ(js_.colorsw, 1);
  EXPECT_FALSE(ui_.isChecked("whiteBlackRadio"));
  EXPECT_EQ(js_.ftype, 3);
  EXPECT_EQ(js_.pathftype, 2);
  EXPECT_EQ(js_.zeroPoint.x, -150.0f);
  EXPECT_EQ(js_.zeroPoint.y, 0.1f);
  // Numbers are read from field 1 only, so the trailing values after the next blank are ignored.
  ASSERT_EQ(load("zerox -75 1\r\nshowlegalnotice 1 0\r\n"), 1);
  EXPECT_EQ(js_.zeroPoint.x, -75.0f) << "a real ends at the next blank";
  EXPECT_EQ(js_.showlegalnotice, 1);

  ASSERT_EQ(load("colorsw 2\r\nftype 0\r\npathftype 3\r\n"), 1);
  // colorsw 2 selects White/Black (see StatesAndRadioGroups) and is stored as 0 here.
  EXPECT_EQ(js_.colorsw, 0);
  EXPECT_EQ(js_.ftype, 3) << "an unknown dot kind keeps the last valid one";
  EXPECT_EQ(js_.pathftype, 2) << "an unknown path kind keeps the last valid one";

  // The reader never touches the notice box, the zero buttons or the
  // settings file name, and reads no field into JobSettings.
  ASSERT_EQ(load("spacing 9\r\nwidth 50\r\nsettingsfile x\r\n"), 1);
  // These keys change only their gadget texts. JobSettings keeps its defaults for them, and the
  // settings file name stays as it was.
  EXPECT_EQ(js_.spacing, JobSettings{}.spacing);
  EXPECT_EQ(js_.width, JobSettings{}.width);
  EXPECT_EQ(ui_.text("settingsFileField"), "QVSettings.txt");
  EXPECT_TRUE(ui_.isChecked("noticeHideBox"));
}

TEST_F(SettingsFileTest, SaveThenLoadRestoresWhatWasSaved) {
  knownValues(js_, ui_);
  ui_.setChecked("exportRangeActiveBox", true);
  // The blanks around 12 show that the writer trims this text, so "12" comes back.
  ui_.setText("homeZField", " 12 ");
  const fs::path p = dir_ / "round.txt";
  ASSERT_TRUE(qv::saveSettings(p.string(), js_, ui_).ok());

  JobSettings js2;
  FakeGadgets ui2 = defaultGadgets();
  ASSERT_TRUE(qv::loadSettings(p.string(), js2, ui2).ok());
  struct Case {
    const char* field;
    const char* text;
  };
  const Case texts[] = {
      {"sourceImageField", " images/my photo.jpg"},  // leading and inner blanks kept
      {"widthField", "300.000000"},
      {"heightField", "200.000000"},
      {"spacingField", "5.00000000"},
      {"minDiaField", "0.500000000"},
      {"xOffsetField", "-1.25000000"},
      {"offsetIncrementField", "0.100000001"},
      {"divisorField", "2"},
      {"dxfFileField", ""},
      {"gcodeFileField", "out.tap"},
      {"exportMinField", "0.5"},
      {"homeZField", "12"},
      {"plungeRateField", "400"},
  };
  for (const Case& c : texts) EXPECT_EQ(ui2.text(c.field), c.text) << c.field;
  EXPECT_TRUE(ui2.isChecked("pathWidthRadio"));
  EXPECT_FALSE(ui2.isChecked("dotHalftoneRadio"));
  EXPECT_TRUE(ui2.isChecked("saveOnExportBox"));
  EXPECT_TRUE(ui2.isChecked("exportRangeActiveBox"));
  EXPECT_TRUE(ui2.isChecked("exportBorderBox"));
  // The path kind is set from js.pathftype 2 through the file, not from the radios in ui_.
  EXPECT_TRUE(ui2.isChecked("sineRadio"));
  EXPECT_FALSE(ui2.isChecked("lineRadio"));
  EXPECT_EQ(js2.zeroPoint.x, -150.0f);
  EXPECT_EQ(js2.pathftype, 2);
  EXPECT_EQ(js2.showlegalnotice, 0);
}

// A text can hold any character; the file holds one setting per line, so
// a line break or other control character is written as a blank and can
// never start a setting of its own.
TEST_F(SettingsFileTest, TextsWithBlanksAndLineBreaksComeBackWhole) {
  struct Case {
    const char* why;
    const char* field;
    std::string text;
    const char* back;  // the field's text after save and load
  };
  const Case cases[] = {
      {"a folder with a blank", "dxfFileField", "out dir/x.dxf", "out dir/x.dxf"},
      {"untrimmed source path", "sourceImageField", " my photos/a b.png ", " my photos/a b.png "},
      {"a line break would start a setting", "gcodeFileField", "a.tap\nsafez -3", "a.tap safez -3"},
      {"CR, tab and NUL are blanks too", "sourceImageField", std::string("x\r\ty\0z", 6), "x  y z"},
      {"inner controls of a trimmed text", "homeXField", "\t1\n2\t", "1 2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    JobSettings js;
    FakeGadgets ui = defaultGadgets();
    ui.setText(c.field, c.text);
    const std::string text = qv::settingsText(js, ui);
    // Exactly 54 CRs and 54 LFs show that no control in the text added a line.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 54);
    EXPECT_EQ(std::count(text.begin(), text.end(), '\r'), 54);
    const fs::path p = dir_ / "texts.txt";
    ASSERT_TRUE(qv::saveSettings(p.string(), js, ui).ok());
    JobSettings js2;
    FakeGadgets ui2 = defaultGadgets();
    ASSERT_TRUE(qv::loadSettings(p.string(), js2, ui2).ok());
    EXPECT_EQ(ui2.text(c.field), c.back);
    // "safez -3" inside the G-code name would otherwise have set safeZField to -3.
    EXPECT_EQ(ui2.text("safeZField"), "5") << "no setting came from inside a text";
  }
}

TEST_F(SettingsFileTest, SaveTrimsThePathAndLoadDoesNot) {
  const fs::path p = dir_ / "trim.txt";
  // Save trims blanks and tabs from the path. Load uses its path as given, so a trailing blank
  // names a different file, which is missing.
  ASSERT_TRUE(qv::saveSettings("  " + p.string() + " \t", js_, ui_).ok());
  EXPECT_TRUE(fs::is_regular_file(p));
  EXPECT_FALSE(qv::loadSettings(p.string() + " ", js_, ui_).ok());
  EXPECT_TRUE(qv::loadSettings(p.string(), js_, ui_).ok());
}

TEST_F(SettingsFileTest, RefusalsChangeNothing) {
  ui_.setText("widthField", "77");
  const FakeGadgets before = ui_;
  fs::create_directory(dir_ / "folder");
  struct Case {
    const char* why;
    fs::path path;
    const char* reason;  // how the reason begins
  };
  // Each reason is checked as a prefix, because the rest of it can depend on the system. "Not a
  // directory" is the system's message for a path that runs through a regular file.
  const Case cases[] = {
      {"missing file", dir_ / "missing.txt", "no such file"},
      {"folder", dir_ / "folder", "the path names a folder"},
      {"device", "/dev/null", "the path names no regular file"},
      {"a read error halfway (a regular file whose reading fails)", "/proc/self/mem",
       "read failed: "},
      {"empty path", "", "empty path"},
      {"a file taken for a folder", dir_ / "load.txt" / "x.txt", "Not a directory"},
  };
  // Written before the loop so that the last case's path runs through an existing regular file.
  writeRaw(dir_ / "load.txt", "width 1\r\n");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    const qv::Status loaded = qv::loadSettings(c.path.string(), js_, ui_);
    EXPECT_FALSE(loaded.ok());
    // rfind with position 0 can only match at the start, so this checks that the reason begins
    // with the prefix.
    EXPECT_EQ(loaded.reason().rfind(c.reason, 0), 0u) << loaded.reason();
    // A refused load leaves every field text as it was before.
    EXPECT_EQ(ui_.texts, before.texts);
  }
  EXPECT_FALSE(qv::saveSettings((dir_ / "folder").string(), js_, ui_).ok());
  EXPECT_TRUE(fs::is_directory(dir_ / "folder"));
  // The failed save leaves the folder in place and puts nothing inside it.
  EXPECT_TRUE(fs::is_empty(dir_ / "folder"));
  // Missing parent folders are not created, so the save fails.
  EXPECT_FALSE(qv::saveSettings((dir_ / "no" / "such" / "x.txt").string(), js_, ui_).ok());
  EXPECT_FALSE(qv::saveSettings("   ", js_, ui_).ok());
}

// The line a failed save leaves on standard error, byte for byte: it names
// the path as trimmed, the one the save was tried at.
TEST_F(SettingsFileTest, FailedSaveSaysWhyInOneLine) {
  fs::create_directory(dir_ / "folder");
  const std::string folder = (dir_ / "folder").string();
  struct Case {
    const char* why;
    std::string path;
    std::string want;
  };
  const Case cases[] = {
      {"a folder", folder,
       "Quorvel: settings not saved to \"" + folder + "\": the path names a folder\n"},
      {"the path is trimmed first", " \t" + folder + "  ",
       "Quorvel: settings not saved to \"" + folder + "\": the path names a folder\n"},
      {"nothing left after trimming", "   ", "Quorvel: settings not saved to \"\": empty path\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    testing::internal::CaptureStderr();
    EXPECT_FALSE(qv::saveSettings(c.path, js_, ui_).ok());
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.want);
  }
}

// A write-protected settings file is a read-only template: it loads, and
// saving over it still replaces it.  The load runs as an unprivileged user
// when the tests run as root, who could open the file for writing anyway.
TEST_F(SettingsFileTest, WriteProtectedFileLoadsAndIsReplacedOnSave) {
  // Mode 0444 makes the file unwritable for everyone except root.
  const fs::path p = dir_ / "template.txt";
  writeRaw(p, "width 250\r\n");
  fs::permissions(p, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  const int loaded = inChild([&] {
    // Root could still write to the file, so the child switches to the group and user 65534 first.
    // It returns 90 if it cannot switch.
    if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) return 90;
    // Returns 91 if the file is still writable, since a load under that condition would not show
    // that read-only files load.
    if (::access(p.c_str(), W_OK) == 0) return 91;  // the test would prove nothing
    JobSettings js;
    FakeGadgets ui = defaultGadgets();
    if (!qv::loadSettings(p.string(), js, ui).ok()) return 1;
    // 0 only when the load succeeded and applied the width; 1 and 2 tell the two failures apart.
    return ui.text("widthField") == "250" ? 0 : 2;
  });
  EXPECT_EQ(loaded, 0);

  // The parent still runs as the original user, and the save over the read-only file succeeds.
  ASSERT_TRUE(qv::saveSettings(p.string(), js_, ui_).ok());
  EXPECT_EQ(readAll(p), qv::settingsText(js_, ui_));
}

// A save that cannot be written completely (here the file-size limit, which
// binds root too) reports 0 and leaves the earlier file as it was.
TEST_F(SettingsFileTest, FailedSaveKeepsTheOldFile) {
  const fs::path p = dir_ / "QVSettings.txt";
  const std::string old = "width 123\r\n";
  writeRaw(p, old);
  const int result = inChild([&] {
    // With SIGXFSZ ignored, a write past the limit fails with an error instead of killing the
    // child. The save can then report the failure.
    std::signal(SIGXFSZ, SIG_IGN);
    // 100 bytes is far below the size of the settings text (kKnownFile is well over 1 KB), so the
    // write cannot complete.
    const rlimit lim{100, 100};
    if (::setrlimit(RLIMIT_FSIZE, &lim) != 0) return 90;
    // The child works on its own copies of js_ and ui_ made by fork; the parent's are untouched.
    return qv::saveSettings(p.string(), js_, ui_).ok() ? 1 : 0;
  });
  EXPECT_EQ(result, 0);
  EXPECT_EQ(readAll(p), old);
  // Only the old file is left, so the partly written temporary was deleted.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1)
      << "the temporary file is removed";
}

}  // namespace
