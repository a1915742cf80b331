#pragma once
// How the shell's logic (settings file, parameter reading, image loading,
// the event handlers) reaches the gadgets: by their names, with texts as
// UTF-8.  The Qt windows implement it; tests use an in-memory stand-in.

#include <string>
#include <string_view>

namespace qv {

class GadgetAccess {
 public:
  virtual ~GadgetAccess() = default;

  // Text of a single-line field (or the caption of another gadget).
  virtual std::string text(std::string_view gadget) const = 0;
  virtual void setText(std::string_view gadget, const std::string& text) = 0;

  // Selected state of a radio button, ticked state of a check box.  Setting
  // a state from code changes that one gadget alone.
  virtual bool isChecked(std::string_view gadget) const = 0;
  virtual void setChecked(std::string_view gadget, bool on) = 0;

  // The status text of "mainWindow" or "previewWindow".
  virtual std::string statusText(std::string_view window) const = 0;
  virtual void setStatusText(std::string_view window, const std::string& text) = 0;
};

}  // namespace qv
