// The built program, started as a user starts it, ended by the system: it
// must save its settings in its own folder and end with status 0.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <string>

namespace {

QCoreApplication& coreApp() {
  static int argc = 1;
  static char name[] = "gui_end_to_end_test";
  static char* argv[] = {name, nullptr};
  static QCoreApplication app(argc, argv);
  return app;
}

QByteArray readAll(const QString& path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return {};
  return f.readAll();
}

void writeAll(const QString& path, const QByteArray& bytes) {
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
  ASSERT_EQ(f.write(bytes), bytes.size());
}

// The program folder, made with a copy of the program, an image and a settings
// file that selects the paths (whose generator reports on standard output,
// which tells the test that start-up has reached the image).
void makeProgramFolder(const QString& folder) {
  ASSERT_TRUE(QDir().mkpath(folder));
  const QString exe = folder + "/quorvel";
  ASSERT_TRUE(QFile::copy(QStringLiteral(QV_QUORVEL_EXE), exe));
  ASSERT_TRUE(QFile::setPermissions(exe, QFile::permissions(exe) | QFileDevice::ExeOwner));

  QImage image(60, 40, QImage::Format_RGB32);
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) image.setPixel(x, y, qRgb(x * 4, y * 6, 128));
  }
  ASSERT_TRUE(image.save(folder + "/photo.png", "PNG"));

  writeAll(folder + "/QVSettings.txt",
           ";GENERAL SETTINGS\r\n"
           "inputfile photo.png\r\n"
           "width 120\r\n"
           "activefiller 2\r\n"
           "showlegalnotice 0\r\n"
           "\r\n"
           ";PATH SETTINGS\r\n"
           "pathspacing 7\r\n"
           "pathsamplespacing 2\r\n");
}

struct Case {
  const char* why;
  int signal;
};

// Starts the program in its folder, waits until start-up has generated the
// first pattern, then sends the signal; the program's standard error.
std::string runUntilSignal(QProcess& program, const QString& folder, const QString& from,
                           int signal) {
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("QT_QPA_PLATFORM", "offscreen");
  program.setProcessEnvironment(env);
  program.setWorkingDirectory(from);
  program.setProcessChannelMode(QProcess::SeparateChannels);
  program.start(folder + "/quorvel", {});
  EXPECT_TRUE(program.waitForStarted(30000));
  // The path generator's report means start-up has loaded the image and
  // generated; the signal handlers were installed before that.
  QByteArray out;
  while (out.isEmpty() && program.state() == QProcess::Running) {
    program.waitForReadyRead(60000);
    out += program.readAllStandardOutput();
  }
  EXPECT_FALSE(out.isEmpty());
  EXPECT_EQ(::kill(static_cast<pid_t>(program.processId()), signal), 0);
  EXPECT_TRUE(program.waitForFinished(60000));
  return program.readAllStandardError().toStdString();
}

// Under a file-size limit smaller than the settings file, the save at the
// end fails: the program must not be killed by the limit's signal, must
// keep the old file and leave no temporary file behind.
TEST(EndToEnd, FileSizeLimitFailsTheSaveWithoutKillingTheProgram) {
  coreApp();
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString folder = dir.path() + "/program";
  makeProgramFolder(folder);
  if (HasFatalFailure()) return;
  const QByteArray before = readAll(folder + "/QVSettings.txt");
  const std::string files =
      QDir(folder).entryList(QDir::Files | QDir::Hidden).join(' ').toStdString();

  QProcess program;
  program.setChildProcessModifier([] {
    const rlimit lim{512, 512};  // the settings file is about 1100 bytes
    ::setrlimit(RLIMIT_FSIZE, &lim);
  });
  const std::string err = runUntilSignal(program, folder, folder, SIGTERM);
  EXPECT_EQ(program.exitStatus(), QProcess::NormalExit) << err;
  EXPECT_EQ(program.exitCode(), 0) << err;
  EXPECT_NE(err.find("settings not saved"), std::string::npos) << err;
  EXPECT_NE(err.find("File too large"), std::string::npos) << err;
  EXPECT_EQ(readAll(folder + "/QVSettings.txt"), before);
  EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden).join(' ').toStdString(), files)
      << "no temporary file is left";
}

// A settings file the user cannot read is there all the same: the program
// says so at start and, ended by the system, leaves the file as it was
// instead of writing its built-in settings over it.  Run as an ordinary
// user, for whom a file without read permission cannot be read (root reads
// any file).
TEST(EndToEnd, SettingsFileWithoutReadPermissionIsKept) {
  coreApp();
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString folder = dir.path() + "/program";
  makeProgramFolder(folder);
  if (HasFatalFailure()) return;
  const QString settings = folder + "/QVSettings.txt";
  const QByteArray before = readAll(settings);
  constexpr uid_t kNobody = 65534;
  const bool root = ::geteuid() == 0;
  if (root) {
    for (const QString& p : {dir.path(), folder}) {
      ASSERT_EQ(::chmod(p.toLocal8Bit().constData(), 0755), 0);
      ASSERT_EQ(::chown(p.toLocal8Bit().constData(), kNobody, kNobody), 0);
    }
    for (const char* name : {"/quorvel", "/photo.png", "/QVSettings.txt"}) {
      ASSERT_EQ(::chown((folder + name).toLocal8Bit().constData(), kNobody, kNobody), 0);
    }
  }
  ASSERT_EQ(::chmod(settings.toLocal8Bit().constData(), 0200), 0);

  QProcess program;
  if (root) {
    program.setChildProcessModifier([] {
      if (::setgid(kNobody) != 0 || ::setuid(kNobody) != 0) ::_exit(97);
    });
  }
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("QT_QPA_PLATFORM", "offscreen");
  env.insert("HOME", folder);
  env.insert("XDG_RUNTIME_DIR", folder);
  program.setProcessEnvironment(env);
  program.setWorkingDirectory(folder);
  program.setProcessChannelMode(QProcess::SeparateChannels);
  program.start(folder + "/quorvel", {});
  ASSERT_TRUE(program.waitForStarted(30000));
  // The line on standard error means start-up has tried the file.
  program.setReadChannel(QProcess::StandardError);
  QByteArray err;
  while (!err.contains("settings not loaded") && program.state() == QProcess::Running) {
    program.waitForReadyRead(60000);
    err += program.readAllStandardError();
  }
  EXPECT_TRUE(
      err.contains("settings not loaded from \"QVSettings.txt\": cannot open the file: "
                   "Permission denied"))
      << err.toStdString();
  ASSERT_EQ(::kill(static_cast<pid_t>(program.processId()), SIGTERM), 0);
  ASSERT_TRUE(program.waitForFinished(60000));
  err += program.readAllStandardError();
  EXPECT_EQ(program.exitStatus(), QProcess::NormalExit) << err.toStdString();
  EXPECT_EQ(program.exitCode(), 0) << err.toStdString();
  EXPECT_TRUE(
      err.contains("settings not saved to \"QVSettings.txt\": it could not be read at "
                   "start, so it is kept as it was"))
      << err.toStdString();
  ASSERT_EQ(::chmod(settings.toLocal8Bit().constData(), 0600), 0);
  EXPECT_EQ(readAll(settings), before);
}

TEST(EndToEnd, TerminateRequestSavesSettingsInProgramFolderAndEndsWithZero) {
  coreApp();
  const Case cases[] = {
      {"terminate request", SIGTERM},
      {"interrupt from the terminal", SIGINT},
      {"terminal hung up", SIGHUP},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString folder = dir.path() + "/program";
    ASSERT_TRUE(QDir().mkpath(dir.path() + "/elsewhere"));
    makeProgramFolder(folder);
    if (HasFatalFailure()) return;

    QProcess program;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    program.setProcessEnvironment(env);
    // Started from another folder: the program must move into its own.
    program.setWorkingDirectory(dir.path() + "/elsewhere");
    program.setProcessChannelMode(QProcess::SeparateChannels);
    program.start(folder + "/quorvel", {});
    ASSERT_TRUE(program.waitForStarted(30000));

    // The path generator's report means start-up has loaded the image and
    // generated; the signal handlers were installed before that.
    QByteArray out;
    while (out.isEmpty() && program.state() == QProcess::Running) {
      program.waitForReadyRead(60000);
      out += program.readAllStandardOutput();
    }
    ASSERT_FALSE(out.isEmpty()) << program.readAllStandardError().toStdString();
    ASSERT_EQ(::kill(static_cast<pid_t>(program.processId()), c.signal), 0);

    ASSERT_TRUE(program.waitForFinished(60000));
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0) << program.readAllStandardError().toStdString();

    const std::string saved = readAll(folder + "/QVSettings.txt").toStdString();
    // The whole file as the writer makes it, with the fields read at the end:
    // the path spacing 7 of the loaded file, the width decided by its field
    // and the height derived from the 60 x 40 image.
    EXPECT_NE(saved.find("\r\ninputfile photo.png\r\n"), std::string::npos) << saved;
    EXPECT_NE(saved.find("\r\nwidth 120.000000\r\n"), std::string::npos) << saved;
    EXPECT_NE(saved.find("\r\nheight 80.0000000\r\n"), std::string::npos) << saved;
    EXPECT_NE(saved.find("\r\nactivefiller 2\r\n"), std::string::npos) << saved;
    EXPECT_NE(saved.find("\r\nshowlegalnotice 0\r\n"), std::string::npos) << saved;
    EXPECT_NE(saved.find("\r\npathspacing 7.00000000\r\n"), std::string::npos) << saved;
    EXPECT_NE(saved.find("\r\noptimiserapids 1\r\n"), std::string::npos) << saved;
    // Nothing else is written, and nothing where the program was started.
    EXPECT_TRUE(QDir(dir.path() + "/elsewhere").isEmpty());
  }
}

}  // namespace
