#pragma once
// One single-file save of an editing screen, from the request to its end:
// the controller opens the save dialog, starts the encode the dialog asks
// for, follows the engine's progress in the progress window, writes the
// works row when the engine marks the file finished, and tells how the save
// ended. The dialog and the progress window only show what it holds. Each
// window is shown modal without a loop of its own, so one modal loop (the
// application's) runs at a time.
//
//   SaveController save;
//   client feeds save.handleHostMessage(name, payload) from any thread;
//   connect(&save, &SaveController::saved, client, &Client::showSaveCompleted);
//   save.start(window(), feature, request, totalLength);
//
// A failed encode or a cancelled one writes no row and leaves no unfinished
// file. UI thread only, except handleHostMessage.

#include <QObject>
#include <QPointer>
#include <QString>

#include "services/gui/editing/save/encode_request.h"
#include "services/gui/editing/save/save_folder_memory.h"
#include "services/gui/editing/save_params.h"

class QPhotoSaveWnd;
class QProgressWnd;
class QWidget;

class SaveController : public QObject {
  Q_OBJECT
 public:
  enum class State { Idle, Asking, Encoding };

  explicit SaveController(QObject* parent = nullptr);
  ~SaveController() override;

  // Opens the save dialog over parent for the work of feature, total
  // microseconds long. False (and nothing shown) while another save runs.
  bool start(QWidget* parent, int feature, const SaveVideoParam& request, qint64 total);
  // Any thread: the engine's notices; the encode states are followed.
  void handleHostMessage(const char* name, const wchar_t* payload);

  State state() const { return m_state; }
  bool busy() const { return m_state != State::Idle; }
  // The engine's encode notices, for other savers that follow them.
  EncodeNotices* notices() { return &m_notices; }
  // The save dialog while the user names the work, else null.
  QPhotoSaveWnd* dialog() const;
  // The progress window while the encode runs, else null.
  QProgressWnd* progressWindow() const;
  // 0 to 1000: how far the running encode is.
  int progressValue() const { return m_value; }

 signals:
  void progressChanged(int value);
  // The file is whole; its works row was written (or the failure told).
  void saved(const SaveCompletedParam& result);
  // The engine refused or broke off the encode (an FFmpeg code, 0 unknown).
  void failed(int error);
  void cancelled();
  // The progress window's works button.
  void worksRequested();

 private:
  void saveRequested();
  void dialogClosed();
  void encodeProgress(qint64 pos);
  void encodeFailed(int error, const SourceChange& source);
  void progressReported(int operation);
  void progressClosed(int result);
  void writeRow();
  void finish();
  void closeDialog();

  EncodeNotices m_notices;
  State m_state = State::Idle;
  QPointer<QWidget> m_parent;
  QPointer<QPhotoSaveWnd> m_dialog;
  QPointer<QProgressWnd> m_progress;
  SaveVideoParam m_request;
  int m_feature = 0;
  qint64 m_total = 0;
  int m_value = 0;
  QString m_path;
  QString m_name;
  QString m_format;
  QString m_folder;
  SaveFolderMemory m_folderMemory;
  QString m_dateText;
  bool m_finished = false;               // the engine's finish mark arrived
  bool m_rowDone = false;                // the works row was tried
  bool m_rowFailed = false;              // and the database refused it
  unsigned long long m_workAtStart = 0;  // the work's state when the encode began
  SaveCompletedParam m_result;
};
