#pragma once
// The widget kinds behind MainUi: top-level windows with a fixed client area
// and an optional status bar, the tab strip with its page area, the preview
// canvas, the zoom slider and the radio button of the group rule with what
// accessibility makes of it.  Internal to the shell.

#include <functional>
#include <string>

#include <QFont>
#include <QImage>
#include <QLabel>
#include <QMargins>
#include <QRadioButton>
#include <QRect>
#include <QScrollBar>
#include <QSize>
#include <QWidget>

class QFrame;
class QStatusBar;
class QTabBar;

namespace qv::ui_detail {

// The text of noticeLabel: five lines joined by line feeds.
const char* noticeText();

// The face of every window's gadgets.
QFont captionFont();
// Makes the captions of the labels, buttons, check boxes and radio buttons
// directly inside `area` fit the visible part of their boxes, all at one
// size: the largest at which each of them fits, so that gadgets side by
// side never show their captions at different sizes.
void fitCaptions(QWidget* area);

// A status text that keeps its end in view: a text wider than the bar is
// shown with its middle elided (a long path loses its middle, the reason at
// the end stays), re-elided whenever the bar changes width; the whole text
// is the tooltip and the accessible description.
class StatusLine : public QLabel {
 public:
  explicit StatusLine(QWidget* parent);
  const QString& fullText() const { return full_; }
  void setFullText(const QString& text);

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void elide();
  QString full_;
};

class TopWindow : public QWidget {
 public:
  // clientRect: screen place and size of the client area; a status bar adds
  // to the window's height below it.
  TopWindow(const char* name, const char* title, QRect clientRect, bool statusBar, bool resizable);

  QWidget* client() const { return client_; }
  std::string statusText() const;
  void setStatusText(const std::string& text);
  void resizeClient(QSize size);

  // Where the window was told to stand: the screen place of its client
  // area.
  QPoint place() const { return place_; }
  // The frame's margins around the window as the platform knows them now:
  // none before a window manager has framed the window, or on a platform
  // without frames.
  QMargins frameMargins() const;
  // The frame the window would have at place(), with the given margins.
  QRect frameAtPlace(QMargins margins) const;
  // Whether the placement may still move the window: it has been placed
  // and nobody has moved it since, other than a window manager framing it.
  bool mayPlace() const;
  // Moves the window, never resizing it, so that its frame, assumed to
  // have the given margins, has its top-left corner at `corner`.
  void placeFrameAt(QPoint corner, QMargins margins);
  // Moves the window the least that puts its whole frame on the available
  // screen area: the placement of a window that has no onPlace.
  void fitOnScreen();

  std::function<void()> onClose;
  std::function<void(QSize)> onClientResize;
  // Places the window (and whichever windows it is placed together with)
  // when it is first shown, and once more when its frame margins turn out
  // other than those it was placed with.
  std::function<void()> onPlace;

 protected:
  bool event(QEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  enum class Placing { NotYet, Placed, Settled };
  void runPlacement();
  void recheckPlacement();

  QWidget* client_ = nullptr;
  QStatusBar* status_ = nullptr;
  StatusLine* statusLabel_ = nullptr;
  int statusHeight_ = 0;
  QSize lastClient_;
  QPoint place_;
  Placing placing_ = Placing::NotYet;
  // Where the placement last put the client area, and the frame margins
  // the platform knew then.
  QPoint placedAt_;
  QMargins placedMargins_;
  bool moving_ = false;  // inside placeFrameAt
};

class TabStrip : public QWidget {
 public:
  explicit TabStrip(QWidget* parent);
  void addItem(const char* caption);
  QTabBar* bar() const { return bar_; }
  QWidget* page() const { return page_; }  // where the panels are placed
  void placeParts();

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  QTabBar* bar_ = nullptr;
  QFrame* frame_ = nullptr;
  QWidget* page_ = nullptr;
};

class PreviewCanvas : public QWidget {
 public:
  PreviewCanvas(QWidget* parent, int w, int h);
  QImage& image() { return image_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QImage image_;
};

class ExclusiveRadio : public QRadioButton {
 public:
  using QRadioButton::QRadioButton;

 protected:
  void nextCheckState() override;
};

// The zoom slider: a scroll bar whose keys move the thumb as a slider's do.
class ZoomBar : public QScrollBar {
 public:
  explicit ZoomBar(QWidget* parent) : QScrollBar(Qt::Horizontal, parent) {}

 protected:
  void keyPressEvent(QKeyEvent* event) override;
};

// Makes accessibility present every radio button (all of them are
// ExclusiveRadio) as a radio button whose actions, toggle and press, are a
// click.  Needed before the first button is built; calling it again does
// nothing.
void installRadioAccessibility();

}  // namespace qv::ui_detail
