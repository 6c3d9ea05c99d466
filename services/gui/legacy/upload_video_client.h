#pragma once
// The older second-site upload page: UploadVideoClient (two site tabs over
// a scrolling area) and UploadVideoPanel, the grid of the second site's
// upload cards in two lists (uploading, uploaded) with a filter, fed by the
// second-site upload service's notifications and driving it with
// "upload_pl.*" requests. The main frame never opens it.
//
// Notifications arrive through handleHostMessage on any thread and reach
// the panel as UploadEvents posted to it; everything else runs on the UI
// thread. Questions, the login window and the upload form go through the
// upload runners, so tests replace them.

#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <string>

#include <QSize>
#include <QString>

#include "services/gui/core/feature_type.h"
#include "services/gui/upload/upload_commands.h"
#include "services/gui/widgets/qbase_client.h"
#include "services/gui/widgets/qcustomize_push_button.h"

class QComboBox;
class QLabel;
class QScrollArea;
class UploadVideoItem;
class UploadVideoPanel;

class UploadVideoClient : public QBaseClient {
  Q_OBJECT
 public:
  explicit UploadVideoClient(QWidget* parent = nullptr);
  ~UploadVideoClient() override;

  void open_site_upload(const std::wstring& path, int worksFileId,
                        const std::wstring& worksFileUuid, int worksType, int site);
  UploadVideoPanel* panel() const { return m_panel; }
  QScrollArea* scrollArea() const { return m_scrollArea; }
  QCustomizePushButton* palloTab() const { return m_palloTab; }
  QCustomizePushButton* vestoTab() const { return m_vestoTab; }

  void handleHostMessage(int, void*, void*, void*, void*) override {}

 signals:
  void notify_works_state(FeatureType type, int id, std::wstring uuid, std::wstring path,
                          long state);
  void notify_band_result(bool binded);

 public slots:
  void slotClickPaLlo();
  void slotClickVesTo();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  QScrollArea* m_scrollArea;
  QCustomizePushButton* m_palloTab;
  QCustomizePushButton* m_vestoTab;
  UploadVideoPanel* m_panel;
};

class UploadVideoPanel : public QBaseClient {
  Q_OBJECT
 public:
  // Shows a timed prompt; tests replace it (an empty one puts the
  // program's own back).
  using Prompt_Runner = std::function<void(QWidget* parent, const QString& text)>;
  static void setPromptRunner(Prompt_Runner runner);
  // Opens the login window; tests replace it.
  using Login_Runner = std::function<void(UploadVideoPanel* panel)>;
  static void setLoginRunner(Login_Runner runner);
  // Runs the second-site upload form for a file; its result (1 accepted).
  using Form_Runner = std::function<int(UploadVideoPanel* panel, const std::wstring& path,
                                        int worksFileId, const std::wstring& uuid, int worksType)>;
  static void setFormRunner(Form_Runner runner);

  explicit UploadVideoPanel(QWidget* parent = nullptr);
  ~UploadVideoPanel() override;

  void handleHostMessage(int code, void* w1, void* reply, void* w2, void* w3) override;

  void upload_file(const std::wstring& path, int worksFileId, const std::wstring& worksFileUuid,
                   int worksType);
  void set_filter_item_text();
  void show_login_view(bool loggedIn);
  void resize_video_item();
  void show_uploaded_released(bool released);
  void hide_all_items();

  void load_uploading_tasks(const std::wstring& text);
  void update_uploading_task(const std::wstring& text);
  void load_uploaded_items(const std::wstring& text);
  void refresh_uploaded_items(const std::wstring& text);
  void remove_uploading_items(const std::wstring& text);
  void remove_uploaded_items(const std::wstring& text);

  int login_state() const { return m_loginState; }
  void set_saved_size(const QSize& size) { m_savedSize = size; }
  void set_scroll_area(QScrollArea* area) { m_scrollArea = area; }
  const std::list<UploadVideoItem*>& uploadingItems() const { return m_uploadingItems; }
  const std::list<UploadVideoItem*>& uploadedItems() const { return m_uploadedItems; }
  bool notPalloAccount() const { return m_notPalloAccount; }
  const std::wstring& pendingFile() const { return m_pendingFile; }
  int videoCountAll() const { return m_videoCountAll; }
  int videoCountReleased() const { return m_videoCountReleased; }
  int videoCountFailed() const { return m_videoCountFailed; }
  QComboBox* filterBox() const { return m_filterBox; }
  QCustomizePushButton* refreshButton() const { return m_refreshButton; }
  QCustomizePushButton* loginButton() const { return m_loginButton; }
  QCustomizePushButton* addButton() const { return m_addButton; }
  QCustomizePushButton* newUploadButton() const { return m_newUploadButton; }
  const std::map<std::wstring, UploadTaskInfo>& worksUploads() const { return m_worksUploads; }

 signals:
  void notifyLoginWnd(int code, void* record);
  void notify_works_state(FeatureType type, int id, std::wstring uuid, std::wstring path,
                          long state);

 public slots:
  void login();
  void refresh();
  void upload_new_video();
  void create_new_task(std::wstring videoData);
  void delete_item(bool isLogined);
  void delete_item(int64_t videoId, long state);
  void start_stop_upload_item(int64_t videoId, bool isStop);
  void show_delete_button(UploadVideoItem*, bool) {}
  void delete_select_item() {}
  void filter_items(int index);
  void link_pallo_video_web();
  void link_pallo_upload_web();
  void recv_band_result(bool isBinded);

 protected:
  void customEvent(QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dropEvent(QDropEvent* event) override;

 private:
  void init();
  UploadVideoItem* makeCard(int64_t id, const QString& title, std::list<UploadVideoItem*>& list);
  void deleteCards(std::list<UploadVideoItem*>& list);
  void removeFirst(std::list<UploadVideoItem*>& list, int64_t id);
  void placeGrid(const std::list<UploadVideoItem*>& cards, int count);
  void updateWorksState(int ftType, int64_t id, const std::wstring& uuid, const std::wstring& path,
                        int state);
  void logSize(const char* what);
  void logCounts(const char* what);
  void post(int type, std::wstring text);

  int m_loginState = 0;
  int m_userType = 0;
  bool m_skipDeleteConfirm = false;
  bool m_notPalloAccount = false;
  int m_videoCountAll = 0;
  int m_videoCountReleased = 0;
  int m_videoCountFailed = 0;
  std::wstring m_pendingFile;
  QCustomizePushButton* m_loginButton;
  QCustomizePushButton* m_refreshButton;
  QCustomizePushButton* m_newUploadButton;
  QCustomizePushButton* m_addButton;
  QCustomizePushButton* m_manageButton;
  QLabel* m_promptLabel;
  QLabel* m_logoLabel;
  QLabel* m_dropHintLabel;
  QLabel* m_vestoLinkLabel;
  QComboBox* m_filterBox;
  QSize m_savedSize{-1, -1};
  QScrollArea* m_scrollArea = nullptr;
  std::list<UploadVideoItem*> m_uploadingItems;
  std::list<UploadVideoItem*> m_uploadedItems;
  std::map<std::wstring, UploadTaskInfo> m_worksUploads;
};

// The former first-site upload thread manager: only its stop remains.
class QUploadVesToThreadMgr {
 public:
  static void stop();
};
