#pragma once
// The body of the application: start-up, the one event loop and the exit
// path.  Every GUI event goes through dispatch(), one at a time: the
// handler of its source changes the settings or the gadgets and raises
// requests; the after-event steps then rebuild the preview canvas when the
// preview window changed size, run the requested generation of the active
// pattern kind, redraw, present, and end the application when the system
// asked for it.

#include <deque>
#include <functional>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "engine/clock.h"
#include "engine/filler.h"
#include "engine/job_settings.h"
#include "engine/path_model.h"
#include "engine/sample_grid.h"
#include "engine/source_image.h"
#include "shell/settings_file.h"
#include "shell/ui_event.h"

class QGuiApplication;
class QObject;

namespace qv {

class MainUi;
class TerminateWatch;

// The default settings file, in the program's folder.
inline constexpr const char* kDefaultSettingsFile = "QVSettings.txt";

struct AppOptions {
  // Becomes the working directory at start, so that relative names resolve
  // in it.
  std::string programFolder;
  // The last step of the exit path; the default ends Qt's event loop with
  // the status.  Tests observe the exit here.
  std::function<void(int status)> endProcess;
  // The file requester of the "..." buttons: (field, title, extensions,
  // save) -> chosen path or empty.  The default shows the real requester.
  std::function<std::string(const std::string& field, const std::string& title,
                            const std::string& extensions, bool save)>
      requester;
  // Whether SIGTERM, SIGINT and SIGHUP end the application through the exit
  // path (only one application per process may watch them).
  bool watchSignals = true;
  MsClock clock = steadyMs;
  // Where the path generator writes its stage times; standard output when
  // not given.
  std::ostream* log = nullptr;
  // Called with the name of each visible step as it happens: "canvas"
  // (rebuilt), "dots", "paths", "redraw", "present", "exit".
  std::function<void(std::string_view step)> onStep;
};

class App {
 public:
  explicit App(AppOptions options);
  ~App();
  App(const App&) = delete;
  App& operator=(const App&) = delete;

  // The start-up steps, up to the first event.  Nothing is presented yet.
  void start();

  // One pass of the loop for one event.  An event that arrives while
  // another is being handled (a requester's own loop runs meanwhile) waits
  // until that pass has finished.  After the exit path, events are ignored.
  void dispatch(const UiEvent& event);

  // The system has asked the application to end: the next pass takes the
  // exit path after its other steps.  Reported once per request.
  void requestTerminate() { terminateRequested_ = true; }

  // Takes the exit path now unless it was taken already: reads the fields,
  // saves the default settings file and ends with status 0.
  void exitPath();

  bool ended() const { return ended_; }

  // Ties the end of the desktop session, and any other end of Qt's event
  // loop, to the exit path.  The ties go with the application.
  void connectSessionEnd(QGuiApplication& qapp);

  // The desktop session is ending: the settings are saved before this
  // returns, an open file requester cancelled first.
  void sessionEndRequest();

  MainUi& ui() { return *ui_; }
  JobSettings& settings() { return js_; }
  const DotRows& dots() const { return dots_; }
  const PathList& paths() const { return paths_; }
  const std::optional<SourceImage>& image() const { return image_; }
  const std::optional<PatternOrigin>& generatedFrom() const { return generatedFrom_; }
  const std::string& programFolder() const { return options_.programFolder; }

 private:
  struct Requests {
    bool dots = false;
    bool paths = false;
    bool redraw = false;
  };

  void drainPending();
  void runPass(const UiEvent& event);
  void handleGadget(const UiEvent& event);
  void showTab(int index);
  void requestAll();
  bool handleFileGadget(const std::string& source);
  bool handleExportGadget(const std::string& source);
  bool handlePatternGadget(const std::string& source);
  bool handleZeroGadget(const std::string& source);
  void afterEvent();

  void readFields();
  int loadImage();
  // Read and write a settings file; a step that runs out of memory fails
  // with kNotEnoughMemory and leaves its line on standard error.  A written
  // file takes the pattern keys from origin when one is given.
  Status readSettingsFile(const std::string& path);
  Status writeSettingsFile(const std::string& path, const PatternOrigin* origin);
  // Whether path names the default settings file that could not be read.
  bool isUnreadSettings(const std::string& path) const;
  void generateDots();
  void generatePaths();
  void generateActive();
  void redraw();
  void fitMaxDiameter();
  void setZero(float x, float y);
  void showZeroRadio();
  void zeroFollowsRadio();
  // The "Load" and "Save" buttons.
  void loadSettingsFile();
  void saveSettingsFile();
  std::string browse(const std::string& field, const std::string& title,
                     const std::string& extensions, bool save);
  void step(std::string_view name);

  AppOptions options_;
  JobSettings js_;
  DotRows dots_;
  PathList paths_;
  SampleGrid grid_;
  std::optional<SourceImage> image_;
  // The text of sourceImageField that image_ was loaded from.
  std::string imagePath_;
  // The default settings file when it was there at start but could not be
  // read: the exit path leaves it as it is, or what it stores would be lost,
  // until this run has written that file itself or read it after all.
  std::optional<std::string> unreadSettings_;
  // The settings of the last generation, which a settings copy beside an
  // export describes; none before the first generation.
  std::optional<PatternOrigin> generatedFrom_;
  std::unique_ptr<MainUi> ui_;
  std::unique_ptr<TerminateWatch> watch_;
  // Receiver of the calls queued on Qt's loop; going with the application,
  // it takes any call still waiting with it.
  std::unique_ptr<QObject> context_;

  Requests requests_;
  int seenWidth_ = 0;
  int seenHeight_ = 0;
  bool terminateRequested_ = false;
  bool ended_ = false;
  bool inPass_ = false;
  bool starting_ = false;
  std::deque<UiEvent> pending_;
};

// The program: start-up in the program's own folder, the event loop, and
// the end of the process with status 0.
[[noreturn]] void appMain();

}  // namespace qv
