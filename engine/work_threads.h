#pragma once
// How many threads one engine call may spread its work over.  The work still
// starts and ends inside the call, and the results are the same bytes
// whatever the count.

#include <cstdint>
#include <functional>

namespace qv {

struct WorkThreads {
  // 0 (or less): every core the machine offers; otherwise at most this many,
  // 1 running the whole call on the caller's thread.
  std::int32_t count = 0;

  // The number of threads a call with this setting may use.
  std::int32_t resolved() const;
};

// Runs `work` on the calling thread and returns when all of it is done; the
// parallel loops inside it use at most the threads that `threads` allows.
void runOnThreads(const WorkThreads& threads, const std::function<void()>& work);

}  // namespace qv
