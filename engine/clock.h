#pragma once
// The millisecond counter behind the generators' time reports.  Tests pass a
// fixed clock so the reported texts are known in advance.

#include <chrono>
#include <cstdint>
#include <functional>

namespace qv {

using MsClock = std::function<std::int64_t()>;

inline std::int64_t steadyMs() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

}  // namespace qv
