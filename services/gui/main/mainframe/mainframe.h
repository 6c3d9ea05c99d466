#pragma once
// The program's only top-level window: a frameless window whose upper 70
// pixels are the navigation bar and whose remaining area shows one client at
// a time (editing workspace, works manager, material centre, home page).
// Everything here runs on the UI thread except routeHostMessage, which the
// module callback calls on the thread that delivered the host's message.

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include <QStringList>
#include <QSystemTrayIcon>

#include "services/gui/core/feature_type.h"
#include "services/gui/core/main_window_link.h"
#include "services/gui/core/ui_to_do.h"
#include "services/gui/editing/qmain_client.h"
#include "services/gui/main/mainframe/early_host_message.h"
#include "services/gui/widgets/qbase_widget.h"
#include "services/gui/widgets/qcustomize_push_button.h"

class MaterialClient;
class QHomeWebPageWnd;
class CustomizeMenu;
class EffectArchiveCheck;
class QAction;
class QNavigationWnd;
class QRecordMaskPanel;
class QTimer;
class QWorksManager;
class ThreadManager;
class UploadFloatWindow;
class WorksClient;
struct WorksInfo;

// The data of a switch to the material centre: the main category's index and
// the sub-category's id.
struct MaterialCategory {
  int index = 0;
  std::wstring id;
};

class MainFrame : public QBaseWidget, public MainWindowLink, public KGloble::ui_to_do_carrier {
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
  // The pages hidden at start (works manager, works list, material centre,
  // home page) are built after the first paint, so that the first window
  // shows without them; asking for one builds them at once. UI thread.
  void buildHiddenPages();
  bool hiddenPagesBuilt() const { return m_pagesBuilt; }
  QWorksManager* worksManager();
  // The hidden works list that follows saves and hands works to the upload
  // forms.
  WorksClient* worksClient();
  MaterialClient* materialClient();
  QHomeWebPageWnd* homePage();
  QNavigationWnd* navigation() const { return m_navigation; }
  UploadFloatWindow* uploadFloatWindow() const { return m_uploadFloat; }

  bool isInteractiveArea(const QPoint& point) override;
  void onHotKey(int modifiers, int key) override;
  bool onKeyUp(int key) override;
  bool onCopyData(const std::string& text) override;

  // The UI-thread hand-over's carrier: each emits its signal below.
  void carry_post(KGloble::ui_to_do_param request) override;
  void carry_send_direct(const KGloble::ui_to_do_param& request) override;
  void carry_send_queued(KGloble::ui_to_do_param request, KGloble::ui_to_do_ticket ticket) override;

  // --- command links, tray, exit and first show (services/gui/shell) ---
  // Runs one "aro://" command text; the result means nothing.
  int execLinkCommand(const std::string& text);
  // "editvideo": fields from the command word on; false with fewer than five
  // or when field 4 is not an existing file.
  bool openFileCommand(const std::vector<std::string>& fields);
  // A feature of the editing workspace holds material.
  bool holdsMaterial() const override;
  // The orderly end without a question: window hidden, UiToDo shut,
  // configuration saved, loaders joined, then the event loop ends with code.
  void exitProgram(int code) override;
  void on_before_exit();
  // The pending effect pack is the one the configuration names (status
  // "4", an MD5 that the file's matches in either case). Reads the file:
  // not for the UI thread; false once *cancel is set.
  static bool effectsArchivePending(const std::atomic<bool>* cancel = nullptr);
  // True when the effects folder holds no catalogue file of any type: a
  // first run, before any effect pack was unpacked.
  static bool effectCatalogueMissing();
  void sendUnzipEffect();
  struct RememberedAccount {
    std::wstring user_name;
    std::wstring password;
    bool save_password = false;
    bool auto_login = false;
  };
  // The remembered account from the configuration; the password from the
  // secret store (only when the account may log in by itself).
  void readAccountConfig(RememberedAccount& account);
  const RememberedAccount& rememberedAccount() const { return m_account; }
  QSystemTrayIcon* trayIcon() const { return m_trayIcon; }
  bool hasTrayIcon() const override { return m_trayIcon != nullptr; }
  CustomizeMenu* trayMenu() const { return m_trayMenu; }
  bool quitting() const { return m_quitting.load(); }

  // Test seams: the material test (default: the workspace's), the tray
  // probe (default: the system's) and the delay of the effect download.
  void setMaterialProbe(std::function<bool()> probe) { m_materialProbe = std::move(probe); }
  static void setTrayProbe(std::function<bool()> probe);
  static void setEffectDownloadDelayMs(int ms);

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
  void closeMainFrame() override;
  void quitActionMainFrame();
  void on_foreground();
  void open_login_wnd() override;
  // A work chosen for an upload: the upload side, with the form of the
  // site the record names for its file.
  void open_select_video_dialog(FeatureType feature, WorksInfo* work);
  void iconActivated(QSystemTrayIcon::ActivationReason reason);
  void on_restore();
  void on_help_action();
  void on_feedback_action();
  void on_upgrade_action();
  void on_about_action();
  void responseBtnOperation(CustomizeButtonOperation operation, QPushButton* button);
  void leave_upload_button();
  void effect_download_begin();
  void autoLogin();
  // Escape, and the close button without "close_for_exit" while there is a
  // tray icon: hidden while a tray icon can bring it back, else minimised.
  void hideToTray() override;
  void login_bind_prompt(std::wstring json);
  void login_bind_result(std::wstring json);
  void responseChange(int id);
  void slotPostUiToDo(KGloble::ui_to_do_param request);
  void slotSendUiToDo(const KGloble::ui_to_do_param& request);
  void slotSendUiToDoQueued(KGloble::ui_to_do_param request, KGloble::ui_to_do_ticket ticket);

 protected:
  bool event(QEvent* event) override;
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
  void initShell();
  void createTrayIcon();
  void createTrayMenu();
  // The automatic login of the remembered account; false (and a log line)
  // when the account does not allow one, so nothing was sent.
  bool sendAutoLogin();
  void firstShow();
  // The program is ending (the way out of the close button or the menu,
  // or the host's stop): what only serves a running window starts no
  // more, since on a busy machine it would hold the stop for seconds.
  bool stopBegan() const;
  void effectsArchiveChecked(bool pending);
  // Hands a notification to the pages built after the first paint, or
  // keeps a copy of it for them until they are (any thread).
  void routeToPages(int code, void* w1, void* reply, void* w2, void* w3, bool gui_notice = false);
  void deliverToPages(int code, void* w1, void* reply, void* w2, void* w3);

  // Clients and parts; all are Qt children. The hidden pages are null
  // until buildHiddenPages.
  QHomeWebPageWnd* m_homePage = nullptr;
  QMainClient* m_mainClient = nullptr;
  WorksClient* m_worksClient = nullptr;
  MaterialClient* m_materialClient = nullptr;
  QNavigationWnd* m_navigation = nullptr;
  UploadFloatWindow* m_uploadFloat = nullptr;
  QWorksManager* m_worksManager = nullptr;
  QRecordMaskPanel* m_recordMask = nullptr;
  ThreadManager* m_threadManager = nullptr;

  int m_currentClient = FeatureNone;
  // Written by the router on the notifying threads.
  std::atomic<int> m_effectDownloadStatus{0};
  // Set at the first show when there was no catalogue to load: the first
  // pack that arrives is unpacked at once instead of at the next start.
  std::atomic<bool> m_effectsAwaitFirstPack{false};
  std::atomic<bool> m_loggedIn{false};
  std::atomic<int> m_pendingAutoLogin{0};
  bool m_firstShow = true;
  bool m_firstPaint = true;
  bool m_pagesBuilt = false;
  // The router's notifications for the hidden pages, in arrival order,
  // until they are built; m_pagesReady is set (under the lock) once they
  // have been handed over.
  std::mutex m_earlyLock;
  std::vector<Early_Host_Message> m_earlyMessages;
  std::atomic<bool> m_pagesReady{false};
  std::string m_commandText;
  std::atomic<bool> m_quitting{false};

  // Tray, exit and first show (services/gui/shell).
  QSystemTrayIcon* m_trayIcon = nullptr;
  CustomizeMenu* m_trayMenu = nullptr;
  QAction* m_trayActions[6] = {};
  QPoint m_floatAnchor;
  // Counts the pointer's arrivals on the upload button: a leave's delayed
  // check is dropped when the pointer came back meanwhile.
  unsigned m_uploadButtonVisits = 0;
  bool m_closePrompting = false;
  bool m_exiting = false;
  // Set by the host's stop, from its thread.
  std::atomic<bool> m_hostStopping{false};
  QTimer* m_effectDownloadTimer = nullptr;
  EffectArchiveCheck* m_archiveCheck = nullptr;
  RememberedAccount m_account;
  std::function<bool()> m_materialProbe;
};
