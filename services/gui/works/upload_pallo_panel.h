#pragma once
// The works manager's page of the second site: the tasks still uploading,
// the uploaded videos and the failed ones. The second-site upload service
// owns the tasks and reports every change as a host message; the page turns
// those into rows (on the UI thread) and the user's buttons into commands
// for the service. New uploads start in the second-site upload form.

#include <QModelIndex>
#include <QPointer>
#include <QString>

#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include "services/gui/works/qupload_panel_base.h"
#include "services/gui/works/upload_task_states.h"

// A state number of the service with its key (the row's icon) and text
// (the failed row's tool tip), copied together.
struct StateTextPair {
  QString key;
  QString text;
};

class QUploadPaLloPanel : public QUploadPanelBase {
  Q_OBJECT
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;
  // Tasks taken from one message; the rest are dropped with a log line.
  static constexpr int MAX_TASKS_PER_MESSAGE = 5000;
  static constexpr std::chrono::seconds REFRESH_INTERVAL{9};

  explicit QUploadPaLloPanel(QWidget* parent = nullptr);

  void createTables() override;
  // Router's thread: code 0 goes to the base; code 100 copies the JSON
  // text of the message and posts its table operation.
  void handleMessage(int code, void* buffer, void* name, void* payload, bool* handled) override;
  void deleteSelected() override;
  bool uploadLocalFile(const std::wstring& path) override;
  void uploadDroppedFiles(const QStringList& files) override;
  void uploadFileList(const QStringList& files) override;
  void selectPage(int code) override;
  void clearUploadedTable() override;
  void clearTables() override;
  // Asks the service for the account's tasks (kept from an earlier run or
  // an earlier login) once per login of an account.
  void setLoginInfo(const LoginSnapshot& login) override;
  bool handleCommand(int code) override;

  // The table operations (UI thread).
  void loadUploadingTasks(const std::wstring& json);
  void updateUploadingTasks(const std::wstring& json);
  void loadUploadedTasks(const std::wstring& json);
  void refreshUploadedTasks(const std::wstring& json);

  void openUploadDialog(const std::wstring& path);
  void startStopSelected(bool start);
  bool mayRefresh();
  static StateTextPair stateKeyText(int state);
  static QString stateText(int state);

  int hoveredRow() const { return m_hoveredRow; }
  // The failed uploads listed under 上传失败.
  const upload_page::Failed_Task_Rows& failedTasks() const { return m_failedTasks; }
  bool refreshAllowed() const { return m_refreshAllowed; }
  // The clock of the refresh throttle (tests); an empty one puts the
  // steady clock back.
  static void setClock(Clock clock);

 public slots:
  void slotUploadingListOperation(const QModelIndex& index, int mouse) override;
  void slotClickDeleteBtn() override;
  void slotPlay() override;

 private:
  void addUploadedRow(const QString& id, const QString& title, int state, const QString& date,
                      int64_t seconds, const QString& url, bool refreshed);
  void addFailedRow(const QString& id, const QString& title, int state);
  // Columns 4 and 5 of an uploading row, and the row under 上传失败.
  void showCondition(int row, const upload_page::TaskCondition& condition);
  // True when the logged-in account has a second-site id (or nobody is
  // logged in: the works manager asks for a login itself); otherwise asks
  // whether to switch accounts and, on yes, logs out and opens the login.
  bool askForSecondSiteAccount();

  int m_hoveredRow = 0;
  bool m_refreshAllowed = true;
  upload_page::Failed_Task_Rows m_failedTasks;
  upload_page::Pause_Marks m_pauseMarks;
  // The account whose tasks were asked for since the last logout.
  std::optional<std::string> m_loadedFor;
  std::chrono::steady_clock::time_point m_lastRefresh;
};

// One of the page's table operations with a copy of its message's text,
// run on the UI thread.
struct PaLloJsonForwarder {
  using Operation = void (QUploadPaLloPanel::*)(const std::wstring&);
  QPointer<QUploadPaLloPanel> page;
  Operation operation = nullptr;
  std::wstring json;
  void operator()() const {
    if (page && operation) (page.data()->*operation)(json);
  }
};
