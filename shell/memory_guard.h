#pragma once
// Running out of memory in one step of the program (a generation, the
// preview drawing, an export, an image load, reading or writing a settings
// file) refuses that step instead of ending the process: the step is given
// up at its boundary, the window says why, and the program goes on.  The
// memory the step held is released as its frames unwind, so what follows
// (the status text, the exit path's save) has room again.

#include <new>
#include <stdexcept>
#include <string_view>
#include <utility>

#include "engine/status.h"

namespace qv {

// The preview window's texts for a generation or a redraw that ran out of
// memory.
inline constexpr const char* kDotsOutOfMemory = "No dots: not enough memory to generate the dots.";
inline constexpr const char* kPathsOutOfMemory =
    "No paths: not enough memory to generate the paths.";
inline constexpr const char* kPreviewOutOfMemory = "Preview not drawn: not enough memory.";

// Tests make a chosen step run out of memory through this: when set, it is
// called with the step's name as the step begins, inside the step's guard,
// and may throw std::bad_alloc.  Never set by the program itself.
using MemoryTestHook = void (*)(std::string_view step);
inline MemoryTestHook memoryTestHook = nullptr;

// Runs step(); true when it finished, false when it ran out of memory.  A
// std::length_error counts as running out: a container was asked for more
// elements than it can ever hold, which only an absurd size does.  oneTBB
// hands an exception thrown on one of its threads back to the thread that
// waits for the loop, so work spread over the pool is covered too.
template <class Step>
bool guardMemory(Step&& step) {
  try {
    std::forward<Step>(step)();
    return true;
  } catch (const std::bad_alloc&) {
    return false;
  } catch (const std::length_error&) {
    return false;
  }
}

// The same for a named step, which the test hook can make fail.
template <class Step>
bool guardMemory(std::string_view name, Step&& step) {
  return guardMemory([&] {
    if (memoryTestHook != nullptr) memoryTestHook(name);
    std::forward<Step>(step)();
  });
}

}  // namespace qv
