#pragma once
// The file requester shared by the "..." buttons: it opens in the folder of
// the path a field already holds and yields the chosen path.  It never
// changes the working directory, so relative names such as "QVSettings.txt"
// keep resolving in the program's folder.

#include <string>
#include <string_view>

class QWidget;

namespace qv {

class GadgetAccess;

enum class BrowseKind { Open, Save };

// The folder the requester starts in: the folder part of the field's text
// (everything before its last "/" or "\") followed by "\", or, when the text
// names no folder, the program's folder followed by "/".
std::string browseInitialPath(std::string_view fieldText, const std::string& programFolder);

// The initial path as a folder the toolkit understands: both separators
// read as "/", a relative folder resolved in the program's folder.
std::string browseStartFolder(std::string_view initialPath, const std::string& programFolder);

// "jpeg,png,jpg" -> "jpeg,png,jpg (*.jpeg *.png *.jpg)": all extensions
// offered together as one filter.
std::string browseFilter(std::string_view extensions);

// Shows an open requester (the file must exist) or a save requester (it asks
// before an existing file is taken) and yields the chosen path, or an empty
// text when the user cancels.  The field itself is left alone.
std::string browseForFile(const GadgetAccess& gadgets, std::string_view field,
                          const std::string& title, const std::string& extensions, BrowseKind kind,
                          const std::string& programFolder, QWidget* parent = nullptr);

}  // namespace qv
