#pragma once
// The list of the local works of one kind: fills the works table from the
// works database through its loader thread and lets the user open a work,
// show it in its folder, delete it, or choose it for an upload to one of
// the two sites; reloads after a save. At start-up it creates a missing
// works database and imports the older catalogues once.
//
// The main frame keeps one hidden instance (save notifications, the upload
// form); the works manager shows another. UI thread only; the loader's
// results arrive as queued calls, and only those of the current load are
// kept.
//
// Prompts, the delete confirmation and the desktop (folder and file
// openers) go through replaceable runners, so that tests never block.

#include <QLabel>
#include <QWidget>

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "services/gui/core/feature_type.h"
#include "services/gui/works/db/works_info.h"
#include "services/gui/works/db/works_thread.h"

class QTableWidgetItem;
class WorksLoadOldthread;
class WorksTableWidget;

namespace WarningWnd {
class QWarningWnd;
}

class WorksClient : public QWidget {
  Q_OBJECT
 public:
  // Shows a notice over the client and waits for it.
  using PromptRunner = std::function<void(QWidget* parent, const QString& text)>;
  // Runs the delete confirmation; 1 when the user confirms. The box's
  // check box may be read afterwards.
  using ConfirmRunner = std::function<int(WarningWnd::QWarningWnd& box)>;
  // Shows the file selected in its folder.
  using FolderOpener = std::function<void(const QString& path)>;
  // Opens the file with the desktop's program for it; false when that
  // failed or the file is not a video or a picture.
  using FileOpener = std::function<bool(const QString& path)>;
  // Deletes a work's file; false when it could not.
  using FileRemover = std::function<bool(const QString& path)>;

  explicit WorksClient(QWidget* parent = nullptr);
  ~WorksClient() override;

  // Process-wide; an empty function restores the real one.
  static void setPromptRunner(PromptRunner runner);
  static void setConfirmRunner(ConfirmRunner runner);
  static void setFolderOpener(FolderOpener opener);
  static void setFileOpener(FileOpener opener);
  static void setFileRemover(FileRemover remover);
  // The pause of the older catalogues' import before it reports its end.
  static void setImportSettleTime(std::chrono::milliseconds time);

  // The desktop's own ways (D-Bus file manager, else the folder; the
  // associated program for video and picture files only).
  static void showInDesktopFolder(const QString& path);
  static bool openWithDesktop(const QString& path);

  FeatureType currentKind() const { return m_kind; }
  WorksTableWidget* table() const { return m_table; }
  // Copies of the records in the list, in arrival order.
  std::vector<WorksInfo> records() const;
  bool importRunning() const { return m_importThread != nullptr; }
  const Worksthread& loader() const { return m_thread; }

 signals:
  void notify_upload_selected_file(FeatureType type, WorksInfo* works);
  void notify_switch_feature();
  void notify_click_header_section(int index);

 public slots:
  void click_photo_mv(bool loadagain = false);
  void click_embelish_video();
  void click_clip_video();
  void click_connect_video();
  void click_Clipconnect_video();
  void upload_pallo(FeatureType ft, int id, std::wstring uuid);
  void open_file_path(FeatureType ft, int id, std::wstring uuid);
  bool delete_works(FeatureType ft, int id, std::wstring uuid, QPoint pt_btn_delete);
  void works_save_completed(FeatureType ft, int show_type, bool loadagain = false);
  void double_click_item(QTableWidgetItem* item);
  void responsethreadresult(const WorksInfo& work, quint64 load);
  void responsethreadresultloadend();

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void startLoad(FeatureType kind);
  void showKind(FeatureType kind, bool loadagain);
  // The record of the current list with this uuid; null when there is none.
  WorksInfo* findRecord(const std::wstring& uuid);
  void removeWork(const std::wstring& uuid);
  void prompt(const QString& text);
  static bool readConfigFlag(const std::wstring& key);

  Worksthread m_thread;
  WorksLoadOldthread* m_importThread = nullptr;
  QLabel* m_loadingLabel = nullptr;
  FeatureType m_kind = FeatureNone;
  WorksTableWidget* m_table = nullptr;
  std::vector<std::unique_ptr<WorksInfo>> m_records;
  mutable std::recursive_mutex m_lock;
  // Works deleted while the current load ran: a result of it still on its
  // way must not bring them back.
  std::set<std::wstring> m_deletedDuringLoad;
};
