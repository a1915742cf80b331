#include "shell/app.h"

#include <QApplication>
#include <QColor>
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QMetaObject>
#include <QObject>
#include <QSessionManager>
#include <QSize>
#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <utility>

#include "engine/numeric.h"
#include "engine/text.h"
#include "platform/nothing_done.h"
#include "shell/browse.h"
#include "shell/export_handlers.h"
#include "shell/memory_guard.h"
#include "shell/parameters.h"
#include "shell/preview.h"
#include "shell/settings_file.h"
#include "shell/terminate_watch.h"
#include "shell/windows.h"

namespace qv {
namespace {

constexpr const char* kPanels[] = {"generalPanel", "dotPanel", "pathPanel", "dxfPanel",
                                   "gcodePanel"};

// A step that ran out of memory says so in its window and in one line on
// standard error.  Should even the texts find no memory, the step stays
// refused without a word.
void reportOutOfMemory(MainUi& ui, std::string_view window, const std::string& status,
                       const std::string& line) {
  guardMemory([&] {
    ui.setStatusText(window, status);
    reportNothingDone(line);
  });
}

// "<what>: <path>: <reason>", the form of every failure in the status text;
// an empty path is no part of it.
std::string failureText(const std::string& what, const std::string& path,
                        const std::string& reason) {
  return path.empty() ? what + ": " + reason : what + ": " + path + ": " + reason;
}

// A file's path made absolute and without "." or "..", the links in it
// followed, so that two spellings of one file compare equal.
std::string absolutePath(const std::string& path) {
  std::error_code ec;
  const std::filesystem::path p = std::filesystem::weakly_canonical(path, ec);
  return ec ? std::filesystem::absolute(path, ec).lexically_normal().string() : p.string();
}

// The five work-zero buttons, in the order in which a tie is decided.
constexpr const char* kZeroRadios[] = {"zeroTopLeftRadio", "zeroTopRightRadio",
                                       "zeroBottomLeftRadio", "zeroBottomRightRadio",
                                       "zeroCentreRadio"};

// The work zero that a zero button stands for on a workpiece of w x h mm.
// The corners take the size as it is, never a product with 0, which would
// give a zero of -0 and the text -0.00000000 in a settings file.
Point zeroFor(std::string_view radio, float width, float height) {
  const double w = width;
  const double h = height;
  if (radio == "zeroTopRightRadio") return Point{f32(-w), 0};
  if (radio == "zeroBottomLeftRadio") return Point{0, height};
  if (radio == "zeroBottomRightRadio") return Point{f32(-w), height};
  if (radio == "zeroCentreRadio") return Point{f32(-w / 2.0), f32(h / 2.0)};
  return Point{0, 0};
}

}  // namespace

App::App(AppOptions options) : options_(std::move(options)), context_(std::make_unique<QObject>()) {
  if (!options_.endProcess) {
    options_.endProcess = [](int status) { QCoreApplication::exit(status); };
  }
  if (!options_.log) options_.log = &std::cout;
}

App::~App() = default;

void App::step(std::string_view name) {
  if (options_.onStep) options_.onStep(name);
}

void App::start() {
  // Events that arise while the windows are built and shown wait for the
  // loop: nothing is handled or presented during start-up.
  starting_ = true;
  // Relative names (the default settings file, a bare image name) resolve
  // in the program's folder from here on.
  if (!options_.programFolder.empty()) {
    QDir::setCurrent(QString::fromStdString(options_.programFolder));
  }
  if (options_.watchSignals) {
    watch_ = std::make_unique<TerminateWatch>([this] {
      requestTerminate();
      // An open requester holds the pass that opened it, and the request
      // with it; cancelled, it lets that pass finish and end the program.
      if (cancelOpenRequester()) return;
      dispatch(UiEvent{UiEvent::Kind::Other, "system", 0});
    });
  }

  // The pattern lists start empty; the sample bins exist from construction.
  dots_.clear();
  paths_.clear();

  // The three windows with every gadget in its start state.
  ui_ = std::make_unique<MainUi>();
  ui_->onEvent = [this](const UiEvent& event) { dispatch(event); };
  ui_->showWindows();

  // The spacing comes from the field's built-in text, whatever the settings
  // file holds: it serves the first image load and the guard of "Fit max. D"
  // until the fields are first read.
  js_.homePoint = Point{0, 0};
  js_.zeroPoint = Point{0, 0};
  js_.spacing = readReal(ui_->text("spacingField"));
  seenWidth_ = 0;
  seenHeight_ = 0;

  for (const char* panel : kPanels) ui_->setShown(panel, panel == kPanels[0]);

  // Always the default file: the settings field names the file for
  // "Load" and "Save" only.  Missing on a first start, and the defaults
  // stand then; a file that is there but could not be read is kept from
  // the exit path's save, which would put the defaults over it.
  const Status settingsRead = readSettingsFile(kDefaultSettingsFile);
  const bool settingsUnread = !settingsRead.ok() && settingsRead.reason() != kNoSuchSettingsFile;
  if (settingsUnread) {
    unreadSettings_ = absolutePath(kDefaultSettingsFile);
    if (settingsRead.reason() != kNotEnoughMemory) {
      reportNothingDone(std::string("settings not loaded from \"") + kDefaultSettingsFile +
                        "\": " + settingsRead.reason());
    }
  }

  if (js_.showlegalnotice != 0) ui_->setShown("noticeWindow", true);

  // The image is loaded before the fields are read, so a size derived from
  // the spacing uses the built-in spacing.
  const bool loaded = loadImage() == 1;
  // The work zero is the stored one; the buttons show which point of this
  // workpiece it is.
  showZeroRadio();
  if (loaded) {
    readFields();
    generateActive();
    redraw();
  }
  // Said after the image's report, which would hide it.
  if (settingsUnread) {
    guardMemory([&] {
      ui_->setStatusText("mainWindow", failureText("Settings not loaded", kDefaultSettingsFile,
                                                   settingsRead.reason()));
    });
  }

  // The loop: the events that queued up during start-up come first.
  starting_ = false;
  if (!pending_.empty()) {
    QMetaObject::invokeMethod(
        context_.get(), [this] { drainPending(); }, Qt::QueuedConnection);
  }
}

void App::dispatch(const UiEvent& event) {
  if (ended_) return;
  // Events are handled in the order they came, one whole pass each.
  pending_.push_back(event);
  if (inPass_ || starting_) return;
  drainPending();
}

void App::drainPending() {
  while (!ended_ && !inPass_ && !starting_ && !pending_.empty()) {
    const UiEvent next = std::move(pending_.front());
    pending_.pop_front();
    runPass(next);
  }
  if (ended_) pending_.clear();
}

void App::runPass(const UiEvent& event) {
  inPass_ = true;
  requests_ = Requests{};
  switch (event.kind) {
    case UiEvent::Kind::WindowClose:
      if (event.source == "mainWindow" || event.source == "previewWindow") {
        inPass_ = false;
        exitPath();
        return;
      }
      // The notice window's close box does nothing: it stays on screen.
      break;
    case UiEvent::Kind::WindowSize:
      // The canvas rebuild below looks at every size change.
      break;
    case UiEvent::Kind::GadgetAction:
      handleGadget(event);
      break;
    case UiEvent::Kind::Other:
      break;
  }
  if (!ended_) afterEvent();
  inPass_ = false;
}

// Each group of gadgets has its own handler, which reports whether the
// gadget was one of its own; check boxes, text fields and anything else
// take no action.
void App::handleGadget(const UiEvent& event) {
  const std::string& source = event.source;
  if (source == "mainTabs") {
    showTab(event.data);
    return;
  }
  if (handleFileGadget(source)) return;
  if (handleExportGadget(source)) return;
  if (handlePatternGadget(source)) return;
  if (handleZeroGadget(source)) return;
  if (source == "understoodButton") {
    js_.showlegalnotice = ui_->isChecked("noticeHideBox") ? 0 : 1;
    ui_->setShown("noticeWindow", false);
  } else if (source == "fitMaxDButton") {
    fitMaxDiameter();
  } else if (source == "zoomSlider") {
    const int position = ui_->sliderPosition();
    js_.previewZoom = f32(position / 20.0 + static_cast<double>(0.05f));
    requests_.redraw = true;
  }
}

void App::showTab(int index) {
  if (index < 0 || index >= 5) return;
  for (int i = 0; i < 5; ++i) ui_->setShown(kPanels[i], i == index);
}

void App::requestAll() { requests_.dots = requests_.paths = requests_.redraw = true; }

// The file requesters of the source image and the settings file, and the
// settings file's Load and Save.
bool App::handleFileGadget(const std::string& source) {
  if (source == "sourceImageBrowseButton") {
    const std::string chosen =
        browse("sourceImageField", "Select source image", "jpeg,png,jpg,gif,bmp", false);
    if (!chosen.empty()) ui_->setText("sourceImageField", chosen);
  } else if (source == "settingsBrowseButton") {
    const std::string chosen = browse("settingsFileField", "Select settings file:", "txt", false);
    if (!chosen.empty()) ui_->setText("settingsFileField", chosen);
  } else if (source == "loadSettingsButton") {
    loadSettingsFile();
    requestAll();
  } else if (source == "saveSettingsButton") {
    saveSettingsFile();
  } else if (source == "updatePreviewButton") {
    readFields();
    // A new workpiece size moves the zero with it: a chosen corner or
    // centre stays that point of the workpiece.
    if (loadImage() == 1) zeroFollowsRadio();
    requestAll();
  } else {
    return false;
  }
  return true;
}

bool App::handleExportGadget(const std::string& source) {
  using Handler = void (*)(ExportHandlerContext&);
  Handler handler = source == "exportDxfButton"     ? onExportDxfButton
                    : source == "dxfBrowseButton"   ? onDxfBrowseButton
                    : source == "exportGcodeButton" ? onExportGcodeButton
                    : source == "gcodeBrowseButton" ? onGcodeBrowseButton
                                                    : nullptr;
  if (handler == nullptr) return false;
  // An export that runs out of memory writes nothing: the file replacement
  // it was filling is dropped on the way out, and the old file stands.
  const bool exported = guardMemory("export", [&] {
    ExportHandlerContext ctx{
        *ui_,
        js_,
        dots_,
        paths_,
        [this] { readFields(); },
        [this](const std::string& field, const std::string& title, const std::string& filter,
               bool save) { return browse(field, title, filter, save); },
        [this](const std::string& path) {
          return writeSettingsFile(path, generatedFrom_ ? &*generatedFrom_ : nullptr);
        },
        {},
        generatedFrom_ ? std::optional<std::string>(generatedFrom_->sourceImage) : std::nullopt};
    handler(ctx);
  });
  if (!exported) {
    const bool dxf = source == "exportDxfButton" || source == "dxfBrowseButton";
    guardMemory([&] {
      const std::string path = ui_->text(dxf ? "dxfFileField" : "gcodeFileField");
      reportOutOfMemory(*ui_, "mainWindow", "Not exported: " + path + ": " + kNotEnoughMemory,
                        "nothing exported to \"" + path + "\": " + kNotEnoughMemory);
    });
  }
  return true;
}

// The colour switch, the pattern kind and the shapes of dots and paths.
bool App::handlePatternGadget(const std::string& source) {
  Requests& r = requests_;
  if (source == "blackWhiteRadio" || source == "whiteBlackRadio") {
    js_.colorsw = source == "blackWhiteRadio" ? 1 : 0;
    requestAll();
  } else if (source == "dotHalftoneRadio") {
    r.dots = r.redraw = true;
  } else if (source == "pathWidthRadio") {
    r.paths = r.redraw = true;
  } else if (source == "circleRadio" || source == "squareRadio" || source == "turnedSquareRadio") {
    js_.ftype = source == "circleRadio" ? 1 : source == "squareRadio" ? 2 : 3;
    r.dots = r.redraw = true;
  } else if (source == "lineRadio" || source == "sineRadio") {
    js_.pathftype = source == "lineRadio" ? 1 : 2;
    r.paths = r.redraw = true;
  } else {
    return false;
  }
  return true;
}

// The five work-zero radio buttons.
bool App::handleZeroGadget(const std::string& source) {
  for (const char* radio : kZeroRadios) {
    if (source == radio) {
      const Point z = zeroFor(radio, js_.width, js_.height);
      setZero(z.x, z.y);
      return true;
    }
  }
  return false;
}

// Selects the button whose point of the current workpiece is the work zero,
// and none when the zero is no such point (a zero set by hand in a settings
// file): the buttons never claim a zero the G-code does not use.
void App::showZeroRadio() {
  const char* shown = nullptr;
  for (const char* radio : kZeroRadios) {
    const Point z = zeroFor(radio, js_.width, js_.height);
    if (z.x == js_.zeroPoint.x && z.y == js_.zeroPoint.y) {
      shown = radio;
      break;
    }
  }
  for (const char* radio : kZeroRadios) ui_->setChecked(radio, radio == shown);
}

void App::zeroFollowsRadio() {
  for (const char* radio : kZeroRadios) {
    if (ui_->isChecked(radio)) {
      const Point z = zeroFor(radio, js_.width, js_.height);
      setZero(z.x, z.y);
      return;
    }
  }
}

// "Load": the file named in the settings field, exactly as typed, blanks
// included; the fields and the image follow even when it does not load.
void App::loadSettingsFile() {
  const std::string path = ui_->text("settingsFileField");
  const Status loaded = readSettingsFile(path);
  // Read after all: the fields now hold what the file stores.
  if (loaded.ok() && isUnreadSettings(path)) unreadSettings_.reset();
  readFields();
  loadImage();
  showZeroRadio();
  // Said last, so that the image's report does not hide it.
  if (!loaded.ok()) {
    ui_->setStatusText("mainWindow", failureText("Settings not loaded", path, loaded.reason()));
  }
}

// "Save": deliberately without reading the fields first, so the file holds
// the values of the last reading for everything taken from the settings.
// Success is said too, or an earlier failure would still read as current.
void App::saveSettingsFile() {
  const std::string path(trimControls(ui_->text("settingsFileField")));
  const Status saved = writeSettingsFile(path, nullptr);
  ui_->setStatusText("mainWindow", saved.ok()
                                       ? "Settings saved to " + path
                                       : failureText("Settings not saved", path, saved.reason()));
}

void App::afterEvent() {
  // A new client size gets a new canvas, drawn at once unless a redraw
  // is coming anyway.
  const QSize client = ui_->clientSize("previewWindow");
  if (client.width() != seenWidth_ || client.height() != seenHeight_) {
    seenWidth_ = client.width();
    seenHeight_ = client.height();
    ui_->rebuildCanvas(10, 10, std::max(0, seenWidth_ - 20), std::max(0, seenHeight_ - 70));
    step("canvas");
    if (image_ && !requests_.redraw) redraw();
  }
  // Generation only for the active kind, only with an image.
  if (requests_.dots && ui_->isChecked("dotHalftoneRadio") && image_) generateDots();
  if (requests_.paths && ui_->isChecked("pathWidthRadio") && image_) generatePaths();
  if (requests_.redraw && image_) redraw();
  // Presented after every event, drawn or not.
  ui_->presentCanvas();
  step("present");
  // The system's request to end, seen once.
  if (terminateRequested_) {
    terminateRequested_ = false;
    exitPath();
  }
}

void App::exitPath() {
  if (ended_) return;
  ended_ = true;
  step("exit");
  // Short of memory the settings are saved all the same, with the values
  // of the last reading when this one fails, and the process still ends
  // normally.
  guardMemory("exit", [this] { readFields(); });
  // Always the default file, whatever the settings field names.  A failure
  // has its line on standard error; the window is going away.
  if (unreadSettings_) {
    reportNothingDone(std::string("settings not saved to \"") + kDefaultSettingsFile +
                      "\": it could not be read at start, so it is kept as it was");
  } else {
    (void)writeSettingsFile(kDefaultSettingsFile, nullptr);
  }
  options_.endProcess(0);
}

void App::readFields() { readParameters(js_, *ui_); }

// An image that does not fit in memory is refused like one that does not
// decode: the image before it stays, with its workpiece size.
int App::loadImage() {
  const std::string path = ui_->text("sourceImageField");
  int loaded = 0;
  if (guardMemory("image", [this, &loaded] { loaded = loadSourceImage(js_, *ui_, image_); })) {
    if (loaded == 1) imagePath_ = path;
    return loaded;
  }
  guardMemory([this, &path] {
    reportOutOfMemory(*ui_, "mainWindow", "Image not loaded: " + path + ": " + kNotEnoughMemory,
                      "image \"" + path + "\" not loaded: " + kNotEnoughMemory);
  });
  return 0;
}

// The whole file is read before any of it is applied, so a file too large
// for memory changes nothing.
Status App::readSettingsFile(const std::string& path) {
  Status read;
  if (guardMemory("settings load", [&] { read = loadSettings(path, js_, *ui_); })) return read;
  guardMemory(
      [&] { reportNothingDone("settings not loaded from \"" + path + "\": " + kNotEnoughMemory); });
  return Status::failure(kNotEnoughMemory);
}

bool App::isUnreadSettings(const std::string& path) const {
  return unreadSettings_ && absolutePath(std::string(trimControls(path))) == *unreadSettings_;
}

// The file replacement removes its temporary file as it unwinds, so short
// of memory the old file stands.
Status App::writeSettingsFile(const std::string& path, const PatternOrigin* origin) {
  Status saved;
  if (guardMemory("settings save", [&] {
        // Until an image has loaded in this run, the workpiece size has
        // only its fields: JobSettings gets it from the image, and would
        // store 0 in place of what the user set.
        if (!image_ && origin == nullptr) {
          JobSettings sized = js_;
          sized.width = readReal(ui_->text("widthField"));
          sized.height = readReal(ui_->text("heightField"));
          saved = saveSettings(path, sized, *ui_);
        } else {
          saved = saveSettings(path, js_, *ui_, origin);
        }
        // The user's own save replaces the file that could not be read.
        if (saved.ok() && isUnreadSettings(path)) unreadSettings_.reset();
      })) {
    return saved;
  }
  guardMemory(
      [&] { reportNothingDone("settings not saved to \"" + path + "\": " + kNotEnoughMemory); });
  return Status::failure(kNotEnoughMemory);
}

// A generation that runs out of memory keeps nothing of its pattern, half
// built or old, just as a refused job leaves none; the lists give their
// memory back at once.
void App::generateDots() {
  step("dots");
  const SourceImage* image = image_ ? &*image_ : nullptr;
  std::optional<std::string> status;
  // The settings are taken once the generator is done with them, so that
  // a settings copy holds any value the generator adjusted.
  if (guardMemory("dots", [&] {
        status = Filler::Generate(image, js_, dots_, options_.clock);
        generatedFrom_ = PatternOrigin{js_, imagePath_};
      })) {
    if (status) ui_->setStatusText("previewWindow", *status);
    return;
  }
  DotRows().swap(dots_);
  js_.gridRows = 0;
  js_.gridCols = 0;
  guardMemory([this] { ui_->setStatusText("previewWindow", kDotsOutOfMemory); });
}

void App::generatePaths() {
  step("paths");
  const SourceImage* image = image_ ? &*image_ : nullptr;
  std::optional<std::string> status;
  // After the generator, which may nudge the rotation the paths run at.
  if (guardMemory("paths", [&] {
        status =
            PathFiller::GenerateFiller(image, js_, paths_, grid_, *options_.log, options_.clock);
        generatedFrom_ = PatternOrigin{js_, imagePath_};
      })) {
    if (status) ui_->setStatusText("previewWindow", *status);
    return;
  }
  // The bins point into the paths.
  PathList().swap(paths_);
  grid_.clear();
  guardMemory([this] { ui_->setStatusText("previewWindow", kPathsOutOfMemory); });
}

void App::generateActive() {
  if (ui_->isChecked("dotHalftoneRadio")) {
    generateDots();
  } else {
    generatePaths();
  }
}

void App::redraw() {
  if (!image_) return;
  QImage& canvas = ui_->canvasImage();
  if (canvas.isNull()) return;  // a window too small to hold a canvas
  step("redraw");
  const bool drawn = guardMemory("redraw", [&] {
    redrawPreview(canvas, js_, image_->width, image_->height, dots_, paths_,
                  ui_->isChecked("dotHalftoneRadio"));
  });
  if (drawn) return;
  // A picture given up halfway would pass for the pattern: the canvas shows
  // only the colour around the workpiece.
  const int around = js_.colorsw != 0 ? 255 : 0;
  canvas.fill(QColor(around, around, around));
  guardMemory([&] { ui_->setStatusText("previewWindow", kPreviewOutOfMemory); });
}

void App::fitMaxDiameter() {
  // The guard looks at the spacing of the last reading, before this one.
  if (!(js_.spacing > 0.0f)) return;
  readFields();
  js_.mindia = readReal(ui_->text("minDiaField"));
  js_.maxdia = f32(static_cast<double>(js_.spacing) - static_cast<double>(js_.mindia));
  ui_->setText("maxDiaField", formatReal(js_.maxdia));
  requests_.dots = true;
  requests_.redraw = true;
}

void App::setZero(float x, float y) { js_.zeroPoint = Point{x, y}; }

std::string App::browse(const std::string& field, const std::string& title,
                        const std::string& extensions, bool save) {
  if (options_.requester) return options_.requester(field, title, extensions, save);
  return browseForFile(*ui_, field, title, extensions, save ? BrowseKind::Save : BrowseKind::Open,
                       options_.programFolder, ui_->gadget("mainWindow"));
}

void App::connectSessionEnd(QGuiApplication& qapp) {
  // The desktop session ending: save as on any other way out.  The settings
  // must be on disk before the session manager moves on, so the pass runs
  // inside the request.
  QObject::connect(
      &qapp, &QGuiApplication::commitDataRequest, context_.get(),
      [this](QSessionManager&) { sessionEndRequest(); }, Qt::DirectConnection);
  // Qt's loop ended some other way (QCoreApplication::exit): the exit path
  // all the same.  A quit() asks the windows to close first, which the loop
  // sees as a close of the main window.
  QObject::connect(&qapp, &QCoreApplication::aboutToQuit, context_.get(), [this] { exitPath(); });
}

void App::sessionEndRequest() {
  requestTerminate();
  // With a requester open, its pass cannot end before this request returns:
  // the exit path runs here, and the pass, its requester cancelled, finds
  // the program ended.
  if (cancelOpenRequester()) {
    exitPath();
    return;
  }
  dispatch(UiEvent{UiEvent::Kind::Other, "session", 0});
}

void appMain() {
  // Under a file-size limit (ulimit -f) a write past it would kill the
  // process halfway through an export, leaving the temporary file behind
  // and the settings unsaved; ignored, the write fails and is reported like
  // a full disk.
  std::signal(SIGXFSZ, SIG_IGN);
  static int argc = 1;
  static char name[] = "quorvel";
  static char* argv[] = {name, nullptr};
  {
    QApplication qapp(argc, argv);
    // Closing a window only reports the close; the loop decides.
    QApplication::setQuitOnLastWindowClosed(false);

    AppOptions options;
    options.programFolder = QCoreApplication::applicationDirPath().toStdString();
    App app(std::move(options));

    app.connectSessionEnd(qapp);
    app.start();
    QApplication::exec();
  }
  std::exit(0);
}

}  // namespace qv
