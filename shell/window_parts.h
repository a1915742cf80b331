#pragma once
// The widget kinds behind MainUi: top-level windows with a fixed client area
// and an optional status bar, the tab strip with its page area, the preview
// canvas and the radio button of the group rule.  Internal to the shell.

#include <functional>
#include <string>

#include <QFont>
#include <QImage>
#include <QRadioButton>
#include <QRect>
#include <QSize>
#include <QWidget>

class QFrame;
class QLabel;
class QStatusBar;
class QTabBar;

namespace qv::ui_detail {

// The text of noticeLabel: five lines joined by line feeds.
const char* noticeText();

// The face of every window's gadgets.
QFont captionFont();
// Makes the caption of a label, button, check box or radio button fit the
// visible part of its box, by a smaller size where the face is too wide.
void fitCaption(QWidget* w);

class TopWindow : public QWidget {
 public:
  // clientRect: screen place and size of the client area; a status bar adds
  // to the window's height below it.
  TopWindow(const char* name, const char* title, QRect clientRect, bool statusBar, bool resizable);

  QWidget* client() const { return client_; }
  std::string statusText() const;
  void setStatusText(const std::string& text);
  void resizeClient(QSize size);

  std::function<void()> onClose;
  std::function<void(QSize)> onClientResize;

 protected:
  void closeEvent(QCloseEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  QWidget* client_ = nullptr;
  QStatusBar* status_ = nullptr;
  QLabel* statusLabel_ = nullptr;
  int statusHeight_ = 0;
  QSize lastClient_;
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

}  // namespace qv::ui_detail
