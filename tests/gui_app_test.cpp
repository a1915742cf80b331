// The application body with real windows (offscreen): start-up, the handlers
// of the event loop, the after-event steps in their order, the exit path and
// the file requester.  Each test builds the application on its own program
// folder.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>
#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QColor>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QScrollBar>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "engine/numeric.h"
#include "engine/text.h"
#include "shell/app.h"
#include "shell/browse.h"
#include "shell/windows.h"
#include "tests/support/fake_gadgets.h"
#include "tests/support/real_readers.h"

namespace {

class QtEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    static int argc = 1;
    static char name[] = "gui_app_test";
    static char* argv[] = {name, nullptr};
    app_ = std::make_unique<QApplication>(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
  }
  void TearDown() override { app_.reset(); }

 private:
  std::unique_ptr<QApplication> app_;
};
[[maybe_unused]] ::testing::Environment* const qtEnvironment =
    ::testing::AddGlobalTestEnvironment(new QtEnvironment);

struct RequesterCall {
  std::string field;
  std::string title;
  std::string extensions;
  bool save = false;
};

class AppTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    savedCwd = QDir::currentPath();
    folder = QDir(dir.path()).canonicalPath().toStdString();
  }
  void TearDown() override {
    app.reset();
    QDir::setCurrent(savedCwd);
  }

  void startApp(bool watchSignals = false) {
    qv::AppOptions o;
    o.programFolder = folder;
    o.endProcess = [this](int status) { exits.push_back(status); };
    if (!realRequester) {
      o.requester = [this](const std::string& field, const std::string& title,
                           const std::string& extensions, bool save) {
        requests.push_back({field, title, extensions, save});
        if (insideRequester) insideRequester();
        return requesterAnswer;
      };
    }
    o.watchSignals = watchSignals;
    o.clock = [] { return std::int64_t{0}; };
    o.log = &log;
    o.onStep = [this](std::string_view s) { steps.emplace_back(s); };
    app = std::make_unique<qv::App>(std::move(o));
    app->start();
  }

  // Lets Qt's loop deliver what is queued (the events of start-up, a signal).
  void settle() {
    for (int i = 0; i < 3; ++i) QApplication::processEvents();
  }
  // An event that raises no request, as the first event of the loop.
  void firstEvent() {
    settle();
    app->dispatch(qv::UiEvent{qv::UiEvent::Kind::Other, "", 0});
  }

  std::vector<std::string> takeSteps() {
    std::vector<std::string> s = std::move(steps);
    steps.clear();
    return s;
  }
  static int count(const std::vector<std::string>& s, const char* step) {
    return static_cast<int>(std::count(s.begin(), s.end(), step));
  }

  qv::MainUi& ui() { return app->ui(); }
  void click(const char* name) {
    auto* b = qobject_cast<QAbstractButton*>(ui().gadget(name));
    ASSERT_NE(b, nullptr) << name;
    b->click();
  }
  void setField(const char* name, const std::string& text) { ui().setText(name, text); }
  QSize canvasSize() { return ui().canvasImage().size(); }

  std::string path(const std::string& name) const { return folder + "/" + name; }
  void writeImage(const std::string& name, int w, int h) {
    QImage image(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) image.setPixel(x, y, qRgb((x * 255) / w, (y * 255) / h, 90));
    }
    // The format is recognised from the content, whatever the name says.
    ASSERT_TRUE(image.save(QString::fromStdString(path(name)), "PNG"));
  }
  void writeFile(const std::string& name, const std::string& content) {
    QFile f(QString::fromStdString(path(name)));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(content.data(), static_cast<qint64>(content.size()));
  }
  std::string readFile(const std::string& name) const {
    QFile f(QString::fromStdString(path(name)));
    if (!f.open(QIODevice::ReadOnly)) return {};
    return f.readAll().toStdString();
  }
  bool exists(const std::string& name) const {
    return QFile::exists(QString::fromStdString(path(name)));
  }
  // A settings file naming an image of w x h pixels, notice off.
  void prepareJob(int w, int h, const std::string& extra = "") {
    writeImage("photo.png", w, h);
    writeFile("QVSettings.txt",
              "inputfile photo.png\r\nwidth 300\r\nshowlegalnotice 0\r\n" + extra);
  }
  static bool hasLine(const std::string& file, const std::string& line) {
    return ("\n" + file).find("\n" + line + "\r\n") != std::string::npos;
  }

  QTemporaryDir dir;
  QString savedCwd;
  std::string folder;
  std::vector<std::string> steps;
  std::vector<int> exits;
  std::vector<RequesterCall> requests;
  std::string requesterAnswer;
  std::function<void()> insideRequester;
  // The "..." buttons show the real QFileDialog instead of answering with
  // requesterAnswer.
  bool realRequester = false;
  std::ostringstream log;
  std::unique_ptr<qv::App> app;
};

std::size_t dotCount(const qv::DotRows& rows) {
  std::size_t n = 0;
  for (const auto& row : rows) n += row.size();
  return n;
}

// ---- Start-up ---------------------------------------------------------------

TEST_F(AppTest, FirstStartShowsDefaultsAndNoticeAndGeneratesNothing) {
  startApp();
  EXPECT_EQ(QDir::current().canonicalPath().toStdString(), folder);
  EXPECT_TRUE(steps.empty()) << "nothing generated, drawn or presented during start-up";
  EXPECT_TRUE(ui().isShown("noticeWindow"));
  EXPECT_TRUE(ui().isShown("generalPanel"));
  for (const char* panel : {"dotPanel", "pathPanel", "dxfPanel", "gcodePanel"}) {
    EXPECT_FALSE(ui().isShown(panel)) << panel;
  }
  EXPECT_EQ(ui().text("sourceImageField"), "filename.jpeg");
  EXPECT_EQ(ui().text("heightField"), "");
  EXPECT_EQ(app->settings().spacing, 5.0f);
  EXPECT_FALSE(app->image().has_value());

  firstEvent();
  EXPECT_EQ(takeSteps(), (std::vector<std::string>{"canvas", "present"}));
  EXPECT_EQ(canvasSize(), QSize(500, 510));
  // A rebuilt canvas without an image stays blank.
  const QImage& canvas = ui().canvasImage();
  EXPECT_EQ(canvas.pixel(0, 0), canvas.pixel(250, 255));
  EXPECT_TRUE(exits.empty());
}

TEST_F(AppTest, StartWithSettingsAndImageGeneratesOnceBeforeTheFirstEvent) {
  prepareJob(300, 200);
  startApp();
  EXPECT_EQ(takeSteps(), (std::vector<std::string>{"dots", "redraw"}));
  EXPECT_FALSE(ui().isShown("noticeWindow"));
  ASSERT_TRUE(app->image().has_value());
  EXPECT_EQ(ui().text("heightField"), "200.000000");
  EXPECT_EQ(ui().statusText("mainWindow"), "Image loaded. 60000 pixels.");
  EXPECT_FALSE(ui().statusText("previewWindow").empty());
  EXPECT_GT(dotCount(app->dots()), 0u) << ui().statusText("previewWindow");

  // The first event rebuilds the canvas and draws it again, without a
  // second generation.
  firstEvent();
  EXPECT_EQ(takeSteps(), (std::vector<std::string>{"canvas", "redraw", "present"}));
  EXPECT_EQ(canvasSize(), QSize(500, 510));
  // Black/White: white around a black workpiece.
  EXPECT_EQ(QColor(ui().canvasImage().pixel(0, 0)), QColor(255, 255, 255));
}

TEST_F(AppTest, StartWithPathsActiveRunsThePathGenerator) {
  prepareJob(300, 200, "activefiller 2\r\npathspacing 10\r\n");
  startApp();
  EXPECT_EQ(takeSteps(), (std::vector<std::string>{"paths", "redraw"}));
  EXPECT_FALSE(app->paths().empty());
  EXPECT_FALSE(log.str().empty()) << "the path generator reports its stages";
}

TEST_F(AppTest, ResizeRebuildsCanvasAndRedrawsWithoutGenerating) {
  prepareJob(300, 200);
  startApp();
  firstEvent();
  takeSteps();
  ui().resizeClient("previewWindow", QSize(800, 700));
  settle();
  const auto s = takeSteps();
  EXPECT_EQ(s, (std::vector<std::string>{"canvas", "redraw", "present"}));
  EXPECT_EQ(canvasSize(), QSize(780, 630));
  EXPECT_EQ(ui().clientSize("previewWindow"), QSize(800, 700));

  // An event that changes nothing leaves the canvas alone.
  app->dispatch(qv::UiEvent{qv::UiEvent::Kind::Other, "", 0});
  EXPECT_EQ(takeSteps(), (std::vector<std::string>{"present"}));
}

// ---- Handlers ---------------------------------------------------------------

TEST_F(AppTest, FitMaxDiameterSetsSpacingLessMinimum) {
  struct Case {
    const char* why;
    const char* minimum;
    const char* expected;
  };
  const Case cases[] = {
      {"spacing 5 less the default minimum 0.5", "0.5", "4.50000000"},
      {"a minimum not exact in binary", "0.3", "4.69999981"},
      {"a minimum above the spacing", "6", "-1.00000000"},
  };
  prepareJob(300, 200);
  startApp();
  firstEvent();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    takeSteps();
    setField("spacingField", "5");
    setField("minDiaField", c.minimum);
    click("fitMaxDButton");
    EXPECT_EQ(ui().text("maxDiaField"), c.expected);
    EXPECT_EQ(app->settings().maxdia, qv::readReal(c.expected));
    EXPECT_EQ(takeSteps(), (std::vector<std::string>{"dots", "redraw", "present"}));
  }
}

TEST_F(AppTest, FitMaxDiameterDoesNothingAfterSpacingWasReadAsZero) {
  prepareJob(300, 200);
  startApp();
  firstEvent();
  setField("spacingField", "0");
  click("updatePreviewButton");
  ASSERT_EQ(app->settings().spacing, 0.0f);
  takeSteps();

  // The field holds a good spacing again, but the guard looks at the last
  // reading, and not even the fields are read.
  setField("spacingField", "5");
  setField("minDiaField", "1");
  const std::string before = ui().text("maxDiaField");
  click("fitMaxDButton");
  EXPECT_EQ(ui().text("maxDiaField"), before);
  EXPECT_EQ(app->settings().spacing, 0.0f);
  EXPECT_EQ(app->settings().mindia, 0.5f);
  EXPECT_EQ(takeSteps(), (std::vector<std::string>{"present"}));
}

TEST_F(AppTest, ZoomSliderSetsZoomAndOnlyRedraws) {
  struct Case {
    const char* why;
    int position;
    float zoom;
  };
  const Case cases[] = {
      {"middle", 9, 0.5f},
      {"left end", 0, 0.05f},
      {"right end is exactly one", 19, 1.0f},
  };
  prepareJob(300, 200);
  startApp();
  firstEvent();
  auto* slider = qobject_cast<QScrollBar*>(ui().gadget("zoomSlider"));
  ASSERT_NE(slider, nullptr);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    takeSteps();
    slider->setValue(c.position);
    EXPECT_EQ(app->settings().previewZoom, c.zoom);
    EXPECT_EQ(takeSteps(), (std::vector<std::string>{"redraw", "present"}));
  }
}

TEST_F(AppTest, ShapeRadioWhilePathsActiveGeneratesNothing) {
  prepareJob(300, 200, "pathspacing 10\r\n");
  startApp();
  firstEvent();
  click("pathWidthRadio");
  EXPECT_EQ(count(takeSteps(), "paths"), 1);
  EXPECT_FALSE(app->paths().empty());

  click("squareRadio");
  EXPECT_EQ(app->settings().ftype, 2);
  EXPECT_EQ(takeSteps(), (std::vector<std::string>{"redraw", "present"}));

  // Selecting the dots later generates them, now as squares.
  click("dotHalftoneRadio");
  EXPECT_EQ(takeSteps(), (std::vector<std::string>{"dots", "redraw", "present"}));
  EXPECT_GT(dotCount(app->dots()), 0u);
}

TEST_F(AppTest, PathTypeRadioWhileDotsActiveGeneratesNothing) {
  prepareJob(300, 200);
  startApp();
  firstEvent();
  takeSteps();
  click("sineRadio");
  EXPECT_EQ(app->settings().pathftype, 2);
  EXPECT_EQ(takeSteps(), (std::vector<std::string>{"redraw", "present"}));
}

TEST_F(AppTest, WhiteBlackRegeneratesAndTurnsTheColours) {
  prepareJob(300, 200);
  startApp();
  firstEvent();
  takeSteps();
  click("whiteBlackRadio");
  EXPECT_EQ(app->settings().colorsw, 0);
  EXPECT_EQ(takeSteps(), (std::vector<std::string>{"dots", "redraw", "present"}));
  // Black around a white workpiece, dots black on it.
  const QImage& canvas = ui().canvasImage();
  EXPECT_EQ(QColor(canvas.pixel(0, 0)), QColor(0, 0, 0));
  bool anyWhite = false;
  for (int x = 0; x < canvas.width() && !anyWhite; ++x) {
    anyWhite = QColor(canvas.pixel(x, canvas.height() / 2)) == QColor(255, 255, 255);
  }
  EXPECT_TRUE(anyWhite);

  click("blackWhiteRadio");
  EXPECT_EQ(app->settings().colorsw, 1);
  EXPECT_EQ(takeSteps(), (std::vector<std::string>{"dots", "redraw", "present"}));
  EXPECT_EQ(QColor(ui().canvasImage().pixel(0, 0)), QColor(255, 255, 255));
}

TEST_F(AppTest, ZeroPositionsFollowTheWorkpieceSize) {
  struct Case {
    const char* why;
    const char* radio;
    float x;
    float y;
  };
  const Case cases[] = {
      {"top right", "zeroTopRightRadio", -300.0f, 0.0f},
      {"bottom left", "zeroBottomLeftRadio", 0.0f, 200.0f},
      {"bottom right", "zeroBottomRightRadio", -300.0f, 200.0f},
      {"centre", "zeroCentreRadio", -150.0f, 100.0f},
      {"top left", "zeroTopLeftRadio", 0.0f, 0.0f},
  };
  prepareJob(300, 200);
  startApp();
  firstEvent();
  ASSERT_EQ(app->settings().width, 300.0f);
  ASSERT_EQ(app->settings().height, 200.0f);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    takeSteps();
    click(c.radio);
    EXPECT_EQ(app->settings().zeroPoint.x, c.x);
    EXPECT_EQ(app->settings().zeroPoint.y, c.y);
    EXPECT_EQ(takeSteps(), (std::vector<std::string>{"present"}));
  }
}

// A screen reader's toggle or press on a radio button is a click: the
// program's state, the group's one selection and the saved settings follow.
TEST_F(AppTest, AccessibleRadioActionsActAsClicks) {
  prepareJob(300, 200);
  startApp();
  firstEvent();
  takeSteps();
  auto act = [this](const char* radio, const QString& action) {
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(ui().gadget(radio));
    ASSERT_NE(a, nullptr) << radio;
    ASSERT_NE(a->actionInterface(), nullptr) << radio;
    a->actionInterface()->doAction(action);
  };
  const QString& toggle = QAccessibleActionInterface::toggleAction();

  act("whiteBlackRadio", toggle);
  EXPECT_EQ(app->settings().colorsw, 0);
  EXPECT_TRUE(ui().isChecked("whiteBlackRadio"));
  EXPECT_FALSE(ui().isChecked("blackWhiteRadio"));
  EXPECT_EQ(takeSteps(), (std::vector<std::string>{"dots", "redraw", "present"}));

  act("zeroTopRightRadio", toggle);
  EXPECT_EQ(app->settings().zeroPoint.x, -300.0f);
  EXPECT_EQ(app->settings().zeroPoint.y, 0.0f);
  EXPECT_TRUE(ui().isChecked("zeroTopRightRadio"));
  EXPECT_FALSE(ui().isChecked("zeroTopLeftRadio"));

  // The selected pattern kind stays selected: some kind is always active.
  act("dotHalftoneRadio", toggle);
  EXPECT_TRUE(ui().isChecked("dotHalftoneRadio"));
  EXPECT_FALSE(ui().isChecked("pathWidthRadio"));
  EXPECT_GT(dotCount(app->dots()), 0u);

  act("squareRadio", QAccessibleActionInterface::pressAction());
  EXPECT_EQ(app->settings().ftype, 2);
  EXPECT_FALSE(ui().isChecked("circleRadio"));

  ui().gadget("mainWindow")->close();
  ASSERT_EQ(exits, std::vector<int>{0});
  const std::string saved = readFile("QVSettings.txt");
  for (const char* line : {"colorsw 0", "activefiller 1", "ftype 2", "zerox -300.000000"})
    EXPECT_TRUE(hasLine(saved, line)) << line << "\n" << saved;
}

// The zero buttons show the zero the G-code uses: the stored zero is matched
// against the points of the workpiece at start and after "Load"; a zero that
// is no such point selects none and stays as it is.
TEST_F(AppTest, ZeroButtonsShowTheStoredZero) {
  const char* const radios[] = {"zeroTopLeftRadio", "zeroTopRightRadio", "zeroBottomLeftRadio",
                                "zeroBottomRightRadio", "zeroCentreRadio"};
  auto selected = [&] {
    std::string on;
    for (const char* r : radios) {
      if (ui().isChecked(r)) on += std::string(on.empty() ? "" : " ") + r;
    }
    return on;
  };
  // 2500 x 1663 pixels at a width of 300 mm: 300 x 199.56.
  prepareJob(2500, 1663);
  startApp();
  firstEvent();
  ASSERT_EQ(app->settings().height, qv::readReal("199.56"));
  EXPECT_EQ(selected(), "zeroTopLeftRadio");
  click("zeroCentreRadio");
  ui().gadget("mainWindow")->close();
  ASSERT_EQ(exits, std::vector<int>{0});
  ASSERT_TRUE(hasLine(readFile("QVSettings.txt"), "zerox -150.000000"));

  // Started again: the centre shows, as the G-code has it.
  app.reset();
  startApp();
  firstEvent();
  EXPECT_EQ(selected(), "zeroCentreRadio");
  EXPECT_EQ(app->settings().zeroPoint.x, -150.0f);
  EXPECT_EQ(app->settings().zeroPoint.y, qv::f32(static_cast<double>(qv::readReal("199.56")) / 2));

  struct Case {
    const char* why;
    const char* zero;  // the zero lines of the loaded file
    const char* shown;
    float x;
    float y;
  };
  const Case cases[] = {
      {"top right of 300 x 199.56", "zerox -300\r\nzeroy 0\r\n", "zeroTopRightRadio", -300.0f,
       0.0f},
      {"bottom left", "zerox 0\r\nzeroy 199.56\r\n", "zeroBottomLeftRadio", 0.0f,
       qv::readReal("199.56")},
      {"set by hand: no button, the zero kept", "zerox -12.5\r\nzeroy 7\r\n", "", -12.5f, 7.0f},
      {"no zero in the file: the one before, matched anew", "", "", -12.5f, 7.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    writeFile("job.txt", std::string("inputfile photo.png\r\nwidth 300\r\n") + c.zero);
    setField("settingsFileField", "job.txt");
    click("loadSettingsButton");
    EXPECT_EQ(selected(), c.shown);
    EXPECT_EQ(app->settings().zeroPoint.x, c.x);
    EXPECT_EQ(app->settings().zeroPoint.y, c.y);
  }
  // A zero set by hand stays when the workpiece changes.
  setField("widthField", "150");
  click("updatePreviewButton");
  EXPECT_EQ(selected(), "");
  EXPECT_EQ(app->settings().zeroPoint.x, -12.5f);
  EXPECT_EQ(app->settings().zeroPoint.y, 7.0f);
}

// A chosen corner or centre stays that point when the workpiece changes
// size with a new image or a new width.
TEST_F(AppTest, ZeroFollowsTheWorkpieceSize) {
  prepareJob(2500, 1663);
  writeImage("square.png", 300, 300);
  startApp();
  firstEvent();
  click("zeroCentreRadio");
  ASSERT_EQ(app->settings().zeroPoint.y, qv::f32(static_cast<double>(qv::readReal("199.56")) / 2));

  setField("sourceImageField", "square.png");
  click("updatePreviewButton");
  ASSERT_EQ(app->settings().height, 300.0f);
  EXPECT_TRUE(ui().isChecked("zeroCentreRadio"));
  EXPECT_EQ(app->settings().zeroPoint.x, -150.0f);
  EXPECT_EQ(app->settings().zeroPoint.y, 150.0f);

  click("zeroBottomRightRadio");
  setField("widthField", "120");
  click("updatePreviewButton");
  EXPECT_EQ(app->settings().zeroPoint.x, -120.0f);
  EXPECT_EQ(app->settings().zeroPoint.y, 120.0f);
  // The G-code is written around that zero: the bottom-right corner is
  // (0, 0), so every X is at most 0 and every Y at least 0.
  setField("gcodeFileField", "square.tap");
  click("exportGcodeButton");
  double minX = 1e9, maxX = -1e9, minY = 1e9, maxY = -1e9;
  std::istringstream gcode(readFile("square.tap"));
  for (std::string line; std::getline(gcode, line);) {
    if (line.rfind("G0 X", 0) != 0) continue;
    const double x = std::stod(line.substr(4));
    const double y = std::stod(line.substr(line.find(" Y") + 2));
    minX = std::min(minX, x);
    maxX = std::max(maxX, x);
    minY = std::min(minY, y);
    maxY = std::max(maxY, y);
  }
  ASSERT_LT(minX, maxX) << ui().statusText("mainWindow");
  EXPECT_GE(minX, -120.0);
  EXPECT_LE(maxX, 0.0);
  EXPECT_GE(minY, 0.0);
  EXPECT_LE(maxY, 120.0);
  EXPECT_GT(maxY - minY, 100.0) << "the dots span the workpiece";
}

// The settings copy beside an export describes the exported pattern: its
// pattern keys are those the pattern was generated from, its export keys
// those read for the export.  "Save" keeps writing the last reading.
TEST_F(AppTest, SettingsCopyDescribesTheExportedPattern) {
  prepareJob(300, 200);
  startApp();
  firstEvent();
  setField("spacingField", "3");
  click("updatePreviewButton");
  const std::size_t dots = dotCount(app->dots());
  ASSERT_GT(dots, 0u);

  setField("spacingField", "2");
  setField("pathSpacingField", "9");
  setField("sourceImageField", "another.png");
  setField("feedrateField", "1234");
  click("saveOnExportBox");
  ASSERT_TRUE(ui().isChecked("saveOnExportBox"));
  setField("dxfFileField", "plate.dxf");
  click("exportDxfButton");
  EXPECT_EQ(ui().statusText("mainWindow"),
            "Exported to plate.dxf Settings saved to plate_settings.txt");
  EXPECT_EQ(dotCount(app->dots()), dots) << "the export generates nothing";
  const std::string copy = readFile("plate_settings.txt");
  for (const char* line : {"spacing 3.00000000", "pathspacing 5.00000000", "inputfile photo.png",
                           "width 300.000000", "height 200.000000", "exportfile plate.dxf",
                           "feedrate 1234", "autosave 1", "activefiller 1"}) {
    EXPECT_TRUE(hasLine(copy, line)) << line << "\n" << copy;
  }

  setField("settingsFileField", "mine.txt");
  click("saveSettingsButton");
  const std::string saved = readFile("mine.txt");
  EXPECT_TRUE(hasLine(saved, "spacing 2.00000000")) << "the export's reading";
  EXPECT_TRUE(hasLine(saved, "inputfile another.png"));
}

// A settings copy that was not written says so, and why, after the export.
TEST_F(AppTest, SettingsCopyNotWrittenSaysWhy) {
  prepareJob(300, 200);
  startApp();
  firstEvent();
  ASSERT_TRUE(QDir(QString::fromStdString(folder)).mkdir("plate_settings.txt"));
  ui().setChecked("saveOnExportBox", true);
  setField("dxfFileField", "plate.dxf");
  testing::internal::CaptureStderr();
  click("exportDxfButton");
  testing::internal::GetCapturedStderr();
  EXPECT_TRUE(exists("plate.dxf"));
  EXPECT_EQ(ui().statusText("mainWindow"),
            "Exported to plate.dxf Settings copy not saved: plate_settings.txt: the path names a "
            "folder");
}

// The G-code header names the image the pattern was made from, as the
// settings copy beside it does, whatever the source field holds by now.
TEST_F(AppTest, GcodeHeaderNamesTheImageOfThePattern) {
  struct Case {
    const char* why;
    const char* field;
    bool update;  // UPDATE PREVIEW after the edit
  };
  const Case cases[] = {
      {"field edited without UPDATE PREVIEW", "pics/other.png", false},
      {"an image that did not load: the one before stays", "pics/missing.png", true},
  };
  prepareJob(300, 200);
  startApp();
  firstEvent();
  ui().setChecked("saveOnExportBox", true);
  setField("gcodeFileField", "plate.tap");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    setField("sourceImageField", c.field);
    if (c.update) click("updatePreviewButton");
    click("exportGcodeButton");
    ASSERT_EQ(ui().statusText("mainWindow"),
              "Exported to plate.tap Settings saved to plate_settings.txt");
    const std::string program = readFile("plate.tap");
    EXPECT_TRUE(hasLine(program, "; Source image filename: photo.png")) << program;
    EXPECT_TRUE(hasLine(readFile("plate_settings.txt"), "inputfile photo.png"));
  }
}

// "Load" and "Save" say in the main window when the file could not be read
// or written, and why; "Load" still reads the fields and the image.
TEST_F(AppTest, SettingsLoadAndSaveFailuresSayWhy) {
  prepareJob(300, 200);
  startApp();
  firstEvent();
  ASSERT_TRUE(QDir(QString::fromStdString(folder)).mkdir("afolder"));
  ASSERT_TRUE(QDir(QString::fromStdString(folder)).mkdir("locked"));
  ASSERT_TRUE(QFile::setPermissions(QString::fromStdString(path("locked")),
                                    QFileDevice::ReadOwner | QFileDevice::ExeOwner));
  struct Case {
    const char* why;
    const char* button;
    const char* field;
    std::string status;
  };
  std::vector<Case> cases = {
      {"missing file", "loadSettingsButton", "missing.txt",
       "Settings not loaded: missing.txt: no such file"},
      {"a folder", "loadSettingsButton", "afolder",
       "Settings not loaded: afolder: the path names a folder"},
      {"loaded after all", "loadSettingsButton", "QVSettings.txt", "Image loaded. 60000 pixels."},
      {"save to a folder", "saveSettingsButton", "afolder",
       "Settings not saved: afolder: the path names a folder"},
      {"save into a missing folder", "saveSettingsButton", "no/such/x.txt",
       "Settings not saved: no/such/x.txt: cannot create a temporary file in no/such: No such "
       "file or directory"},
      {"saved, the name trimmed", "saveSettingsButton", " mine.txt ", "Settings saved to mine.txt"},
      {"no name", "saveSettingsButton", "  ", "Settings not saved: empty path"},
      {"no name to load", "loadSettingsButton", "", "Settings not loaded: empty path"},
  };
  // Root writes into a read-only folder all the same.
  if (::geteuid() != 0) {
    cases.push_back({"save into a read-only folder", "saveSettingsButton", "locked/x.txt",
                     "Settings not saved: locked/x.txt: cannot create a temporary file in "
                     "locked: Permission denied"});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    setField("settingsFileField", c.field);
    setField("minDiaField", "1.5");
    takeSteps();
    testing::internal::CaptureStderr();
    click(c.button);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(ui().statusText("mainWindow"), c.status);
    if (std::string(c.button) == "loadSettingsButton") {
      EXPECT_EQ(app->settings().mindia, 1.5f) << "the fields are read all the same";
      EXPECT_EQ(takeSteps(), (std::vector<std::string>{"dots", "redraw", "present"}));
    }
  }
  EXPECT_TRUE(exists("mine.txt"));
  QFile::setPermissions(QString::fromStdString(path("locked")),
                        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

// A failure whose text is longer than the main window keeps its reason in
// view: the long path loses its middle.
TEST_F(AppTest, LongImageFailureKeepsItsReasonInView) {
  prepareJob(300, 200);
  startApp();
  firstEvent();
  const std::string photo =
      folder + "/holiday photos/2024/holiday photo 2024 beach sunset with the whole family.jpeg";
  setField("sourceImageField", photo);
  testing::internal::CaptureStderr();
  click("updatePreviewButton");
  testing::internal::GetCapturedStderr();
  const std::string status = ui().statusText("mainWindow");
  ASSERT_EQ(status.rfind("Image not loaded: " + photo + ": ", 0), 0u) << status;
  const std::string reason = status.substr(("Image not loaded: " + photo + ": ").size());
  ASSERT_FALSE(reason.empty());

  auto* line = ui().gadget("mainWindow")->findChild<QStatusBar*>()->findChild<QLabel*>();
  ASSERT_NE(line, nullptr);
  const std::string shown = line->text().toStdString();
  EXPECT_NE(shown, status);
  EXPECT_EQ(shown.rfind("Image not loaded: ", 0), 0u) << shown;
  EXPECT_TRUE(line->text().endsWith(QString::fromStdString(": " + reason))) << shown;
  EXPECT_EQ(line->toolTip().toStdString(), status);
  EXPECT_EQ(line->accessibleDescription().toStdString(), status);
}

// The loop starts generations without looking at the spacings; a spacing of
// zero must end in a refusal the user can read, not in a hang.
TEST_F(AppTest, ZeroSpacingEndsInARefusalNotAHang) {
  struct Case {
    const char* why;
    const char* radio;
    const char* field;
    const char* status;
  };
  const Case cases[] = {
      {"dot spacing", "dotHalftoneRadio", "spacingField", "No dots: "},
      {"path spacing", "pathWidthRadio", "pathSpacingField", "No paths: "},
  };
  prepareJob(300, 200);
  startApp();
  firstEvent();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    click(c.radio);
    setField(c.field, "0");
    click("updatePreviewButton");
    EXPECT_EQ(ui().statusText("previewWindow").rfind(c.status, 0), 0u)
        << ui().statusText("previewWindow");
    EXPECT_TRUE(c.radio[0] == 'd' ? dotCount(app->dots()) == 0 : app->paths().empty());
    EXPECT_TRUE(exits.empty());
    setField(c.field, "5");
  }
}

TEST_F(AppTest, TabsShowTheirPanel) {
  startApp();
  firstEvent();
  const char* panels[] = {"generalPanel", "dotPanel", "pathPanel", "dxfPanel", "gcodePanel"};
  app->dispatch(qv::UiEvent{qv::UiEvent::Kind::GadgetAction, "mainTabs", 3});
  for (int i = 0; i < 5; ++i) EXPECT_EQ(ui().isShown(panels[i]), i == 3) << panels[i];
  // An index outside the strip changes nothing.
  app->dispatch(qv::UiEvent{qv::UiEvent::Kind::GadgetAction, "mainTabs", 7});
  for (int i = 0; i < 5; ++i) EXPECT_EQ(ui().isShown(panels[i]), i == 3) << panels[i];
}

TEST_F(AppTest, UpdatePreviewKeepsThePreviousImageWhenTheNewOneDoesNotLoad) {
  prepareJob(300, 200);
  writeFile("anim.gif", "GIF89a not an image the program reads");
  startApp();
  firstEvent();
  takeSteps();
  requesterAnswer = path("anim.gif");
  click("sourceImageBrowseButton");
  EXPECT_EQ(ui().text("sourceImageField"), path("anim.gif"));
  setField("minDiaField", "1");
  takeSteps();
  click("updatePreviewButton");
  ASSERT_TRUE(app->image().has_value());
  EXPECT_EQ(app->image()->width, 300);
  EXPECT_EQ(app->settings().mindia, 1.0f) << "the fields are read all the same";
  EXPECT_EQ(takeSteps(), (std::vector<std::string>{"dots", "redraw", "present"}));
}

// A field typed with a decimal comma means the number with a point, and the
// settings file still holds points.
TEST_F(AppTest, DecimalCommasInTheFieldsReadAsPoints) {
  prepareJob(300, 200);
  startApp();
  firstEvent();
  setField("spacingField", "2,5");
  setField("minDiaField", "0,3");
  setField("rotationField", " -1,25e2");
  click("updatePreviewButton");
  EXPECT_EQ(app->settings().spacing, 2.5f);
  EXPECT_EQ(app->settings().mindia, 0.3f);
  EXPECT_EQ(app->settings().rotation, -125.0f);
  EXPECT_EQ(ui().text("spacingField"), "2,5");
  ASSERT_FALSE(ui().gadget("previewWindow")->close());
  const std::string saved = readFile("QVSettings.txt");
  EXPECT_TRUE(hasLine(saved, "spacing 2.50000000")) << saved;
  EXPECT_TRUE(hasLine(saved, "mindia 0.300000012")) << saved;
}

// A JPEG of too many scans for its size is refused at once, and the main
// window says why; the previous image stays.
TEST_F(AppTest, AJpegOfTooManyScansIsRefusedWithItsReason) {
  prepareJob(300, 200);
  startApp();
  firstEvent();
  const std::string jpeg = std::string(QV_TEST_DATA_DIR) + "/images/jpeg_442_scans_arith.jpg";
  setField("sourceImageField", jpeg);
  click("updatePreviewButton");
  EXPECT_EQ(ui().statusText("mainWindow"),
            "Image not loaded: " + jpeg + ": progressive JPEG with too many scans for its size");
  ASSERT_TRUE(app->image().has_value());
  EXPECT_EQ(app->image()->width, 300);
}

TEST_F(AppTest, LoadReadsTheNamedFileAndRegenerates) {
  prepareJob(300, 200);
  writeImage("other.png", 30, 60);
  writeFile("job.txt", "inputfile other.png\r\nactivefiller 2\r\npathspacing 10\r\n");
  startApp();
  firstEvent();
  takeSteps();
  setField("settingsFileField", "job.txt");
  click("loadSettingsButton");
  EXPECT_EQ(app->image()->width, 30);
  EXPECT_EQ(app->settings().pathspacing, 10.0f);
  EXPECT_EQ(takeSteps(), (std::vector<std::string>{"paths", "redraw", "present"}));
}

TEST_F(AppTest, BrowseButtonsPutTheChosenPathIntoTheirField) {
  struct Case {
    const char* why;
    const char* button;
    const char* field;
    const char* title;
    const char* extensions;
  };
  const Case cases[] = {
      {"source image", "sourceImageBrowseButton", "sourceImageField", "Select source image",
       "jpeg,png,jpg,gif,bmp"},
      {"settings file", "settingsBrowseButton", "settingsFileField",
       "Select settings file:", "txt"},
  };
  startApp();
  firstEvent();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    requests.clear();
    const std::string before = ui().text(c.field);
    requesterAnswer.clear();
    click(c.button);
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].field, c.field);
    EXPECT_EQ(requests[0].title, c.title);
    EXPECT_EQ(requests[0].extensions, c.extensions);
    EXPECT_FALSE(requests[0].save);
    EXPECT_EQ(ui().text(c.field), before) << "a cancelled requester leaves the field";

    takeSteps();
    requesterAnswer = "/some/where/chosen.x";
    click(c.button);
    EXPECT_EQ(ui().text(c.field), "/some/where/chosen.x");
    EXPECT_EQ(takeSteps(), (std::vector<std::string>{"present"})) << "nothing is loaded yet";
  }
}

TEST_F(AppTest, ExportButtonWritesTheActivePattern) {
  prepareJob(300, 200);
  startApp();
  firstEvent();
  setField("gcodeFileField", "out.tap");
  click("exportGcodeButton");
  EXPECT_TRUE(exists("out.tap"));
  EXPECT_EQ(ui().statusText("mainWindow"), "Exported to out.tap");
  qv::test::expectRs274Accepts(path("out.tap"), 5, static_cast<int>(dotCount(app->dots())));

  requesterAnswer = path("drawing.dxf");
  requests.clear();
  click("dxfBrowseButton");
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].title, "Save as dxf:");
  EXPECT_TRUE(requests[0].save);
  EXPECT_TRUE(exists("drawing.dxf"));
}

// A good file is not replaced by one of an empty pattern: after a refused
// generation the exports keep both files and the main window repeats the
// preview's reason.
TEST_F(AppTest, EmptyPatternIsNotExportedOverAGoodFile) {
  prepareJob(300, 200, "pathspacing 10\r\n");
  startApp();
  firstEvent();
  setField("dxfFileField", "keepme.dxf");
  setField("gcodeFileField", "keepme.tap");
  struct Case {
    const char* why;
    const char* kindRadio;
    const char* field;
    const char* reason;
  };
  const Case cases[] = {
      {"dot spacing 0", "dotHalftoneRadio", "spacingField",
       "No dots: the dot spacing must be a number greater than zero."},
      {"path spacing 0", "pathWidthRadio", "pathSpacingField",
       "No paths: the path spacing must be a finite number other than zero."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    click(c.kindRadio);
    click("exportDxfButton");
    ASSERT_EQ(ui().statusText("mainWindow"), "Exported to keepme.dxf");
    click("exportGcodeButton");
    ASSERT_EQ(ui().statusText("mainWindow"), "Exported to keepme.tap");
    const std::string dxf = readFile("keepme.dxf");
    const std::string tap = readFile("keepme.tap");
    ASSERT_GT(dxf.size(), 1000u);

    const std::string good = ui().text(c.field);
    setField(c.field, "0");
    click("updatePreviewButton");
    ASSERT_EQ(ui().statusText("previewWindow"), c.reason);
    for (const char* button :
         {"exportDxfButton", "exportGcodeButton", "dxfBrowseButton", "gcodeBrowseButton"}) {
      SCOPED_TRACE(button);
      requesterAnswer =
          path(std::string(button) == "dxfBrowseButton" ? "keepme.dxf" : "keepme.tap");
      ui().setStatusText("mainWindow", "");
      click(button);
      EXPECT_EQ(ui().statusText("mainWindow"),
                std::string("Not exported: the pattern is empty. ") + c.reason);
      EXPECT_TRUE(readFile("keepme.dxf") == dxf);
      EXPECT_TRUE(readFile("keepme.tap") == tap);
    }
    setField(c.field, good);
    setField("dxfFileField", "keepme.dxf");
    setField("gcodeFileField", "keepme.tap");
    click("updatePreviewButton");
  }
}

// ---- Notice, Save and the exit path -----------------------------------------

TEST_F(AppTest, NoticeCloseBoxDoesNothingAndUnderstoodHidesIt) {
  startApp();
  firstEvent();
  ASSERT_TRUE(ui().isShown("noticeWindow"));
  ASSERT_TRUE(ui().gadget("noticeWindow")->close() == false);
  settle();
  EXPECT_TRUE(ui().isShown("noticeWindow"));
  EXPECT_TRUE(exits.empty());

  // "Don't show this notice in the future" is ticked at the start.
  click("understoodButton");
  EXPECT_FALSE(ui().isShown("noticeWindow"));
  EXPECT_EQ(app->settings().showlegalnotice, 0);
  click("saveSettingsButton");
  EXPECT_TRUE(hasLine(readFile("QVSettings.txt"), "showlegalnotice 0"));

  ui().setChecked("noticeHideBox", false);
  click("understoodButton");
  EXPECT_EQ(app->settings().showlegalnotice, 1);
}

TEST_F(AppTest, SaveWritesTheLastReadingWhileTheExitPathReadsTheFields) {
  prepareJob(300, 200);
  startApp();
  firstEvent();
  setField("settingsFileField", "mine.txt");
  setField("spacingField", "7");
  click("saveSettingsButton");
  EXPECT_TRUE(hasLine(readFile("mine.txt"), "spacing 5.00000000"));
  EXPECT_TRUE(exits.empty());
  const std::string defaultBefore = readFile("QVSettings.txt");

  // Closing the preview window: read, save the default file, end with 0.
  ASSERT_FALSE(ui().gadget("previewWindow")->close());
  EXPECT_EQ(exits, std::vector<int>{0});
  const std::string saved = readFile("QVSettings.txt");
  EXPECT_NE(saved, defaultBefore);
  EXPECT_TRUE(hasLine(saved, "spacing 7.00000000"));
  EXPECT_TRUE(hasLine(saved, "inputfile photo.png"));
  EXPECT_TRUE(hasLine(readFile("mine.txt"), "spacing 5.00000000"))
      << "the file of the settings field is not written at exit";
  EXPECT_TRUE(app->ended());

  // Nothing happens after the exit path.
  takeSteps();
  click("updatePreviewButton");
  ui().gadget("mainWindow")->close();
  EXPECT_TRUE(takeSteps().empty());
  EXPECT_EQ(exits, std::vector<int>{0});
}

// Until an image has loaded, the workpiece size lives in its fields alone:
// every save writes what they hold, so a missing image (a stick not
// mounted, a renamed file) costs no stored size.
TEST_F(AppTest, WorkpieceSizeSurvivesAMissingImage) {
  struct Case {
    const char* why;
    const char* settings;  // the stored file; nullptr: none, a first start
    bool save;             // "Save" to another file before the exit path
    const char* width;
    const char* height;
  };
  const Case cases[] = {
      {"stored size, image missing", "inputfile gone.png\r\nwidth 250\r\nheight 120\r\n", false,
       "width 250.000000", "height 120.000000"},
      {"stored size, saved with Save", "inputfile gone.png\r\nwidth 250\r\nheight 120\r\n", true,
       "width 250.000000", "height 120.000000"},
      {"first start: the built-in width", nullptr, false, "width 300.000000", "height 0.00000000"},
      {"a decimal comma in the field", "inputfile gone.png\r\nwidth 99,5\r\n", false,
       "width 99.5000000", "height 0.00000000"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    QFile::remove(QString::fromStdString(path("QVSettings.txt")));
    if (c.settings) writeFile("QVSettings.txt", c.settings);
    exits.clear();
    testing::internal::CaptureStderr();
    startApp();
    firstEvent();
    ASSERT_FALSE(app->image().has_value());
    if (c.save) {
      setField("settingsFileField", "mine.txt");
      click("saveSettingsButton");
      EXPECT_TRUE(hasLine(readFile("mine.txt"), c.width));
      EXPECT_TRUE(hasLine(readFile("mine.txt"), c.height));
    }
    ui().gadget("mainWindow")->close();
    testing::internal::GetCapturedStderr();
    ASSERT_EQ(exits, std::vector<int>{0});
    const std::string saved = readFile("QVSettings.txt");
    EXPECT_TRUE(hasLine(saved, c.width)) << saved;
    EXPECT_TRUE(hasLine(saved, c.height)) << saved;
    app.reset();
  }

  // With the image back, the next start sizes the workpiece from the
  // stored width, not from the image's pixels.
  writeFile("QVSettings.txt", "inputfile gone.png\r\nwidth 250\r\nheight 120\r\n");
  startApp();
  ui().gadget("mainWindow")->close();
  app.reset();
  writeImage("gone.png", 500, 240);
  startApp();
  ASSERT_TRUE(app->image().has_value());
  EXPECT_EQ(ui().text("widthField"), "250.000000");
  EXPECT_EQ(app->settings().width, 250.0f);
  EXPECT_EQ(app->settings().height, 120.0f);
}

// A default settings file that is there but cannot be read is never
// overwritten by the exit path with settings it never held; a missing one
// is written as on a first start, and the user's own save or a load that
// succeeds later lifts the protection.
TEST_F(AppTest, SettingsFileThatCouldNotBeReadIsKept) {
  struct Case {
    const char* why;
    const char* make;    // "folder", "pipe" or "" (missing)
    const char* then;    // "" nothing, "save" or "load" the default file
    const char* status;  // the main window's status after start-up
    bool written;        // the exit path wrote QVSettings.txt
  };
  const Case cases[] = {
      {"not a regular file", "pipe", "",
       "Settings not loaded: QVSettings.txt: the path names no regular file", false},
      {"a folder", "folder", "", "Settings not loaded: QVSettings.txt: the path names a folder",
       false},
      {"missing: a first start", "", "", "", true},
      {"saved to by the user once it could be replaced", "pipe", "save",
       "Settings not loaded: QVSettings.txt: the path names no regular file", true},
      {"loaded by the user once it could be read", "pipe", "load",
       "Settings not loaded: QVSettings.txt: the path names no regular file", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    const QString file = QString::fromStdString(path("QVSettings.txt"));
    QDir(QString::fromStdString(folder)).rmdir("QVSettings.txt");
    QFile::remove(file);
    const std::string make = c.make;
    if (make == "pipe") {
      ASSERT_EQ(::mkfifo(path("QVSettings.txt").c_str(), 0600), 0);
    } else if (make == "folder") {
      ASSERT_TRUE(QDir(QString::fromStdString(folder)).mkdir("QVSettings.txt"));
    }
    exits.clear();
    testing::internal::CaptureStderr();
    startApp();
    firstEvent();
    std::string err = testing::internal::GetCapturedStderr();
    if (!make.empty()) {
      EXPECT_EQ(ui().statusText("mainWindow"), c.status);
      EXPECT_NE(err.find("settings not loaded from \"QVSettings.txt\""), std::string::npos) << err;
    }
    setField("spacingField", "7");
    click("fitMaxDButton");
    const std::string then = c.then;
    if (!then.empty()) {
      // The user mends the file, then names it another way.
      QFile::remove(file);
      if (then == "load") writeFile("QVSettings.txt", "spacing 7\r\n");
      setField("settingsFileField", "./QVSettings.txt");
      click(then == "save" ? "saveSettingsButton" : "loadSettingsButton");
      if (then == "save") {
        EXPECT_EQ(ui().statusText("mainWindow"), "Settings saved to ./QVSettings.txt");
      }
    }
    testing::internal::CaptureStderr();
    ui().gadget("mainWindow")->close();
    err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(exits, std::vector<int>{0});
    const QFileInfo info(file);
    EXPECT_EQ(info.isFile() && !info.isSymLink() &&
                  hasLine(readFile("QVSettings.txt"), "spacing 7.00000000"),
              c.written);
    if (!c.written) {
      EXPECT_EQ(info.isDir(), make == "folder");
      EXPECT_NE(err.find("settings not saved to \"QVSettings.txt\": it could not be read at start, "
                         "so it is kept as it was"),
                std::string::npos)
          << err;
    }
    app.reset();
  }
}

TEST_F(AppTest, ClosingTheMainWindowTakesTheExitPathAtOnce) {
  startApp();
  firstEvent();
  takeSteps();
  ui().gadget("mainWindow")->close();
  EXPECT_EQ(exits, std::vector<int>{0});
  EXPECT_EQ(takeSteps(), (std::vector<std::string>{"exit"})) << "no after-event steps";
  EXPECT_TRUE(hasLine(readFile("QVSettings.txt"), "spacing 5.00000000"));
}

TEST_F(AppTest, TerminateSignalEndsThroughTheExitPathAfterTheEvent) {
  startApp(/*watchSignals=*/true);
  firstEvent();
  takeSteps();
  setField("spacingField", "6");
  std::raise(SIGTERM);
  for (int i = 0; i < 50 && exits.empty(); ++i) {
    QApplication::processEvents(QEventLoop::AllEvents, 20);
  }
  EXPECT_EQ(exits, std::vector<int>{0});
  EXPECT_EQ(takeSteps(), (std::vector<std::string>{"present", "exit"}));
  EXPECT_TRUE(hasLine(readFile("QVSettings.txt"), "spacing 6.00000000"));
}

TEST_F(AppTest, EndOfQtLoopTakesTheExitPath) {
  startApp();
  firstEvent();
  app->connectSessionEnd(*qApp);
  setField("spacingField", "8");
  QTimer::singleShot(0, [] { QCoreApplication::exit(3); });
  EXPECT_EQ(QApplication::exec(), 3);
  EXPECT_EQ(exits, std::vector<int>{0});
  EXPECT_TRUE(hasLine(readFile("QVSettings.txt"), "spacing 8.00000000"));
}

TEST_F(AppTest, EventsDuringAPassWaitForIt) {
  startApp();
  firstEvent();
  takeSteps();
  // A requester runs its own loop; a resize meanwhile is handled after the
  // button's pass, not inside it.
  QSize canvasInside;
  insideRequester = [&] {
    ui().resizeClient("previewWindow", QSize(600, 600));
    canvasInside = canvasSize();
  };
  requesterAnswer = "x.png";
  click("sourceImageBrowseButton");
  EXPECT_EQ(canvasInside, QSize(500, 510));
  EXPECT_EQ(ui().text("sourceImageField"), "x.png");
  // The button's own pass already sees the new size; the resize's pass then
  // finds nothing changed.
  EXPECT_EQ(takeSteps(), (std::vector<std::string>{"canvas", "present", "present"}));
  EXPECT_EQ(canvasSize(), QSize(580, 530));
}

// ---- The file requester -----------------------------------------------------

TEST(BrowseStartFolder, ResolvedInTheProgramFolderWithEitherSeparator) {
  EXPECT_EQ(qv::browseStartFolder("images\\", "/prog"), "/prog/images");
  EXPECT_EQ(qv::browseStartFolder("/prog/", "/prog"), "/prog");
  EXPECT_EQ(qv::browseStartFolder("/data/jobs\\", "/prog"), "/data/jobs");
  EXPECT_EQ(qv::browseFilter("jpeg,png,jpg,gif,bmp"),
            "jpeg,png,jpg,gif,bmp (*.jpeg *.png *.jpg *.gif *.bmp)");
}

// The real requester: where it opens, its title, filter and kind, and that it
// leaves the working directory where it was.
TEST(BrowseForFile, OpensInTheFieldsFolderAndKeepsTheWorkingDirectory) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString program = QDir(dir.path()).canonicalPath();
  ASSERT_TRUE(QDir(program).mkpath("images"));
  QFile cat(program + "/images/cat.png");
  ASSERT_TRUE(cat.open(QIODevice::WriteOnly));
  cat.close();
  const QString savedCwd = QDir::currentPath();
  QDir::setCurrent(program + "/images");

  struct Case {
    const char* why;
    const char* field;
    qv::BrowseKind kind;
    QString folder;
  };
  const Case cases[] = {
      {"field with a folder", "images/cat.png", qv::BrowseKind::Open, program + "/images"},
      {"bare name opens in the program folder", "cat.png", qv::BrowseKind::Save, program},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    qv::test::FakeGadgets gadgets;
    gadgets.setText("sourceImageField", c.field);
    QString seenFolder;
    QString seenTitle;
    QStringList seenFilters;
    QFileDialog::AcceptMode seenMode = QFileDialog::AcceptOpen;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
      QFileDialog* dialog = nullptr;
      for (QWidget* w : QApplication::topLevelWidgets()) {
        if (auto* d = qobject_cast<QFileDialog*>(w); d && d->isVisible()) dialog = d;
      }
      if (!dialog) return;
      poll.stop();
      seenFolder = dialog->directory().absolutePath();
      seenTitle = dialog->windowTitle();
      seenFilters = dialog->nameFilters();
      seenMode = dialog->acceptMode();
      dialog->reject();
    });
    poll.start(10);
    const std::string chosen =
        qv::browseForFile(gadgets, "sourceImageField", "Select source image",
                          "jpeg,png,jpg,gif,bmp", c.kind, program.toStdString());
    EXPECT_EQ(seenFolder, c.folder);
    EXPECT_EQ(seenTitle, "Select source image");
    EXPECT_EQ(seenFilters, QStringList{"jpeg,png,jpg,gif,bmp (*.jpeg *.png *.jpg *.gif *.bmp)"});
    EXPECT_EQ(seenMode,
              c.kind == qv::BrowseKind::Save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    EXPECT_EQ(chosen, "") << "cancelled";
    EXPECT_EQ(gadgets.text("sourceImageField"), c.field) << "the field is the handler's";
    EXPECT_EQ(QDir::currentPath(), program + "/images");
  }
  QDir::setCurrent(savedCwd);
}

// The requester that browseForFile shows, once it is the window in front.
QFileDialog* shownRequester() {
  auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
  return dialog != nullptr && dialog->objectName() == "browseDialog" ? dialog : nullptr;
}

// The dialog's own name field: what Return would take.
QLineEdit* fileNameEdit(QFileDialog* dialog) {
  return dialog->findChild<QLineEdit*>("fileNameEdit");
}

// Return as the user types it, delivered by the loop that is running the
// dialog (a question it asks then runs inside that delivery).
void postReturn(QWidget* to) {
  QCoreApplication::postEvent(to, new QKeyEvent(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier));
  QCoreApplication::postEvent(to,
                              new QKeyEvent(QEvent::KeyRelease, Qt::Key_Return, Qt::NoModifier));
}

// Should a test leave a requester or its question open, this closes them
// after a long while, so that the test fails instead of hanging.
class HangGuard {
 public:
  HangGuard() {
    timer_.setSingleShot(true);
    QObject::connect(&timer_, &QTimer::timeout, [this] {
      fired_ = true;
      for (int i = 0; i < 5; ++i) {
        if (auto* d = qobject_cast<QDialog*>(QApplication::activeModalWidget())) d->reject();
      }
    });
    timer_.start(30000);
  }
  bool fired() const { return fired_; }

 private:
  QTimer timer_;
  bool fired_ = false;
};

// A program folder with images/ and images/sub/ in it, a file photo.png,
// and a folder other/ beside it.
class BrowseFolders : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    root = QDir(dir.path()).canonicalPath();
    program = root + "/program";
    ASSERT_TRUE(QDir(root).mkpath("program/images/sub"));
    ASSERT_TRUE(QDir(root).mkpath("other"));
    QFile photo(program + "/photo.png");
    ASSERT_TRUE(photo.open(QIODevice::WriteOnly));
  }
  QTemporaryDir dir;
  QString root;
  QString program;
};

TEST_F(BrowseFolders, StartIsTheNearestExistingFolderAndTheFieldsFileName) {
  struct Case {
    const char* why;
    QString field;
    QString folder;
    const char* fileName;
  };
  const QString images = program + "/images";
  const Case cases[] = {
      {"existing folder", "images/cat.png", images, "cat.png"},
      {"missing folder", "nope/sub/x.dxf", program, "x.dxf"},
      {"missing folders under an existing one", "images/nope/deeper/x.dxf", images, "x.dxf"},
      {"absolute path, folder exists", images + "/x.dxf", images, "x.dxf"},
      {"absolute path, folders missing", root + "/other/nope/sub/x.dxf", root + "/other", "x.dxf"},
      {"absolute path, name right under the root", "/x.dxf", "/", "x.dxf"},
      {"backslashes separate", "images\\nope\\x.dxf", images, "x.dxf"},
      {"backslash and slash mixed", "images\\sub/x.dxf", images + "/sub", "x.dxf"},
      {"bare name", "x.dxf", program, "x.dxf"},
      {"empty text", "", program, ""},
      {"ends in a separator", "images/", images, ""},
      {"ends in a backslash, folder missing", "nope\\sub\\", program, ""},
      {"a folder named last is opened, not offered", "images/sub", images + "/sub", ""},
      {"\"..\" is a folder too", "images/nope/..", images, ""},
      {"a file where a folder should be", "photo.png/x.dxf", program, "x.dxf"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    const qv::BrowseStart start = qv::browseStart(c.field.toStdString(), program.toStdString());
    EXPECT_EQ(start.folder, c.folder.toStdString());
    EXPECT_EQ(start.fileName, c.fileName);
  }
}

// The real requester opens where browseStart says, with the name typed in,
// and Return takes that name in that folder: never a folder's name in the
// program's folder.
TEST_F(BrowseFolders, RequesterOpensAtTheStartAndReturnTakesTheFileName) {
  const QString savedCwd = QDir::currentPath();
  QDir::setCurrent(program);
  struct Case {
    const char* why;
    const char* field;
    qv::BrowseKind kind;
    QString folder;
    const char* typed;
    // Empty: nothing can be taken, the requester is cancelled.
    QString chosen;
  };
  const Case cases[] = {
      {"save, folders missing", "nope/sub/x.dxf", qv::BrowseKind::Save, program, "x.dxf",
       program + "/x.dxf"},
      {"save, folder exists", "images\\x.tap", qv::BrowseKind::Save, program + "/images", "x.tap",
       program + "/images/x.tap"},
      {"open, folder missing, file in the program's folder", "nope/photo.png", qv::BrowseKind::Open,
       program, "photo.png", program + "/photo.png"},
      {"save, a folder named last", "images/sub", qv::BrowseKind::Save, program + "/images/sub", "",
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    qv::test::FakeGadgets gadgets;
    gadgets.setText("dxfFileField", c.field);
    QString seenFolder;
    QString seenTyped;
    bool seen = false;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
      QFileDialog* dialog = shownRequester();
      if (dialog == nullptr) return;
      poll.stop();
      seen = true;
      seenFolder = dialog->directory().absolutePath();
      QLineEdit* name = fileNameEdit(dialog);
      if (name == nullptr) {
        ADD_FAILURE() << "no file name field";
        dialog->reject();
        return;
      }
      seenTyped = name->text();
      if (c.chosen.isEmpty()) {
        dialog->reject();
      } else {
        postReturn(name);
      }
    });
    poll.start(10);
    const HangGuard guard;
    const std::string chosen = qv::browseForFile(gadgets, "dxfFileField", "Save as dxf:", "dxf",
                                                 c.kind, program.toStdString());
    EXPECT_TRUE(seen);
    EXPECT_FALSE(guard.fired()) << "Return did not take the name";
    EXPECT_EQ(seenFolder.toStdString(), c.folder.toStdString());
    EXPECT_EQ(seenTyped.toStdString(), c.typed);
    EXPECT_EQ(chosen, c.chosen.toStdString());
    EXPECT_FALSE(QFileInfo(QString::fromStdString(chosen)).isDir()) << chosen;
  }
  QDir::setCurrent(savedCwd);
}

// A request to end while a requester is open, or while it asks whether to
// overwrite a file: both close as if cancelled, nothing is exported, the
// field keeps its text and the exit path saves the settings.
TEST_F(AppTest, EndRequestWhileARequesterIsOpenCancelsItAndTakesTheExitPath) {
  struct Case {
    const char* why;
    const char* button;
    const char* field;
    const char* fieldText;
    // Return first, on a file that exists: the overwrite question is open.
    bool question;
    // A real SIGTERM through the application's watch, else the session's end.
    bool signal;
    // Typed before the request; the exit path reads and saves it.
    const char* spacing;
  };
  const Case cases[] = {
      {"SIGTERM, requester open", "dxfBrowseButton", "dxfFileField", "nope/sub/new.dxf", false,
       true, "6"},
      {"SIGTERM, overwrite question open", "gcodeBrowseButton", "gcodeFileField", "keep.tap", true,
       true, "7"},
      {"SIGTERM, image requester open", "sourceImageBrowseButton", "sourceImageField", "photo.png",
       false, true, "8"},
      {"session end, requester open", "gcodeBrowseButton", "gcodeFileField", "new.tap", false,
       false, "9"},
      {"session end, overwrite question open", "dxfBrowseButton", "dxfFileField", "keep.dxf", true,
       false, "4"},
  };
  realRequester = true;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    app.reset();
    exits.clear();
    prepareJob(300, 200);
    writeFile("keep.dxf", "old dxf");
    writeFile("keep.tap", "old tap");
    startApp(/*watchSignals=*/true);
    firstEvent();
    ASSERT_GT(dotCount(app->dots()), 0u) << "a pattern that an export would write";
    setField(c.field, c.fieldText);
    setField("spacingField", c.spacing);

    bool returnSent = false;
    bool endRequested = false;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
      QWidget* top = QApplication::activeModalWidget();
      QFileDialog* requester = shownRequester();
      if (c.question && requester != nullptr && !returnSent) {
        returnSent = true;
        postReturn(fileNameEdit(requester));
        return;
      }
      const bool ready =
          c.question ? qobject_cast<QMessageBox*>(top) != nullptr : requester != nullptr;
      if (!ready) return;
      poll.stop();
      endRequested = true;
      if (c.signal) {
        std::raise(SIGTERM);
      } else {
        app->sessionEndRequest();
      }
    });
    poll.start(10);
    const HangGuard guard;
    click(c.button);
    EXPECT_TRUE(endRequested);
    EXPECT_FALSE(guard.fired()) << "the requester stayed open";
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    EXPECT_EQ(exits, std::vector<int>{0});
    EXPECT_TRUE(app->ended());
    EXPECT_TRUE(
        hasLine(readFile("QVSettings.txt"), std::string("spacing ") + c.spacing + ".00000000"))
        << readFile("QVSettings.txt");
    EXPECT_EQ(ui().text(c.field), c.fieldText);
    EXPECT_EQ(readFile("keep.dxf"), "old dxf");
    EXPECT_EQ(readFile("keep.tap"), "old tap");
    EXPECT_FALSE(exists("new.dxf"));
    EXPECT_FALSE(exists("new.tap"));
    EXPECT_FALSE(exists("sub")) << "nor a file named after a folder";
  }
}

}  // namespace
