#pragma once
// The works manager's page of the first site: the first-site upload
// service's tasks (kept current by its notifications), the user's
// published videos page by page from the site's open API, and the failed
// or blocked ones. From here the user starts uploads (the add dialog and
// the metadata editor), pauses, resumes and removes tasks, deletes, edits
// and plays published videos.
//
// Open-API answers arrive on the pool's threads; they are copied and posted
// to the UI thread, and an answer to an older request than the last one of
// its table is dropped.

#include <QModelIndex>
#include <QPointer>
#include <QTimer>

#include <atomic>
#include <deque>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "common/xml/command_packet.h"
#include "services/gui/upload/upload_helpers.h"
#include "services/gui/upload/vesto_open_api.h"
#include "services/gui/works/qupload_panel_base.h"
#include "services/gui/works/upload_task_states.h"

struct Command_Packet;
class QDeletingTipWnd;
class edituploadvideo;

// One upload task as the dialogs hand it to the uploading table.
struct UploadRowRecord {
  std::string id;
  std::string title;
  QString size;
  int progress = 0;
  int result = 100;  // 100 accepted, else the service's error code
  QString message;
};

class QUploadVesToPanel : public QUploadPanelBase, public uploadAssistor {
  Q_OBJECT
 public:
  static constexpr int PAGE_COUNT = 30;
  static constexpr int MANY_DELETED = 5;

  explicit QUploadVesToPanel(QWidget* parent = nullptr);
  ~QUploadVesToPanel() override;

  void createTables() override;
  void handleMessage(int code, void* buffer, void* name, void* payload, bool* handled) override;
  void chooseFiles() override;
  bool uploadLocalFile(const std::wstring& path) override;
  void uploadDroppedFiles(const QStringList& files) override;
  void uploadFileList(const QStringList& files) override;
  void selectPage(int code) override;
  void setLoginInfo(const LoginSnapshot& info) override;
  void clearTables() override;
  bool handleCommand(int code) override;
  void gotoPage(int page) override;

  // Asks for a page (1-based) of the user's videos; filter "" (the
  // uploaded table) or "fail,blocked" (the failed table).
  void requestVideos(int page, const std::string& filter);
  void onVideoListResult(const ARO::oa_videos_by_me& answer);
  void onFailedListResult(const ARO::oa_videos_by_me& answer);
  void onUpdateUpload(const Command_Packet& packet);
  void onSyncUploadList(const Command_Packet& packet);
  void addTaskRow(int row, const UploadRowRecord& record);
  bool appendFinishedTasks(const std::vector<UploadRowRecord>& records);
  // Deletes the videos (or, on the uploading table, the tasks) of the
  // rows of the current table.
  void deleteVideos(const std::vector<std::string>& ids);
  void openAddDialog(const QStringList& files);
  void refreshCurrentTable();
  // The speed text of the uploading table.
  static QString speedText(int64_t bytesPerSecond);
  static QString uploadStateKey(int status);

  // The pages of the uploaded and of the failed list shown, from 1.
  int currentPage() const { return m_currentPage; }
  int failedPage() const { return m_failedPage; }
  bool reloadPending() const { return m_reload; }
  QTimer* reloadTimer() const { return m_reloadTimer; }
  QDeletingTipWnd* refreshTip() const { return m_tip; }
  const std::map<std::string, ARO::oa_video_item>& videoMap() const { return m_videos; }
  // The failed uploads listed under 上传失败.
  const upload_page::Failed_Task_Rows& failedTasks() const { return m_failedTasks; }
  // The reload delays after a finished upload and after many deletions
  // (tests shorten them); 0 restores 1000 and 3000 ms.
  static void setReloadDelays(int afterFinishMs, int afterDeletionsMs);

 public slots:
  void slotUploadingListOperation(const QModelIndex& index, int mouse) override;
  void slotClickDeleteBtn() override;
  void slotPlay() override;
  void slotDelayDownloadDatasByMe();

 private:
  void deleteChecked();
  // Removes upload tasks: from the service, the uploading table and the
  // failed uploads.
  void removeTasks(const std::vector<std::string>& ids);
  void editChecked();
  void showEditor(const ARO::oa_videos_show& video);
  void handleAddResults(const std::vector<UploadRowRecord>& records);
  void onDestroyResult(const std::string& id, int code, QTableViewWithPageNumber* table);
  void startReloadTimer(int ms);
  void fillVideoRow(QStandardItemModel* model, int row, const ARO::oa_video_item& video,
                    bool failed);
  // Shows one reported state in a row of the uploading table.
  void applyTaskState(int row, const Command_Packet_Entry& entry);
  // The failed table while it shows the failed tasks (its first page),
  // else null.
  QTableViewWithPageNumber* failedTaskTable() const;

  bool m_reload = false;
  int m_currentPage = 1;
  int m_failedPage = 1;
  // Where the next packet of a task list that comes in several puts its rows.
  int m_syncNextRow = 0;
  int m_hoveredRow = -1;
  bool m_manyDeleted = false;
  QTimer* m_reloadTimer = nullptr;
  QDeletingTipWnd* m_tip = nullptr;
  std::map<std::string, ARO::oa_video_item> m_videos;
  QPointer<edituploadvideo> m_editor;
  // The last listing request of each table: older answers are dropped,
  // and an older request still queued in the pool is not sent. Shared with
  // the pool's jobs, which may outlive the page (it is bumped when the page
  // goes).
  struct ListSerials {
    std::atomic<unsigned> serial[2] = {0, 0};
  };
  std::shared_ptr<ListSerials> m_listSerials = std::make_shared<ListSerials>();
  // Destroy requests still unanswered, and the failures among the answers.
  int m_destroysPending = 0;
  std::vector<std::string> m_destroyFailures;
  // The last state reported for a task whose row is not there yet: the
  // service starts a task while the add dialog is still open, and a task
  // that fails (or finishes) at once is reported only once. Applied when
  // its row is added; the oldest go beyond a few hundred.
  std::map<std::string, Command_Packet_Entry> m_earlyStates;
  std::deque<std::string> m_earlyOrder;
  upload_page::Failed_Task_Rows m_failedTasks;
  upload_page::Pause_Marks m_pauseMarks;
};
