#include "platform/nothing_done.h"

#include <cstdio>
#include <string>

namespace qv {

void reportNothingDone(std::string_view line) {
  std::string text = "Quorvel: ";
  text.append(line);
  text.push_back('\n');
  // Standard error is unbuffered: one fwrite is one write of the whole line.
  (void)std::fwrite(text.data(), 1, text.size(), stderr);
}

}  // namespace qv
