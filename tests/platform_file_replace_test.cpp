/*
 * Tests qv::replaceFile and qv::FileReplacement, which put new content at a target path by way of
 * a temporary file beside it that is swapped in on commit. Each test gets its own fresh folder
 * from SetUp, and TearDown removes it. The tests check the final bytes, the file modes, refused
 * paths and any leftover folder entries. Failures from file size limits, a full disk and dropped
 * privileges are produced in forked children, so the test process itself is never changed.
 */
#include "platform/file_replace.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Reads in binary mode so that "\r\n" comes back unchanged; a file that cannot be opened reads as
// an empty string.
std::string readAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Truncating binary write, so earlier contents never survive behind shorter text.
void writeRaw(const fs::path& p, const std::string& text) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out << text;
}

// Sorted, so the comparisons do not depend on the order the folder is listed in; a temporary file
// left behind shows up as an extra name.
std::vector<std::string> entries(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

class FileReplaceTest : public ::testing::Test {
 protected:
  // mkdtemp replaces XXXXXX with a unique suffix and makes the folder owner-only, which the
  // permissions call below widens.
  void SetUp() override {
    char tmpl[] = "/tmp/qv_replace_XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    // Other users must be able to reach the folder (privilege-dropped child).
    fs::permissions(dir_, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                              fs::perms::others_read | fs::perms::others_exec);
  }
  // Tests leave files and folders read-only, so owner rights are added back to every entry first;
  // otherwise remove_all could not empty a read-only folder. Errors are collected in ec and
  // ignored.
  void TearDown() override {
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(dir_, ec);
         it != fs::recursive_directory_iterator(); ++it) {
      fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
    }
    fs::remove_all(dir_, ec);
  }
  fs::path dir_;
};

// A 5000-byte target replaced by 5 bytes must hold exactly those 5 bytes, with no tail of the old
// content.
TEST_F(FileReplaceTest, ReplacesLongerFileWithNewContentOnly) {
  const fs::path target = dir_ / "plate.dxf";
  writeRaw(target, std::string(5000, 'x'));
  const auto r = qv::replaceFile(target.string(), "new\r\n");
  ASSERT_TRUE(r.ok()) << r.reason();
  EXPECT_TRUE(r.reason().empty());
  EXPECT_EQ(readAll(target), "new\r\n");
  EXPECT_EQ(entries(dir_), std::vector<std::string>{"plate.dxf"}) << "no temporary file left";
}

TEST_F(FileReplaceTest, CreatesNewFileWithUmaskModeAndEmptyContent) {
  // With umask 022 a new file gets 0666 & ~022 = 0644; the umask is restored before any ASSERT can
  // return early.
  const mode_t old = ::umask(022);
  const fs::path target = dir_ / "a b.tap";  // blanks kept as they are
  const auto r = qv::replaceFile(target.string(), "");
  ::umask(old);
  ASSERT_TRUE(r.ok()) << r.reason();
  EXPECT_EQ(readAll(target), "");
  struct stat st {};
  ASSERT_EQ(::stat(target.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);
}

TEST_F(FileReplaceTest, RelativePathResolvesAgainstWorkingFolder) {
  const fs::path before = fs::current_path();
  // The working folder is restored before the assertions, so a failure cannot leave later tests
  // running in dir_.
  fs::current_path(dir_);
  const auto r = qv::replaceFile("rel.txt", "abc");
  fs::current_path(before);
  ASSERT_TRUE(r.ok()) << r.reason();
  EXPECT_EQ(readAll(dir_ / "rel.txt"), "abc");
  EXPECT_EQ(entries(dir_), std::vector<std::string>{"rel.txt"});
}

TEST_F(FileReplaceTest, WriteProtectedFileIsReplacedAndBecomesWritable) {
  const fs::path target = dir_ / "locked.tap";
  writeRaw(target, "old content that is longer");
  // The target is read-only for everyone, but its folder stays writable.
  fs::permissions(target, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  const auto r = qv::replaceFile(target.string(), "G0\r\n");
  ASSERT_TRUE(r.ok()) << r.reason();
  EXPECT_EQ(readAll(target), "G0\r\n");
  EXPECT_NE(fs::status(target).permissions() & fs::perms::owner_write, fs::perms::none);
}

// Each refused path must leave dir_ exactly as it was: no temporary file, the pipe still a FIFO,
// and the folder's contents unchanged.
TEST_F(FileReplaceTest, RefusedPathsWriteAndDeleteNothing) {
  fs::create_directory(dir_ / "folder");
  writeRaw(dir_ / "folder" / "inside.txt", "keep");
  ASSERT_EQ(::mkfifo((dir_ / "pipe").c_str(), 0644), 0);
  struct Case {
    const char* why;
    std::string path;
  };
  const Case cases[] = {
      {"empty path", ""},
      {"an existing folder", (dir_ / "folder").string()},
      {"an existing folder with a trailing slash", (dir_ / "folder").string() + "/"},
      {"a missing folder", (dir_ / "missing" / "x.dxf").string()},
      {"a trailing slash names no file", (dir_ / "nofolder").string() + "/"},
      {"a pipe is no regular file", (dir_ / "pipe").string()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    const auto r = qv::replaceFile(c.path, "data");
    EXPECT_FALSE(r.ok());
    EXPECT_FALSE(r.reason().empty());
  }
  EXPECT_EQ(entries(dir_), (std::vector<std::string>{"folder", "pipe"}));
  EXPECT_TRUE(fs::is_fifo(dir_ / "pipe"));
  EXPECT_EQ(entries(dir_ / "folder"), std::vector<std::string>{"inside.txt"});
  EXPECT_EQ(readAll(dir_ / "folder" / "inside.txt"), "keep");
}

// While the pieces arrive the old file stands whole; the commit swaps in
// the new content at once.
TEST_F(FileReplaceTest, PiecesGoToATemporaryFileUntilTheCommit) {
  const fs::path target = dir_ / "plate.dxf";
  writeRaw(target, "old\r\n");
  qv::FileReplacement replacement(target.string());
  replacement.write("  0\r\n");
  EXPECT_EQ(readAll(target), "old\r\n");
  // Two entries: the old file and the temporary file that holds the pieces so far.
  EXPECT_EQ(entries(dir_).size(), 2u) << "the temporary file beside the old one";
  std::string expected = "  0\r\n";
  for (int i = 0; i < 1000; ++i) {
    // Piece lengths run from 0 to 96, so empty pieces occur (i = 0, 97, 194, ...), and the letter
    // cycles through a to z.
    const std::string piece(static_cast<std::size_t>(i % 97), static_cast<char>('a' + i % 26));
    replacement.write(piece);
    expected += piece;
  }
  EXPECT_EQ(readAll(target), "old\r\n");
  const auto r = replacement.commit();
  ASSERT_TRUE(r.ok()) << r.reason();
  EXPECT_EQ(readAll(target), expected);
  EXPECT_EQ(entries(dir_), std::vector<std::string>{"plate.dxf"});
}

TEST_F(FileReplaceTest, ReplacementGivenUpLeavesTheOldFile) {
  const fs::path target = dir_ / "plate.tap";
  struct Case {
    const char* why;
    int pieces;    // written before giving up
    bool discard;  // given up by discard, else by going out of scope
  };
  const Case cases[] = {
      {"dropped before any write: no file made", 0, false},
      {"dropped after writes", 3, false},
      {"discarded after writes", 3, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    // The target is rewritten for each case, so every case starts from the same old file.
    writeRaw(target, "old\r\n");
    {
      qv::FileReplacement replacement(target.string());
      for (int i = 0; i < c.pieces; ++i) replacement.write("G0 X1\r\n");
      if (c.discard) replacement.discard();
    }
    EXPECT_EQ(readAll(target), "old\r\n");
    // Even the case with no writes must leave no second entry.
    EXPECT_EQ(entries(dir_), std::vector<std::string>{"plate.tap"});
  }
}

// Runs body in a child process and returns its exit status; resource limits
// and dropped privileges then never touch the test process itself.
template <class F>
int inChild(F body) {
  // The child calls _exit, so it skips exit handlers and never returns into the test runner's
  // code.
  const pid_t pid = ::fork();
  if (pid == 0) _exit(body());
  int status = 0;
  ::waitpid(pid, &status, 0);
  // A child killed by a signal gives 100 plus the signal number, which matches no ChildResult
  // value.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 100 + WTERMSIG(status);
}

// The temporary file beside the target takes the target's name and more;
// a target name near the folder's limit (255 bytes here) must still take
// a file.
TEST_F(FileReplaceTest, NamesUpToTheFolderLimitAreReplaced) {
  std::string twoByteLetters;
  while (twoByteLetters.size() < 254) twoByteLetters += "\xC3\xA9";  // é
  struct Case {
    const char* why;
    std::string name;
  };
  // The n-names come to 237, 238 and 255 bytes; the last case is 127 two-byte letters (254 bytes)
  // plus "x", 255 bytes in all.
  const Case cases[] = {
      {"short", "p.tap"},
      {"the longest name whose temporary name fitted before", std::string(233, 'n') + ".tap"},
      {"one byte longer", std::string(234, 'n') + ".tap"},
      {"the folder's limit", std::string(251, 'n') + ".tap"},
      {"the limit in two-byte letters, cut between letters", twoByteLetters + "x"},
  };
  // The byte counts above assume a 255-byte name limit for this folder.
  ASSERT_EQ(::pathconf(dir_.c_str(), _PC_NAME_MAX), 255);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    ASSERT_LE(c.name.size(), 255u);
    const fs::path target = dir_ / c.name;
    // The first pass creates the file and the second replaces it.
    for (const char* content : {"first\r\n", "second, longer\r\n"}) {  // created, then replaced
      const qv::Status r = qv::replaceFile(target.string(), content);
      EXPECT_TRUE(r.ok()) << r.reason() << " (" << c.name.size() << " bytes)";
      EXPECT_EQ(readAll(target), content);
    }
    EXPECT_EQ(entries(dir_), std::vector<std::string>{c.name});
    // Removing the file gives the next case an empty folder again.
    fs::remove(target);
  }
  EXPECT_FALSE(qv::replaceFile((dir_ / std::string(256, 'n')).string(), "x").ok())
      << "a name the folder cannot hold is still refused";
}

// Exit codes from the children: kVacuous means the condition under test could not be produced, and
// kSetupFailed means a limit or privilege change failed.
enum ChildResult { kRefused = 0, kAccepted = 1, kVacuous = 2, kSetupFailed = 3 };

TEST_F(FileReplaceTest, FileSizeLimitFailsAndKeepsOldFile) {
  const fs::path target = dir_ / "plate.tap";
  const std::string old = "old file\r\n";
  writeRaw(target, old);
  const std::string big(std::size_t{64} * 1024, 'g');
  const int rc = inChild([&] {
    std::signal(SIGXFSZ, SIG_IGN);  // the write then fails with EFBIG
    // Soft and hard limits of 4096 bytes, so the 64 KiB content is 16 times too large.
    rlimit lim{4096, 4096};
    if (::setrlimit(RLIMIT_FSIZE, &lim) != 0) return int{kSetupFailed};
    return qv::replaceFile(target.string(), big).ok() ? int{kAccepted} : int{kRefused};
  });
  EXPECT_EQ(rc, kRefused);
  EXPECT_EQ(readAll(target), old);
  EXPECT_EQ(entries(dir_), std::vector<std::string>{"plate.tap"});
  // The same limit met by a later piece: the failure is kept, later pieces
  // are dropped, and the commit reports it.
  const int pieces = inChild([&] {
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit lim{4096, 4096};
    if (::setrlimit(RLIMIT_FSIZE, &lim) != 0) return int{kSetupFailed};
    qv::FileReplacement replacement(target.string());
    // 64 pieces of 1024 bytes: the first four fill the 4096 bytes exactly, and the fifth is the
    // first one to fail.
    for (int i = 0; i < 64; ++i) replacement.write(std::string(1024, 'g'));
    const auto r = replacement.commit();
    // Only a failed commit whose reason names the write counts as refused.
    return !r.ok() && r.reason().find("write failed") != std::string::npos ? int{kRefused}
                                                                           : int{kAccepted};
  });
  EXPECT_EQ(pieces, kRefused);
  EXPECT_EQ(readAll(target), old);
  EXPECT_EQ(entries(dir_), std::vector<std::string>{"plate.tap"});
}

TEST_F(FileReplaceTest, FullDiskFailsAndKeepsOldFile) {
  const fs::path mnt = dir_ / "small";
  fs::create_directory(mnt);
  // Mounting needs privileges, so without them the test is skipped; the 64k tmpfs cannot hold the
  // 256 KiB content.
  if (::mount("tmpfs", mnt.c_str(), "tmpfs", 0, "size=64k") != 0) {
    GTEST_SKIP()
        << "no tmpfs can be mounted here; the file size limit test covers the failing write";
  }
  const fs::path target = mnt / "plate.dxf";
  writeRaw(target, "old\r\n");
  const auto r = qv::replaceFile(target.string(), std::string(std::size_t{256} * 1024, 'd'));
  // The result is read before umount, because afterwards the path shows the folder underneath the
  // mount.
  const std::string after = readAll(target);
  const auto left = entries(mnt);
  ::umount(mnt.c_str());
  EXPECT_FALSE(r.ok());
  EXPECT_NE(r.reason().find("write failed"), std::string::npos) << r.reason();
  EXPECT_EQ(after, "old\r\n");
  EXPECT_EQ(left, std::vector<std::string>{"plate.dxf"});
}

TEST_F(FileReplaceTest, UnwritableFolderFailsAndKeepsOldFile) {
  const fs::path folder = dir_ / "ro";
  fs::create_directory(folder);
  const fs::path target = folder / "plate.dxf";
  writeRaw(target, "old\r\n");
  // The file itself is fully writable, so only the folder's mode can cause the refusal.
  fs::permissions(target, fs::perms::all);  // only the folder stands in the way
  fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                              fs::perms::group_exec | fs::perms::others_read |
                              fs::perms::others_exec);
  const int rc = inChild([&] {
    // Root ignores permission bits, so the child drops to non-root ids; setgid comes first because
    // it would be refused once the uid is dropped.
    if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0))
      return int{kSetupFailed};
    // If the folder is still writable, for example through extra capabilities, the test would
    // prove nothing, so it reports kVacuous.
    if (::access(folder.c_str(), W_OK) == 0) return int{kVacuous};
    return qv::replaceFile(target.string(), "new").ok() ? int{kAccepted} : int{kRefused};
  });
  EXPECT_EQ(rc, kRefused)
      << "2: the folder was writable after all, 3: privileges could not be dropped";
  EXPECT_EQ(readAll(target), "old\r\n");
  EXPECT_EQ(entries(folder), std::vector<std::string>{"plate.dxf"});
}

}  // namespace
