#pragma once
// One multiple save of an editing screen (join, cut-and-join and photo
// segments, one file per segment), from the request to its end: the
// controller opens the multiple-save dialog, encodes the files the dialog
// names one after another, follows the engine's progress in the progress
// window, writes each file's works row when the engine marks that file
// finished, and tells how the save ended. The dialog and the progress window
// only show what it holds. Each window is shown modal without a loop of its
// own, so one modal loop (the application's) runs at a time.
//
//   MultiSaveController save;
//   client feeds save.handleHostMessage(name, payload) from any thread;
//   connect(&save, &MultiSaveController::saved, client, &Client::showSaveCompleted);
//   save.start(window(), feature, request);
//
// Files finished before a failure or a cancel keep their files and rows;
// the one being made is removed and the rest are not made. UI thread only,
// except handleHostMessage.

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVector>

#include "services/gui/editing/save/encode_request.h"
#include "services/gui/editing/save/save_folder_memory.h"
#include "services/gui/editing/save_params.h"

class QMultipleSavedlg;
class QMultiSaveProgressDlg;
class QWidget;

class MultiSaveController : public QObject {
  Q_OBJECT
 public:
  enum class State { Idle, Asking, Encoding };

  explicit MultiSaveController(QObject* parent = nullptr);
  ~MultiSaveController() override;

  // Opens the multiple-save dialog over parent for the request's segments
  // of the work of feature. False (and nothing runs) while another save
  // runs or when there is no segment (the person is told).
  bool start(QWidget* parent, int feature, const SaveClipsParam& request);
  // Any thread: the engine's notices; the encode states are followed.
  void handleHostMessage(const char* name, const wchar_t* payload);

  State state() const { return m_state; }
  bool busy() const { return m_state != State::Idle; }
  // The dialog while the user names the files, else null.
  QMultipleSavedlg* dialog() const;
  // The progress window while the files are made, else null.
  QMultiSaveProgressDlg* progressWindow() const;
  // The file being made (0-based) and how many there are.
  int current() const { return m_current; }
  int fileCount() const { return m_files.size(); }
  // Files made so far (each with its works row tried), in order.
  const QStringList& savedPaths() const { return m_saved; }

 signals:
  // 0 to 1000: how far the whole save is.
  void progressChanged(int value);
  // Every file is whole; their works rows were written (or the failure told).
  void saved(const SaveCompletedParam& result);
  // The engine refused or broke off an encode (an FFmpeg code, 0 unknown).
  void failed(int error);
  void cancelled();

 private:
  struct File {
    QString name;
    QString path;
    qint64 start_pos = 0;
    qint64 end_pos = 0;
    qint64 length = 0;
  };

  void saveRequested();
  void dialogClosed();
  void startCurrent();
  void encodeProgress(qint64 pos);
  void fileFinished();
  void encodeFailed(int error, const SourceChange& source);
  void progressClosed(int result);
  // Ends a save that did not make every file: stops the engine, removes the
  // file being made, tells a refused works row.
  void breakOff();
  void finish();
  void closeDialog();
  void closeProgress();
  void showTotal(qint64 done);

  EncodeNotices m_notices;
  State m_state = State::Idle;
  QPointer<QWidget> m_parent;
  QPointer<QMultipleSavedlg> m_dialog;
  QPointer<QMultiSaveProgressDlg> m_progress;
  int m_feature = 0;
  QString m_folder;
  SaveFolderMemory m_folderMemory;
  QString m_format;
  QVector<File> m_files;
  int m_current = 0;
  bool m_encoding = false;  // the current file's encode runs
  qint64 m_doneLength = 0;
  qint64 m_totalLength = 0;
  QStringList m_saved;
  bool m_rowFailed = false;  // the database refused a row
};
