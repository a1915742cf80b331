#include "shell/browse.h"

#include <QDir>
#include <QFileDialog>
#include <QString>
#include <QStringList>

#include "shell/gadget_access.h"

namespace qv {

std::string browseInitialPath(std::string_view fieldText, const std::string& programFolder) {
  const std::size_t cut = fieldText.find_last_of("/\\");
  const std::string_view folder =
      cut == std::string_view::npos ? std::string_view() : fieldText.substr(0, cut);
  if (folder.empty()) return programFolder + "/";
  return std::string(folder) + "\\";
}

std::string browseStartFolder(std::string_view initialPath, const std::string& programFolder) {
  std::string folder(initialPath);
  for (char& c : folder) {
    if (c == '\\') c = '/';
  }
  const QString q = QString::fromStdString(folder);
  if (QDir::isAbsolutePath(q)) return QDir::cleanPath(q).toStdString();
  return QDir::cleanPath(QString::fromStdString(programFolder) + "/" + q).toStdString();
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
  const std::string initial = browseInitialPath(gadgets.text(field), programFolder);
  const QString startFolder = QString::fromStdString(browseStartFolder(initial, programFolder));

  QFileDialog dialog(parent, QString::fromStdString(title), startFolder,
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

  // Some platform dialogs move the process into the folder last visited;
  // put the working directory back whatever the dialog did.
  const QString workingDir = QDir::currentPath();
  const bool accepted = dialog.exec() == QDialog::Accepted;
  if (QDir::currentPath() != workingDir) QDir::setCurrent(workingDir);

  if (!accepted) return {};
  const QStringList chosen = dialog.selectedFiles();
  if (chosen.isEmpty()) return {};
  return chosen.first().toStdString();
}

}  // namespace qv
