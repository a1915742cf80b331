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

// A folder as the toolkit understands it: both separators read as "/", a
// relative folder resolved in the program's folder.
std::string browseStartFolder(std::string_view initialPath, const std::string& programFolder);

// Where a requester opens for a field's text: the nearest folder of the
// text's path that exists (the program's folder when none of a relative
// path's folders does), with the part after the last "/" or "\" as the
// file name.  A name that is itself a folder ("..", an existing folder) is
// opened instead of offered, so Return can never write a file named after
// a folder.
struct BrowseStart {
  std::string folder;
  std::string fileName;  // empty when the text ends in a separator
};
BrowseStart browseStart(std::string_view fieldText, const std::string& programFolder);

// "jpeg,png,jpg" -> "jpeg,png,jpg (*.jpeg *.png *.jpg)": all extensions
// offered together as one filter.
std::string browseFilter(std::string_view extensions);

// Shows an open requester (the file must exist) or a save requester (it asks
// before an existing file is taken) and yields the chosen path, or an empty
// text when the user cancels or the requester is closed by
// cancelOpenRequester().  The field itself is left alone.
std::string browseForFile(const GadgetAccess& gadgets, std::string_view field,
                          const std::string& title, const std::string& extensions, BrowseKind kind,
                          const std::string& programFolder, QWidget* parent = nullptr);

// Closes the requester that browseForFile is showing, and any question it
// is asking (overwrite?), as if the user had cancelled them.  Its own loop
// would otherwise hold the caller's pass, and with it a request to end,
// until the user answers.  False when no requester is open.
bool cancelOpenRequester();

}  // namespace qv
