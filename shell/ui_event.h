#pragma once
// One GUI event as the event loop dispatches it: its kind, the name of its
// source window or gadget, and its data (the tab index, the slider position).

#include <cstdint>
#include <string>

namespace qv {

struct UiEvent {
  enum class Kind { WindowClose, WindowSize, GadgetAction, Other };
  Kind kind = Kind::Other;
  std::string source;  // e.g. "mainWindow", "updatePreviewButton", "zoomSlider"
  std::int32_t data = 0;
};

}  // namespace qv
