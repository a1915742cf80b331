/*
 * Tests the export frame. It covers deriving the settings-copy path from an export path, opening
 * the target, streaming CRLF lines through a fixed-capacity buffer, and finishing the export so
 * the old file is replaced only when the whole text has been written. The fixture runs each test
 * inside a scratch folder holding an empty "jobs" folder, so status texts and standard-error lines
 * can be matched against the short relative paths passed in. Failed writes, whether from a
 * non-finite number, a file size limit or a full disk, must leave the old file byte for byte and
 * no temporary file in the folder. A last test checks that the creation date text ignores the time
 * zone and the global locale.
 */
#include "output/export_frame.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <clocale>
#include <cmath>
#include <csignal>
#include <cstring>
#include <limits>

#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "engine/text.h"
#include "support/export_files.h"

namespace fs = std::filesystem;
using qv::test::readFile;
using qv::test::ScratchDir;
using qv::test::writeFile;

namespace {

// Only an extension in the last path component is dropped before "_settings.txt" is added, and
// both '/' and '\\' end a folder name; in the blanks case the trailing blank belongs to the
// extension ".dxf " and goes with it, while the leading blank stays.
TEST(SettingsCopyPath, ExtensionRule) {
  struct Case {
    const char* why;
    const char* path;
    const char* copy;
    const char* fileName;
  };
  const Case cases[] = {
      {"extension dropped", "jobs/plate.dxf", "jobs/plate_settings.txt", "plate_settings.txt"},
      {"no extension", "plate", "plate_settings.txt", "plate_settings.txt"},
      {"a dot in a folder name is no extension", "old.jobs/plate", "old.jobs/plate_settings.txt",
       "plate_settings.txt"},
      {"only the last extension goes", "plate.final.tap", "plate.final_settings.txt",
       "plate.final_settings.txt"},
      {"backslash separates folders too", "old.jobs\\plate", "old.jobs\\plate_settings.txt",
       "plate_settings.txt"},
      {"blanks kept", " my plate.dxf ", " my plate_settings.txt", " my plate_settings.txt"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(qv::settingsCopyPath(c.path), c.copy);
    // Taking fileNamePart of the copy path checks that the folder part is cut at the last
    // separator of either kind.
    EXPECT_EQ(qv::fileNamePart(qv::settingsCopyPath(c.path)), c.fileName);
  }
}

class ExportFrameTest : public ::testing::Test {
 protected:
  // before_ is saved before the working directory moves into the scratch folder, and TearDown
  // restores it, so later tests do not run inside a folder that is about to be removed.
  void SetUp() override {
    before_ = fs::current_path();
    fs::current_path(dir_.path());  // paths in status texts stay short and exact
    fs::create_directory("jobs");
  }
  void TearDown() override { fs::current_path(before_); }

  // Runs the whole frame for a two-line text.
  qv::ExportOutcome exportText(const std::string& path) {
    qv::ExportTarget target{path};
    const auto file = qv::openExportFile(path);
    // On a failed open the frame stops here and refuseExport builds the whole outcome from the
    // path and the reason, so no stream is made and nothing is written.
    if (!file) return qv::refuseExport(path, file.reason(), std::nullopt);
    // Each line() ends in CRLF, as the expected file text "  0\r\nEOF\r\n" shows.
    qv::ExportStream stream(**file);
    stream.line("  0");
    stream.line("EOF");
    // The target carries the path exactly as passed, which is the text the status line repeats.
    return qv::finishExport(stream, **file, target);
  }

  ScratchDir dir_;
  fs::path before_;
};

TEST_F(ExportFrameTest, StatusTexts) {
  struct Case {
    const char* why;
    const char* path;
    const char* status;
  };
  const Case cases[] = {
      {"path as passed", "jobs/plate.dxf", "Exported to jobs/plate.dxf"},
      {"path with blanks as passed", "jobs/my plate.tap", "Exported to jobs/my plate.tap"},
      {"several dots", "plate.final.tap", "Exported to plate.final.tap"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    const auto out = exportText(c.path);
    // A result of 1 comes with a status text and the file holding exactly the two CRLF lines.
    EXPECT_EQ(out.result, 1);
    ASSERT_TRUE(out.status.has_value());
    EXPECT_EQ(*out.status, c.status);
    EXPECT_EQ(readFile(c.path), "  0\r\nEOF\r\n");
  }
}

TEST_F(ExportFrameTest, LongerOldFileLeavesNoBytesBehind) {
  // The old file has 10000 bytes and the new text has 10, so a write into the old file without
  // truncation would leave a tail of 'o' bytes behind.
  writeFile("jobs/plate.dxf", std::string(10000, 'o'));
  EXPECT_EQ(exportText("jobs/plate.dxf").result, 1);
  EXPECT_EQ(readFile("jobs/plate.dxf"), "  0\r\nEOF\r\n");
}

TEST_F(ExportFrameTest, WriteProtectedOldFileIsReplaced) {
  writeFile("jobs/plate.tap", "old");
  // With only the owner read bit set, opening the old file for writing is refused for an ordinary
  // user, so success shows that the export does not depend on writing into the old file.
  fs::permissions("jobs/plate.tap", fs::perms::owner_read);
  EXPECT_EQ(exportText("jobs/plate.tap").result, 1);
  EXPECT_EQ(readFile("jobs/plate.tap"), "  0\r\nEOF\r\n");
}

TEST_F(ExportFrameTest, RefusedPathsChangeNothingAndSayWhyOnStandardError) {
  struct Case {
    const char* why;
    const char* path;
  };
  // These are three ways for openExportFile to refuse a path: a folder, an empty string and a
  // folder that does not exist.
  const Case cases[] = {
      {"a folder", "jobs"},
      {"an empty path", ""},
      {"a missing folder", "nowhere/plate.dxf"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    testing::internal::CaptureStderr();
    const auto out = exportText(c.path);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(out.result, 0);
    EXPECT_FALSE(out.status.has_value()) << "the status text must stay as it was";
    std::string quoted = "\"";
    // The path must appear between double quotes, so the empty path shows as "\"\"".
    quoted.append(c.path).push_back('"');
    EXPECT_NE(err.find(quoted), std::string::npos) << err;
    // Each refusal writes exactly one line.
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
  }
  // Refusals create nothing, neither a file inside jobs nor the missing folder.
  EXPECT_TRUE(fs::is_empty("jobs"));
  EXPECT_FALSE(fs::exists("nowhere"));
}

// The refusal line on standard error, byte for byte.  The path counts up
// to a NUL byte only, as the file system reads it.
TEST_F(ExportFrameTest, RefusalLineOnStandardErrorIsExact) {
  struct Case {
    const char* why;
    std::string path;
    const char* want;
  };
  // The NUL case is built with an explicit length of 15 so the embedded NUL survives; cut at the
  // NUL, the path is "jobs" and is reported as a folder.
  const Case cases[] = {
      {"a folder", "jobs", "Quorvel: nothing exported to \"jobs\": the path names a folder\n"},
      {"an empty path", "", "Quorvel: nothing exported to \"\": empty path\n"},
      {"a NUL byte ends the path", std::string("jobs\0/plate.dxf", 15),
       "Quorvel: nothing exported to \"jobs\": the path names a folder\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    testing::internal::CaptureStderr();
    const auto out = exportText(c.path);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.want);
    EXPECT_EQ(out.result, 0);
    EXPECT_FALSE(out.written.ok());
  }
}

TEST_F(ExportFrameTest, NumberThatIsNotFiniteRefusesTheExport) {
  writeFile("jobs/plate.dxf", "old\r\n");
  qv::ExportTarget target{"jobs/plate.dxf"};
  for (float bad : {std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(),
                    std::numeric_limits<float>::quiet_NaN()}) {
    SCOPED_TRACE(bad);
    const auto file = qv::openExportFile(target.path);
    ASSERT_TRUE(file);
    qv::ExportStream stream(**file);
    // about() names the value that is being written; the refusal status below quotes that name.
    stream.about("the test value");
    // Past the buffer, so the temporary file exists when the bad number comes.
    for (std::size_t i = 0; i < qv::ExportStream::kCapacity / 8; ++i) stream.line(" 10", 1.0f);
    stream.line(" 20", bad);
    stream.line(" 30", 2.0f);
    testing::internal::CaptureStderr();
    // The bad number sits in the text after the buffer has already gone to the file, so
    // finishExport must throw away a written temporary file rather than an unflushed buffer.
    const auto out = qv::finishExport(stream, **file, target);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(out.result, 0);
    ASSERT_TRUE(out.status.has_value());
    // Unlike a refused path, a non-finite number does set a status text, and the path also goes to
    // standard error.
    EXPECT_EQ(*out.status, "Not exported: the test value is not a finite number");
    EXPECT_NE(err.find("jobs/plate.dxf"), std::string::npos);
    EXPECT_EQ(readFile("jobs/plate.dxf"), "old\r\n");
    // The one remaining entry is plate.dxf with its old text, so the temporary file was removed.
    EXPECT_EQ(std::distance(fs::directory_iterator("jobs"), fs::directory_iterator()), 1)
        << "no temporary file left";
  }
  // Where no file stood, none is made.
  const qv::ExportTarget fresh{"jobs/fresh.dxf"};
  const auto file = qv::openExportFile(fresh.path);
  ASSERT_TRUE(file);
  qv::ExportStream stream(**file);
  for (std::size_t i = 0; i < qv::ExportStream::kCapacity / 8; ++i) stream.line(" 10", 1.0f);
  stream.line(" 20", std::numeric_limits<float>::quiet_NaN());
  testing::internal::CaptureStderr();
  EXPECT_EQ(qv::finishExport(stream, **file, fresh).result, 0);
  testing::internal::GetCapturedStderr();
  // Here the folder ends with the earlier plate.dxf as its only entry, and no fresh.dxf is
  // created.
  EXPECT_FALSE(fs::exists("jobs/fresh.dxf"));
  EXPECT_EQ(std::distance(fs::directory_iterator("jobs"), fs::directory_iterator()), 1);
}

// The text passes through the fixed buffer in pieces; whatever the sizes of
// the pieces, the sink receives exactly the bytes written, in order.
TEST(ExportStream, BytesReachTheSinkWholeAndInOrder) {
  struct Case {
    const char* why;
    std::size_t literal;  // length of the literal put before each number
    std::size_t repeats;
  };
  // The piece sizes cover many small pieces, pieces just under the capacity so that later ones
  // straddle a fill, and pieces longer than the buffer that must pass through it in more than one
  // fill.
  const Case cases[] = {
      {"short lines across many fills", 3, 3 * qv::ExportStream::kCapacity / 16},
      {"a text that nearly fills the buffer", qv::ExportStream::kCapacity - 5, 3},
      {"texts longer than the buffer", qv::ExportStream::kCapacity + 17, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    qv::StringSink sink;
    std::string expected;
    {
      qv::ExportStream stream(sink);
      for (std::size_t i = 0; i < c.repeats; ++i) {
        // The letter cycles from a to z with i, so a piece delivered out of order shows up as a
        // wrong letter.
        const std::string literal(c.literal, static_cast<char>('a' + i % 26));
        const float v = static_cast<float>(i) * 0.25f;
        stream.line(literal, v);
        stream.integer(-static_cast<std::int64_t>(i));
        stream.endLine();
        // line(literal, v) writes the literal, the number in formatReal's form and CRLF; integer()
        // and endLine() add a second line, written the way std::to_string writes it.
        expected += literal + qv::formatReal(v) + "\r\n" +
                    std::to_string(-static_cast<long long>(i)) + "\r\n";
      }
      // Before the flush, the last partial buffer is still held by the stream, so the sink has
      // fewer bytes than were written.
      EXPECT_LT(sink.text().size(), expected.size())
          << "the tail waits in the buffer until flushed";
      // The flush is done while the stream is alive; the stream is then destroyed at the closing
      // brace, before the sink is read.
      stream.flush();
    }
    // Compared by its first difference: a diff of megabytes says less.
    const auto diff =
        std::mismatch(expected.begin(), expected.end(), sink.text().begin(), sink.text().end());
    // A first difference at the end of expected means expected is a prefix of the sink text, and
    // the size check then rules out extra bytes.
    EXPECT_EQ(diff.first - expected.begin(), static_cast<std::ptrdiff_t>(expected.size()));
    EXPECT_EQ(sink.text().size(), expected.size());
  }
}

// Child process that exports under a file size limit (SIGXFSZ ignored, so
// the write fails with EFBIG); exit 0 when the export was refused quietly.
TEST_F(ExportFrameTest, FailedWriteKeepsOldFileAndStatus) {
  writeFile("jobs/plate.tap", "old program\r\n");
  // Forking keeps the file size limit and the ignored signal inside the child; the parent only
  // reads the exit status and the disk.
  const pid_t pid = ::fork();
  if (pid == 0) {
    std::signal(SIGXFSZ, SIG_IGN);
    // The soft and hard limits are both 1024 bytes, so any write past 1024 bytes of the temporary
    // file fails.
    rlimit lim{1024, 1024};
    if (::setrlimit(RLIMIT_FSIZE, &lim) != 0) _exit(3);
    qv::ExportTarget target{"jobs/plate.tap"};
    const auto file = qv::openExportFile(target.path);
    if (!file) _exit(5);
    qv::ExportStream stream(**file);
    // Several fills of the buffer: the limit strikes in the middle of the text.
    for (int i = 0; i < 200000; ++i) stream.line("G0 X", static_cast<float>(i));
    const auto out = qv::finishExport(stream, **file, target);
    // The child exits with 0 only when the export failed and left the status empty; 1 means a
    // success was reported.
    _exit(out.result == 0 && !out.status ? 0 : 1);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "1: reported success, 3/5: setup";
  EXPECT_EQ(readFile("jobs/plate.tap"), "old program\r\n");
  EXPECT_EQ(std::distance(fs::directory_iterator("jobs"), fs::directory_iterator()), 1);
}

TEST_F(ExportFrameTest, FullDiskKeepsOldFileAndStatus) {
  fs::create_directory("small");
  // Mounting needs privileges the test may lack, hence the skip; the 32k size is far smaller than
  // the 20000 lines written below.
  if (::mount("tmpfs", "small", "tmpfs", 0, "size=32k") != 0) {
    GTEST_SKIP() << "no tmpfs can be mounted here; the size-limit test covers the failing write";
  }
  writeFile("small/plate.dxf", "old\r\n");
  qv::ExportTarget target{"small/plate.dxf"};
  const auto file = qv::openExportFile(target.path);
  ASSERT_TRUE(file);
  qv::ExportStream stream(**file);
  for (int i = 0; i < 20000; ++i) stream.line(" 10", static_cast<float>(i));
  testing::internal::CaptureStderr();
  const auto out = qv::finishExport(stream, **file, target);
  const std::string err = testing::internal::GetCapturedStderr();
  // The result is read and the entries are counted before the unmount, because afterwards the
  // folder shows the directory underneath the mount.
  const std::string after = readFile("small/plate.dxf");
  const auto left = std::distance(fs::directory_iterator("small"), fs::directory_iterator());
  ::umount("small");
  EXPECT_EQ(out.result, 0);
  EXPECT_FALSE(out.status.has_value());
  EXPECT_NE(err.find("small/plate.dxf"), std::string::npos) << err;
  EXPECT_EQ(after, "old\r\n");
  EXPECT_EQ(left, 1) << "no temporary file left";
}

TEST(CreationDateText, CLocaleMonthsAndTwoDigitFields) {
  const char* oldTz = std::getenv("TZ");
  const std::string savedTz = oldTz ? oldTz : "";
  ::setenv("TZ", "UTC", 1);
  ::tzset();
  const std::string savedLocale = std::setlocale(LC_ALL, nullptr);
  // The French locale is set when it is installed; the expected texts keep English month names, so
  // creationDateText must not follow the global locale.
  const bool french = std::setlocale(LC_ALL, "fr_FR.UTF-8") != nullptr;
  struct Case {
    const char* why;
    std::time_t when;
    const char* text;
  };
  const Case cases[] = {
      {"May is mai in French", 1778144701, "07 May 2026 09:05:01"},
      {"epoch", 0, "01 Jan 1970 00:00:00"},
      {"end of year", 1798761599, "31 Dec 2026 23:59:59"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(qv::creationDateText(c.when), c.text);
  }
  // Restoring comes before the skip, so later tests run with the original locale and TZ even when
  // this test is skipped.
  std::setlocale(LC_ALL, savedLocale.c_str());
  if (oldTz)
    ::setenv("TZ", savedTz.c_str(), 1);
  else
    ::unsetenv("TZ");
  ::tzset();
  // The skip comes after the checks, so they still run in the C locale and the result only marks
  // that the French case was not covered.
  if (!french) GTEST_SKIP() << "no French locale installed; checked in the C locale only";
}

}  // namespace
