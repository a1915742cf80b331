// The windows with real widgets on the offscreen platform: start states,
// places, the radio group rule (by mouse, keyboard and accessibility), the
// zoom slider, the preview bar's resize rule, close boxes and the preview
// canvas.

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QFile>
#include <QFontMetrics>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPointer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QScrollBar>
#include <QStatusBar>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyleOptionGroupBox>
#include <QTabBar>
#include <QTemporaryDir>
#include <QTextDocument>
#include <QWheelEvent>
#include <QWidget>

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "shell/windows.h"
#include "tests/support/default_gadgets.h"

namespace {

// One QApplication for the whole program, torn down when the tests end and
// not among the static destructors, where Qt's own statics may be gone.
class QtEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    static int argc = 1;
    static char name[] = "gui_windows_test";
    static char* argv[] = {name, nullptr};
    app_ = std::make_unique<QApplication>(argc, argv);
  }
  void TearDown() override { app_.reset(); }

 private:
  std::unique_ptr<QApplication> app_;
};
[[maybe_unused]] ::testing::Environment* const qtEnvironment =
    ::testing::AddGlobalTestEnvironment(new QtEnvironment);

class WindowsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ui = std::make_unique<qv::MainUi>();
    ui->onEvent = [this](const qv::UiEvent& e) { events.push_back(e); };
  }
  void TearDown() override { ui.reset(); }

  QRect placeIn(std::string_view name, std::string_view window) const {
    QWidget* w = ui->gadget(name);
    QWidget* client = ui->gadget(window)->findChild<QWidget*>(
        QString::fromUtf8(std::string(window).c_str()) + "Client", Qt::FindDirectChildrenOnly);
    return QRect(w->mapTo(client, QPoint(0, 0)), w->size());
  }
  // Height of the tab header row, the toolkit's own metric.
  int tabHeader() const { return ui->gadget("mainTabs")->findChild<QTabBar*>()->height(); }
  void settle() { QApplication::processEvents(); }

  std::unique_ptr<qv::MainUi> ui;
  std::vector<qv::UiEvent> events;
};

// Right edge, in the gadget's own coordinates, of what the style paints for
// its caption: the indicator, the spacing and the text of a check box or
// radio button, the centred text of a label, the text of a push button
// within its bevel, the title of a group frame.  The text's ink can reach
// past its advance, so the wider of the two counts.  0 for no caption.
int captionRight(QWidget* w) {
  const QFontMetrics fm = w->fontMetrics();
  auto textWidth = [&fm](const QString& t) {
    return std::max(fm.horizontalAdvance(t), fm.boundingRect(t).right() + 1);
  };
  QStyle* style = w->style();
  if (auto* b = qobject_cast<QAbstractButton*>(w)) {
    if (b->text().isEmpty()) return 0;
    QStyleOptionButton opt;
    opt.initFrom(b);
    opt.text = b->text();
    if (qobject_cast<QCheckBox*>(b) || qobject_cast<QRadioButton*>(b)) {
      const bool check = qobject_cast<QCheckBox*>(b) != nullptr;
      const QRect contents = style->subElementRect(
          check ? QStyle::SE_CheckBoxContents : QStyle::SE_RadioButtonContents, &opt, b);
      const QSize hint =
          style->sizeFromContents(check ? QStyle::CT_CheckBox : QStyle::CT_RadioButton, &opt,
                                  fm.size(Qt::TextShowMnemonic, b->text()), b);
      return std::max(contents.left() + textWidth(b->text()), hint.width());
    }
    const QRect contents = style->subElementRect(QStyle::SE_PushButtonContents, &opt, b);
    const int free = contents.width() - textWidth(b->text());
    return free >= 0 ? b->width() : b->width() - free;
  }
  if (auto* l = qobject_cast<QLabel*>(w)) {
    if (l->text().isEmpty()) return 0;
    const int free = l->contentsRect().width() - textWidth(l->text());
    return free >= 0 ? l->width() : l->width() - free;
  }
  if (auto* g = qobject_cast<QGroupBox*>(w)) {
    if (g->title().isEmpty()) return 0;
    QStyleOptionGroupBox opt;
    opt.initFrom(g);
    opt.text = g->title();
    opt.subControls = QStyle::SC_GroupBoxLabel | QStyle::SC_GroupBoxFrame;
    opt.textAlignment = g->alignment();
    const QRect label =
        style->subControlRect(QStyle::CC_GroupBox, &opt, QStyle::SC_GroupBoxLabel, g);
    return label.left() + textWidth(g->title());
  }
  return 0;
}

// The part of w's width that its parents leave visible, from its own left
// edge; 0 when the left edge itself is cut off.
int visibleWidth(QWidget* w) {
  QWidget* top = w->window();
  const QRect own(w->mapTo(top, QPoint(0, 0)), w->size());
  QRect visible = own;
  for (QWidget* a = w->parentWidget(); a != top; a = a->parentWidget())
    visible &= QRect(a->mapTo(top, QPoint(0, 0)), a->size());
  visible &= top->rect();
  return visible.left() == own.left() ? visible.width() : 0;
}

bool sameEvent(const qv::UiEvent& e, qv::UiEvent::Kind k, const std::string& src, int data = 0) {
  return e.kind == k && e.source == src && e.data == data;
}

// The radio groups as built, each button with what a screen reader calls it.
struct SpokenRadio {
  const char* name;
  const char* spoken;
};
std::vector<std::vector<SpokenRadio>> radioGroups() {
  return {
      {{"blackWhiteRadio", "Black/White"}, {"whiteBlackRadio", "White/Black"}},
      {{"dotHalftoneRadio", "Dot halftone"}, {"pathWidthRadio", "Path width"}},
      {{"circleRadio", "Circle"},
       {"squareRadio", "Square"},
       {"turnedSquareRadio", "45 deg. rotated square"}},
      {{"lineRadio", "Line"}, {"sineRadio", "Sine wave"}},
      {{"zeroTopLeftRadio", "Zero at the top-left corner"},
       {"zeroTopRightRadio", "Zero at the top-right corner"},
       {"zeroBottomLeftRadio", "Zero at the bottom-left corner"},
       {"zeroBottomRightRadio", "Zero at the bottom-right corner"},
       {"zeroCentreRadio", "Zero at the centre"}},
  };
}

// A key pressed and released on whichever widget of w's window holds the
// keyboard focus, as the window would pass it on.
void typeKey(QWidget* w, int key) {
  QWidget* to = w->window()->focusWidget();
  ASSERT_NE(to, nullptr);
  QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
  QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier);
  QApplication::sendEvent(to, &press);
  QApplication::sendEvent(to, &release);
}

TEST_F(WindowsTest, FirstStartTextsTicksAndSelections) {
  EXPECT_EQ(ui->text("mainWindow"), "Quorvel 2.1");
  EXPECT_EQ(ui->text("previewWindow"), "Preview");
  EXPECT_EQ(ui->text("noticeWindow"), "Legal notice ");

  // The start state the fake-gadget tests assume is the one the real
  // windows show; captions that the handlers and the settings reader rely
  // on are checked beside it.
  const qv::test::FakeGadgets start = qv::test::defaultGadgets();
  ASSERT_FALSE(start.texts.empty());
  ASSERT_FALSE(start.checks.empty());
  struct Case {
    const char* name;
    const char* text;
  };
  const Case captions[] = {
      {"updatePreviewButton", "UPDATE PREVIEW"},
      {"understoodButton", "Understood."},
      {"noticeHideBox", "Don't show this notice in the future"},
      {"turnedSquareRadio", "45 deg. rotated square"},
      {"zeroCentreRadio", ""},
  };
  std::vector<std::pair<std::string, std::string>> fields(start.texts.begin(), start.texts.end());
  for (const Case& c : captions) fields.emplace_back(c.name, c.text);
  for (const auto& [name, text] : fields) {
    SCOPED_TRACE(name);
    ASSERT_NE(ui->gadget(name), nullptr);
    EXPECT_EQ(ui->gadget(name)->objectName().toStdString(), name);
    EXPECT_EQ(ui->text(name), text);
  }
  for (const auto& [name, on] : start.checks) {
    SCOPED_TRACE(name);
    EXPECT_EQ(ui->isChecked(name), on);
  }

  EXPECT_EQ(ui->sliderPosition(), 19);
  EXPECT_EQ(ui->tabIndex(), 0);
  EXPECT_TRUE(ui->isShown("generalPanel"));
  for (const char* p : {"dotPanel", "pathPanel", "dxfPanel", "gcodePanel"}) {
    SCOPED_TRACE(p);
    EXPECT_FALSE(ui->isShown(p));
  }
  auto* tabs = ui->gadget("mainTabs")->findChild<QTabBar*>();
  ASSERT_EQ(tabs->count(), 5);
  const char* items[] = {"General", "Dot Halftone", "Path width modulation", "DXF export",
                         "GCode export"};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(tabs->tabText(i).toStdString(), items[i]);

  EXPECT_EQ(ui->statusText("mainWindow"), "");
  EXPECT_EQ(ui->statusText("previewWindow"), "");
  // Building reports nothing.
  EXPECT_TRUE(events.empty());
}

TEST_F(WindowsTest, EveryCaptionIsWhollyVisibleInItsBox) {
  ui->showWindows();
  ui->setShown("noticeWindow", true);
  for (const char* p : {"generalPanel", "dotPanel", "pathPanel", "dxfPanel", "gcodePanel"})
    ui->setShown(p, true);
  settle();
  std::set<std::string> seen;
  for (const char* window : {"mainWindow", "previewWindow", "noticeWindow"}) {
    for (QWidget* w : ui->gadget(window)->findChildren<QWidget*>()) {
      // The status texts and the wrapped notice are no fixed caption.
      if (qobject_cast<QStatusBar*>(w->parentWidget()) || w->objectName() == "noticeLabel")
        continue;
      const int right = captionRight(w);
      if (right == 0) continue;
      const QString text = qobject_cast<QAbstractButton*>(w)
                               ? qobject_cast<QAbstractButton*>(w)->text()
                           : qobject_cast<QLabel*>(w) ? qobject_cast<QLabel*>(w)->text()
                                                      : qobject_cast<QGroupBox*>(w)->title();
      seen.insert(text.toStdString());
      SCOPED_TRACE(text.toStdString() + " in " + window);
      EXPECT_LE(right, visibleWidth(w));
    }
  }
  // The walk reached each kind, the hidden notice and the inactive tabs too.
  for (const char* c : {"Min. diameter", "Max. diameter", "Dot halftone", "Save on export",
                        "Don't show this notice in the future", "45 deg. rotated square",
                        "EXPORT GCODE", "Dot size range to export (mm):", "UPDATE PREVIEW"})
    EXPECT_EQ(seen.count(c), 1u) << c;
}

TEST_F(WindowsTest, NoticeTextHasFiveLinesEndingWithTheGivenThree) {
  const QString t = QString::fromStdString(ui->text("noticeLabel"));
  const QStringList lines = t.split('\n');
  ASSERT_EQ(lines.size(), 5);
  EXPECT_TRUE(lines[0].contains("Quorvel 2.1"));
  EXPECT_TRUE(lines[0].contains("opyright"));
  EXPECT_TRUE(lines[1].contains("warranty"));
  EXPECT_EQ(lines[2], " ");
  EXPECT_EQ(lines[3],
            "You should always inspect the generated GCode carefully before running it on any "
            "machine. ");
  EXPECT_EQ(lines[4], "Have fun! :)");
  auto* label = qobject_cast<QLabel*>(ui->gadget("noticeLabel"));
  ASSERT_NE(label, nullptr);
  EXPECT_TRUE(label->wordWrap());
  EXPECT_EQ(label->textFormat(), Qt::PlainText);
}

TEST_F(WindowsTest, WindowsPlacesSizesAndShownStates) {
  ui->showWindows();
  settle();
  // Coming on screen at the built size is no resize.
  EXPECT_TRUE(events.empty());
  struct Case {
    const char* name;
    QRect client;
    bool fixed;
    bool shown;
  };
  const Case cases[] = {
      {"mainWindow", QRect(400, 690, 525, 340), true, true},
      {"previewWindow", QRect(400, 50, 520, 580), false, true},
      {"noticeWindow", QRect(400, 750, 525, 200), true, false},
  };
  // Frames at the built-in places, and where the shown ones stand.
  std::map<std::string, QRect> atPlace;
  std::map<std::string, QPoint> corner;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QWidget* w = ui->gadget(c.name);
    EXPECT_EQ(ui->clientSize(c.name), c.client.size());
    EXPECT_EQ(w->minimumSize() == w->maximumSize(), c.fixed);
    EXPECT_EQ(ui->isShown(c.name), c.shown);
    EXPECT_EQ(w->isVisible(), c.shown);
    // A window waiting to be shown stands at its place; a shown one stands
    // there moved onto the screen, frame and all, the main and the preview
    // window apart where the screen has room.
    if (!c.shown) {
      EXPECT_EQ(w->geometry().topLeft(), c.client.topLeft());
      continue;
    }
    const QRect frame = w->frameGeometry();
    const QPoint frameOffset = w->geometry().topLeft() - frame.topLeft();
    const QRect available = w->screen()->availableGeometry();
    // A screen smaller than the window (a bare X server of 640 x 480) only
    // gets its top-left corner.
    if (frame.width() <= available.width() && frame.height() <= available.height()) {
      EXPECT_TRUE(available.contains(frame)) << "frame " << frame.x() << "," << frame.y();
    }
    EXPECT_TRUE(available.contains(frame.topLeft())) << "frame " << frame.x() << "," << frame.y();
    atPlace[c.name] = QRect(c.client.topLeft() - frameOffset, frame.size());
    corner[c.name] = frame.topLeft();
  }
  const qv::MainAndPreview placed =
      qv::placeMainAndPreview(atPlace["mainWindow"], atPlace["previewWindow"],
                              ui->gadget("mainWindow")->screen()->availableGeometry());
  EXPECT_EQ(corner["mainWindow"], placed.main);
  EXPECT_EQ(corner["previewWindow"], placed.preview);
  // The notice too, once it is shown: it fits on any screen of 640 x 480.
  ui->setShown("noticeWindow", true);
  settle();
  QWidget* notice = ui->gadget("noticeWindow");
  EXPECT_TRUE(notice->screen()->availableGeometry().contains(notice->frameGeometry()));
  // A status bar adds to the window's height; the notice has none.
  EXPECT_GT(ui->gadget("mainWindow")->height(), 340);
  EXPECT_EQ(ui->gadget("noticeWindow")->height(), 200);
  ui->setStatusText("previewWindow", "Dots: 12");
  EXPECT_EQ(ui->statusText("previewWindow"), "Dots: 12");
  EXPECT_EQ(ui->statusText("mainWindow"), "");
  EXPECT_EQ(ui->statusText("noticeWindow"), "");
  // A status text shows as given: an exported path holding a tag is not
  // taken for markup.
  const std::string tagged = "Exported to out<b>1</b>.tap";
  ASSERT_TRUE(Qt::mightBeRichText(QString::fromStdString(tagged)));
  ui->setStatusText("mainWindow", tagged);
  EXPECT_EQ(ui->statusText("mainWindow"), tagged);
  for (const char* name : {"mainWindow", "previewWindow"}) {
    SCOPED_TRACE(name);
    auto* bar = ui->gadget(name)->findChild<QStatusBar*>();
    ASSERT_NE(bar, nullptr);
    for (QLabel* l : bar->findChildren<QLabel*>()) EXPECT_EQ(l->textFormat(), Qt::PlainText);
  }
}

TEST_F(WindowsTest, GadgetPlacesInEveryWindowAndTab) {
  ui->showWindows();
  ui->setShown("noticeWindow", true);
  settle();
  const int h = tabHeader();
  // Origin of a group's inner area on a tab: the strip at (0, 5), its page
  // area 2 px in below the header row, the panel at (10, 10) with its inner
  // area, then the group's corner and its inner area.
  auto tab = [h](int gx, int gy, int x, int y, int w, int ht) {
    return QRect(0 + 2 + 10 + 4 + gx + 4 + x, 5 + h + 2 + 10 + 16 + gy + 16 + y, w, ht);
  };
  struct Case {
    const char* name;
    const char* window;
    const char* frame;  // title of the group frame it sits in
    QRect place;        // in the window's client area
  };
  const Case cases[] = {
      {"sourceImageField", "mainWindow", "Source image:", tab(5, 5, 5, 5, 230, 25)},
      {"whiteBlackRadio", "mainWindow", "Color switch:", tab(300, 5, 90, 7, 100, 24)},
      {"saveOnExportBox", "mainWindow", "Settings file:", tab(5, 70, 360, 5, 100, 24)},
      {"borderField", "mainWindow", "Workpiece dimensions:", tab(5, 140, 185, 25, 70, 25)},
      {"pathWidthRadio", "mainWindow", "Active filler:", tab(300, 140, 95, 7, 80, 24)},
      {"fitMaxDButton", "mainWindow", "Dot grid:", tab(5, 5, 95, 180, 70, 25)},
      {"turnedSquareRadio", "mainWindow", "Filler type:", tab(215, 5, 110, 0, 150, 24)},
      {"pathYOffsetField", "mainWindow", "Path parameters:", tab(5, 5, 95, 180, 70, 25)},
      {"sineRadio", "mainWindow", "Path type:", tab(215, 5, 75, 0, 80, 24)},
      {"offsetIncrementField", "mainWindow",
       "Path sampling parameters:", tab(215, 60, 5, 75, 120, 25)},
      {"exportMaxField", "mainWindow",
       "Dot size range to export (mm):", tab(300, 5, 90, 55, 80, 25)},
      {"exportDxfButton", "mainWindow", "DXF export:", tab(5, 5, 5, 62, 110, 24)},
      {"plungeRateField", "mainWindow", "Tool and feed:", tab(10, 5, 185, 25, 70, 25)},
      {"zeroCentreRadio", "mainWindow", "Zero position:", tab(295, 5, 75, 20, 24, 24)},
      {"zeroBottomRightRadio", "mainWindow", "Zero position:", tab(295, 5, 150, 40, 24, 24)},
      {"safeZField", "mainWindow", "Misc:", tab(295, 100, 95, 25, 70, 25)},
      {"homeZField", "mainWindow", "Home position:", tab(10, 100, 185, 25, 70, 25)},
      {"exportGcodeButton", "mainWindow", "GCode export:", tab(10, 190, 280, 5, 170, 24)},
      {"previewCanvas", "previewWindow", nullptr, QRect(10, 10, 500, 500)},
      {"previewBar", "previewWindow", nullptr, QRect(10, 520, 500, 50)},
      {"updatePreviewButton", "previewWindow", "", QRect(10 + 4 + 5, 520 + 16, 160, 24)},
      {"zoomSlider", "previewWindow", "", QRect(10 + 4 + 180, 520 + 16, 300, 25)},
      {"noticeLabel", "noticeWindow", nullptr, QRect(5, 5, 515, 150)},
      {"noticeHideBox", "noticeWindow", nullptr, QRect(5, 170, 200, 24)},
      {"understoodButton", "noticeWindow", nullptr, QRect(420, 170, 100, 25)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_NE(ui->gadget(c.name), nullptr);
    EXPECT_EQ(placeIn(c.name, c.window), c.place);
    if (c.frame) {
      auto* box = qobject_cast<QGroupBox*>(ui->gadget(c.name)->parentWidget()->parentWidget());
      ASSERT_NE(box, nullptr);
      EXPECT_EQ(box->title().toStdString(), c.frame);
    }
  }

  // The strip reaches past the client area, which cuts it off.
  EXPECT_EQ(ui->gadget("mainTabs")->geometry(), QRect(0, 5, 540, 340));
  for (const char* p : {"generalPanel", "dotPanel", "pathPanel", "dxfPanel", "gcodePanel"}) {
    SCOPED_TRACE(p);
    EXPECT_EQ(placeIn(p, "mainWindow").topLeft(), QPoint(12, 5 + h + 2 + 10));
  }
  EXPECT_EQ(ui->gadget("generalPanel")->height(), 250);
  EXPECT_EQ(ui->gadget("dxfPanel")->height(), 285);
}

// Frames as a window manager frames the windows (a title bar of 30 px at
// normal fonts, 37 px at large ones, a border of 1 px) on common screens.
TEST(PlaceOnScreen, MovesTheLeastThatMakesTheWholeFrameFit) {
  struct Case {
    const char* why;
    QRect frame;
    QRect available;
    QPoint corner;
  };
  const Case cases[] = {
      {"fits already: stays", QRect(399, 20, 522, 633), QRect(0, 0, 1920, 1050), {399, 20}},
      {"1366 x 768, panel below: the main window moves up only",
       QRect(399, 660, 527, 393),
       QRect(0, 0, 1366, 736),
       {399, 343}},
      {"1600 x 1200 at 125 %: 1280 x 960 logical, larger frame",
       QRect(399, 653, 527, 407),
       QRect(0, 0, 1280, 928),
       {399, 521}},
      {"past the right and the bottom edge",
       QRect(700, 500, 300, 200),
       QRect(0, 0, 800, 600),
       {500, 400}},
      {"left of and above an area that starts elsewhere",
       QRect(-50, 10, 300, 200),
       QRect(1366, 24, 1600, 1176),
       {1366, 24}},
      {"exactly as large as the area", QRect(30, 40, 800, 600), QRect(0, 0, 800, 600), {0, 0}},
      {"larger than the screen: top-left aligned",
       QRect(399, 660, 700, 800),
       QRect(0, 0, 640, 480),
       {0, 0}},
      {"wider only: left aligned, kept in height",
       QRect(100, 100, 900, 200),
       QRect(10, 20, 640, 480),
       {10, 100}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(qv::placeOnScreen(c.frame, c.available), c.corner);
  }
}

// The built-in frames of the main and the preview window, title bar and
// borders as a window manager draws them around the client areas (a status
// bar of 22 px below each).
struct Decoration {
  const char* why;
  QMargins margins;
};
const Decoration kDecorations[] = {
    {"30 px title bar, 1 px border", QMargins(1, 30, 1, 1)},
    {"30 px title bar, 4 px border", QMargins(4, 30, 4, 4)},
    {"no frame at all", QMargins()},
};
QRect mainFrameAt(QMargins m) { return QRect(400, 690, 525, 340 + 22).marginsAdded(m); }
QRect previewFrameAt(QMargins m) { return QRect(400, 50, 520, 580 + 22).marginsAdded(m); }

bool fitsIn(QSize size, QRect available) {
  return size.width() <= available.width() && size.height() <= available.height();
}

// Room for both frames side by side or one above the other.
bool roomForBoth(QSize a, QSize b, QRect available) {
  return fitsIn(QSize(a.width() + b.width(), std::max(a.height(), b.height())), available) ||
         fitsIn(QSize(std::max(a.width(), b.width()), a.height() + b.height()), available);
}

// What every placement must give, whatever the screen: each frame's
// top-left corner on the area (its title bar reachable), a frame that fits
// wholly on it, and, where the area has room, the two frames apart.
void expectUsablePlaces(QRect mainFrame, QRect previewFrame, QRect available,
                        const qv::MainAndPreview& placed) {
  const QRect main(placed.main, mainFrame.size());
  const QRect preview(placed.preview, previewFrame.size());
  for (const QRect& frame : {main, preview}) {
    SCOPED_TRACE(frame == main ? "main" : "preview");
    EXPECT_TRUE(available.contains(frame.topLeft())) << "corner " << frame.x() << "," << frame.y();
    if (fitsIn(frame.size(), available)) {
      EXPECT_TRUE(available.contains(frame)) << "corner " << frame.x() << "," << frame.y();
    }
  }
  if (roomForBoth(main.size(), preview.size(), available)) {
    EXPECT_FALSE(main.intersects(preview)) << "main " << main.x() << "," << main.y() << " preview "
                                           << preview.x() << "," << preview.y();
  }
}

// Screens and the area their panels leave, each with the frames of several
// window managers.
TEST(PlaceMainAndPreview, EveryScreenGetsBothTitleBarsAndNoCoverWhereThereIsRoom) {
  struct Case {
    const char* why;
    QRect available;
    bool room;  // for both side by side or stacked, with the 30 px title bars
    bool kept;  // both stay at their built-in places
  };
  const Case cases[] = {
      {"1920 x 1080, panel below", QRect(0, 0, 1920, 1050), true, false},
      {"1920 x 1080, no panel", QRect(0, 0, 1920, 1080), true, true},
      {"1366 x 768, panel below", QRect(0, 0, 1366, 736), true, false},
      {"1366 x 768, no panel", QRect(0, 0, 1366, 768), true, false},
      {"1366 x 768, panel at the top and a dock at the left", QRect(48, 27, 1318, 741), true,
       false},
      {"1024 x 768", QRect(0, 0, 1024, 768), false, false},
      {"800 x 600", QRect(0, 0, 800, 600), false, false},
      {"640 x 480: the preview larger than the screen", QRect(0, 0, 640, 480), false, false},
      {"1920 x 1080 at 125 %: 1536 x 864", QRect(0, 0, 1536, 864), true, false},
      {"1920 x 1080 at 125 %, panel below", QRect(0, 0, 1536, 834), true, false},
      {"1920 x 1080 at 200 %: 960 x 540", QRect(0, 0, 960, 540), false, false},
      {"a second screen at 1920,0 alone in use", QRect(1920, 0, 1920, 1080), true, false},
      {"a second screen at 1920,0, 1366 x 768", QRect(1920, 0, 1366, 768), true, false},
      {"a screen left of and above the origin", QRect(-1366, -768, 1366, 768), true, false},
      {"a portrait area: only stacked fits", QRect(0, 0, 900, 1040), true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    for (const Decoration& d : kDecorations) {
      SCOPED_TRACE(d.why);
      const QRect mainFrame = mainFrameAt(d.margins);
      const QRect previewFrame = previewFrameAt(d.margins);
      const qv::MainAndPreview placed =
          qv::placeMainAndPreview(mainFrame, previewFrame, c.available);
      expectUsablePlaces(mainFrame, previewFrame, c.available, placed);
      if (d.margins.top() == 30) {
        EXPECT_EQ(roomForBoth(mainFrame.size(), previewFrame.size(), c.available), c.room);
      }
      if (c.kept) {
        EXPECT_EQ(placed.main, mainFrame.topLeft());
        EXPECT_EQ(placed.preview, previewFrame.topLeft());
      }
    }
  }
}

// Where the built-in places do not fit, the windows move the least: the
// smallest sum of squared distances, so a needed move is shared between
// the two windows rather than made by one alone.  The frames have a 30 px
// title bar and a 1 px border: main 527 x 393 at 399,660, preview 522 x 633
// at 399,20.
TEST(PlaceMainAndPreview, MovesTheLeast) {
  struct Case {
    const char* why;
    QRect available;
    QPoint main;
    QPoint preview;
  };
  const Case cases[] = {
      {"1366 x 768, panel below: side by side, each moved 261 px; the main window also up to "
       "the bottom edge",
       QRect(0, 0, 1366, 736),
       {660, 343},
       {138, 20}},
      {"only 1100 px wide: side by side against the right edge",
       QRect(0, 0, 1100, 736),
       {573, 343},
       {51, 20}},
      {"a panel at the top: the preview moves down below it, the main window beside it",
       QRect(0, 40, 1366, 728),
       {660, 375},
       {138, 40}},
      {"1920 x 1080, panel below: only the main window moves, up by 3 px",
       QRect(0, 0, 1920, 1050),
       {399, 657},
       {399, 20}},
      {"a portrait area: stacked, the main window up by 23 px, the preview by 16 px; both in "
       "from the right edge",
       QRect(0, 0, 900, 1030),
       {373, 637},
       {378, 4}},
      {"1024 x 768, too narrow for both side by side: as far apart as the screen allows",
       QRect(0, 0, 1024, 768),
       {497, 375},
       {0, 20}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    const QMargins m(1, 30, 1, 1);
    const qv::MainAndPreview placed =
        qv::placeMainAndPreview(mainFrameAt(m), previewFrameAt(m), c.available);
    EXPECT_EQ(placed.main, c.main);
    EXPECT_EQ(placed.preview, c.preview);
  }
}

// A window larger than the screen keeps its size, so that no part of it is
// lost for good: its title bar stays on the screen, and the user can move
// it to see the rest.
TEST_F(WindowsTest, AWindowLargerThanTheScreenKeepsItsSizeAndItsTitleBar) {
  QWidget* preview = ui->gadget("previewWindow");
  const QRect available = preview->screen()->availableGeometry();
  const QSize larger = available.size() + QSize(100, 60);
  ui->resizeClient("previewWindow", larger);
  const QSize before = preview->size();
  ui->showWindows();
  ui->setShown("noticeWindow", true);
  settle();
  EXPECT_EQ(ui->clientSize("previewWindow"), larger);
  EXPECT_EQ(preview->size(), before);
  EXPECT_EQ(preview->frameGeometry().topLeft(), available.topLeft());
  for (const char* name : {"mainWindow", "noticeWindow"}) {
    SCOPED_TRACE(name);
    EXPECT_TRUE(available.contains(ui->gadget(name)->frameGeometry()));
  }
}

// The notice comes up in front of the two other windows, also of those
// that came on screen after it.
TEST_F(WindowsTest, NoticeComesUpInFront) {
  // The offscreen platform answers topLevelAt from the order in which the
  // windows were made; an X server answers it from their stacking.
  if (QGuiApplication::platformName() == QStringLiteral("offscreen"))
    GTEST_SKIP() << "no stacking order on the offscreen platform";
  ui->setShown("noticeWindow", true);
  ui->showWindows();
  settle();
  QWidget* notice = ui->gadget("noticeWindow");
  ui->setShown("noticeWindow", true);
  settle();
  int covered = 0;
  for (const char* name : {"mainWindow", "previewWindow"}) {
    SCOPED_TRACE(name);
    const QRect both = notice->frameGeometry() & ui->gadget(name)->frameGeometry();
    if (both.isEmpty()) continue;
    ++covered;
    EXPECT_EQ(QApplication::topLevelAt(both.center()), notice);
  }
  // The notice's built-in place lies within the main window's.
  EXPECT_GE(covered, 1);
}

// Real windows on screens of other sizes and scales: each screen is the
// one screen of the offscreen platform in a child process of this program,
// which runs the test below on it.  The variable, set for the child alone,
// gives what the child must find: the screen's area as the program sees it
// ("x y width height"), whether it has room for the main and the preview
// window apart, and whether both stay at their built-in places.
constexpr char kScreenVariable[] = "QV_PLACEMENT_SCREEN";

class RealWindowsOnTheConfiguredScreen : public ::testing::Test {
 protected:
  void TestBody() override {
    const QList<QByteArray> v = qgetenv(kScreenVariable).split(' ');
    ASSERT_EQ(v.size(), 6);
    const QRect logical(v[0].toInt(), v[1].toInt(), v[2].toInt(), v[3].toInt());
    const bool room = v[4] == "1";
    const bool kept = v[5] == "1";
    ASSERT_EQ(QGuiApplication::screens().size(), 1);
    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
    ASSERT_EQ(available, logical) << "the platform did not take the configured screen";

    qv::MainUi ui;
    const char* names[] = {"mainWindow", "previewWindow", "noticeWindow"};
    std::map<std::string, QRect> built;
    for (const char* name : names) built[name] = ui.gadget(name)->geometry();
    ui.showWindows();
    ui.setShown("noticeWindow", true);
    QApplication::processEvents();
    for (const char* name : names) {
      SCOPED_TRACE(name);
      QWidget* w = ui.gadget(name);
      EXPECT_EQ(w->size(), built[name].size());
      const QRect frame = w->frameGeometry();
      EXPECT_TRUE(available.contains(frame.topLeft())) << "frame " << frame.x() << "," << frame.y();
      if (fitsIn(frame.size(), available)) {
        EXPECT_TRUE(available.contains(frame)) << "frame " << frame.x() << "," << frame.y();
      }
    }
    const QRect main = ui.gadget("mainWindow")->frameGeometry();
    const QRect preview = ui.gadget("previewWindow")->frameGeometry();
    ASSERT_EQ(roomForBoth(main.size(), preview.size(), available), room);
    if (room) {
      EXPECT_FALSE(main.intersects(preview));
    }
    if (kept) {
      EXPECT_EQ(ui.gadget("mainWindow")->geometry(), built["mainWindow"]);
      EXPECT_EQ(ui.gadget("previewWindow")->geometry(), built["previewWindow"]);
    }
  }
};

// Only a child process has the test, so that the test list of a plain run
// holds none that would not run.
[[maybe_unused]] const bool childTestRegistered =
    !qEnvironmentVariableIsEmpty(kScreenVariable) &&
    ::testing::RegisterTest("ScreenPlacementChild", "RealWindowsOnTheConfiguredScreen", nullptr,
                            nullptr, __FILE__, __LINE__, []() -> ::testing::Test* {
                              return new RealWindowsOnTheConfiguredScreen;
                            }) != nullptr;

TEST(ScreenPlacement, RealWindowsOnScreensOfEverySize) {
  struct Case {
    const char* why;
    QRect pixels;   // the screen in device pixels
    int dpi;        // 96 is a scale of 1
    QRect logical;  // what the program sees of it
    bool room;      // for the main and the preview window side by side or stacked
    bool kept;      // both at their built-in places
  };
  const Case cases[] = {
      {"1366 x 768", QRect(0, 0, 1366, 768), 96, QRect(0, 0, 1366, 768), true, false},
      {"1024 x 768", QRect(0, 0, 1024, 768), 96, QRect(0, 0, 1024, 768), false, false},
      {"800 x 600", QRect(0, 0, 800, 600), 96, QRect(0, 0, 800, 600), false, false},
      {"640 x 480: smaller than the preview window", QRect(0, 0, 640, 480), 96,
       QRect(0, 0, 640, 480), false, false},
      {"1920 x 1080", QRect(0, 0, 1920, 1080), 96, QRect(0, 0, 1920, 1080), true, true},
      {"1920 x 1080 at 125 %", QRect(0, 0, 1920, 1080), 120, QRect(0, 0, 1536, 864), true, false},
      {"1920 x 1080 at 200 %: smaller than the preview window", QRect(0, 0, 1920, 1080), 192,
       QRect(0, 0, 960, 540), false, false},
      {"the only screen at 1920,0", QRect(1920, 0, 1366, 768), 96, QRect(1920, 0, 1366, 768), true,
       false},
  };
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString config = dir.filePath(QStringLiteral("screen.json"));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    {
      QFile f(config);
      ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
      f.write(QStringLiteral("{\"screens\": [{\"name\": \"probe\", \"x\": %1, \"y\": %2, "
                             "\"width\": %3, \"height\": %4, \"logicalDpi\": %5, "
                             "\"logicalBaseDpi\": 96, \"dpr\": 1}]}")
                  .arg(c.pixels.x())
                  .arg(c.pixels.y())
                  .arg(c.pixels.width())
                  .arg(c.pixels.height())
                  .arg(c.dpi)
                  .toUtf8());
    }
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen:configfile=") + config);
    env.insert(QString::fromLatin1(kScreenVariable), QStringLiteral("%1 %2 %3 %4 %5 %6")
                                                         .arg(c.logical.x())
                                                         .arg(c.logical.y())
                                                         .arg(c.logical.width())
                                                         .arg(c.logical.height())
                                                         .arg(c.room ? 1 : 0)
                                                         .arg(c.kept ? 1 : 0));
    QProcess child;
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_filter=ScreenPlacementChild.*")});
    ASSERT_TRUE(child.waitForFinished(-1));
    const std::string out = child.readAll().toStdString();
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit) << out;
    EXPECT_EQ(child.exitCode(), 0) << out;
    // The child ran the test, rather than finding none to run.
    EXPECT_NE(out.find("[  PASSED  ] 1 test."), std::string::npos) << out;
  }
}

// Captions side by side in one group are drawn at one size, however many of
// them had to shrink to fit their boxes.
TEST_F(WindowsTest, CaptionsOfOneGroupShareOneSize) {
  int groups = 0;
  std::set<std::string> seen;
  for (const char* window : {"mainWindow", "previewWindow", "noticeWindow"}) {
    for (QWidget* area : ui->gadget(window)->findChildren<QWidget*>()) {
      std::set<int> sizes;
      std::string names;
      for (QWidget* w : area->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
        auto* l = qobject_cast<QLabel*>(w);
        auto* b = qobject_cast<QAbstractButton*>(w);
        const QString caption = l ? l->text() : b ? b->text() : QString();
        if (caption.isEmpty() || (l && l->wordWrap()) || qobject_cast<QStatusBar*>(area)) continue;
        sizes.insert(w->font().pixelSize());
        names += caption.toStdString() + " (" + std::to_string(w->font().pixelSize()) + ") ";
        seen.insert(caption.toStdString());
      }
      if (sizes.size() < 1) continue;
      ++groups;
      SCOPED_TRACE(names);
      EXPECT_EQ(sizes.size(), 1u);
    }
  }
  EXPECT_GE(groups, 15);
  for (const char* c : {"Dot halftone", "Path width", "Load", "Save on export", "Min. diameter"})
    EXPECT_EQ(seen.count(c), 1u) << c;
  EXPECT_EQ(ui->gadget("dotHalftoneRadio")->font().pixelSize(),
            ui->gadget("pathWidthRadio")->font().pixelSize());
}

// A status text longer than its bar keeps both ends in view, the reason at
// the end above all; the whole text stays reachable.
TEST_F(WindowsTest, LongStatusTextKeepsItsEndVisible) {
  ui->showWindows();
  settle();
  const std::string text =
      "Image not loaded: /tmp/qv_photos_2024/holiday photo 2024 beach sunset with the whole "
      "family and the dog.jpeg: no such file";
  ui->setStatusText("previewWindow", text);
  auto* bar = ui->gadget("previewWindow")->findChild<QStatusBar*>();
  ASSERT_NE(bar, nullptr);
  auto* line = bar->findChild<QLabel*>();
  ASSERT_NE(line, nullptr);
  auto shown = [&] { return line->text().toStdString(); };
  EXPECT_EQ(ui->statusText("previewWindow"), text);
  EXPECT_EQ(line->toolTip().toStdString(), text);
  EXPECT_EQ(line->accessibleDescription().toStdString(), text);
  ASSERT_NE(shown(), text) << "520 px cannot hold it";
  EXPECT_EQ(shown().rfind("Image not loaded: /tmp", 0), 0u) << shown();
  EXPECT_TRUE(line->text().endsWith("dog.jpeg: no such file")) << shown();
  EXPECT_TRUE(line->text().contains(QChar(0x2026))) << shown();
  EXPECT_LE(line->fontMetrics().horizontalAdvance(line->text()), line->contentsRect().width());

  // A wider window shows more of it, a narrower one less, each time elided
  // anew; wide enough, the whole text.
  const qsizetype at520 = line->text().size();
  ui->resizeClient("previewWindow", QSize(300, 580));
  settle();
  EXPECT_LT(line->text().size(), at520);
  EXPECT_TRUE(line->text().endsWith("no such file")) << shown();
  ui->resizeClient("previewWindow", QSize(1400, 580));
  settle();
  EXPECT_EQ(shown(), text);
  // A short text is shown whole.
  ui->setStatusText("previewWindow", "Dots: 12");
  EXPECT_EQ(shown(), "Dots: 12");
  EXPECT_EQ(line->toolTip().toStdString(), "Dots: 12");
}

TEST_F(WindowsTest, RadioClickClearsItsGroupOnlyAndReports) {
  struct Case {
    const char* why;
    const char* click;
    std::vector<const char*> selected;
    std::vector<const char*> clear;
  };
  const Case cases[] = {
      {"centre clears top left",
       "zeroCentreRadio",
       {"zeroCentreRadio", "circleRadio", "lineRadio"},
       {"zeroTopLeftRadio", "zeroTopRightRadio", "zeroBottomLeftRadio", "zeroBottomRightRadio"}},
      {"square clears circle, other groups kept",
       "squareRadio",
       {"squareRadio", "zeroCentreRadio", "blackWhiteRadio", "dotHalftoneRadio", "lineRadio"},
       {"circleRadio", "turnedSquareRadio", "zeroTopLeftRadio"}},
      {"clicking the selected one keeps it selected",
       "squareRadio",
       {"squareRadio"},
       {"circleRadio", "turnedSquareRadio"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    events.clear();
    qobject_cast<QAbstractButton*>(ui->gadget(c.click))->click();
    for (const char* s : c.selected) EXPECT_TRUE(ui->isChecked(s)) << s;
    for (const char* s : c.clear) EXPECT_FALSE(ui->isChecked(s)) << s;
    ASSERT_EQ(events.size(), 1u);
    EXPECT_TRUE(sameEvent(events[0], qv::UiEvent::Kind::GadgetAction, c.click));
  }
}

TEST_F(WindowsTest, RadioMouseClickOnACaptionlessButton) {
  ui->showWindows();
  ui->setShown("gcodePanel", true);
  settle();
  QWidget* r = ui->gadget("zeroBottomRightRadio");
  const QPointF at(r->width() / 2.0, r->height() / 2.0);
  const QPointF global = r->mapToGlobal(at);
  QMouseEvent press(QEvent::MouseButtonPress, at, global, Qt::LeftButton, Qt::LeftButton,
                    Qt::NoModifier);
  QMouseEvent release(QEvent::MouseButtonRelease, at, global, Qt::LeftButton, Qt::NoButton,
                      Qt::NoModifier);
  QApplication::sendEvent(r, &press);
  QApplication::sendEvent(r, &release);
  EXPECT_TRUE(ui->isChecked("zeroBottomRightRadio"));
  EXPECT_FALSE(ui->isChecked("zeroTopLeftRadio"));
  ASSERT_EQ(events.size(), 1u);
  EXPECT_TRUE(sameEvent(events[0], qv::UiEvent::Kind::GadgetAction, "zeroBottomRightRadio"));
}

TEST_F(WindowsTest, RadioStateFromCodeChangesThatButtonAlone) {
  ui->setChecked("whiteBlackRadio", true);
  EXPECT_TRUE(ui->isChecked("whiteBlackRadio"));
  EXPECT_TRUE(ui->isChecked("blackWhiteRadio"));
  ui->setChecked("zeroTopLeftRadio", false);
  for (const char* z : {"zeroTopLeftRadio", "zeroTopRightRadio", "zeroBottomLeftRadio",
                        "zeroBottomRightRadio", "zeroCentreRadio"})
    EXPECT_FALSE(ui->isChecked(z)) << z;
  EXPECT_TRUE(events.empty());
  // A later click still applies the rule to the whole group.
  qobject_cast<QAbstractButton*>(ui->gadget("blackWhiteRadio"))->click();
  EXPECT_TRUE(ui->isChecked("blackWhiteRadio"));
  EXPECT_FALSE(ui->isChecked("whiteBlackRadio"));
}

TEST_F(WindowsTest, EveryRadioIsAnAccessibleRadioButton) {
  // States set from code break the group rule on purpose: the interface
  // must tell each button's own state, not what the rule implies.
  ui->setChecked("sineRadio", true);
  ui->setChecked("zeroTopLeftRadio", false);
  int radios = 0;
  for (const auto& group : radioGroups()) {
    for (const SpokenRadio& r : group) {
      SCOPED_TRACE(r.name);
      ++radios;
      QAccessibleInterface* a = QAccessible::queryAccessibleInterface(ui->gadget(r.name));
      ASSERT_NE(a, nullptr);
      EXPECT_EQ(a->role(), QAccessible::RadioButton);
      EXPECT_EQ(a->text(QAccessible::Name).toStdString(), r.spoken);
      const QAccessible::State state = a->state();
      EXPECT_TRUE(state.checkable);
      EXPECT_EQ(state.checked != 0, ui->isChecked(r.name));
      ASSERT_NE(a->actionInterface(), nullptr);
      const QStringList actions = a->actionInterface()->actionNames();
      EXPECT_TRUE(actions.contains(QAccessibleActionInterface::toggleAction()));
      EXPECT_TRUE(actions.contains(QAccessibleActionInterface::pressAction()));
    }
  }
  EXPECT_EQ(radios, 14);
  EXPECT_TRUE(ui->isChecked("sineRadio") && ui->isChecked("lineRadio"));
  // The other buttons keep what Qt makes of them.
  EXPECT_EQ(QAccessible::queryAccessibleInterface(ui->gadget("exportBorderBox"))->role(),
            QAccessible::CheckBox);
  EXPECT_EQ(QAccessible::queryAccessibleInterface(ui->gadget("fitMaxDButton"))->role(),
            QAccessible::Button);
  EXPECT_TRUE(events.empty());
}

// A screen reader's toggle or press is a click: its group is cleared, the
// other groups are left alone and the program is told.  A selected button
// stays selected.
TEST_F(WindowsTest, AccessibleRadioActionIsAClick) {
  struct Case {
    const char* why;
    const char* radio;
    bool press;  // else toggle
    bool selectedBefore;
  };
  const Case cases[] = {
      {"toggle White/Black", "whiteBlackRadio", false, false},
      {"toggle the selected White/Black", "whiteBlackRadio", false, true},
      {"press Path width", "pathWidthRadio", true, false},
      {"toggle the selected Path width", "pathWidthRadio", false, true},
      {"toggle Dot halftone back", "dotHalftoneRadio", false, false},
      {"press the selected Dot halftone", "dotHalftoneRadio", true, true},
      {"toggle the third of three shapes", "turnedSquareRadio", false, false},
      {"press Sine wave", "sineRadio", true, false},
      {"toggle the top-right zero", "zeroTopRightRadio", false, false},
      {"press the centre zero", "zeroCentreRadio", true, false},
      {"toggle the selected centre zero", "zeroCentreRadio", false, true},
      {"press the bottom-left zero", "zeroBottomLeftRadio", true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    ASSERT_EQ(ui->isChecked(c.radio), c.selectedBefore);
    std::map<std::string, bool> before;
    for (const auto& group : radioGroups())
      for (const SpokenRadio& r : group) before[r.name] = ui->isChecked(r.name);
    events.clear();
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(ui->gadget(c.radio));
    ASSERT_NE(a, nullptr);
    ASSERT_NE(a->actionInterface(), nullptr);
    a->actionInterface()->doAction(c.press ? QAccessibleActionInterface::pressAction()
                                           : QAccessibleActionInterface::toggleAction());
    EXPECT_TRUE(a->state().checked);
    for (const auto& group : radioGroups()) {
      const bool ours = std::any_of(group.begin(), group.end(), [&](const SpokenRadio& r) {
        return std::string_view(r.name) == c.radio;
      });
      for (const SpokenRadio& r : group) {
        const bool expected = std::string_view(r.name) == c.radio || (!ours && before[r.name]);
        EXPECT_EQ(ui->isChecked(r.name), expected) << r.name;
      }
    }
    ASSERT_EQ(events.size(), 1u);
    EXPECT_TRUE(sameEvent(events[0], qv::UiEvent::Kind::GadgetAction, c.radio));
  }
}

// Space on a focused radio button is a click; the zoom slider takes the
// focus and moves by the keys of any slider.
TEST_F(WindowsTest, KeyboardSelectsRadiosAndMovesTheZoomSlider) {
  ui->showWindows();
  settle();
  struct RadioCase {
    const char* why;
    const char* radio;
    const char* cleared;
  };
  const RadioCase radios[] = {
      {"Space on an unselected one", "whiteBlackRadio", "blackWhiteRadio"},
      {"Space on the selected one keeps it", "whiteBlackRadio", "blackWhiteRadio"},
      {"Space on another group", "pathWidthRadio", "dotHalftoneRadio"},
  };
  for (const RadioCase& c : radios) {
    SCOPED_TRACE(c.why);
    QWidget* r = ui->gadget(c.radio);
    EXPECT_TRUE(r->focusPolicy() & Qt::TabFocus);
    r->setFocus(Qt::TabFocusReason);
    ASSERT_EQ(r->window()->focusWidget(), r);
    events.clear();
    typeKey(r, Qt::Key_Space);
    EXPECT_TRUE(ui->isChecked(c.radio));
    EXPECT_FALSE(ui->isChecked(c.cleared));
    ASSERT_EQ(events.size(), 1u);
    EXPECT_TRUE(sameEvent(events[0], qv::UiEvent::Kind::GadgetAction, c.radio));
  }
  EXPECT_TRUE(ui->isChecked("circleRadio")) << "other groups untouched";

  auto* slider = qobject_cast<QScrollBar*>(ui->gadget("zoomSlider"));
  ASSERT_NE(slider, nullptr);
  // Qt gives click focus only on a press from the window system, which no
  // event sent here is; the policy is what it goes by.
  EXPECT_EQ(slider->focusPolicy(), Qt::StrongFocus);
  // Tab from the button beside it.
  QWidget* update = ui->gadget("updatePreviewButton");
  update->setFocus(Qt::TabFocusReason);
  ASSERT_EQ(slider->window()->focusWidget(), update);
  typeKey(update, Qt::Key_Tab);
  EXPECT_EQ(slider->window()->focusWidget(), slider);
  struct KeyCase {
    const char* why;
    int key;
    int expect;
  };
  const KeyCase keys[] = {
      {"Left", Qt::Key_Left, 18},
      {"Left again", Qt::Key_Left, 17},
      {"Right", Qt::Key_Right, 18},
      {"Page Down", Qt::Key_PageDown, 17},
      {"Page Up", Qt::Key_PageUp, 18},
      {"Home", Qt::Key_Home, 0},
      {"Left at the left end stays", Qt::Key_Left, 0},
      {"Page Down at the left end stays", Qt::Key_PageDown, 0},
      {"End", Qt::Key_End, 19},
      {"Right at the right end stays", Qt::Key_Right, 19},
  };
  for (const KeyCase& c : keys) {
    SCOPED_TRACE(c.why);
    const int before = ui->sliderPosition();
    events.clear();
    typeKey(slider, c.key);
    EXPECT_EQ(ui->sliderPosition(), c.expect);
    if (c.expect == before) {
      EXPECT_TRUE(events.empty());
      continue;
    }
    ASSERT_EQ(events.size(), 1u);
    EXPECT_TRUE(sameEvent(events[0], qv::UiEvent::Kind::GadgetAction, "zoomSlider", c.expect));
  }
  // The wheel keeps the scroll bar's way: turned down, toward the right end.
  slider->setValue(10);
  const QPointF at(slider->width() / 2.0, slider->height() / 2.0);
  QWheelEvent down(at, slider->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton,
                   Qt::NoModifier, Qt::NoScrollPhase, false);
  QApplication::sendEvent(slider, &down);
  EXPECT_GT(ui->sliderPosition(), 10);
}

TEST_F(WindowsTest, ButtonsCheckBoxesAndTabsReport) {
  qobject_cast<QAbstractButton*>(ui->gadget("fitMaxDButton"))->click();
  qobject_cast<QAbstractButton*>(ui->gadget("exportBorderBox"))->click();
  ui->gadget("mainTabs")->findChild<QTabBar*>()->setCurrentIndex(3);
  ASSERT_EQ(events.size(), 3u);
  EXPECT_TRUE(sameEvent(events[0], qv::UiEvent::Kind::GadgetAction, "fitMaxDButton"));
  EXPECT_TRUE(sameEvent(events[1], qv::UiEvent::Kind::GadgetAction, "exportBorderBox"));
  EXPECT_TRUE(ui->isChecked("exportBorderBox"));
  EXPECT_TRUE(sameEvent(events[2], qv::UiEvent::Kind::GadgetAction, "mainTabs", 3));
  EXPECT_EQ(ui->tabIndex(), 3);
  // Panels change only when told to.
  EXPECT_TRUE(ui->isShown("generalPanel"));
  ui->setShown("generalPanel", false);
  ui->setShown("dxfPanel", true);
  EXPECT_FALSE(ui->isShown("generalPanel"));
  EXPECT_TRUE(ui->isShown("dxfPanel"));
}

TEST_F(WindowsTest, TextsRoundTripAsUtf8AndUnknownNamesAreHarmless) {
  const std::string path =
      "/home/\xc3\xa9milie/Bild gr\xc3\xb6\xc3\x9f"
      "e.jpeg";
  ui->setText("sourceImageField", path);
  EXPECT_EQ(ui->text("sourceImageField"), path);
  ui->setText("heightField", "  12 ");
  EXPECT_EQ(ui->text("heightField"), "  12 ");
  // A field holds the whole text it is given, however long (a settings file
  // may carry any value, and saving writes the field back).
  const std::string longText(40000, 'x');
  ui->setText("sourceImageField", longText);
  EXPECT_EQ(ui->text("sourceImageField").size(), longText.size());
  EXPECT_EQ(ui->gadget("noSuchGadget"), nullptr);
  EXPECT_EQ(ui->text("noSuchGadget"), "");
  EXPECT_FALSE(ui->isChecked("noSuchGadget"));
  EXPECT_FALSE(ui->isChecked("widthField"));
  ui->setText("noSuchGadget", "x");
  ui->setChecked("noSuchGadget", true);
  ui->setShown("noSuchGadget", true);
  EXPECT_FALSE(ui->isShown("noSuchGadget"));
  EXPECT_TRUE(events.empty());
}

TEST_F(WindowsTest, ZoomSliderRangeStepsAndEvents) {
  auto* s = qobject_cast<QScrollBar*>(ui->gadget("zoomSlider"));
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->orientation(), Qt::Horizontal);
  EXPECT_EQ(s->minimum(), 0);
  EXPECT_EQ(s->maximum(), 19);
  EXPECT_EQ(s->singleStep(), 1);
  EXPECT_EQ(s->pageStep(), 1);

  struct Case {
    const char* why;
    QAbstractSlider::SliderAction action;
    int expect;
  };
  const Case cases[] = {
      {"arrow left", QAbstractSlider::SliderSingleStepSub, 18},
      {"click beside the thumb", QAbstractSlider::SliderPageStepSub, 17},
      {"arrow right", QAbstractSlider::SliderSingleStepAdd, 18},
      {"page right", QAbstractSlider::SliderPageStepAdd, 19},
      {"page right at the end stays", QAbstractSlider::SliderPageStepAdd, 19},
      {"to the left end", QAbstractSlider::SliderToMinimum, 0},
      {"arrow left at the end stays", QAbstractSlider::SliderSingleStepSub, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    const int before = ui->sliderPosition();
    events.clear();
    s->triggerAction(c.action);
    EXPECT_EQ(ui->sliderPosition(), c.expect);
    if (c.expect != before) {
      ASSERT_EQ(events.size(), 1u);
      EXPECT_TRUE(sameEvent(events[0], qv::UiEvent::Kind::GadgetAction, "zoomSlider", c.expect));
    }
  }
  // Dragging the thumb reports every position it passes.
  events.clear();
  s->setSliderDown(true);
  for (int p : {3, 4, 5}) s->setSliderPosition(p);
  s->setSliderDown(false);
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[2].data, 5);
}

TEST_F(WindowsTest, PreviewBarFollowsTheClientSize) {
  ui->showWindows();
  settle();
  struct Case {
    const char* why;
    QSize client;
    QPoint bar;
  };
  const Case cases[] = {
      {"larger", QSize(800, 700), QPoint(150, 640)},
      {"narrower than the bar: both ends cut off", QSize(400, 300), QPoint(-50, 240)},
      {"odd width rounds the half down", QSize(801, 700), QPoint(150, 640)},
      {"back to the start size", QSize(520, 580), QPoint(10, 520)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    events.clear();
    ui->resizeClient("previewWindow", c.client);
    settle();
    EXPECT_EQ(ui->clientSize("previewWindow"), c.client);
    EXPECT_EQ(ui->gadget("previewBar")->geometry(), QRect(c.bar, QSize(500, 50)));
    EXPECT_EQ(placeIn("updatePreviewButton", "previewWindow").topLeft(), c.bar + QPoint(4 + 5, 16));
    ASSERT_FALSE(events.empty());
    EXPECT_TRUE(sameEvent(events.back(), qv::UiEvent::Kind::WindowSize, "previewWindow"));
  }
}

TEST_F(WindowsTest, CloseBoxReportsAndLeavesTheWindowOpen) {
  ui->showWindows();
  ui->setShown("noticeWindow", true);
  settle();
  for (const char* w : {"mainWindow", "previewWindow", "noticeWindow"}) {
    SCOPED_TRACE(w);
    events.clear();
    EXPECT_FALSE(ui->gadget(w)->close());
    settle();
    EXPECT_TRUE(ui->gadget(w)->isVisible());
    ASSERT_EQ(events.size(), 1u);
    EXPECT_TRUE(sameEvent(events[0], qv::UiEvent::Kind::WindowClose, w));
  }
}

TEST_F(WindowsTest, CanvasRebuildAndPresent) {
  EXPECT_EQ(ui->canvasImage().size(), QSize(500, 500));
  EXPECT_EQ(ui->canvasImage().pixel(0, 0), qRgb(255, 255, 255));
  QPointer<QWidget> old = ui->gadget("previewCanvas");

  ui->rebuildCanvas(10, 10, 780, 630);
  EXPECT_TRUE(old.isNull());
  QWidget* c = ui->gadget("previewCanvas");
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->objectName(), "previewCanvas");
  EXPECT_EQ(c->geometry(), QRect(10, 10, 780, 630));
  EXPECT_FALSE(c->isHidden());
  EXPECT_EQ(ui->canvasImage().size(), QSize(780, 630));
  EXPECT_EQ(ui->canvasImage().pixel(779, 629), qRgb(255, 255, 255));

  ui->canvasImage().fill(qRgb(0, 0, 0));
  ui->canvasImage().setPixel(7, 5, qRgb(200, 10, 20));
  ui->presentCanvas();
  const QImage shown = c->grab().toImage();
  EXPECT_EQ(shown.pixel(7, 5), qRgb(200, 10, 20));
  EXPECT_EQ(shown.pixel(0, 0), qRgb(0, 0, 0));

  // A window smaller than the margins leaves no room: an empty canvas, no crash.
  ui->rebuildCanvas(10, 10, -10, -40);
  EXPECT_TRUE(ui->canvasImage().isNull());
  EXPECT_EQ(ui->gadget("previewCanvas")->size(), QSize(0, 0));
  ui->presentCanvas();
}

}  // namespace
