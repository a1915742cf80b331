// Every numeric setting, set to a hostile text on its own on the default job,
// must end in a refusal the window shows or in a pattern within the
// generators' limits: never a crash, a hang, or an abort for want of memory.
//
// Each case is the program's whole body in a child process: a settings file
// holding the value, start-up (image, fields, generation, preview), the first
// event, both exports and the exit path.  The child runs under an alarm and,
// outside the address sanitizer, an address-space limit, so a hang or a
// blow-up is a failing case with its setting and value rather than a frozen
// or killed test program.  The parent only forks and waits: it never starts
// Qt or a thread pool, which a forked child could not inherit safely.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <ostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "engine/filler.h"
#include "engine/path_model.h"
#include "shell/app.h"
#include "shell/windows.h"

#if defined(__SANITIZE_ADDRESS__)
#define QV_UNDER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QV_UNDER_ASAN 1
#endif
#endif
#ifndef QV_UNDER_ASAN
#define QV_UNDER_ASAN 0
#endif

namespace {

namespace fs = std::filesystem;

// The pattern kinds a setting is tried with.
enum Mode : unsigned { kDots = 1, kLines = 2, kSines = 4 };
constexpr unsigned kPaths = kLines | kSines;
constexpr unsigned kAll = kDots | kPaths;

const char* modeName(Mode m) { return m == kDots ? "dots" : m == kLines ? "lines" : "sines"; }

const char* modeLines(Mode m) {
  return m == kDots    ? "activefiller 1\r\n"
         : m == kLines ? "activefiller 2\r\npathftype 1\r\n"
                       : "activefiller 2\r\npathftype 2\r\n";
}

struct Setting {
  const char* key;
  unsigned modes;
  // Lines written before the value's own, where the value only counts with
  // them (the height decides only without a width).
  const char* before;
};

// The test's name shows the key rather than the bytes of the parameter.
[[maybe_unused]] void PrintTo(const Setting& s, std::ostream* os) { *os << s.key; }

// Every settings key that holds a number, with the kinds it acts on.  The
// machine values go into the G-code header alike for both kinds; those the
// path program uses in its own way are tried with paths too.
const Setting kSettings[] = {
    {"width", kAll, ""},
    {"height", kAll, "width 0\r\n"},
    {"border", kAll, ""},
    {"colorsw", kAll, ""},
    {"activefiller", kDots, ""},
    {"spacing", kDots, ""},
    {"rotation", kDots, ""},
    {"mindia", kDots, ""},
    {"maxdia", kDots, ""},
    {"xoffset", kDots, ""},
    {"yoffset", kDots, ""},
    {"ftype", kDots, ""},
    {"showlegalnotice", kDots, ""},
    {"exportminsize", kDots, "exportrangeactive 1\r\n"},
    {"exportmaxsize", kDots, "exportrangeactive 1\r\n"},
    {"pathspacing", kPaths, ""},
    {"pathrotation", kPaths, ""},
    {"pathmindia", kPaths, ""},
    {"pathmaxdia", kPaths, ""},
    {"pathxoffset", kPaths, ""},
    {"pathyoffset", kPaths, ""},
    {"pathoffsetincrement", kPaths, ""},
    {"pathsamplespacing", kPaths, ""},
    {"pathsamplemultiplier", kPaths, ""},
    {"pathwavelength", kSines, ""},
    {"pathamplitude", kSines, ""},
    {"pathftype", kLines, ""},
    {"optimiserapids", kLines, ""},
    {"homex", kDots, ""},
    {"homey", kDots, ""},
    {"homez", kDots, ""},
    {"safez", kDots | kLines, ""},
    {"zerox", kDots | kLines, ""},
    {"zeroy", kDots | kLines, ""},
    {"spindlespeed", kDots, ""},
    {"vbitangle", kDots | kLines, ""},
    {"feedrate", kDots, ""},
    {"plungerate", kDots, ""},
};

// Values past every range the arithmetic meets: beyond single precision,
// beyond 32-bit integers, not numbers at all, and the small and signed ones
// that turn a divisor or a step into nothing.  Under the address sanitizer,
// where each case costs several times as much, the ones that reach the most
// distinct code.
const char* const kValues[] = {"1e30", "-1e30", "1e20",       "1e39",        "1e9",        "1e6",
                               "inf",  "-inf",  "nan",        "-1",          "0",          "1e-30",
                               "1e-6", "0.01",  "2147483648", "-2147483649", "99999999999"};
const char* const kSanitizerValues[] = {"1e30", "-1e30", "1e20", "inf", "nan", "-1", "0", "1e-30"};

// A hang guard, not a time limit: a case that ends at all ends in a second
// or two in an optimised build, and the sanitizer, on a busy machine, makes
// the finely sampled jobs within the limits take twenty times as long.
constexpr unsigned kAlarmSeconds = QV_UNDER_ASAN ? 120 : 20;
// The child's exit status when an exception left the program's body.
constexpr int kEscapedException = 3;
constexpr rlim_t kAddressSpace = rlim_t{4} << 30;
// Under the address sanitizer, whose shadow memory rules out an address-space
// limit, a watch on the resident size stands in for it.
constexpr long long kResidentLimit = 3LL << 30;
constexpr std::size_t kChildrenAtOnce = 2;

struct Case {
  std::string key;
  std::string value;
  Mode mode;
  std::string before;
};

std::string describe(const Case& c) {
  return c.key + " " + c.value + " (" + modeName(c.mode) + ")";
}

// ---- The child ----------------------------------------------------------------

// What the child saw, one "name value" line each.
std::string runCase(const Case& c, const std::string& folder) {
  std::ofstream(folder + "/QVSettings.txt", std::ios::binary)
      << "inputfile " << QV_TEST_DATA_DIR << "/images/photo_rose.jpg\r\n"
      << "width 300\r\nshowlegalnotice 0\r\n"
      << modeLines(c.mode) << c.before << c.key << " " << c.value << "\r\n";

  static int argc = 1;
  static char name[] = "gui_hostile_values_test";
  static char* argv[] = {name, nullptr};
  QApplication qapp(argc, argv);
  QApplication::setQuitOnLastWindowClosed(false);

  std::ostringstream log;
  int exits = 0;
  qv::AppOptions o;
  o.programFolder = folder;
  o.endProcess = [&exits](int) { ++exits; };
  o.watchSignals = false;
  o.log = &log;
  qv::App app(std::move(o));
  app.start();
  std::ostringstream out;
  out << "preview " << app.ui().statusText("previewWindow") << "\n";
  QApplication::processEvents();
  app.dispatch(qv::UiEvent{qv::UiEvent::Kind::Other, "", 0});

  const qv::JobSettings& js = app.settings();
  std::int64_t dots = 0;
  for (const qv::DotRow& row : app.dots()) dots += static_cast<std::int64_t>(row.size());
  std::int64_t samples = 0;
  for (const qv::PathFiller& p : app.paths())
    samples += static_cast<std::int64_t>(p.PointList.size());
  out << "dots " << dots << "\n"
      << "gridRows " << js.gridRows << "\n"
      << "gridCols " << js.gridCols << "\n"
      << "paths " << app.paths().size() << "\n"
      << "samples " << samples << "\n";

  for (const char* button : {"exportDxfButton", "exportGcodeButton"}) {
    app.ui().setStatusText("mainWindow", "");
    app.dispatch(qv::UiEvent{qv::UiEvent::Kind::GadgetAction, button, 0});
    out << button << " " << app.ui().statusText("mainWindow") << "\n";
  }
  fs::remove(folder + "/QVSettings.txt");
  app.exitPath();
  out << "exits " << exits << "\n"
      << "saved " << (fs::exists(folder + "/QVSettings.txt") ? 1 : 0) << "\n";
  return out.str();
}

// Ends the process with SIGUSR2 once its resident size passes the limit.
void watchResidentSize() {
  std::thread([] {
    const long long page = ::sysconf(_SC_PAGESIZE);
    for (;;) {
      long long size = 0, resident = 0;
      std::ifstream statm("/proc/self/statm");
      if (statm >> size >> resident && resident * page > kResidentLimit)
        ::kill(::getpid(), SIGUSR2);
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }).detach();
}

// QV_HOSTILE_ALARM sets other seconds, to see where a case that the alarm
// ends would get to.
unsigned alarmSeconds() {
  const char* const given = std::getenv("QV_HOSTILE_ALARM");
  const long seconds = given != nullptr ? std::strtol(given, nullptr, 10) : 0;
  return seconds > 0 ? static_cast<unsigned>(seconds) : kAlarmSeconds;
}

[[noreturn]] void childMain(const Case& c, const std::string& folder) {
  ::alarm(alarmSeconds());
  if (QV_UNDER_ASAN) {
    watchResidentSize();
  } else {
    const rlimit limit{kAddressSpace, kAddressSpace};
    ::setrlimit(RLIMIT_AS, &limit);
  }
  ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  // A runtime folder of its own, private as Qt wants it, keeps Qt quiet.
  fs::permissions(folder, fs::perms::owner_all);
  ::setenv("XDG_RUNTIME_DIR", folder.c_str(), 1);
  // An exception must not get back to the test framework, which would go on
  // running the other tests in this child; in the program it would end the
  // process.
  try {
    const std::string report = runCase(c, folder);
    std::ofstream(folder + "/report.txt", std::ios::binary) << report << "end\n";
  } catch (const std::exception& e) {
    std::ofstream(folder + "/report.txt", std::ios::binary) << "exception " << e.what() << "\n";
    std::fflush(nullptr);
    ::_exit(kEscapedException);
  } catch (...) {
    std::ofstream(folder + "/report.txt", std::ios::binary) << "exception (not a std::exception)\n";
    std::fflush(nullptr);
    ::_exit(kEscapedException);
  }
  // Straight out: the report is all the parent needs, and Qt's and the
  // pool's teardown is not what is tested here.
  std::fflush(nullptr);
  ::_exit(0);
}

// ---- The parent ----------------------------------------------------------------

struct Outcome {
  int status = 0;
  double seconds = 0;
  std::map<std::string, std::string> report;
  bool complete = false;
};

std::map<std::string, std::string> readReport(const std::string& file, bool& complete) {
  std::map<std::string, std::string> r;
  std::ifstream in(file, std::ios::binary);
  std::string line;
  complete = false;
  while (std::getline(in, line)) {
    if (line == "end") complete = true;
    const std::size_t blank = line.find(' ');
    if (blank == std::string::npos) continue;
    r[line.substr(0, blank)] = line.substr(blank + 1);
  }
  return r;
}

std::string signalText(int sig) {
  switch (sig) {
    case SIGALRM:
      return "no end within " + std::to_string(alarmSeconds()) + " s (the alarm ended it)";
    case SIGABRT:
      return "aborted (SIGABRT: an uncaught exception such as std::bad_alloc, or a failed check)";
    case SIGSEGV:
      return "crashed (SIGSEGV)";
    case SIGUSR2:
      return "more than " + std::to_string(kResidentLimit >> 30) +
             " GiB resident (the memory watch ended it)";
    case SIGKILL:
      return "killed (SIGKILL)";
    default:
      return std::string("ended by signal ") + std::to_string(sig) + " (" + strsignal(sig) + ")";
  }
}

bool startsWith(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }

// A status text that says why nothing was made.
bool isRefusal(const std::string& status) {
  return startsWith(status, "No dots:") || startsWith(status, "No paths:") ||
         status.find("memory") != std::string::npos;
}

std::int64_t number(const std::map<std::string, std::string>& r, const char* name) {
  const auto it = r.find(name);
  return it == r.end() ? -1 : std::strtoll(it->second.c_str(), nullptr, 10);
}

std::string text(const std::map<std::string, std::string>& r, const char* name) {
  const auto it = r.find(name);
  return it == r.end() ? std::string() : it->second;
}

// Empty when the case behaved; otherwise what went wrong.
std::string judge(const Case& c, const Outcome& o) {
  if (WIFSIGNALED(o.status)) return signalText(WTERMSIG(o.status));
  if (WIFEXITED(o.status) && WEXITSTATUS(o.status) == kEscapedException)
    return "uncaught exception (the program would abort): " + text(o.report, "exception");
  if (!WIFEXITED(o.status) || WEXITSTATUS(o.status) != 0)
    return "exited with status " + std::to_string(WEXITSTATUS(o.status));
  if (!o.complete) return "ended without its report";
  const auto& r = o.report;
  std::string faults;
  auto fault = [&faults](const std::string& f) { faults += (faults.empty() ? "" : "; ") + f; };
  const std::string preview = text(r, "preview");
  if (preview.empty()) fault("no status text in the preview window");
  if (c.mode == kDots) {
    const std::int64_t dots = number(r, "dots");
    if (isRefusal(preview)) {
      if (dots != 0) fault("refused yet " + std::to_string(dots) + " dots kept");
    } else {
      if (number(r, "gridRows") > qv::Filler::kMaxGridSize ||
          number(r, "gridCols") > qv::Filler::kMaxGridSize)
        fault("a grid of " + text(r, "gridRows") + " x " + text(r, "gridCols") + " positions");
      if (dots > std::int64_t{qv::Filler::kMaxGridSize} * qv::Filler::kMaxGridSize)
        fault(std::to_string(dots) + " dots");
    }
  } else {
    const std::int64_t paths = number(r, "paths");
    // The samples laid, as the status text counts them: the kept ones are
    // fewer once those without width are dropped.
    const std::size_t after = preview.find(" paths, ");
    const long long laid =
        after == std::string::npos ? -1 : std::strtoll(preview.c_str() + after + 8, nullptr, 10);
    if (isRefusal(preview)) {
      if (paths != 0) fault("refused yet " + std::to_string(paths) + " paths kept");
    } else {
      if (static_cast<double>(paths) > qv::PathLimits::maxLines)
        fault(std::to_string(paths) + " paths");
      if (static_cast<double>(std::max<long long>(laid, number(r, "samples"))) >
          qv::PathLimits::maxSampleSteps)
        fault(std::to_string(laid) + " samples laid");
    }
  }
  for (const char* button : {"exportDxfButton", "exportGcodeButton"})
    if (text(r, button).empty()) fault(std::string("no status text after ") + button);
  if (number(r, "exits") != 1 || number(r, "saved") != 1)
    fault("the exit path did not save the settings");
  return faults;
}

std::string summary(const Outcome& o) {
  char seconds[32];
  std::snprintf(seconds, sizeof seconds, "%.1f s", o.seconds);
  std::string s = std::string(" after ") + seconds;
  if (o.complete)
    s += "; preview \"" + text(o.report, "preview") + "\", " + text(o.report, "dots") + " dots, " +
         text(o.report, "paths") + " paths, " + text(o.report, "samples") + " samples; DXF \"" +
         text(o.report, "exportDxfButton") + "\"; G-code \"" + text(o.report, "exportGcodeButton") +
         "\"";
  return s;
}

std::vector<Case> casesOf(const Setting& s) {
  std::vector<Case> cases;
  std::vector<const char*> values(std::begin(kValues), std::end(kValues));
  if (QV_UNDER_ASAN) values.assign(std::begin(kSanitizerValues), std::end(kSanitizerValues));
  for (const Mode m : {kDots, kLines, kSines}) {
    if ((s.modes & m) == 0) continue;
    // One path kind suffices under the sanitizer; the other is the same
    // code up to the sampling.
    if (QV_UNDER_ASAN && m == kSines && (s.modes & kLines) != 0) continue;
    for (const char* v : values) cases.push_back({s.key, v, m, s.before});
  }
  return cases;
}

// Runs every case in its own child, a few at a time, and checks each.
void expectSoundOutcomes(const std::vector<Case>& cases) {
  const fs::path root = fs::temp_directory_path() / ("qv_hostile_" + std::to_string(::getpid()));
  fs::create_directories(root);
  struct Running {
    std::size_t index;
    std::string folder;
    std::chrono::steady_clock::time_point start;
  };
  std::map<pid_t, Running> running;
  std::vector<Outcome> outcomes(cases.size());
  std::size_t next = 0;
  while (next < cases.size() || !running.empty()) {
    while (next < cases.size() && running.size() < kChildrenAtOnce) {
      const std::string folder = (root / std::to_string(next)).string();
      fs::create_directories(folder);
      std::fflush(nullptr);
      const pid_t pid = ::fork();
      ASSERT_GE(pid, 0) << "fork failed";
      if (pid == 0) childMain(cases[next], folder);
      running[pid] = {next, folder, std::chrono::steady_clock::now()};
      ++next;
    }
    int status = 0;
    const pid_t done = ::waitpid(-1, &status, 0);
    ASSERT_GT(done, 0) << "waitpid failed";
    const auto it = running.find(done);
    if (it == running.end()) continue;
    Outcome& o = outcomes[it->second.index];
    o.status = status;
    o.seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - it->second.start).count();
    o.report = readReport(it->second.folder + "/report.txt", o.complete);
    std::error_code ec;
    fs::remove_all(it->second.folder, ec);
    running.erase(it);
  }
  std::error_code ec;
  fs::remove_all(root, ec);

  // QV_HOSTILE_LOG names a file that gets one line per case: its outcome
  // and time, for a survey of all of them.
  const char* const logName = std::getenv("QV_HOSTILE_LOG");
  std::ofstream caseLog;
  if (logName != nullptr) caseLog.open(logName, std::ios::app);
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(describe(cases[i]));
    const std::string fault = judge(cases[i], outcomes[i]);
    if (caseLog.is_open())
      caseLog << describe(cases[i]) << ": " << (fault.empty() ? "ok" : fault)
              << summary(outcomes[i]) << "\n";
    EXPECT_TRUE(fault.empty()) << fault << summary(outcomes[i]);
    // Not a test of speed, but a slow case is worth knowing of.
    if (fault.empty() && outcomes[i].seconds > 1.0)
      std::printf("note: %s took%s\n", describe(cases[i]).c_str(), summary(outcomes[i]).c_str());
  }
}

std::string settingName(const ::testing::TestParamInfo<Setting>& param) { return param.param.key; }

class HostileValue : public ::testing::TestWithParam<Setting> {};

TEST_P(HostileValue, RefusedOrWithinTheLimitsWithoutCrashOrHang) {
  expectSoundOutcomes(casesOf(GetParam()));
}

INSTANTIATE_TEST_SUITE_P(EverySetting, HostileValue, ::testing::ValuesIn(kSettings), settingName);

// Values that are harmless alone and hostile together: a huge rotation with
// a fine spacing (the sweep ran out of memory at start-up), and marks far
// larger than the workpiece on fine grids and finely sampled paths (each
// mark a whole canvas fill at every redraw).
TEST(HostileCombination, RefusedOrWithinTheLimitsWithoutCrashOrHang) {
  expectSoundOutcomes({
      {"pathrotation", "1e20", kLines, "pathspacing 0.5\r\n"},
      {"pathrotation", "1e20", kSines, "pathspacing 0.5\r\n"},
      {"pathrotation", "-1e19", kLines, "pathspacing 2\r\n"},
      {"pathmaxdia", "1e6", kSines, "pathsamplespacing 0.05\r\n"},
      {"pathmaxdia", "1e6", kLines, "pathsamplespacing 0.05\r\npathsamplemultiplier 1\r\n"},
      {"maxdia", "1e6", kDots, "spacing 3\r\n"},
      {"maxdia", "1000", kDots, "spacing 3\r\nrotation 0\r\n"},
      {"pathsamplespacing", "0.01", kLines, "pathsamplemultiplier 1\r\n"},
      {"pathsamplespacing", "0.01", kSines, "pathsamplemultiplier 1\r\n"},
      {"rotation", "1e20", kDots, "spacing 0.1\r\n"},
  });
}

}  // namespace
