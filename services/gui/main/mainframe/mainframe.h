#pragma once
// The program's only top-level window: a frameless window whose upper 70
// pixels are the navigation bar and whose remaining area shows one client at
// a time (editing workspace, works manager, material centre, home page).
// Everything here runs on the UI thread except routeHostMessage, which the
// module callback calls on the thread that delivered the host's message.

#include <atomic>
#include <cstdint>
#include <string>

#include <QStringList>

#include "services/gui/main/mainframe/feature_type.h"
#include "services/gui/main/mainframe/ui_to_do.h"
#include "services/gui/stubs/qmain_client.h"
#include "services/gui/widgets/qbase_widget.h"

class MaterialClient;
class QHomeWebPageWnd;
class QNavigationWnd;
class QRecordMaskPanel;
class QWorksManager;
class ThreadManager;
class UploadFloatWindow;
class WorksClient;

// The data of a switch to the material centre: the main category's index and
// the sub-category's id.
struct MaterialCategory {
  int index = 0;
  std::wstring id;
};

class MainFrame : public QBaseWidget {
  Q_OBJECT
 public:
  // command_text: the host's start-up command text, run at first show.
  explicit MainFrame(const std::string& command_text);
  ~MainFrame() override;

  // The main frame while it exists (null before and after).
  static MainFrame* current();

  // Hands a host notification to the clients; any thread (see the router).
  int routeHostMessage(void* reply, int code, void* w1, void* w2, void* w3);

  // Top-left corner for a window of the given size on a screen whose
  // available area is given: centred horizontally; 50 pixels from the top
  // when the free height is under 400, else 150 pixels above centre.
  static QPoint initialPosition(const QRect& available, const QSize& window);

  int currentClient() const { return m_currentClient; }
  const std::string& commandText() const { return m_commandText; }
  QMainClient* mainClient() const { return m_mainClient; }
  QWorksManager* worksManager() const { return m_worksManager; }
  MaterialClient* materialClient() const { return m_materialClient; }
  QHomeWebPageWnd* homePage() const { return m_homePage; }
  QNavigationWnd* navigation() const { return m_navigation; }
  UploadFloatWindow* uploadFloatWindow() const { return m_uploadFloat; }

  bool isInteractiveArea(const QPoint& point) override;
  void onHotKey(int modifiers, int key) override;
  bool onKeyUp(int key) override;
  bool onCopyData(const std::string& text) override;

 signals:
  void notifyLoginInfo(void* info);
  void notifyLoginWnd(int code, void* info);
  void notify_login_bind_prompt(std::wstring json);
  void notify_login_bind_result(std::wstring json);
  void notify_band_result(bool bound);
  // Work handed to the UI thread (ui_to_do.h): a post (queued), a send
  // from another thread (queued; the sender waits on its ticket) and a
  // send from the UI thread (direct).
  void signalPostUiToDo(KGloble::ui_to_do_param request);
  void signalSendUiToDoBlock(KGloble::ui_to_do_param request, KGloble::ui_to_do_ticket ticket);
  void signalSendUiToDoDirect(KGloble::ui_to_do_param request);

 public slots:
  void initSkin();
  void responseFeatureTypeChanged(FeatureType feature, void* data);
  void responseShowUploadClient(FeatureType feature);
  void responseMainClientOperation(mainClientOperation operation, void* data);
  void closeMainFrame();
  void quitActionMainFrame();
  void on_foreground();
  void open_login_wnd();
  void login_bind_prompt(std::wstring json);
  void login_bind_result(std::wstring json);
  void responseChange(int id);
  void slotPostUiToDo(KGloble::ui_to_do_param request);
  void slotSendUiToDo(const KGloble::ui_to_do_param& request);
  void slotSendUiToDoQueued(KGloble::ui_to_do_param request, KGloble::ui_to_do_ticket ticket);

 protected:
  void customEvent(QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dragLeaveEvent(QDragLeaveEvent* event) override;
  void dropEvent(QDropEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  void saveScreenshot(const QString& path);

  // Clients and parts, in construction order; all are Qt children.
  QHomeWebPageWnd* m_homePage;
  QMainClient* m_mainClient;
  WorksClient* m_worksClient;
  MaterialClient* m_materialClient;
  QNavigationWnd* m_navigation;
  UploadFloatWindow* m_uploadFloat;
  QWorksManager* m_worksManager = nullptr;
  QRecordMaskPanel* m_recordMask = nullptr;
  ThreadManager* m_threadManager = nullptr;

  int m_currentClient = FeatureNone;
  // Written by the router on the notifying threads.
  std::atomic<int> m_effectDownloadStatus{0};
  std::atomic<bool> m_loggedIn{false};
  std::atomic<int> m_pendingAutoLogin{0};
  bool m_firstShow = true;
  std::string m_commandText;
  std::atomic<bool> m_quitting{false};
};
