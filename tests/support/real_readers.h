#pragma once
// Runs the checks of tests/tools on written files: the real readers (ezdxf,
// LinuxCNC's rs274) and the strict G-code check.  Header only, for the
// Qt-free output tests as well as the shell tests.

#include <gtest/gtest.h>

#include <cstdlib>
#include <initializer_list>
#include <string>
#include <string_view>

#include <sys/wait.h>

#include "support/export_files.h"

namespace qv::test {

inline const std::string kToolsDir = std::string(QV_GOLDEN_DIR) + "/../tools/";

// Joins its parts; sidesteps a false -Wrestrict of GCC 12 on literal + string.
inline std::string cat(std::initializer_list<std::string_view> parts) {
  std::string out;
  for (std::string_view p : parts) out.append(p);
  return out;
}

struct RunResult {
  int status = -1;
  std::string output;
};

// Runs a shell command with its output kept in a file of dir.
inline RunResult run(const std::string& command, const ScratchDir& dir) {
  const std::string log = dir.file("log.txt");
  const int rc = std::system(cat({command, " > '", log, "' 2>&1"}).c_str());
  return {rc == -1 ? -1 : WEXITSTATUS(rc), readFile(log)};
}

// LinuxCNC's interpreter reads the program and its machine calls are
// checked (tests/tools/check_rs274.py): status 0 when every rule holds, 77
// when rs274 is not installed.  Its log goes to a folder of its own, so the
// folder of the program holds no more files than before.
inline RunResult rs274Check(const std::string& program, float safeZ, int cuts) {
  const ScratchDir logDir;
  return run(cat({"python3 '", kToolsDir, "check_rs274.py' '", program, "' ", std::to_string(safeZ),
                  " ", std::to_string(cuts)}),
             logDir);
}

// The rs274 check as a test expectation; where rs274 is not installed the
// check is left out (the reader tests say so by skipping).
inline void expectRs274Accepts(const std::string& program, float safeZ, int cuts) {
  const RunResult r = rs274Check(program, safeZ, cuts);
  if (r.status == 77) return;
  EXPECT_EQ(r.status, 0) << program << ": " << r.output;
}

}  // namespace qv::test
