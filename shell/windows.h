#pragma once
// The three windows of the program and every gadget in them, built once and
// owned by one MainUi object.  The rest of the shell reaches the gadgets by
// their names ("sourceImageField", "zeroTopLeftRadio", ...), either through
// the GadgetAccess operations or, for the event loop, through gadget().
//
// Every user action becomes one UiEvent handed to onEvent:
//  - a push button, radio button or check box click: GadgetAction, source the
//    gadget's name (a radio click first selects that button and clears the
//    other radio buttons of its group frame); the Space key on a focused
//    button and a screen reader's action on it are such a click;
//  - a change of the tab strip: GadgetAction "mainTabs", data the index;
//  - a change of the zoom slider (mouse or, once it has the focus, the arrow,
//    page, Home and End keys): GadgetAction "zoomSlider", data the position;
//  - a window's close box: WindowClose, source the window's name; the window
//    stays open, whoever handles the event decides what follows;
//  - a change of a window's client size: WindowSize, source the window's name.
// Setting a state from code (setChecked, setText) reports nothing and, for a
// radio button, changes that one button alone.

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <QImage>
#include <QPoint>
#include <QRect>
#include <QSize>

#include "shell/gadget_access.h"
#include "shell/ui_event.h"

class QWidget;
class QRadioButton;
class QScrollBar;

namespace qv {

namespace ui_detail {
class TopWindow;
class TabStrip;
class PreviewCanvas;
}  // namespace ui_detail

// Where a window whose frame would stand at `frame` goes so that it lies on
// the available screen area: where it stands when it fits already, else
// moved (never resized) the least distance that makes it fit; along a side
// on which it is larger than the area, its top or left edge is the area's.
// Returns the new top-left corner of the frame.
QPoint placeOnScreen(QRect frame, QRect available);

// Top-left corners of the frames of the main and the preview window.
struct MainAndPreview {
  QPoint main;
  QPoint preview;
};

// Where the main and the preview window go on the available screen area,
// given their frames (title bar and borders included) at their built-in
// places.  Each frame's top-left corner lies inside the area, and a frame
// that fits lies inside it whole; no frame changes size.  Where each fits
// on its own without covering the other, each is placed as placeOnScreen
// places it.  Otherwise, where the area has room for the two side by side
// or one above the other, they are put apart so that neither covers the
// other, moving the least; where it has no room for that, they are put
// apart as far as it allows, covering each other the least.
MainAndPreview placeMainAndPreview(QRect mainFrame, QRect previewFrame, QRect available);

class MainUi : public GadgetAccess {
 public:
  // Builds all three windows and their gadgets, hidden; a QApplication must
  // exist.  Texts, ticks and selections are those of a first start.
  MainUi();
  ~MainUi() override;
  MainUi(const MainUi&) = delete;
  MainUi& operator=(const MainUi&) = delete;

  // GadgetAccess.  text() of a window is its title; of a button, check box or
  // label its caption.  Unknown names read as empty / clear and are ignored
  // when set.
  std::string text(std::string_view gadget) const override;
  void setText(std::string_view gadget, const std::string& text) override;
  bool isChecked(std::string_view gadget) const override;
  void setChecked(std::string_view gadget, bool on) override;
  std::string statusText(std::string_view window) const override;
  void setStatusText(std::string_view window, const std::string& text) override;

  // The widget of a named gadget or window; nullptr when there is none.
  QWidget* gadget(std::string_view name) const;
  // Shows or hides a gadget or window (tab panels, noticeWindow, ...).
  // The notice, each time it is shown, comes up in front of the other
  // windows.
  void setShown(std::string_view name, bool shown);
  // False when the gadget itself was hidden; a child of a window that is not
  // on screen still counts as shown.
  bool isShown(std::string_view name) const;

  int sliderPosition() const;  // zoomSlider, 0 to 19
  int tabIndex() const;        // selected item of mainTabs
  // Client area of "mainWindow", "previewWindow" or "noticeWindow" (above
  // the status bar); an empty size for any other name.
  QSize clientSize(std::string_view window) const;
  // Resizes a window so that its client area gets the given size, as the
  // user's sizing frame would (reports WindowSize when the size changes).
  void resizeClient(std::string_view window, QSize size);
  // Shows mainWindow and previewWindow; noticeWindow is shown on demand.
  void showWindows();

  // The preview canvas: the image it shows, a new canvas in previewWindow
  // (the old one is freed; the image is blank white, or null when w or h is
  // not positive), and showing the image's current content.
  QImage& canvasImage();
  void rebuildCanvas(int x, int y, int w, int h);
  void presentCanvas();

  std::function<void(const UiEvent&)> onEvent;

 private:
  void build();
  void emitEvent(UiEvent::Kind kind, const std::string& source, std::int32_t data = 0);
  void radioClicked(QRadioButton* button);
  void previewClientResized(QSize size);
  void placeMainAndPreviewWindows();
  ui_detail::TopWindow* window(std::string_view name) const;

  // Build helpers: each places the new gadget in the inner area `in` and
  // registers it under `name` when a name is given.
  QWidget* groupFrame(QWidget* in, const char* name, const char* title, int x, int y, int w, int h);
  void label(QWidget* in, const char* caption, int x, int y, int w, int h);
  void field(QWidget* in, const char* name, const char* text, int x, int y, int w, int h);
  void button(QWidget* in, const char* name, const char* caption, int x, int y, int w, int h);
  void checkBox(QWidget* in, const char* name, const char* caption, int x, int y, int w, int h);
  QRadioButton* radio(QWidget* in, const char* name, const char* caption, int x, int y, int w,
                      int h);
  void endRadioGroup();
  void add(const char* name, QWidget* w);
  void fitAllCaptions();

  std::unique_ptr<ui_detail::TopWindow> main_, preview_, notice_;
  ui_detail::TabStrip* tabs_ = nullptr;
  ui_detail::PreviewCanvas* canvas_ = nullptr;
  QWidget* previewBar_ = nullptr;
  QScrollBar* slider_ = nullptr;
  std::map<std::string, QWidget*, std::less<>> byName_;
  std::vector<std::vector<QRadioButton*>> radioGroups_;
  std::vector<QRadioButton*> openGroup_;
  // The inner areas of the group frames and of the notice window, each of
  // whose captions share one size.
  std::vector<QWidget*> captionAreas_;
  std::map<const QRadioButton*, std::size_t> groupOf_;
  bool quiet_ = true;  // no events while the build or code changes a state
};

}  // namespace qv
