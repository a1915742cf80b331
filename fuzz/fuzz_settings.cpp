// Feeds arbitrary bytes to the settings reader as file content.  Nothing may
// crash, overrun or hang, and reading the same content a second time must
// change nothing more: every key line sets its target outright.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "engine/job_settings.h"
#include "shell/settings_file.h"
#include "tests/support/fake_gadgets.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view content(reinterpret_cast<const char*>(data), size);
  qv::JobSettings js;
  qv::test::FakeGadgets ui;
  qv::applySettingsText(content, js, ui);
  const std::string once = qv::settingsText(js, ui);
  const auto textsOnce = ui.texts;
  const auto checksOnce = ui.checks;
  qv::applySettingsText(content, js, ui);
  if (qv::settingsText(js, ui) != once || ui.texts != textsOnce || ui.checks != checksOnce) {
    __builtin_trap();
  }
  // What the writer makes reads back without trouble too.
  qv::JobSettings js2;
  qv::test::FakeGadgets ui2;
  qv::applySettingsText(once, js2, ui2);
  return 0;
}
