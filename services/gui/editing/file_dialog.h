#pragma once
// The workspace's file dialogs behind one seam, so that tests choose files
// without a dialog. The open-dialog counter of the UI registry is raised
// while a dialog (or its stand-in) runs.
//
//   FileChoice c = chooseFiles({this, kSelectImageTitle, folder, filter, true});
//   if (c.accepted && !c.files.isEmpty()) ...

#include <functional>

#include <QString>
#include <QStringList>

class QWidget;

struct FileDialogRequest {
  QWidget* parent = nullptr;
  QString caption;
  QString folder;
  QString filter;
  bool multiple = false;  // several existing files, else one
};

struct FileChoice {
  bool accepted = false;
  QStringList files;  // absolute paths in the order chosen
  QString folder;     // the dialog's folder when it closed
};

FileChoice chooseFiles(const FileDialogRequest& request);

// Replaces the dialogs (tests); an empty function brings them back.
using FileChooser = std::function<FileChoice(const FileDialogRequest&)>;
void setFileChooser(FileChooser chooser);

// One music file (mp3 or wav) chosen in the file dialog starting in folder,
// "" when none was.
QString chooseMusicFile(QWidget* parent, const QString& folder);

// A folder chosen in the folder dialog (folders only), "" when none was;
// the open-dialog counter is raised while it runs.
QString chooseFolder(QWidget* parent, const QString& caption, const QString& startFolder);
// Replaces the folder dialog (tests); an empty function brings it back.
using FolderChooser =
    std::function<QString(QWidget* parent, const QString& caption, const QString& startFolder)>;
void setFolderChooser(FolderChooser chooser);

// The file dialogs' titles, in the program's language like the rest of it.
extern const QString kAddVideoTitle;
extern const QString kSelectImageTitle;
extern const QString kSelectMusicTitle;
extern const QString kSelectSaveFolderTitle;

// The file dialogs' filters of the editing screens.
extern const char* const kImageFilter;
extern const char* const kVideoFilter;
extern const char* const kAllMediaFilter;
