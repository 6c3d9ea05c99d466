#pragma once
// The works manager: the main window's page of the results of the program.
// A left tab strip chooses the local works of a kind (listed by a works
// client) or the uploading, uploaded and failed videos of either site (the
// site pages); above the list an operation area shows one of three button
// strips, and a prompt takes the list's place while nobody is logged in.
// Every tab and strip button reports an integer code; slotResponseClicked
// turns a code into the visible state of the page.
//
// Widgets are touched on the UI thread only. The main frame's router calls
// handleHostMessage on the host's threads: the pages copy what they need
// there and post the rest; the logged-in flag is atomic.

#include <QAbstractButton>
#include <QButtonGroup>
#include <QLabel>
#include <QPushButton>
#include <QStringList>
#include <QWidget>

#include <atomic>
#include <functional>
#include <string>
#include <vector>

#include "services/gui/core/feature_type.h"
#include "services/gui/widgets/qbase_client.h"
#include "services/gui/widgets/qcustomize_push_button.h"
#include "services/gui/works/db/works_info.h"

class QVBoxLayout;
class QUploadPanelBase;
class QUploadPaLloPanel;
class QUploadVesToPanel;
class WorksClient;

// A widget whose buttons report codes to the works manager.
class QWidgetBase : public QWidget {
  Q_OBJECT
 public:
  using QWidget::QWidget;

 signals:
  void notifyWorksManagerClicked(int code);
};

// The left tab strip.
class QWorkTabItem : public QWidgetBase {
  Q_OBJECT
 public:
  explicit QWorkTabItem(QWidget* parent);

  // 0 local photo slide-shows, 1 first site uploading, 2 first site
  // uploaded, 3 second site uploading, 4 second site uploaded.
  void selectTabItem(int index);
  QCustomizePushButton* button(const char* objectName) const;
  // The button checked now; null when none is.
  QCustomizePushButton* checkedButton() const;
  QButtonGroup* group() const { return m_group; }

 public slots:
  void slotResponseClicked(QAbstractButton* button);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void check(QCustomizePushButton* chosen);

  QButtonGroup* m_group;
  QLabel* m_labels[3];
  std::vector<QCustomizePushButton*> m_buttons;
};

// A strip of the operation area: buttons that report their group ids.
class QOperationStrip : public QWidgetBase {
  Q_OBJECT
 public:
  explicit QOperationStrip(QWidget* parent);
  QPushButton* button(const char* objectName) const;

 protected:
  QPushButton* addButton(const char* objectName, const char* text, int code);
  void paintEvent(QPaintEvent* event) override;
  QButtonGroup* m_group;
};

// The uploading strip: new, start, pause, delete.
class QVideoOperationPanel : public QOperationStrip {
  Q_OBJECT
 public:
  explicit QVideoOperationPanel(QWidget* parent);
};

// The strip of the local tabs (never visible: the operation area is hidden
// there).
class QLocalFileOperationPanel : public QOperationStrip {
  Q_OBJECT
 public:
  explicit QLocalFileOperationPanel(QWidget* parent);
};

// The strip of the uploaded and failed tabs of both sites: new, edit,
// delete, refresh.
class QUploadedVesToOperationPanel : public QOperationStrip {
  Q_OBJECT
 public:
  explicit QUploadedVesToOperationPanel(QWidget* parent);
  void setEditEnabled(bool enabled);
  // 开始 (code 12): on the failed tabs, where failed uploads are listed.
  void setRestartShown(bool shown);
};

// The prompt shown in place of the list while nobody is logged in.
class QNoLoginWnd : public QWidget {
  Q_OBJECT
 public:
  explicit QNoLoginWnd(QWidget* parent);
  QPushButton* loginButton() const { return m_login; }

 signals:
  void notifyLogin();

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  QLabel* m_picture;
  QLabel* m_tips;
  QPushButton* m_login;
};

class QLocalWorksPanel : public QWidget {
  Q_OBJECT
 public:
  explicit QLocalWorksPanel(QWidget* parent);
  // 0, 1, 2, 3, 4: the local tabs' codes; others do nothing.
  void selectKind(int code);
  // The photo slide-shows, read again from the works database: works saved
  // since the list was last read are in it.
  void reloadPhotoWorks();
  WorksClient* worksClient() const { return m_client; }

 private:
  WorksClient* m_client;
};

class QUploadWorksPanel : public QWidget {
  Q_OBJECT
 public:
  explicit QUploadWorksPanel(QWidget* parent);

  // Router's thread.
  void dispatchHostMessage(int code, void* buffer, void* name, void* payload);
  void selectSitePage(int code);
  void showSitePage(int code);
  void uploadLocalFile(const std::wstring& path);
  // site 1: the first site; any other value: the second.
  void uploadFilesToSite(const QStringList& files, int site);

  bool loggedIn() const { return m_loggedIn.load(); }
  QUploadPanelBase* currentPage() const { return m_current; }
  QUploadVesToPanel* firstSitePage() const { return m_vesto; }
  QUploadPaLloPanel* secondSitePage() const { return m_pallo; }
  void showFirstSite();
  void showSecondSite();

 private:
  QVBoxLayout* m_layout;
  QUploadVesToPanel* m_vesto;
  QUploadPaLloPanel* m_pallo;
  std::atomic<bool> m_loggedIn{false};
  QUploadPanelBase* m_current;
};

class QWorksManager : public QBaseClient {
  Q_OBJECT
 public:
  explicit QWorksManager(QWidget* parent = nullptr);
  ~QWorksManager() override;

  void handleHostMessage(int code, void* w1, void* reply, void* w2, void* w3) override;

  // Called with every host message before the pages see it, on the
  // router's thread (tests trace the routing with it); null for none.
  using HostMessageObserver = void (*)(QWorksManager* manager, int code, void* w1, void* w2,
                                       void* w3);
  static void setHostMessageObserver(HostMessageObserver observer);

  // Replaces the way the login window is asked for (the main frame's modal
  // login window); process-wide, an empty function restores it. Tests that
  // build the main frame set one that does not block.
  static void setLoginWindowOpener(std::function<void()> opener);

  // Main frame: 6 the upload side, 7 the local side.
  void showPage(int code);
  // Main frame: files to upload to a site (1 first, 0 second).
  void requestUpload(const QStringList& files, int site);
  // Main frame: files dropped on the main window while this page shows.
  void addFilesToUploadPage(const QStringList& files);

  // Site pages.
  void showLoginPrompt(bool show);
  void switchOperationPanel(int n);
  void restorePage();
  void flushPendingUpload(bool loggedIn);
  void showNewVesToTaskMark();
  void showNewPaLloTaskMark();
  void promptLoginIfNeeded();
  // Asks for the main frame's login window.
  void openLoginWindow();

  int page() const { return m_page; }
  int currentTabCode() const { return m_currentCode; }
  // The files last handed to a site page.
  const QStringList& uploadFiles() const { return m_lastUploadFiles; }
  const QStringList& pendingFiles() const { return m_pendingFiles; }
  QWorkTabItem* tabStrip() const { return m_tabs; }
  QWidget* operationPanel() const { return m_operationPanel; }
  QWidget* listPanel() const { return m_listPanel; }
  QLocalWorksPanel* localWorksPanel() const { return m_local; }
  QUploadWorksPanel* uploadWorksPanel() const { return m_upload; }
  QNoLoginWnd* loginPrompt() const { return m_prompt; }
  QWidget* currentStrip() const { return m_currentStrip; }
  QUploadedVesToOperationPanel* uploadedStrip() const { return m_uploadedStrip; }
  QVideoOperationPanel* uploadingStrip() const { return m_uploadingStrip; }
  QLocalFileOperationPanel* localStrip() const { return m_localStrip; }
  QLabel* newVesToTaskMark() const { return m_vsMark; }
  QLabel* newPaLloTaskMark() const { return m_plMark; }

 signals:
  // The main frame's login window is wanted.
  void notify_open_login_wnd();
  // The rows each site's page is uploading now.
  void notify_first_site_uploading_count(int count);
  void notify_second_site_uploading_count(int count);

 public slots:
  void slotResponseClicked(int code);
  void slotUploadFromLocalWorks(FeatureType type, WorksInfo* works);

 private:
  void showLocalSide(int code);
  void placeMark(QLabel* mark, const char* buttonName);

  QWorkTabItem* m_tabs;
  QWidget* m_rightPanel;
  QWidget* m_operationPanel;
  QWidget* m_listPanel;
  QLocalWorksPanel* m_local;
  QUploadWorksPanel* m_upload;
  QUploadedVesToOperationPanel* m_uploadedStrip;
  QVideoOperationPanel* m_uploadingStrip;
  QLocalFileOperationPanel* m_localStrip;
  QWidget* m_currentStrip = nullptr;
  QNoLoginWnd* m_prompt;
  QLabel* m_vsMark;
  QLabel* m_plMark;
  int m_currentCode = 6;
  int m_pendingSite = 0;
  QStringList m_pendingFiles;
  QStringList m_lastUploadFiles;
  int m_page = 0;
};
