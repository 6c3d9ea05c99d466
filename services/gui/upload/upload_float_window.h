#pragma once
// The floating upload window: a frameless 321 x 448 pop-up beside the
// navigation bar's upload button with "新建上传" (the second-site upload
// form, or the login dialog, or the site's publishing page for user type 3)
// and "查看更多>>" (the works manager's upload pages). It lists the upload
// tasks of both sites as rows (up to five shown), kept current by the
// services' notifications, so that hovering the upload button while an
// upload runs shows it. It hides as soon as the mouse leaves it. UI thread
// only, except handleHostMessage.

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <string>

#include <QPixmap>
#include <QWidget>

#include "services/gui/core/feature_type.h"
#include "services/gui/widgets/qbase_client.h"

struct Command_Packet;
class QLabel;
class QProgressBar;
class QCustomizeLabel;
class QCustomizePushButton;

// One second-site task of the floating window (298 x 63).
class UploadFloatItem : public QWidget {
  Q_OBJECT
 public:
  explicit UploadFloatItem(QWidget* parent = nullptr);
  ~UploadFloatItem() override;

  int taskId() const { return m_taskId; }
  void setTaskId(int id) { m_taskId = id; }
  // A task of the first site: its buttons send the first site's commands.
  bool firstSite() const { return m_firstSite; }
  void setFirstSite(bool first) { m_firstSite = first; }
  QString title() const { return m_title; }
  void setTitle(const QString& title);
  double lastSpeed() const { return m_lastSpeed; }
  QString stateText() const;
  int progress() const;
  bool startStopVisible() const;
  bool startStopCheckable() const;
  QString startStopPicture() const { return m_startStopPicture; }
  // The task runs or waits (it neither failed nor was stopped).
  bool active() const { return m_active; }

  // "%1G/S", "%1M/S", "%1K/S" or "%1B/S" with two decimals; empty for 0 or
  // less. value receives the number written.
  static QString speedText(double bytesPerSecond, double* value = nullptr);

 signals:
  void notify_delete_item(int taskId);
  void notify_start_stop_item(int taskId, bool start);

 public slots:
  void start_stop_upload(bool);
  void start_stop_upload();
  void delete_item();
  // Shows one task state (second-site states: 0 waiting, 1 uploading, 2
  // and 8 finished, 3 failed, 4 stopped, 5 all pieces sent, 6 stopping;
  // 11 asks for the row's removal).
  void update_item(int state, double speed, int progress);
  // A task that waits for a server it cannot reach (its service retries
  // by itself): "等待重连", the reason as tip, the stop button.
  void show_waiting(int progress, const QString& reason);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void setStartStop(bool running);

  QCustomizePushButton* m_startStop;
  QLabel* m_titleLabel;
  QLabel* m_stateLabel;
  QCustomizePushButton* m_delete;
  QProgressBar* m_progress;
  QString m_title;
  QString m_startStopPicture;
  int m_taskId = 0;
  double m_lastSpeed = 0;
  bool m_firstSite = false;
  bool m_active = true;
};

class UploadFloatWindow : public QBaseClient {
  Q_OBJECT
 public:
  static constexpr int WIDTH = 321;
  static constexpr int HEIGHT = 448;
  static constexpr int MAX_SHOWN_ROWS = 5;

  explicit UploadFloatWindow(QWidget* parent = nullptr);
  ~UploadFloatWindow() override;

  // Code 0: the login broadcast (w3 the user service's record, read here on
  // the delivering thread); code 100: second-site notifications (w2 the
  // name; the JSON text in w3 for "gui.upload.*", else in the buffer w1);
  // code 101: first-site packets (the buffer w1). The rows change on the UI
  // thread.
  void handleHostMessage(int code, void* w1, void* reply, void* w2, void* w3) override;

  // The rows listed, of both sites (above 0 while there are any).
  int taskCount() const { return static_cast<int>(m_items.size() + m_firstSiteItems.size()); }
  // How far right of its left edge the pointer arrow stands; the main
  // frame subtracts it when placing the window under the upload button.
  int horizontalOffset() const { return m_arrowX; }
  int loginState() const { return m_loginState.load(); }
  // The second site's rows, and the first site's.
  const std::map<int, UploadFloatItem*>& items() const { return m_items; }
  const std::map<int, UploadFloatItem*>& firstSiteItems() const { return m_firstSiteItems; }

  // The row list, from the second-site service's wide JSON texts.
  void loadUploadingTasks(const std::wstring& text);
  void updateUploadingTasks(const std::wstring& text);
  void deleteUploadingTasks(const std::wstring& text);
  // The first site's rows, from its service's packets: "upload.syncuploadlist"
  // (the task list) and "upload.updateupload" (states; a task not listed yet
  // gets a row when its title is known).
  void syncFirstSiteTasks(const Command_Packet& packet);
  void updateFirstSiteTasks(const Command_Packet& packet);
  // Where the title of a first-site task is found (the works manager's
  // first-site page); empty when it is not known.
  void setFirstSiteTitles(std::function<QString(const QString& id)> titles);

 signals:
  void notify_delete_item(int taskId);
  // The second site's tasks that run or wait, for the navigation bar.
  void notify_uploading_count(unsigned int count);
  void notify_link_to_client(FeatureType feature);
  void notifyLoginWnd(int code, void* record);

 public slots:
  void upload_new_video();
  void create_new_task(std::wstring text);
  void link_upload_client(bool clicked);
  void hover_label_link_client(bool hovered);
  void delete_item(bool keep);
  void delete_item(int taskId);
  void delete_first_site_item(int taskId);

 protected:
  void leaveEvent(QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  UploadFloatItem* makeRow(int id, int state, const QString& title, double progress);
  UploadFloatItem* firstSiteRow(int id, const QString& title);
  void relayout();
  // Emits the count of the second site's rows that run or wait.
  void tellUploadingCount();

  QLabel* m_titleLabel;
  QLabel* m_emptyLabel;
  QLabel* m_emptyPicture;
  QCustomizeLabel* m_moreLink;
  QCustomizePushButton* m_newUpload;
  QPixmap m_background;
  int m_arrowX = 208;
  std::atomic<int> m_loginState{0};
  std::map<int, UploadFloatItem*> m_items;
  std::map<int, UploadFloatItem*> m_firstSiteItems;
  std::function<QString(const QString&)> m_firstSiteTitles;
};
