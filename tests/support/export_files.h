#pragma once
// Helpers for the export tests: a scratch folder, whole-file reads, line
// splitting and golden-file comparison.  Header only, so the Qt-free output
// tests can use it as well as the shell tests.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/filler.h"
#include "engine/path_model.h"

namespace qv::test {

class ScratchDir {
 public:
  ScratchDir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "qv_export_XXXXXX").string();
    if (::mkdtemp(tmpl.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = tmpl;
  }
  ~ScratchDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::string file(const std::string& name) const { return (path_ / name).string(); }

 private:
  std::filesystem::path path_;
};

inline std::string readFile(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

inline void writeFile(const std::filesystem::path& p, const std::string& text) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out << text;
}

// Lines of a CR LF text; fails the test on a bare LF or a missing final CR LF.
inline std::vector<std::string> crlfLines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t lf = text.find('\n', start);
    if (lf == std::string::npos) {
      ADD_FAILURE() << "text does not end with CR LF";
      lines.push_back(text.substr(start));
      break;
    }
    if (lf == start || text[lf - 1] != '\r') ADD_FAILURE() << "line without CR before LF at " << lf;
    lines.push_back(text.substr(start, lf - start - (lf > start ? 1 : 0)));
    start = lf + 1;
  }
  return lines;
}

// Compares with tests/golden/<name> byte for byte.  With QV_WRITE_GOLDEN set
// the file is written instead (then check it by hand before committing).
inline void expectGolden(const std::string& name, const std::string& actual) {
  const std::filesystem::path golden = std::filesystem::path(QV_GOLDEN_DIR) / name;
  if (std::getenv("QV_WRITE_GOLDEN") != nullptr) {
    writeFile(golden, actual);
    return;
  }
  ASSERT_TRUE(std::filesystem::exists(golden)) << golden;
  const std::string expected = readFile(golden);
  if (expected == actual) return;
  const auto e = crlfLines(expected);
  const auto a = crlfLines(actual);
  for (std::size_t i = 0; i < e.size() || i < a.size(); ++i) {
    const std::string el = i < e.size() ? e[i] : "<none>";
    const std::string al = i < a.size() ? a[i] : "<none>";
    if (el != al) {
      ADD_FAILURE() << name << " differs first at line " << i + 1 << ": expected \"" << el
                    << "\", got \"" << al << "\"";
      return;
    }
  }
  ADD_FAILURE() << name << " differs in its line ends";
}

inline Filler dot(float x, float y, float size) {
  Filler f;
  f.WorkX = x;
  f.WorkY = y;
  f.Size = size;
  return f;
}

// A sample whose outline points lie half its width above and below.
inline PathPoint sample(float x, float y, float size) {
  PathPoint s;
  s.Position = Point{x, y};
  s.Size = size;
  s.p1 = Point{x, y - size / 2};
  s.P2 = Point{x, y + size / 2};
  return s;
}

}  // namespace qv::test
