#include "engine/work_threads.h"

#include <tbb/info.h>
#include <tbb/task_arena.h>

namespace qv {

std::int32_t WorkThreads::resolved() const {
  return count > 0 ? count : static_cast<std::int32_t>(tbb::info::default_concurrency());
}

void runOnThreads(const WorkThreads& threads, const std::function<void()>& work) {
  if (threads.count <= 0) {
    // The loops use the pool the caller runs in: every core, unless the
    // caller limited it itself.
    work();
    return;
  }
  tbb::task_arena arena(static_cast<int>(threads.count));
  arena.execute(work);
}

}  // namespace qv
