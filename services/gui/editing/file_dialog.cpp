/*
 * Runs the file and folder dialogs, or the functions installed in their place, between enterModal
 * and leaveModal of the UI registry. A request passes through chooseFiles to the installed chooser
 * or else to runDialog, which fills a FileChoice; chooseMusicFile is a narrow form of the same
 * path. Folders have a chooser of their own. A cancelled dialog yields an unaccepted choice or an
 * empty string.
 */
#include "services/gui/editing/file_dialog.h"

#include <QFileDialog>
#include <QFileInfo>

#include "services/gui/core/ui_registry.h"

const QString kAddVideoTitle = QStringLiteral("添加视频");
const QString kSelectImageTitle = QStringLiteral("选择图片");
const QString kSelectMusicTitle = QStringLiteral("选择音乐");
const QString kSelectSaveFolderTitle = QStringLiteral("选择保存位置");

const char* const kImageFilter = "Images (*.png *.jpg *.bmp *.jpeg)";
// Qt splits the text at each ";;" into one entry of the type list, and the first entry is selected
// at the start.
const char* const kVideoFilter =
    "Videos (*.mp4 *.flv *.avi *.wmv *.3gp *.mov *.mpg *.rmvb *.mts *.mkv);;MP4 (*.mp4);;AVI "
    "(*.avi);;MOV (*.mov)";
const char* const kAllMediaFilter =
    "ALL(*.png *.jpg *.bmp *.jpeg *.mp4 *.flv *.avi *.wmv *.3gp *.mov *.mpg *.rmvb *.mts "
    "*.mkv);;Images (*.png *.jpg *.bmp *.jpeg);;Videos (*.mp4 *.flv *.avi *.wmv *.3gp *.mov *.mpg "
    "*.rmvb *.mts *.mkv);;MP4 (*.mp4);;AVI (*.avi);;MOV (*.mov)";

namespace {

// The static is built on first use, so a chooser can be installed even while other globals are
// still being constructed.
FileChooser& chooser() {
  static FileChooser installed;
  return installed;
}

FolderChooser& folderChooser() {
  static FolderChooser installed;
  return installed;
}

FileChoice runDialog(const FileDialogRequest& request) {
  FileChoice choice;
  if (!request.multiple) {
    const QString file = QFileDialog::getOpenFileName(request.parent, request.caption,
                                                      request.folder, request.filter);
    // An empty name means the dialog was cancelled, so accepted stays false.
    if (file.isEmpty()) return choice;
    choice.accepted = true;
    choice.files << file;
    // The static call reports no folder, so it is taken from the file: /a/b/c.mp4 gives /a/b.
    choice.folder = QFileInfo(file).absolutePath();
    return choice;
  }
  QFileDialog dialog(request.parent, request.caption, request.folder, request.filter);
  dialog.setFileMode(QFileDialog::ExistingFiles);
  if (dialog.exec() != QDialog::Accepted) return choice;
  choice.accepted = true;
  choice.files = dialog.selectedFiles();
  choice.folder = dialog.directory().path();
  return choice;
}

}  // namespace

void setFileChooser(FileChooser replacement) { chooser() = std::move(replacement); }

FileChoice chooseFiles(const FileDialogRequest& request) {
  UiRegistry::instance().enterModal();
  // The choice is held in a local, so leaveModal runs after the dialog has closed and before the
  // caller acts on the result.
  const FileChoice choice = chooser() ? chooser()(request) : runDialog(request);
  UiRegistry::instance().leaveModal();
  return choice;
}

QString chooseMusicFile(QWidget* parent, const QString& folder) {
  const FileChoice choice = chooseFiles(
      {parent, kSelectMusicTitle, folder, QStringLiteral("Music (*.mp3 *.wav)"), false});
  // A replacement chooser may accept and still give no files, and first() must not be called on an
  // empty list.
  return choice.accepted && !choice.files.isEmpty() ? choice.files.first() : QString();
}

void setFolderChooser(FolderChooser replacement) { folderChooser() = std::move(replacement); }

QString chooseFolder(QWidget* parent, const QString& caption, const QString& startFolder) {
  UiRegistry::instance().enterModal();
  const QString folder = folderChooser()
                             ? folderChooser()(parent, caption, startFolder)
                             : QFileDialog::getExistingDirectory(parent, caption, startFolder,
                                                                 QFileDialog::ShowDirsOnly);
  UiRegistry::instance().leaveModal();
  return folder;
}
