/*
 * Keeps gadget texts, check states and window status texts in three maps keyed by name, so shell
 * logic runs and can be inspected without windows. Reading a name never set gives an empty string
 * or false; each setter adds or overwrites one entry.
 */
#pragma once
// An in-memory GadgetAccess for tests of the shell's logic without windows.

#include <map>
#include <string>
#include <string_view>

#include "shell/gadget_access.h"

namespace qv::test {

class FakeGadgets : public GadgetAccess {
 public:
  // std::less<> lets find() take a string_view directly, while operator[] in the setters still
  // needs a std::string key.
  std::map<std::string, std::string, std::less<>> texts;
  std::map<std::string, bool, std::less<>> checks;
  std::map<std::string, std::string, std::less<>> status;

  std::string text(std::string_view g) const override {
    auto it = texts.find(g);
    return it == texts.end() ? std::string() : it->second;
  }
  void setText(std::string_view g, const std::string& t) override { texts[std::string(g)] = t; }
  bool isChecked(std::string_view g) const override {
    auto it = checks.find(g);
    // A box stored as false and one never set both read as unchecked.
    return it != checks.end() && it->second;
  }
  void setChecked(std::string_view g, bool on) override { checks[std::string(g)] = on; }
  std::string statusText(std::string_view w) const override {
    auto it = status.find(w);
    return it == status.end() ? std::string() : it->second;
  }
  void setStatusText(std::string_view w, const std::string& t) override {
    status[std::string(w)] = t;
  }
};

}  // namespace qv::test
