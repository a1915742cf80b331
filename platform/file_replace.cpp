#include "platform/file_replace.h"

#include <cerrno>
#include <cstdio>
#include <random>
#include <string>
#include <system_error>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qv {
namespace {

std::string errnoText(int err) { return std::generic_category().message(err); }

bool writeAll(int fd, std::string_view content, int& err) {
  const char* p = content.data();
  std::size_t left = content.size();
  while (left > 0) {
    const ssize_t n = ::write(fd, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      err = errno;
      return false;
    }
    if (n == 0) {  // no progress and no error: treat as a full device
      err = ENOSPC;
      return false;
    }
    p += n;
    left -= static_cast<std::size_t>(n);
  }
  return true;
}

// Makes the directory entry of the rename durable.  Best effort: some file
// systems refuse fsync on a directory, and the data itself is already safe.
void syncFolder(const std::string& folder) {
  const int dfd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd < 0) return;
  (void)::fsync(dfd);
  ::close(dfd);
}

// The start of the temporary file's name, "." + name + ".", to which 16
// bytes of random suffix are added.  A target name near the folder's limit
// on name length (255 bytes on most file systems) would make that too long,
// so the target's name is then cut, at a character boundary of its UTF-8.
std::string temporaryPrefix(const std::string& folder, const std::string& name) {
  constexpr std::size_t kSuffix = 16;  // 12 hex digits and ".tmp"
  const long limit = ::pathconf(folder.c_str(), _PC_NAME_MAX);
  const std::size_t nameMax = limit > 0 ? static_cast<std::size_t>(limit) : 255;
  std::size_t keep = name.size();
  if (2 + keep + kSuffix > nameMax) {
    keep = nameMax > 2 + kSuffix ? nameMax - 2 - kSuffix : 0;
    while (keep > 0 && (static_cast<unsigned char>(name[keep]) & 0xC0u) == 0x80u) --keep;
  }
  std::string prefix = ".";
  prefix.append(name, 0, keep);
  prefix.push_back('.');
  return prefix;
}

// The checks of the path and the temporary file beside it: on success fdOut
// is open for writing at tempPathOut, and folderOut names the folder.
Status openTemporary(const std::string& path, std::string& folderOut, std::string& tempPathOut,
                     int& fdOut) {
  if (path.empty()) return Status::failure("empty path");

  struct stat st {};
  if (::stat(path.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return Status::failure("the path names a folder");
    // A device, pipe or socket is no file to replace: renaming over it
    // would remove it from its folder.
    if (!S_ISREG(st.st_mode)) return Status::failure("the path names no regular file");
  }

  const std::size_t slash = path.rfind('/');
  const std::string folder = slash == std::string::npos ? std::string(".")
                             : slash == 0               ? std::string("/")
                                                        : path.substr(0, slash);
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  if (name.empty()) return Status::failure("the path names no file");

  // The temporary file lives beside the target so the final rename stays on
  // one file system and is atomic.  Mode 0666 lets the umask decide, as for
  // any newly created file; a write protection of the old file is not kept.
  std::random_device seed;
  std::mt19937_64 rng((static_cast<std::uint64_t>(seed()) << 32) ^ seed() ^
                      static_cast<std::uint64_t>(::getpid()));
  const std::string prefix =
      (slash == std::string::npos ? std::string() : path.substr(0, slash + 1)) +
      temporaryPrefix(folder, name);
  std::string tempPath;
  int fd = -1;
  int err = 0;
  for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
    char suffix[24];
    std::snprintf(suffix, sizeof suffix, "%012llx.tmp",
                  static_cast<unsigned long long>(rng() & 0xffffffffffffULL));
    tempPath = prefix + suffix;
    fd = ::open(tempPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) {
      err = errno;
      if (err != EEXIST) break;
    }
  }
  if (fd < 0) {
    return Status::failure("cannot create a temporary file in " + folder + ": " + errnoText(err));
  }
  fdOut = fd;
  tempPathOut = tempPath;
  folderOut = folder;
  return Status();
}

}  // namespace

FileReplacement::FileReplacement(std::string path) : path_(std::move(path)) {}

FileReplacement::~FileReplacement() { discard(); }

void FileReplacement::fail(std::string reason) {
  if (failure_.empty()) failure_ = std::move(reason);
  discard();
}

// Closes the descriptor and removes the temporary file; used on every path
// that gives up after the temporary file exists, so none is left behind.
void FileReplacement::discard() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  if (!tempPath_.empty()) ::unlink(tempPath_.c_str());
  tempPath_.clear();
}

bool FileReplacement::start() {
  started_ = true;
  const Status opened = openTemporary(path_, folder_, tempPath_, fd_);
  if (!opened.ok()) fail(opened.reason());
  return opened.ok();
}

void FileReplacement::write(std::string_view bytes) {
  if (!failure_.empty()) return;
  if (!started_ && !start()) return;
  int err = 0;
  if (!writeAll(fd_, bytes, err)) {
    fail("write failed: " + errnoText(err));
    return;
  }
  written_ += bytes.size();
#ifdef __linux__
  // The disk starts on what has been written while the rest is formatted,
  // so the flush at the commit has little left to wait for.  Only a hint:
  // failures show at that flush.
  constexpr unsigned long long kWriteBackStep = 8ULL << 20;
  if (written_ - writtenBack_ >= kWriteBackStep) {
    (void)::sync_file_range(fd_, static_cast<off_t>(writtenBack_),
                            static_cast<off_t>(written_ - writtenBack_), SYNC_FILE_RANGE_WRITE);
    writtenBack_ = written_;
  }
#endif
}

Status FileReplacement::commit() {
  if (failure_.empty() && !started_) start();
  if (!failure_.empty()) return Status::failure(failure_);

  if (::fsync(fd_) != 0) {
    fail("flushing to disk failed: " + errnoText(errno));
    return Status::failure(failure_);
  }
  const int fd = fd_;
  fd_ = -1;
  if (::close(fd) != 0) {
    fail("closing the file failed: " + errnoText(errno));
    return Status::failure(failure_);
  }
  if (::rename(tempPath_.c_str(), path_.c_str()) != 0) {
    fail("cannot replace the file: " + errnoText(errno));
    return Status::failure(failure_);
  }
  tempPath_.clear();  // it is the target now
  syncFolder(folder_);
  return Status();
}

Status replaceFile(const std::string& path, std::string_view content) {
  FileReplacement replacement(path);
  replacement.write(content);
  return replacement.commit();
}

}  // namespace qv
