#include "shell/windows.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>
#include <vector>

#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QEvent>
#include <QFont>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QFrame>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMargins>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QResizeEvent>
#include <QScreen>
#include <QScrollBar>
#include <QShowEvent>
#include <QSizePolicy>
#include <QStatusBar>
#include <QString>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTabBar>
#include <QWidget>

#include "shell/window_parts.h"

namespace qv {

QPoint placeOnScreen(QRect frame, QRect available) {
  // Each axis alone: the least move along each is the least move of all.
  auto along = [](int start, int length, int areaStart, int areaLength) {
    if (length >= areaLength) return areaStart;
    if (start < areaStart) return areaStart;
    if (start + length > areaStart + areaLength) return areaStart + areaLength - length;
    return start;
  };
  return QPoint(along(frame.x(), frame.width(), available.x(), available.width()),
                along(frame.y(), frame.height(), available.y(), available.height()));
}

namespace {

// Starts of two spans along one axis of the area [start, start + length),
// the first wholly before the second, each moved from where it wants to be
// the least.  The least move is the smallest sum of squared distances: a
// move that one window alone could make is shared between the two, so
// neither is pushed far from its place.  Without room for both, they go to
// the two ends, each start still inside the area.
std::pair<int, int> inOrderAlong(int first, int firstLength, int second, int secondLength,
                                 int start, int length) {
  const int end = start + length;
  if (firstLength + secondLength > length) return {start, std::max(start, end - secondLength)};
  const int a = std::clamp(first, start, end - firstLength - secondLength);
  const int b = std::clamp(second, start + firstLength, end - secondLength);
  if (a + firstLength <= b) return {a, b};
  // They meet: with the second right after the first, the least move puts
  // the first halfway between its place and where the second would have
  // it.
  const int meet =
      static_cast<int>(std::floor(static_cast<double>(first + second - firstLength) / 2.0));
  const int at = std::clamp(meet, start, end - firstLength - secondLength);
  return {at, at + firstLength};
}

long long squaredDistance(QPoint from, QPoint to) {
  const long long dx = to.x() - from.x();
  const long long dy = to.y() - from.y();
  return dx * dx + dy * dy;
}

long long coveredArea(QRect a, QRect b) {
  const QRect both = a & b;
  return both.isEmpty() ? 0 : static_cast<long long>(both.width()) * both.height();
}

}  // namespace

MainAndPreview placeMainAndPreview(QRect mainFrame, QRect previewFrame, QRect available) {
  const MainAndPreview alone{placeOnScreen(mainFrame, available),
                             placeOnScreen(previewFrame, available)};
  auto covered = [&](const MainAndPreview& p) {
    return coveredArea(QRect(p.main, mainFrame.size()), QRect(p.preview, previewFrame.size()));
  };
  if (covered(alone) == 0) return alone;

  // The two frames cover none of each other when one stands wholly below,
  // above, right or left of the other; along the other axis each stays as
  // placeOnScreen puts it.  The built-in places have the main window below
  // the preview, so that order wins a tie.
  auto apart = [&](bool vertical, bool mainFirst) {
    MainAndPreview p = alone;
    const QRect& first = mainFirst ? mainFrame : previewFrame;
    const QRect& second = mainFirst ? previewFrame : mainFrame;
    const auto [a, b] = vertical ? inOrderAlong(first.y(), first.height(), second.y(),
                                                second.height(), available.y(), available.height())
                                 : inOrderAlong(first.x(), first.width(), second.x(),
                                                second.width(), available.x(), available.width());
    QPoint& firstCorner = mainFirst ? p.main : p.preview;
    QPoint& secondCorner = mainFirst ? p.preview : p.main;
    if (vertical) {
      firstCorner.setY(a);
      secondCorner.setY(b);
    } else {
      firstCorner.setX(a);
      secondCorner.setX(b);
    }
    return p;
  };
  const MainAndPreview candidates[] = {apart(true, false), apart(true, true), apart(false, false),
                                       apart(false, true)};
  auto moved = [&](const MainAndPreview& p) {
    return squaredDistance(mainFrame.topLeft(), p.main) +
           squaredDistance(previewFrame.topLeft(), p.preview);
  };
  MainAndPreview best = alone;
  for (const MainAndPreview& c : candidates) {
    const long long cover = covered(c);
    const long long bestCover = covered(best);
    if (cover < bestCover || (cover == bestCover && moved(c) < moved(best))) best = c;
  }
  return best;
}

namespace ui_detail {

// The gadget boxes are small (a 70 px label for "Max. diameter", 80 px for
// a radio button with its indicator), so the windows use a condensed face
// at 11 px; the desktop's usual 12 px face would cut captions off at both
// ends.  Sizes are in pixels so that the screen's resolution changes nothing.
QFont captionFont() {
  QFont f = QApplication::font();
  if (QFontDatabase::hasFamily(QStringLiteral("DejaVu Sans Condensed")))
    f.setFamily(QStringLiteral("DejaVu Sans Condensed"));
  f.setPixelSize(11);
  return f;
}

namespace {

// Captions never shrink below this; smaller text is no longer legible.
constexpr int kSmallestCaptionPx = 8;

int textWidth(const QFontMetrics& fm, const QString& text) {
  // The ink of the last letter can reach past its advance.
  return std::max(fm.horizontalAdvance(text), fm.boundingRect(text).right() + 1);
}

// How far, from the gadget's left edge, the caption reaches as the style
// paints it: indicator, spacing and text of a check box or radio button; a
// centred label or a push button reaches past its box only by what its
// text lacks in room.
int captionReach(QWidget* w) {
  const QFontMetrics fm = w->fontMetrics();
  if (auto* l = qobject_cast<QLabel*>(w)) {
    return l->width() + std::max(0, textWidth(fm, l->text()) - l->contentsRect().width());
  }
  auto* b = qobject_cast<QAbstractButton*>(w);
  if (!b || b->text().isEmpty()) return 0;
  QStyleOptionButton opt;
  opt.initFrom(b);
  opt.text = b->text();
  QStyle* style = b->style();
  if (qobject_cast<QPushButton*>(b)) {
    const QRect contents = style->subElementRect(QStyle::SE_PushButtonContents, &opt, b);
    return b->width() + std::max(0, textWidth(fm, b->text()) - contents.width());
  }
  const bool check = qobject_cast<QCheckBox*>(b) != nullptr;
  const QRect contents = style->subElementRect(
      check ? QStyle::SE_CheckBoxContents : QStyle::SE_RadioButtonContents, &opt, b);
  return std::max(b->sizeHint().width(), contents.left() + textWidth(fm, b->text()));
}

// The width of the part of w that its parents leave visible, measured from
// w's own left edge.
int visibleWidth(QWidget* w) {
  QWidget* top = w->window();
  const QRect own(w->mapTo(top, QPoint(0, 0)), w->size());
  QRect visible = own & top->rect();
  for (QWidget* a = w->parentWidget(); a != top; a = a->parentWidget())
    visible &= QRect(a->mapTo(top, QPoint(0, 0)), a->size());
  return visible.isEmpty() ? 0 : visible.right() + 1 - own.left();
}

bool hasCaption(QWidget* w) {
  if (auto* l = qobject_cast<QLabel*>(w)) return !l->wordWrap() && !l->text().isEmpty();
  auto* b = qobject_cast<QAbstractButton*>(w);
  return b && !b->text().isEmpty();
}

// The largest size, from the area's own down to the smallest legible one,
// at which w's caption fits the visible part of its box.
int fittingSize(QWidget* w, const QFont& base) {
  const int room = visibleWidth(w);
  QFont f = base;
  w->setFont(f);
  while (captionReach(w) > room && f.pixelSize() > kSmallestCaptionPx) {
    f.setPixelSize(f.pixelSize() - 1);
    w->setFont(f);
  }
  return f.pixelSize();
}

}  // namespace

// Even the condensed face leaves a few captions too wide for their box
// ("Dot halftone" beside its indicator in 80 px), and another style, hinting
// or fallback face may leave more: such a caption needs a smaller size.
// Its neighbours take the same one, or the smaller caption beside a larger
// one would read as a fault.
void fitCaptions(QWidget* area) {
  const QFont& base = area->font();
  std::vector<QWidget*> captioned;
  int size = base.pixelSize();
  for (QWidget* w : area->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
    if (!hasCaption(w)) continue;
    captioned.push_back(w);
    size = std::min(size, fittingSize(w, base));
  }
  QFont f = base;
  f.setPixelSize(size);
  for (QWidget* w : captioned) w->setFont(f);
}

// ---- StatusLine ------------------------------------------------------------

StatusLine::StatusLine(QWidget* parent) : QLabel(parent) {
  // Reports carry file paths, which must show as given, never as markup.
  setTextFormat(Qt::PlainText);
  // The bar decides the width; a long text must not ask for more.
  setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  setMinimumWidth(1);
}

void StatusLine::setFullText(const QString& text) {
  full_ = text;
  setToolTip(text);
  setAccessibleDescription(text);
  elide();
}

void StatusLine::resizeEvent(QResizeEvent* event) {
  QLabel::resizeEvent(event);
  elide();
}

void StatusLine::elide() {
  setText(fontMetrics().elidedText(full_, Qt::ElideMiddle, std::max(0, contentsRect().width())));
}

// ---- TopWindow -------------------------------------------------------------

TopWindow::TopWindow(const char* name, const char* title, QRect clientRect, bool statusBar,
                     bool resizable)
    : QWidget(nullptr, resizable ? Qt::Window
                                 : Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                                       Qt::WindowCloseButtonHint) {
  setObjectName(QString::fromUtf8(name));
  setWindowTitle(QString::fromUtf8(title));
  setFont(captionFont());
  client_ = new QWidget(this);
  client_->setObjectName(QString::fromUtf8(name) + QStringLiteral("Client"));
  client_->setGeometry(0, 0, clientRect.width(), clientRect.height());
  if (statusBar) {
    status_ = new QStatusBar(this);
    status_->setSizeGripEnabled(resizable);
    statusLabel_ = new StatusLine(status_);
    status_->addWidget(statusLabel_, 1);
    statusHeight_ = status_->sizeHint().height();
    status_->setGeometry(0, clientRect.height(), clientRect.width(), statusHeight_);
  }
  lastClient_ = clientRect.size();
  place_ = clientRect.topLeft();
  // The place of a top-level widget's geometry is that of its client area,
  // which here starts at the widget's own corner.
  setGeometry(clientRect.x(), clientRect.y(), clientRect.width(),
              clientRect.height() + statusHeight_);
  if (!resizable) setFixedSize(clientRect.width(), clientRect.height() + statusHeight_);
}

std::string TopWindow::statusText() const {
  return statusLabel_ ? statusLabel_->fullText().toStdString() : std::string();
}

void TopWindow::setStatusText(const std::string& text) {
  if (statusLabel_) statusLabel_->setFullText(QString::fromStdString(text));
}

QMargins TopWindow::frameMargins() const {
  const QRect frame = frameGeometry();
  const QRect inside = geometry();
  return QMargins(inside.left() - frame.left(), inside.top() - frame.top(),
                  frame.right() - inside.right(), frame.bottom() - inside.bottom());
}

QRect TopWindow::frameAtPlace(QMargins margins) const {
  return QRect(place_, size()).marginsAdded(margins);
}

bool TopWindow::mayPlace() const {
  // A window manager framing the window may move it along with the frame;
  // a move with the frame unchanged is the user's, and the window theirs.
  return placing_ == Placing::Placed &&
         (geometry().topLeft() == placedAt_ || frameMargins() != placedMargins_);
}

void TopWindow::placeFrameAt(QPoint corner, QMargins margins) {
  // A shown window gets its move event at once; that move is ours, no
  // sign of the user or of a window manager.
  moving_ = true;
  setGeometry(QRect(corner + QPoint(margins.left(), margins.top()), size()));
  moving_ = false;
  placedAt_ = geometry().topLeft();
  placedMargins_ = frameMargins();
}

void TopWindow::fitOnScreen() {
  const QMargins margins = frameMargins();
  const QRect wanted = frameAtPlace(margins);
  QScreen* on = QGuiApplication::screenAt(wanted.topLeft());
  if (!on) on = screen();
  if (!on) return;
  placeFrameAt(placeOnScreen(wanted, on->availableGeometry()), margins);
}

void TopWindow::runPlacement() {
  if (onPlace) {
    onPlace();
  } else if (mayPlace()) {
    fitOnScreen();
  }
}

void TopWindow::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // Once, when first shown: later the user places the window.
  if (placing_ != Placing::NotYet) return;
  placing_ = Placing::Placed;
  placedAt_ = geometry().topLeft();
  placedMargins_ = frameMargins();
  runPlacement();
}

bool TopWindow::event(QEvent* event) {
  const bool done = QWidget::event(event);
  switch (event->type()) {
    // The events by which a window manager's frame shows: the window is
    // moved into it, drawn once mapped in it, or activated.
    case QEvent::Move:
    case QEvent::Paint:
    case QEvent::WindowActivate:
      recheckPlacement();
      break;
    default:
      break;
  }
  return done;
}

void TopWindow::recheckPlacement() {
  if (placing_ != Placing::Placed || moving_) return;
  // Frame margins are often known only once the window manager has framed
  // the shown window: the placement made without them may have left the
  // title bar off the screen, so it runs once more with them.
  if (frameMargins() != placedMargins_) {
    runPlacement();
    placing_ = Placing::Settled;
  } else if (geometry().topLeft() != placedAt_) {
    placing_ = Placing::Settled;
  }
}

void TopWindow::resizeClient(QSize size) { resize(size.width(), size.height() + statusHeight_); }

void TopWindow::closeEvent(QCloseEvent* event) {
  // A close box only reports; the event loop decides whether anything closes.
  event->ignore();
  if (onClose) onClose();
}

void TopWindow::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  const QSize c(width(), std::max(0, height() - statusHeight_));
  client_->setGeometry(0, 0, c.width(), c.height());
  if (status_) status_->setGeometry(0, c.height(), c.width(), statusHeight_);
  if (c != lastClient_) {
    lastClient_ = c;
    if (onClientResize) onClientResize(c);
  }
}

// ---- TabStrip --------------------------------------------------------------

TabStrip::TabStrip(QWidget* parent) : QWidget(parent) {
  bar_ = new QTabBar(this);
  bar_->setObjectName(QStringLiteral("mainTabsHeader"));
  bar_->setExpanding(false);
  bar_->setDrawBase(false);
  frame_ = new QFrame(this);
  frame_->setFrameStyle(QFrame::StyledPanel | QFrame::Raised);
  page_ = new QWidget(this);
  page_->setObjectName(QStringLiteral("mainTabsPage"));
}

void TabStrip::addItem(const char* caption) { bar_->addTab(QString::fromUtf8(caption)); }

void TabStrip::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  placeParts();
}

void TabStrip::placeParts() {
  const int header = bar_->sizeHint().height();
  bar_->setGeometry(0, 0, width(), header);
  frame_->setGeometry(0, header, width(), height() - header);
  // The page area: 2 pixels inside the strip's edges, below the header row.
  page_->setGeometry(2, header + 2, width() - 4, height() - header - 4);
}

// ---- PreviewCanvas ---------------------------------------------------------

PreviewCanvas::PreviewCanvas(QWidget* parent, int w, int h) : QWidget(parent) {
  setObjectName(QStringLiteral("previewCanvas"));
  setAttribute(Qt::WA_OpaquePaintEvent);
  if (w > 0 && h > 0) {
    image_ = QImage(w, h, QImage::Format_RGB32);
    image_.fill(Qt::white);
  }
}

void PreviewCanvas::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), Qt::white);
  if (!image_.isNull()) p.drawImage(0, 0, image_);
}

// ---- ZoomBar ---------------------------------------------------------------

// A scroll bar inverts its controls so that Up and Page Up scroll a view
// back; on this horizontal bar that sends the thumb right on Left and left
// on Page Up.  For the keys alone the controls are those of a slider: Left
// and Page Down toward the left end, Right and Page Up toward the right.
// The wheel keeps the scroll bar's way.
void ZoomBar::keyPressEvent(QKeyEvent* event) {
  const bool inverted = invertedControls();
  setInvertedControls(false);
  QScrollBar::keyPressEvent(event);
  setInvertedControls(inverted);
}

// ---- ExclusiveRadio --------------------------------------------------------

// A click always leaves the clicked button selected; the group is cleared by
// MainUi, so that setChecked from code keeps changing one button alone.
void ExclusiveRadio::nextCheckState() { setChecked(true); }

namespace {

// Qt's own interface takes a button that is checkable but not autoExclusive
// for a check box, and its toggle action flips the button without a click:
// a screen reader would hear check boxes and could leave two buttons of a
// group selected, or none, while the program holds another choice.  This one
// says radio button and sends every action through click(), the path of a
// mouse click, so that the group is cleared and the program told alike.
class AccessibleRadio : public QAccessibleWidget {
 public:
  explicit AccessibleRadio(QRadioButton* r) : QAccessibleWidget(r, QAccessible::RadioButton) {}

  QAccessible::State state() const override {
    QAccessible::State s = QAccessibleWidget::state();
    s.checkable = true;
    s.checked = button()->isChecked();
    s.pressed = button()->isDown();
    return s;
  }

  QString text(QAccessible::Text t) const override {
    // The caption names a button; a captionless one carries its own name.
    if (t == QAccessible::Name && button()->accessibleName().isEmpty()) return button()->text();
    return QAccessibleWidget::text(t);
  }

  QStringList actionNames() const override {
    QStringList names;
    if (button()->isEnabled()) names << toggleAction() << pressAction();
    return names + QAccessibleWidget::actionNames();
  }

  void doAction(const QString& action) override {
    if (action != toggleAction() && action != pressAction()) {
      QAccessibleWidget::doAction(action);
      return;
    }
    if (button()->isEnabled()) button()->click();
  }

 private:
  QAbstractButton* button() const { return static_cast<QAbstractButton*>(widget()); }
};

// Every radio button, not only the fully built ExclusiveRadio: Qt asks for
// the interface while the button is still being constructed (setting its
// caption reports a name change) and keeps the first one made, so a check
// for ExclusiveRadio would fail then and leave Qt's own interface in place.
// All radio buttons here are ExclusiveRadio, and a click is right for any.
QAccessibleInterface* radioAccessible(const QString&, QObject* object) {
  auto* r = qobject_cast<QRadioButton*>(object);
  return r ? new AccessibleRadio(r) : nullptr;
}

}  // namespace

void installRadioAccessibility() {
  // Qt keeps its factories for the life of the process, so one is enough
  // however many windows are built.
  static const bool installed = [] {
    QAccessible::installFactory(radioAccessible);
    return true;
  }();
  static_cast<void>(installed);
}

}  // namespace ui_detail

using ui_detail::PreviewCanvas;
using ui_detail::TabStrip;
using ui_detail::TopWindow;

MainUi::MainUi() {
  // Before any button exists: Qt keeps the first interface made for a widget.
  ui_detail::installRadioAccessibility();
  build();
}

MainUi::~MainUi() {
  // Children go with their windows; no event may reach a half-destroyed UI.
  onEvent = nullptr;
  quiet_ = true;
}

void MainUi::emitEvent(UiEvent::Kind kind, const std::string& source, std::int32_t data) {
  if (quiet_ || !onEvent) return;
  UiEvent e;
  e.kind = kind;
  e.source = source;
  e.data = data;
  onEvent(e);
}

void MainUi::add(const char* name, QWidget* w) {
  w->setObjectName(QString::fromUtf8(name));
  byName_.emplace(name, w);
}

TopWindow* MainUi::window(std::string_view name) const {
  if (name == "mainWindow") return main_.get();
  if (name == "previewWindow") return preview_.get();
  if (name == "noticeWindow") return notice_.get();
  return nullptr;
}

QWidget* MainUi::gadget(std::string_view name) const {
  if (name == "previewCanvas") return canvas_;
  auto it = byName_.find(name);
  return it == byName_.end() ? nullptr : it->second;
}

// ---- Build helpers ---------------------------------------------------------

QWidget* MainUi::groupFrame(QWidget* in, const char* name, const char* title, int x, int y, int w,
                            int h) {
  auto* box = new QGroupBox(QString::fromUtf8(title), in);
  box->setGeometry(x, y, w, h);
  if (name) add(name, box);
  // Children sit in the inner area, 4 px right of and 16 px below the frame's
  // corner; a child widget there also cuts off whatever reaches past it.
  auto* inner = new QWidget(box);
  inner->setGeometry(4, 16, w - 8, h - 20);
  captionAreas_.push_back(inner);
  return inner;
}

void MainUi::label(QWidget* in, const char* caption, int x, int y, int w, int h) {
  auto* l = new QLabel(QString::fromUtf8(caption), in);
  l->setTextFormat(Qt::PlainText);
  l->setAlignment(Qt::AlignCenter);
  l->setGeometry(x, y, w, h);
}

void MainUi::field(QWidget* in, const char* name, const char* text, int x, int y, int w, int h) {
  auto* f = new QLineEdit(QString::fromUtf8(text), in);
  // The toolkit's default cap of 32767 characters would cut a long value
  // from a settings file, and the next save would write it back cut.
  f->setMaxLength(std::numeric_limits<int>::max());
  f->setGeometry(x, y, w, h);
  f->setCursorPosition(0);
  add(name, f);
}

void MainUi::button(QWidget* in, const char* name, const char* caption, int x, int y, int w,
                    int h) {
  auto* b = new QPushButton(QString::fromUtf8(caption), in);
  b->setAutoDefault(false);
  b->setGeometry(x, y, w, h);
  add(name, b);
  const std::string source = name;
  QObject::connect(b, &QPushButton::clicked, b,
                   [this, source] { emitEvent(UiEvent::Kind::GadgetAction, source); });
}

void MainUi::checkBox(QWidget* in, const char* name, const char* caption, int x, int y, int w,
                      int h) {
  auto* c = new QCheckBox(QString::fromUtf8(caption), in);
  c->setGeometry(x, y, w, h);
  add(name, c);
  const std::string source = name;
  QObject::connect(c, &QCheckBox::clicked, c,
                   [this, source] { emitEvent(UiEvent::Kind::GadgetAction, source); });
}

QRadioButton* MainUi::radio(QWidget* in, const char* name, const char* caption, int x, int y, int w,
                            int h) {
  auto* r = new ui_detail::ExclusiveRadio(QString::fromUtf8(caption), in);
  r->setAutoExclusive(false);
  r->setGeometry(x, y, w, h);
  add(name, r);
  groupOf_[r] = radioGroups_.size();
  openGroup_.push_back(r);
  QObject::connect(r, &QRadioButton::clicked, r, [this, r] { radioClicked(r); });
  return r;
}

void MainUi::endRadioGroup() {
  radioGroups_.push_back(std::move(openGroup_));
  openGroup_.clear();
}

void MainUi::radioClicked(QRadioButton* button) {
  button->setChecked(true);
  for (QRadioButton* other : radioGroups_[groupOf_.at(button)])
    if (other != button) other->setChecked(false);
  emitEvent(UiEvent::Kind::GadgetAction, button->objectName().toStdString());
}

void MainUi::previewClientResized(QSize size) {
  // The bottom bar stays centred across the width and 10 px above the
  // bottom edge; when the window is narrower than the bar both ends are cut.
  previewBar_->setGeometry(size.width() / 2 - 250, size.height() - 60, 500, 50);
  emitEvent(UiEvent::Kind::WindowSize, "previewWindow");
}

// ---- The build -------------------------------------------------------------

void MainUi::build() {
  quiet_ = true;

  // 1. Windows, then the canvas.
  main_ = std::make_unique<TopWindow>("mainWindow", "Quorvel 2.1", QRect(400, 690, 525, 340), true,
                                      false);
  preview_ =
      std::make_unique<TopWindow>("previewWindow", "Preview", QRect(400, 50, 520, 580), true, true);
  notice_ = std::make_unique<TopWindow>("noticeWindow", "Legal notice ", QRect(400, 750, 525, 200),
                                        false, false);
  byName_.emplace("mainWindow", main_.get());
  byName_.emplace("previewWindow", preview_.get());
  byName_.emplace("noticeWindow", notice_.get());
  for (TopWindow* w : {main_.get(), preview_.get(), notice_.get()}) {
    const std::string source = w->objectName().toStdString();
    w->onClose = [this, source] { emitEvent(UiEvent::Kind::WindowClose, source); };
  }
  main_->onClientResize = [this](QSize) { emitEvent(UiEvent::Kind::WindowSize, "mainWindow"); };
  notice_->onClientResize = [this](QSize) { emitEvent(UiEvent::Kind::WindowSize, "noticeWindow"); };
  preview_->onClientResize = [this](QSize s) { previewClientResized(s); };
  // The main and the preview window are placed together, so that on a
  // screen too small for the built-in places neither covers the other; the
  // notice may cover them and is placed on its own.
  main_->onPlace = [this] { placeMainAndPreviewWindows(); };
  preview_->onPlace = [this] { placeMainAndPreviewWindows(); };

  canvas_ = new PreviewCanvas(preview_->client(), 500, 500);
  canvas_->setGeometry(10, 10, 500, 500);

  // 2. The tab strip and its five panels.
  tabs_ = new TabStrip(main_->client());
  add("mainTabs", tabs_);
  for (const char* item :
       {"General", "Dot Halftone", "Path width modulation", "DXF export", "GCode export"})
    tabs_->addItem(item);
  tabs_->bar()->setCurrentIndex(0);
  tabs_->setGeometry(0, 5, 540, 340);
  tabs_->placeParts();  // a hidden widget gets its resize event only when shown
  QObject::connect(tabs_->bar(), &QTabBar::currentChanged, tabs_, [this](int index) {
    emitEvent(UiEvent::Kind::GadgetAction, "mainTabs", index);
  });
  QWidget* page = tabs_->page();
  QWidget* general = groupFrame(page, "generalPanel", "", 10, 10, 500, 250);
  QWidget* dot = groupFrame(page, "dotPanel", "", 10, 10, 500, 280);
  QWidget* path = groupFrame(page, "pathPanel", "", 10, 10, 500, 280);
  QWidget* dxf = groupFrame(page, "dxfPanel", "", 10, 10, 500, 285);
  QWidget* gcode = groupFrame(page, "gcodePanel", "", 10, 10, 500, 285);

  // 3. The notice.
  {
    QWidget* in = notice_->client();
    auto* l = new QLabel(QString::fromUtf8(ui_detail::noticeText()), in);
    l->setObjectName(QStringLiteral("noticeLabel"));
    l->setTextFormat(Qt::PlainText);
    l->setFrameStyle(QFrame::Box | QFrame::Plain);
    l->setLineWidth(1);
    l->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    l->setWordWrap(true);
    l->setGeometry(5, 5, 515, 150);
    byName_.emplace("noticeLabel", l);
    captionAreas_.push_back(in);
    checkBox(in, "noticeHideBox", "Don't show this notice in the future", 5, 170, 200, 24);
    button(in, "understoodButton", "Understood.", 420, 170, 100, 25);
    setChecked("noticeHideBox", true);
  }

  // 4. General tab.
  {
    QWidget* g = groupFrame(general, nullptr, "Source image:", 5, 5, 285, 60);
    field(g, "sourceImageField", "filename.jpeg", 5, 5, 230, 25);
    button(g, "sourceImageBrowseButton", "...", 240, 5, 25, 24);

    g = groupFrame(general, nullptr, "Color switch:", 300, 5, 185, 60);
    radio(g, "blackWhiteRadio", "Black/White", 0, 7, 100, 24);
    radio(g, "whiteBlackRadio", "White/Black", 90, 7, 100, 24);
    endRadioGroup();
    setChecked("blackWhiteRadio", true);

    g = groupFrame(general, nullptr, "Settings file:", 5, 70, 480, 60);
    field(g, "settingsFileField", "QVSettings.txt", 5, 5, 230, 25);
    button(g, "settingsBrowseButton", "...", 240, 5, 25, 24);
    button(g, "loadSettingsButton", "Load", 275, 5, 35, 24);
    button(g, "saveSettingsButton", "Save", 315, 5, 35, 24);
    checkBox(g, "saveOnExportBox", "Save on export", 360, 5, 100, 24);

    g = groupFrame(general, nullptr, "Workpiece dimensions:", 5, 140, 280, 80);
    label(g, "Width (mm)", 5, 5, 70, 15);
    label(g, "Height (mm)", 95, 5, 70, 15);
    field(g, "widthField", "300", 5, 25, 70, 25);
    field(g, "heightField", "", 95, 25, 70, 25);
    label(g, "Edge border", 185, 5, 70, 15);
    field(g, "borderField", "0", 185, 25, 70, 25);

    g = groupFrame(general, nullptr, "Active filler:", 300, 140, 185, 60);
    radio(g, "dotHalftoneRadio", "Dot halftone", 10, 7, 80, 24);
    radio(g, "pathWidthRadio", "Path width", 95, 7, 80, 24);
    endRadioGroup();
    setChecked("dotHalftoneRadio", true);
  }

  // 5. Dot Halftone tab.
  {
    QWidget* g = groupFrame(dot, nullptr, "Dot grid:", 5, 5, 200, 240);
    label(g, "Spacing", 5, 5, 70, 15);
    label(g, "Rotation", 95, 5, 70, 15);
    field(g, "spacingField", "5", 5, 25, 70, 25);
    field(g, "rotationField", "45", 95, 25, 70, 25);
    label(g, "Min. diameter", 5, 60, 70, 15);
    label(g, "Max. diameter", 95, 60, 70, 15);
    field(g, "minDiaField", "0.5", 5, 80, 70, 25);
    field(g, "maxDiaField", "4.5", 95, 80, 70, 25);
    label(g, "X-offset", 5, 110, 70, 15);
    label(g, "Y-offset", 95, 110, 70, 15);
    field(g, "xOffsetField", "0", 5, 130, 70, 25);
    field(g, "yOffsetField", "0", 95, 130, 70, 25);
    button(g, "fitMaxDButton", "Fit max. D", 95, 180, 70, 25);

    g = groupFrame(dot, nullptr, "Filler type:", 215, 5, 270, 45);
    radio(g, "circleRadio", "Circle", 0, 0, 50, 24);
    radio(g, "squareRadio", "Square", 50, 0, 60, 24);
    radio(g, "turnedSquareRadio", "45 deg. rotated square", 110, 0, 150, 24);
    endRadioGroup();
    setChecked("circleRadio", true);
  }

  // 6. Path width modulation tab.
  {
    QWidget* g = groupFrame(path, nullptr, "Path parameters:", 5, 5, 200, 240);
    label(g, "Spacing", 5, 5, 70, 15);
    label(g, "Rotation", 95, 5, 70, 15);
    field(g, "pathSpacingField", "5", 5, 25, 70, 25);
    field(g, "pathRotationField", "30", 95, 25, 70, 25);
    label(g, "Min. width", 5, 60, 70, 15);
    label(g, "Max. width", 95, 60, 70, 15);
    field(g, "pathMinWidthField", "0.5", 5, 80, 70, 25);
    field(g, "pathMaxWidthField", "4.5", 95, 80, 70, 25);
    label(g, "Wavelength", 5, 110, 70, 15);
    label(g, "Amplitude", 95, 110, 70, 15);
    field(g, "wavelengthField", "20", 5, 130, 70, 25);
    field(g, "amplitudeField", "3", 95, 130, 70, 25);
    label(g, "X-offset", 5, 160, 70, 15);
    label(g, "Y-offset", 95, 160, 70, 15);
    field(g, "pathXOffsetField", "0", 5, 180, 70, 25);
    field(g, "pathYOffsetField", "0", 95, 180, 70, 25);

    g = groupFrame(path, nullptr, "Path type:", 215, 5, 180, 45);
    radio(g, "lineRadio", "Line", 25, 0, 50, 24);
    radio(g, "sineRadio", "Sine wave", 75, 0, 80, 24);
    endRadioGroup();
    setChecked("lineRadio", true);

    g = groupFrame(path, nullptr, "Path sampling parameters:", 215, 60, 180, 185);
    label(g, "Spacing", 5, 5, 70, 15);
    label(g, "Divisor", 95, 5, 70, 15);
    field(g, "sampleSpacingField", "1", 5, 25, 70, 25);
    field(g, "divisorField", "2", 95, 25, 70, 25);
    label(g, "Offset increment", 5, 55, 120, 15);
    field(g, "offsetIncrementField", "0", 5, 75, 120, 25);
  }

  // 7. The preview window's bottom bar.
  {
    QWidget* bar = groupFrame(preview_->client(), "previewBar", "", 10, 520, 500, 50);
    previewBar_ = gadget("previewBar");
    button(bar, "updatePreviewButton", "UPDATE PREVIEW", 5, 0, 160, 24);
    slider_ = new ui_detail::ZoomBar(bar);
    slider_->setGeometry(180, 0, 300, 25);
    add("zoomSlider", slider_);
    // 20 positions; the thumb covers one of them.
    slider_->setRange(0, 19);
    slider_->setSingleStep(1);
    slider_->setPageStep(1);
    slider_->setValue(19);
    // A scroll bar takes no focus of its own accord; this one is the only
    // way to zoom, so the keyboard must be able to reach and move it.
    slider_->setFocusPolicy(Qt::StrongFocus);
    QObject::connect(slider_, &QScrollBar::valueChanged, slider_, [this](int value) {
      emitEvent(UiEvent::Kind::GadgetAction, "zoomSlider", value);
    });
  }

  // 8. DXF export tab.
  {
    QWidget* g = groupFrame(dxf, nullptr, "Dot size range to export (mm):", 300, 5, 185, 115);
    checkBox(g, "exportRangeActiveBox", "Active", 5, 5, 100, 24);
    label(g, "Min.", 5, 35, 80, 15);
    label(g, "Max.", 90, 35, 80, 15);
    field(g, "exportMinField", "0.5", 5, 55, 80, 25);
    field(g, "exportMaxField", "10", 90, 55, 80, 25);

    g = groupFrame(dxf, nullptr, "DXF export:", 5, 5, 285, 115);
    field(g, "dxfFileField", "filename.dxf", 5, 5, 230, 25);
    button(g, "dxfBrowseButton", "...", 240, 5, 25, 24);
    checkBox(g, "exportBorderBox", "Export border rectangle", 5, 35, 150, 24);
    button(g, "exportDxfButton", "EXPORT DXF", 5, 62, 110, 24);
  }

  // 9. GCode export tab.
  {
    QWidget* g = groupFrame(gcode, nullptr, "Tool and feed:", 10, 5, 270, 80);
    label(g, "V-bit angle", 5, 5, 70, 15);
    label(g, "Feedrate", 95, 5, 70, 15);
    field(g, "vbitAngleField", "90", 5, 25, 70, 25);
    field(g, "feedrateField", "1000", 95, 25, 70, 25);
    label(g, "Plunge rate", 185, 5, 70, 15);
    field(g, "plungeRateField", "400", 185, 25, 70, 25);

    // The five buttons picture the workpiece: its four corners and centre.
    g = groupFrame(gcode, nullptr, "Zero position:", 295, 5, 180, 80);
    // Their places say which point each stands for; a screen reader has
    // only the accessible name to say it.
    radio(g, "zeroTopLeftRadio", "", 5, 0, 24, 24)
        ->setAccessibleName(QStringLiteral("Zero at the top-left corner"));
    radio(g, "zeroTopRightRadio", "", 150, 0, 24, 24)
        ->setAccessibleName(QStringLiteral("Zero at the top-right corner"));
    radio(g, "zeroBottomLeftRadio", "", 5, 40, 24, 24)
        ->setAccessibleName(QStringLiteral("Zero at the bottom-left corner"));
    radio(g, "zeroBottomRightRadio", "", 150, 40, 24, 24)
        ->setAccessibleName(QStringLiteral("Zero at the bottom-right corner"));
    radio(g, "zeroCentreRadio", "", 75, 20, 24, 24)
        ->setAccessibleName(QStringLiteral("Zero at the centre"));
    endRadioGroup();
    setChecked("zeroTopLeftRadio", true);

    g = groupFrame(gcode, nullptr, "Misc:", 295, 100, 180, 80);
    label(g, "Spindle rpm", 5, 5, 70, 15);
    label(g, "Safe Z", 95, 5, 70, 15);
    field(g, "spindleField", "10000", 5, 25, 70, 25);
    field(g, "safeZField", "5", 95, 25, 70, 25);

    g = groupFrame(gcode, nullptr, "Home position:", 10, 100, 270, 80);
    label(g, "X", 5, 5, 70, 15);
    label(g, "Y", 95, 5, 70, 15);
    field(g, "homeXField", "0", 5, 25, 70, 25);
    field(g, "homeYField", "0", 95, 25, 70, 25);
    label(g, "Z", 185, 5, 70, 15);
    field(g, "homeZField", "10", 185, 25, 70, 25);

    g = groupFrame(gcode, nullptr, "GCode export:", 10, 190, 465, 60);
    field(g, "gcodeFileField", "filename.tap", 5, 5, 230, 25);
    button(g, "gcodeBrowseButton", "...", 240, 5, 25, 24);
    button(g, "exportGcodeButton", "EXPORT GCODE", 280, 5, 170, 24);
  }

  // Every gadget stands at its place now, so the room of each caption is
  // known.
  fitAllCaptions();

  // The first panel shows, the others wait for their tab.
  for (const char* p : {"dotPanel", "pathPanel", "dxfPanel", "gcodePanel"}) setShown(p, false);
  setShown("generalPanel", true);

  quiet_ = false;
}

void MainUi::fitAllCaptions() {
  for (QWidget* area : captionAreas_) ui_detail::fitCaptions(area);
}

// ---- GadgetAccess ----------------------------------------------------------

std::string MainUi::text(std::string_view name) const {
  QWidget* w = gadget(name);
  if (!w) return {};
  if (auto* f = qobject_cast<QLineEdit*>(w)) return f->text().toStdString();
  if (auto* b = qobject_cast<QAbstractButton*>(w)) return b->text().toStdString();
  if (auto* l = qobject_cast<QLabel*>(w)) return l->text().toStdString();
  if (auto* g = qobject_cast<QGroupBox*>(w)) return g->title().toStdString();
  if (w->isWindow()) return w->windowTitle().toStdString();
  return {};
}

void MainUi::setText(std::string_view name, const std::string& text) {
  QWidget* w = gadget(name);
  if (!w) return;
  const QString t = QString::fromStdString(text);
  const bool wasQuiet = quiet_;
  quiet_ = true;
  if (auto* f = qobject_cast<QLineEdit*>(w)) {
    f->setText(t);
    // Show the start of a long text, as a freshly set field does.
    f->setCursorPosition(0);
  } else if (auto* b = qobject_cast<QAbstractButton*>(w)) {
    b->setText(t);
    ui_detail::fitCaptions(b->parentWidget());
  } else if (auto* l = qobject_cast<QLabel*>(w)) {
    l->setText(t);
  } else if (w->isWindow()) {
    w->setWindowTitle(t);
  }
  quiet_ = wasQuiet;
}

bool MainUi::isChecked(std::string_view name) const {
  auto* b = qobject_cast<QAbstractButton*>(gadget(name));
  return b && b->isCheckable() && b->isChecked();
}

void MainUi::setChecked(std::string_view name, bool on) {
  auto* b = qobject_cast<QAbstractButton*>(gadget(name));
  if (!b || !b->isCheckable()) return;
  const bool wasQuiet = quiet_;
  quiet_ = true;
  b->setChecked(on);
  quiet_ = wasQuiet;
}

std::string MainUi::statusText(std::string_view name) const {
  TopWindow* w = window(name);
  return w ? w->statusText() : std::string();
}

void MainUi::setStatusText(std::string_view name, const std::string& text) {
  if (TopWindow* w = window(name)) w->setStatusText(text);
}

// ---- Shown state, sizes, canvas --------------------------------------------

void MainUi::setShown(std::string_view name, bool shown) {
  QWidget* w = gadget(name);
  if (!w) return;
  w->setVisible(shown);
  // The notice must be read before the work goes on; behind the other
  // windows it would not be.
  if (shown && w == notice_.get()) notice_->raise();
}

bool MainUi::isShown(std::string_view name) const {
  QWidget* w = gadget(name);
  return w && !w->isHidden();
}

int MainUi::sliderPosition() const { return slider_->value(); }

int MainUi::tabIndex() const { return tabs_->bar()->currentIndex(); }

QSize MainUi::clientSize(std::string_view name) const {
  TopWindow* w = window(name);
  return w ? w->client()->size() : QSize();
}

void MainUi::resizeClient(std::string_view name, QSize size) {
  if (TopWindow* w = window(name)) w->resizeClient(size);
}

void MainUi::placeMainAndPreviewWindows() {
  // A window not framed yet, or not yet shown, will most likely get the
  // frame the other one has.
  QMargins mainMargins = main_->frameMargins();
  QMargins previewMargins = preview_->frameMargins();
  if (mainMargins.isNull()) mainMargins = previewMargins;
  if (previewMargins.isNull()) previewMargins = mainMargins;
  const QRect mainFrame = main_->frameAtPlace(mainMargins);
  const QRect previewFrame = preview_->frameAtPlace(previewMargins);
  QScreen* on = QGuiApplication::screenAt(previewFrame.topLeft());
  if (!on) on = QGuiApplication::screenAt(mainFrame.topLeft());
  if (!on) on = main_->screen();
  if (!on) return;
  const MainAndPreview corners =
      placeMainAndPreview(mainFrame, previewFrame, on->availableGeometry());
  if (main_->mayPlace()) main_->placeFrameAt(corners.main, mainMargins);
  if (preview_->mayPlace()) preview_->placeFrameAt(corners.preview, previewMargins);
}

void MainUi::showWindows() {
  main_->show();
  preview_->show();
}

QImage& MainUi::canvasImage() { return canvas_->image(); }

void MainUi::rebuildCanvas(int x, int y, int w, int h) {
  delete canvas_;
  canvas_ = new PreviewCanvas(preview_->client(), w, h);
  canvas_->setGeometry(x, y, std::max(0, w), std::max(0, h));
  canvas_->show();
}

void MainUi::presentCanvas() { canvas_->update(); }

}  // namespace qv

namespace qv::ui_detail {

const char* noticeText() {
  return "Quorvel 2.1, copyright (c) the Quorvel developers. All rights reserved.\n"
         "This program is provided as is, without any warranty of any kind.\n"
         " \n"
         "You should always inspect the generated GCode carefully before running it on any "
         "machine. \n"
         "Have fun! :)";
}

}  // namespace qv::ui_detail
