#pragma once
// Turns the system's requests to end the application (SIGTERM, SIGINT,
// SIGHUP) into a call on the event loop's thread.  The signal handler only
// writes one byte to a pipe; a socket notifier on the pipe's read end wakes
// the loop, which then runs the callback.

#include <functional>
#include <memory>

class QSocketNotifier;

namespace qv {

class TerminateWatch {
 public:
  // Installs the handlers; the previous ones come back on destruction.  One
  // watch at a time per process.
  explicit TerminateWatch(std::function<void()> onRequest);
  ~TerminateWatch();
  TerminateWatch(const TerminateWatch&) = delete;
  TerminateWatch& operator=(const TerminateWatch&) = delete;

  // False when the pipe or the handlers could not be set up.
  bool active() const { return active_; }

 private:
  void drain();

  std::function<void()> onRequest_;
  std::unique_ptr<QSocketNotifier> notifier_;
  bool active_ = false;
};

}  // namespace qv
