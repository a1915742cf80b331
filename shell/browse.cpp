#include "shell/browse.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QPointer>
#include <QString>
#include <QStringList>

#include "shell/gadget_access.h"

namespace qv {
namespace {

// The requester browseForFile is showing; the event loop runs one pass at a
// time, so there is never more than one.
QPointer<QFileDialog> gOpenRequester;
bool gRequesterCancelled = false;

// The folder itself when it exists, else its nearest existing parent.  The
// walk ends at the program's folder, which stands in for the folders of a
// relative path that all are missing.
QString nearestExistingFolder(QString folder, const QString& programFolder) {
  while (!QFileInfo(folder).isDir()) {
    const QString parent = QFileInfo(folder).path();
    if (folder == programFolder || parent == folder) return programFolder;
    folder = parent;
  }
  return folder;
}

// Whether the window was opened by the dialog: its questions are windows of
// their own, so QWidget::isAncestorOf() does not see them.
bool asks(const QWidget* dialog, const QWidget* window) {
  for (const QWidget* w = window->parentWidget(); w != nullptr; w = w->parentWidget()) {
    if (w == dialog) return true;
  }
  return false;
}

}  // namespace

std::string browseStartFolder(std::string_view initialPath, const std::string& programFolder) {
  std::string folder(initialPath);
  for (char& c : folder) {
    if (c == '\\') c = '/';
  }
  const QString q = QString::fromStdString(folder);
  if (QDir::isAbsolutePath(q)) return QDir::cleanPath(q).toStdString();
  return QDir::cleanPath(QString::fromStdString(programFolder) + "/" + q).toStdString();
}

BrowseStart browseStart(std::string_view fieldText, const std::string& programFolder) {
  const std::size_t cut = fieldText.find_last_of("/\\");
  std::string_view folderPart;
  std::string_view name = fieldText;
  if (cut != std::string_view::npos) {
    // A text such as "/x.dxf" names the root, not "no folder".
    folderPart = fieldText.substr(0, cut == 0 ? 1 : cut);
    name = fieldText.substr(cut + 1);
  }
  const QString program = QDir::cleanPath(QString::fromStdString(programFolder));
  QString folder = QString::fromStdString(browseStartFolder(folderPart, programFolder));
  QString fileName = QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size()));
  if (!fileName.isEmpty()) {
    const QString whole = QDir::cleanPath(folder + "/" + fileName);
    if (fileName == "." || fileName == ".." || QFileInfo(whole).isDir()) {
      folder = whole;
      fileName.clear();
    }
  }
  return BrowseStart{nearestExistingFolder(folder, program).toStdString(), fileName.toStdString()};
}

std::string browseFilter(std::string_view extensions) {
  QStringList patterns;
  const QString all =
      QString::fromUtf8(extensions.data(), static_cast<qsizetype>(extensions.size()));
  for (const QString& ext : all.split(',', Qt::SkipEmptyParts)) {
    patterns << "*." + ext.trimmed();
  }
  return (all + " (" + patterns.join(' ') + ")").toStdString();
}

std::string browseForFile(const GadgetAccess& gadgets, std::string_view field,
                          const std::string& title, const std::string& extensions, BrowseKind kind,
                          const std::string& programFolder, QWidget* parent) {
  const BrowseStart start = browseStart(gadgets.text(field), programFolder);

  QFileDialog dialog(parent, QString::fromStdString(title), QString::fromStdString(start.folder),
                     QString::fromStdString(browseFilter(extensions)));
  dialog.setObjectName("browseDialog");
  if (kind == BrowseKind::Open) {
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFile);
  } else {
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setOption(QFileDialog::DontConfirmOverwrite, false);
  }
  // Given as a bare name, so the dialog cannot read any of it as a folder.
  if (!start.fileName.empty()) dialog.selectFile(QString::fromStdString(start.fileName));

  // Some platform dialogs move the process into the folder last visited;
  // put the working directory back whatever the dialog did.
  const QString workingDir = QDir::currentPath();
  gOpenRequester = &dialog;
  gRequesterCancelled = false;
  // A cancel from outside may come while the dialog is accepting (its
  // overwrite question open); it still counts as a cancel.
  const bool accepted = dialog.exec() == QDialog::Accepted && !gRequesterCancelled;
  gOpenRequester = nullptr;
  gRequesterCancelled = false;
  if (QDir::currentPath() != workingDir) QDir::setCurrent(workingDir);

  if (!accepted) return {};
  const QStringList chosen = dialog.selectedFiles();
  if (chosen.isEmpty()) return {};
  return chosen.first().toStdString();
}

bool cancelOpenRequester() {
  QFileDialog* const dialog = gOpenRequester.data();
  if (dialog == nullptr) return false;
  gRequesterCancelled = true;
  // The innermost question first: each modal loop can only return once the
  // ones it started have.
  while (QWidget* top = QApplication::activeModalWidget()) {
    auto* question = qobject_cast<QDialog*>(top);
    if (question == nullptr || question == dialog || !asks(dialog, question)) break;
    question->reject();
    if (QApplication::activeModalWidget() == top) break;  // it would not go
  }
  dialog->reject();
  return true;
}

}  // namespace qv
