// Running out of memory refuses the step that ran out (a generation, the
// preview drawing, an export, an image load, a settings file) and the
// program goes on; the exit path still saves the settings and ends with
// status 0.  Every test runs in a child process of its own: the Qt
// application, the windows and oneTBB's pool start fresh there, and an
// address-space limit set there harms nothing else.  The parent touches
// neither Qt nor oneTBB, so the fork never copies a running thread pool.

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <tbb/parallel_for.h>
#include <unistd.h>

#include <QAbstractButton>
#include <QApplication>
#include <QColor>
#include <QImage>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <new>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "engine/work_threads.h"
#include "shell/app.h"
#include "shell/memory_guard.h"
#include "shell/windows.h"

// The sanitizers reserve terabytes of shadow memory up front, so no
// address-space limit can be set under them.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define QV_UNDER_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || \
    __has_feature(memory_sanitizer)
#define QV_UNDER_SANITIZER 1
#endif
#endif
#ifdef QV_UNDER_SANITIZER
constexpr bool kUnderSanitizer = true;
#else
constexpr bool kUnderSanitizer = false;
#endif

namespace {

namespace fs = std::filesystem;

// Runs body in a child process.  The child's failures are printed by its
// own copy of the test framework and make it end with status 1; a crash or
// an abort shows as an end by signal.
void inChild(const std::function<void()>& body) {
  std::fflush(stdout);
  std::fflush(stderr);
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    body();
    const bool failed = ::testing::Test::HasFailure();
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(failed ? 1 : 0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status)) << "the child ended by signal "
                                 << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the child's failures are printed above";
}

// A folder of its own for one test, made and removed by the parent.
class Folder {
 public:
  Folder() {
    std::string name = (fs::temp_directory_path() / "qv_memory_XXXXXX").string();
    if (::mkdtemp(name.data()) != nullptr) path_ = name;
  }
  ~Folder() {
    std::error_code ec;
    if (!path_.empty()) fs::remove_all(path_, ec);
  }
  Folder(const Folder&) = delete;
  Folder& operator=(const Folder&) = delete;
  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void writeFile(const std::string& path, const std::string& content) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << content;
}

bool exists(const std::string& path) { return fs::exists(path); }

// The throw that the test hook makes at one chosen step.
std::string failingStep;
void failChosenStep(std::string_view step) {
  if (step == failingStep) throw std::bad_alloc();
}

// In the child: Qt offscreen and the application on a program folder.
class Session {
 public:
  explicit Session(std::string folder) : folder_(std::move(folder)) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    qapp_ = std::make_unique<QApplication>(argc_, argv_);
    QApplication::setQuitOnLastWindowClosed(false);
  }
  ~Session() {
    qv::memoryTestHook = nullptr;
    app.reset();
  }
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  void start(qv::MsClock clock = [] { return std::int64_t{0}; }) {
    qv::AppOptions o;
    o.programFolder = folder_;
    o.endProcess = [this](int status) { exits.push_back(status); };
    o.watchSignals = false;
    o.clock = std::move(clock);
    o.log = &log;
    app = std::make_unique<qv::App>(std::move(o));
    app->start();
  }
  // The events of start-up, then one event that asks for nothing.
  void firstEvent() {
    for (int i = 0; i < 3; ++i) QApplication::processEvents();
    app->dispatch(qv::UiEvent{qv::UiEvent::Kind::Other, "", 0});
  }
  void click(const char* name) {
    auto* b = qobject_cast<QAbstractButton*>(app->ui().gadget(name));
    ASSERT_NE(b, nullptr) << name;
    b->click();
  }
  void close() { app->dispatch(qv::UiEvent{qv::UiEvent::Kind::WindowClose, "previewWindow", 0}); }
  qv::MainUi& ui() { return app->ui(); }
  std::string status(const char* window) { return ui().statusText(window); }

  std::unique_ptr<qv::App> app;
  std::vector<int> exits;
  std::ostringstream log;

 private:
  static inline int argc_ = 1;
  static inline char name_[] = "gui_memory_test";
  static inline char* argv_[] = {name_, nullptr};
  std::string folder_;
  std::unique_ptr<QApplication> qapp_;
};

std::size_t dotCount(const qv::DotRows& rows) {
  std::size_t n = 0;
  for (const auto& row : rows) n += row.size();
  return n;
}

// A program folder with an image and a settings file for a small job.
void prepareJob(const Folder& folder, int activeFiller) {
  QImage image(60, 40, QImage::Format_RGB32);
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) image.setPixel(x, y, qRgb(x * 4, y * 6, 128));
  }
  ASSERT_TRUE(image.save(QString::fromStdString(folder.file("photo.png")), "PNG"));
  writeFile(folder.file("QVSettings.txt"), "inputfile photo.png\r\nwidth 120\r\nactivefiller " +
                                               std::to_string(activeFiller) +
                                               "\r\nshowlegalnotice 0\r\npathspacing 7\r\n"
                                               "pathsamplespacing 2\r\nspacing 4\r\n");
}

bool allPixels(const QImage& canvas, QRgb colour) {
  for (int y = 0; y < canvas.height(); ++y) {
    for (int x = 0; x < canvas.width(); ++x) {
      if ((canvas.pixel(x, y) & 0xFFFFFFu) != (colour & 0xFFFFFFu)) return false;
    }
  }
  return true;
}

// ---- The guard itself and oneTBB's pool -------------------------------------

TEST(MemoryGuard, FailuresOnThePoolReachTheCallerAndOnlyMemoryFailuresAreTaken) {
  inChild([] {
    struct Case {
      const char* why;
      std::function<void()> fail;
      bool memory;
    };
    const Case cases[] = {
        {"bad_alloc", [] { throw std::bad_alloc(); }, true},
        {"array of a negative length", [] { throw std::bad_array_new_length(); }, true},
        {"a vector reserved beyond its largest size",
         [] {
           std::vector<std::uint64_t> v;
           v.reserve(v.max_size() + 1);
         },
         true},
        {"another failure", [] { throw std::runtime_error("not memory"); }, false},
    };
    for (const int threads : {0, 1, 4}) {
      for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.why) + ", threads " + std::to_string(threads));
        // The failure comes from one item of a loop spread over the pool,
        // usually on another thread than the caller's.
        const auto work = [&] {
          qv::runOnThreads(qv::WorkThreads{threads}, [&] {
            tbb::parallel_for(0, 4096, [&](int i) {
              if (i == 3001) c.fail();
            });
          });
        };
        if (c.memory) {
          EXPECT_FALSE(qv::guardMemory(work));
        } else {
          EXPECT_THROW(qv::guardMemory(work), std::runtime_error);
        }
      }
    }
    EXPECT_TRUE(qv::guardMemory([] {}));
  });
}

// ---- Each step, made to fail through the test hook --------------------------

TEST(MemoryRefusal, EachStepThatRunsOutIsRefusedAndTheProgramGoesOn) {
  struct Case {
    const char* step;
    int activeFiller;
    std::function<void(Session&, const Folder&)> act;
    std::function<void(Session&, const Folder&)> check;
  };
  const Case cases[] = {
      {"dots", 1, [](Session& s, const Folder&) { s.click("updatePreviewButton"); },
       [](Session& s, const Folder&) {
         EXPECT_EQ(s.status("previewWindow"), "No dots: not enough memory to generate the dots.");
         EXPECT_EQ(dotCount(s.app->dots()), 0u) << "the old dots are gone";
         EXPECT_EQ(s.app->settings().gridRows, 0);
       }},
      {"paths", 2, [](Session& s, const Folder&) { s.click("updatePreviewButton"); },
       [](Session& s, const Folder&) {
         EXPECT_EQ(s.status("previewWindow"), "No paths: not enough memory to generate the paths.");
         EXPECT_TRUE(s.app->paths().empty()) << "the old paths are gone";
       }},
      {"redraw", 2, [](Session& s, const Folder&) { s.click("updatePreviewButton"); },
       [](Session& s, const Folder&) {
         EXPECT_EQ(s.status("previewWindow"), "Preview not drawn: not enough memory.");
         EXPECT_FALSE(s.app->paths().empty()) << "the pattern itself stands";
         EXPECT_TRUE(allPixels(s.ui().canvasImage(), qRgb(255, 255, 255)))
             << "the canvas shows only the colour around the workpiece";
       }},
      {"image", 2,
       [](Session& s, const Folder&) {
         s.ui().setText("widthField", "240");
         s.click("updatePreviewButton");
       },
       [](Session& s, const Folder&) {
         EXPECT_EQ(s.status("mainWindow"), "Image not loaded: photo.png: not enough memory");
         ASSERT_TRUE(s.app->image().has_value()) << "the image before stays";
         EXPECT_EQ(s.app->image()->width, 60);
         EXPECT_EQ(s.app->settings().width, 120.0f) << "and so does its workpiece size";
       }},
      {"export", 1,
       [](Session& s, const Folder& f) {
         writeFile(f.file("out.dxf"), "old");
         s.ui().setText("dxfFileField", f.file("out.dxf"));
         s.click("exportDxfButton");
       },
       [](Session& s, const Folder& f) {
         EXPECT_EQ(s.status("mainWindow"),
                   "Not exported: " + f.file("out.dxf") + ": not enough memory");
         EXPECT_EQ(readFile(f.file("out.dxf")), "old");
       }},
      {"settings save", 2,
       // The copy beside an export: the export itself is written.
       [](Session& s, const Folder& f) {
         s.ui().setText("gcodeFileField", f.file("out.tap"));
         s.ui().setChecked("saveOnExportBox", true);
         s.click("exportGcodeButton");
       },
       [](Session& s, const Folder& f) {
         EXPECT_EQ(s.status("mainWindow").rfind("Exported to " + f.file("out.tap"), 0), 0u)
             << s.status("mainWindow");
         EXPECT_TRUE(exists(f.file("out.tap")));
         EXPECT_FALSE(exists(f.file("out_settings.txt")));
       }},
      {"settings save", 2,
       [](Session& s, const Folder& f) {
         s.ui().setText("settingsFileField", f.file("mine.txt"));
         s.click("saveSettingsButton");
       },
       [](Session& s, const Folder& f) {
         EXPECT_EQ(s.status("mainWindow"),
                   "Settings not saved: " + f.file("mine.txt") + ": not enough memory");
         EXPECT_FALSE(exists(f.file("mine.txt")));
       }},
      {"settings load", 2,
       [](Session& s, const Folder& f) {
         writeFile(f.file("mine.txt"), "pathspacing 3\r\n");
         s.ui().setText("settingsFileField", f.file("mine.txt"));
         s.click("loadSettingsButton");
       },
       [](Session& s, const Folder& f) {
         EXPECT_EQ(
             s.status("mainWindow")
                 .rfind("Settings not loaded: " + f.file("mine.txt") + ": not enough memory", 0),
             0u)
             << s.status("mainWindow");
         EXPECT_EQ(s.ui().text("pathSpacingField").find('3'), std::string::npos);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.step);
    Folder folder;
    ASSERT_FALSE(folder.path().empty());
    inChild([&] {
      Session s(folder.path());
      prepareJob(folder, c.activeFiller);
      if (::testing::Test::HasFatalFailure()) return;
      s.start();
      s.firstEvent();
      ASSERT_TRUE(c.activeFiller == 1 ? dotCount(s.app->dots()) > 0 : !s.app->paths().empty());

      failingStep = c.step;
      qv::memoryTestHook = failChosenStep;
      c.act(s, folder);
      qv::memoryTestHook = nullptr;
      c.check(s, folder);
      EXPECT_TRUE(s.exits.empty());

      // The program goes on: the next update generates and draws again.
      s.click("updatePreviewButton");
      EXPECT_EQ(s.status("previewWindow").find("not enough memory"), std::string::npos);
      EXPECT_TRUE(c.activeFiller == 1 ? dotCount(s.app->dots()) > 0 : !s.app->paths().empty());
      s.close();
      EXPECT_EQ(s.exits, std::vector<int>{0});
    });
  }
}

// A generation that runs out after its lists are filled keeps none of
// them.  Both generators read the clock as they start and again later: the
// path generator once the paths are laid (before they are sampled), the dot
// generator once every dot is sized.
TEST(MemoryRefusal, AGenerationGivenUpHalfwayKeepsNoneOfItsPattern) {
  struct Case {
    int activeFiller;
    const char* status;
  };
  const Case cases[] = {
      {1, "No dots: not enough memory to generate the dots."},
      {2, "No paths: not enough memory to generate the paths."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.status);
    Folder folder;
    ASSERT_FALSE(folder.path().empty());
    inChild([&] {
      Session s(folder.path());
      prepareJob(folder, c.activeFiller);
      if (::testing::Test::HasFatalFailure()) return;
      int calls = 0;
      bool armed = false;
      s.start([&] {
        if (armed && ++calls == 2) throw std::bad_alloc();
        return std::int64_t{0};
      });
      s.firstEvent();
      const auto patternLeft = [&] {
        return c.activeFiller == 1 ? dotCount(s.app->dots()) : s.app->paths().size();
      };
      ASSERT_GT(patternLeft(), 0u);
      armed = true;
      s.click("updatePreviewButton");
      EXPECT_EQ(calls, 2);
      EXPECT_EQ(s.status("previewWindow"), c.status);
      EXPECT_EQ(patternLeft(), 0u);
      armed = false;
      s.click("updatePreviewButton");
      EXPECT_GT(patternLeft(), 0u);
    });
  }
}

// The exit path, short of memory for reading the fields, saves the settings
// of the last reading and ends normally.
TEST(MemoryRefusal, TheExitPathSavesEvenWhenReadingTheFieldsRunsOut) {
  Folder folder;
  ASSERT_FALSE(folder.path().empty());
  inChild([&] {
    Session s(folder.path());
    prepareJob(folder, 2);
    if (::testing::Test::HasFatalFailure()) return;
    s.start();
    s.firstEvent();
    fs::remove(folder.file("QVSettings.txt"));
    s.ui().setText("pathSpacingField", "9");
    failingStep = "exit";
    qv::memoryTestHook = failChosenStep;
    s.close();
    qv::memoryTestHook = nullptr;
    EXPECT_EQ(s.exits, std::vector<int>{0});
    const std::string saved = readFile(folder.file("QVSettings.txt"));
    EXPECT_NE(saved.find("\r\npathspacing 7.00000000\r\n"), std::string::npos) << saved;
  });
}

// ---- Real exhaustion under an address-space limit ---------------------------

// The address space the process holds now, in bytes.
std::uint64_t addressSpaceInUse() {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("VmSize:", 0) == 0) return std::stoull(line.substr(7)) * 1024;
  }
  return 0;
}

// Brings every thread of oneTBB's pool up and lets each make its malloc
// arena, so none has to find room for a stack or an arena under the limit.
void warmUpThreads() {
  const int n = qv::WorkThreads{}.resolved();
  std::atomic<int> joined{0};
  qv::runOnThreads(qv::WorkThreads{n}, [&] {
    tbb::parallel_for(0, n, 1, [&](int) {
      std::vector<char> touch(4096);
      joined.fetch_add(1);
      const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
      while (joined.load() < n && std::chrono::steady_clock::now() < until)
        std::this_thread::yield();
    });
  });
}

// From here on the process may take only `room` bytes more address space.
// Only the soft limit is set, so that liftAddressSpaceLimit can undo it.
bool limitAddressSpace(std::uint64_t room) {
  const std::uint64_t inUse = addressSpaceInUse();
  rlimit lim{};
  if (inUse == 0 || ::getrlimit(RLIMIT_AS, &lim) != 0) return false;
  lim.rlim_cur = inUse + room;
  return ::setrlimit(RLIMIT_AS, &lim) == 0;
}

void liftAddressSpaceLimit() {
  rlimit lim{};
  ASSERT_EQ(::getrlimit(RLIMIT_AS, &lim), 0);
  lim.rlim_cur = lim.rlim_max;
  ASSERT_EQ(::setrlimit(RLIMIT_AS, &lim), 0);
}

constexpr std::uint64_t kMiB = std::uint64_t{1024} * 1024;

// A job that the engine's limits allow but that needs far more memory than
// the process may take, and an image whose pixels do not fit: both are
// refused with the memory text, the program goes on, and the exit path
// saves the settings.
TEST(MemoryExhaustion, JobsTooLargeForTheAddressSpaceAreRefused) {
  if (kUnderSanitizer) GTEST_SKIP() << "no address-space limit under a sanitizer";
  Folder folder;
  ASSERT_FALSE(folder.path().empty());
  inChild([&] {
    Session s(folder.path());
    prepareJob(folder, 2);
    if (::testing::Test::HasFatalFailure()) return;
    {
      // 9000 x 9000 pixels hold 324 MB once decoded; the file is small.
      QImage big(9000, 9000, QImage::Format_Grayscale8);
      big.fill(128);
      ASSERT_TRUE(big.save(QString::fromStdString(folder.file("big.png")), "PNG"));
    }
    s.start();
    s.firstEvent();
    ASSERT_FALSE(s.app->paths().empty());
    warmUpThreads();
    ASSERT_TRUE(limitAddressSpace(48 * kMiB));

    // A path job just inside the sample limit (a million samples, some
    // 80 MB with their bins), and a dot grid of 3600 x 3600 positions (some
    // 6 million dots of 32 bytes each).
    s.ui().setText("widthField", "180");
    s.ui().setText("pathSpacingField", "0.1");
    s.ui().setText("sampleSpacingField", "0.1");
    s.click("updatePreviewButton");
    EXPECT_EQ(s.status("previewWindow"), "No paths: not enough memory to generate the paths.");
    EXPECT_TRUE(s.app->paths().empty());
    s.ui().setText("widthField", "120");
    s.ui().setText("spacingField", "0.04");
    s.click("dotHalftoneRadio");
    s.click("updatePreviewButton");
    EXPECT_EQ(s.status("previewWindow"), "No dots: not enough memory to generate the dots.");
    EXPECT_EQ(dotCount(s.app->dots()), 0u);
    s.click("pathWidthRadio");

    s.ui().setText("widthField", "120");
    s.ui().setText("pathSpacingField", "7");
    s.ui().setText("sampleSpacingField", "2");
    s.ui().setText("sourceImageField", "big.png");
    s.click("updatePreviewButton");
    // Whether the decoder or the step around it finds no room, the text is
    // the one of every other shortage; the image before stays.
    EXPECT_EQ(s.status("mainWindow"), "Image not loaded: big.png: not enough memory");
    ASSERT_TRUE(s.app->image().has_value());
    EXPECT_EQ(s.app->image()->width, 60);
    EXPECT_FALSE(s.app->paths().empty()) << "the image before is generated again";

    fs::remove(folder.file("QVSettings.txt"));
    s.close();
    EXPECT_EQ(s.exits, std::vector<int>{0});
    const std::string saved = readFile(folder.file("QVSettings.txt"));
    EXPECT_NE(saved.find("\r\ninputfile big.png\r\n"), std::string::npos) << saved;
  });
}

// A settings file whose path job cannot be laid in the memory there is: the
// start-up generation is refused instead of ending the process, so start-up
// finishes, and the exit path saves the settings as on every other start.
TEST(MemoryExhaustion, StartUpWithAJobTooLargeFinishesAndTheExitPathSaves) {
  if (kUnderSanitizer) GTEST_SKIP() << "no address-space limit under a sanitizer";
  Folder folder;
  ASSERT_FALSE(folder.path().empty());
  fs::copy_file(fs::path(QV_TEST_DATA_DIR) / "images" / "photo_rose.jpg",
                folder.file("photo_rose.jpg"));
  writeFile(folder.file("QVSettings.txt"),
            "inputfile photo_rose.jpg\r\nwidth 300\r\nactivefiller 2\r\nshowlegalnotice 0\r\n"
            "pathrotation 1e20\r\npathspacing 0.5\r\n");
  inChild([&] {
    Session s(folder.path());
    warmUpThreads();
    ASSERT_TRUE(limitAddressSpace(384 * kMiB));
    s.start();
    // Qt paints the windows with the help of threads it starts when needed;
    // under the limit such a start can fail and leave the painting waiting
    // for ever.  Memory freed by the refused job is not all given back to
    // the system, so the limit ends with start-up.
    liftAddressSpaceLimit();
    const std::string status = s.status("previewWindow");
    EXPECT_EQ(status.rfind("No paths: ", 0), 0u) << status;
    EXPECT_TRUE(s.app->paths().empty());
    s.firstEvent();
    fs::remove(folder.file("QVSettings.txt"));
    s.close();
    EXPECT_EQ(s.exits, std::vector<int>{0});
    const std::string saved = readFile(folder.file("QVSettings.txt"));
    EXPECT_NE(saved.find("\r\ninputfile photo_rose.jpg\r\n"), std::string::npos) << saved;
    EXPECT_NE(saved.find("\r\npathspacing 0.500000000\r\n"), std::string::npos) << saved;
  });
}

}  // namespace
