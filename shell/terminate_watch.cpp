/*
 * Turns termination signals into one callback per wake-up, through file-scope pipe descriptors
 * shared by the signal handler and the single watch that owns them. The constructor creates the
 * pipe before installing the handlers, and the destructor restores the old handlers before closing
 * the pipe.
 */
#include "shell/terminate_watch.h"

#include <fcntl.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <array>
#include <cerrno>
#include <csignal>

namespace qv {
namespace {

constexpr std::array<int, 3> kSignals{SIGTERM, SIGINT, SIGHUP};

int gReadFd = -1;
volatile std::sig_atomic_t gWriteFd = -1;
std::array<struct sigaction, kSignals.size()> gPrevious{};

extern "C" void onTerminateSignal(int) {
  // Saved and restored because write may set errno beneath the interrupted code.
  const int savedErrno = errno;
  const int fd = gWriteFd;
  if (fd >= 0) {
    const char byte = 1;
    // A full pipe already holds a pending request; losing this byte is fine.
    [[maybe_unused]] const ssize_t n = ::write(fd, &byte, 1);
  }
  errno = savedErrno;
}

}  // namespace

TerminateWatch::TerminateWatch(std::function<void()> onRequest) : onRequest_(std::move(onRequest)) {
  if (gReadFd >= 0) return;  // another watch is active
  int fds[2];
  // Non-blocking, so the handler's write never stalls and the read loop in drain ends once the
  // pipe is empty.
  if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) return;
  gReadFd = fds[0];
  gWriteFd = fds[1];

  notifier_ = std::make_unique<QSocketNotifier>(gReadFd, QSocketNotifier::Read);
  QObject::connect(notifier_.get(), &QSocketNotifier::activated, [this] { drain(); });

  struct sigaction action {};
  action.sa_handler = onTerminateSignal;
  sigemptyset(&action.sa_mask);
  // Interrupted system calls resume instead of failing with EINTR.
  action.sa_flags = SA_RESTART;
  for (std::size_t i = 0; i < kSignals.size(); ++i) {
    sigaction(kSignals[i], &action, &gPrevious[i]);
  }
  active_ = true;
}

TerminateWatch::~TerminateWatch() {
  if (!active_) return;
  // The old handlers come back first, so no handler of ours runs after the pipe closes.
  for (std::size_t i = 0; i < kSignals.size(); ++i) {
    sigaction(kSignals[i], &gPrevious[i], nullptr);
  }
  notifier_.reset();
  const int writeFd = gWriteFd;
  gWriteFd = -1;
  ::close(writeFd);
  ::close(gReadFd);
  gReadFd = -1;
}

void TerminateWatch::drain() {
  char buffer[64];
  bool any = false;
  while (::read(gReadFd, buffer, sizeof buffer) > 0) any = true;
  if (any && onRequest_) onRequest_();
}

}  // namespace qv
