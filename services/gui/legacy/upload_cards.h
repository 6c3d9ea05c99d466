#pragma once
// Cards of the older upload pages: the frame every card shares
// (VideoItemBase), the second-site card (UploadVideoItem) with its progress
// and cover area (UploadVideoProgress), the first-site card
// (QVestoVideoItem), the card containers, and the event with which the
// pages hand the upload services' notifications to their UI thread.
//
// Cards change their look only through update_item(state, ...): the state
// numbers are those of the upload tasks (0 waiting ... 8) and of the
// uploaded items (11 published ... 16 review failed). UI thread only.

#include <cstdint>
#include <string>

#include <QEvent>
#include <QPixmap>
#include <QString>
#include <QWidget>

#include "services/gui/widgets/qcustomize_push_button.h"

class BubbleWarningWidget;
class PictureLoad;
class QGraphicsOpacityEffect;
class QLabel;
class QProgressBar;
class QPushButton;
class QScrollArea;

// The event types of the legacy pages, registered once.
namespace legacy_events {
int loginState();
int uploadingLoaded();
int uploadingUpdate();
int uploadedLoaded();
int uploadedRefresh();
int uploadingDeleted();
int newTask();
int droppedFile();
}  // namespace legacy_events

// A notification for a legacy page: a wide text, or the login state (a
// copy of the state and user type, never the login record itself).
class UploadEvent : public QEvent {
 public:
  UploadEvent(int type, std::wstring text);
  UploadEvent(int loginState, int userType);
  ~UploadEvent() override;

  const std::wstring& text() const { return m_text; }
  int value() const { return m_value; }
  int userType() const { return m_userType; }

 private:
  std::wstring m_text;
  int m_value = 0;
  int m_userType = 0;
};

// The frame of every card: 248 x 202, a shadow, a close button shown while
// the pointer is over the card.
class VideoItemBase : public QWidget {
  Q_OBJECT
 public:
  explicit VideoItemBase(QWidget* parent = nullptr);
  QPushButton* closeButton() const { return m_closeButton; }

 public slots:
  virtual void delete_item();

 protected:
  void enterEvent(QEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  QPushButton* m_closeButton;
  QPixmap m_shadow;
};

class UploadVideoProgress : public QWidget {
  Q_OBJECT
 public:
  explicit UploadVideoProgress(QWidget* parent = nullptr);
  ~UploadVideoProgress() override;

  void setSpeed(double bytesPerSecond);
  void setProgress(int progress);
  void setState(int state);
  void setDuration(unsigned int ms);
  void showProgress(bool show);
  void setLocked(bool locked) { m_locked = locked; }
  const std::wstring& picturePath() const { return m_picturePath; }
  void setPicturePath(const std::wstring& path) { m_picturePath = path; }
  const std::wstring& playUrl() const { return m_playUrl; }
  void setPlayUrl(const std::wstring& url) { m_playUrl = url; }
  double speedValue() const { return m_speedValue; }
  int progress() const { return m_progress; }
  int viewState() const { return m_viewState; }
  void setViewState(int state) { m_viewState = state; }
  unsigned int duration() const { return m_durationMs; }
  int frame() const { return m_frame; }
  bool locked() const { return m_locked; }

  QLabel* speedLabel() const { return m_speedLabel; }
  QLabel* percentLabel() const { return m_percentLabel; }
  QLabel* timeLabel() const { return m_timeLabel; }
  QProgressBar* bar() const { return m_bar; }
  QCustomizePushButton* playButton() const { return m_playButton; }
  // The fade of a published video under the pointer (null before one).
  QGraphicsOpacityEffect* opacityEffect() const { return m_opacity; }

 public slots:
  void play_video();

 protected:
  void enterEvent(QEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void loadStrip();
  // Decodes the picture of picturePath() off the UI thread and shows it
  // in place of the strip once it is in.
  void loadThumbnail();
  // Installs the fade at this opacity with the picture as its mask.
  void useOpacity(qreal opacity);

  QProgressBar* m_bar;
  QLabel* m_speedLabel;
  QLabel* m_percentLabel;
  QLabel* m_timeLabel;
  QCustomizePushButton* m_playButton;
  QPixmap m_picture;
  PictureLoad* m_thumbnailLoad = nullptr;  // a child; null when none runs
  QPixmap m_lockPicture;
  QGraphicsOpacityEffect* m_opacity = nullptr;
  double m_speedValue = 0;
  int m_progress = 0;
  int m_frame = 0;
  int m_viewState = 0;
  unsigned int m_durationMs = 0;
  std::wstring m_playUrl;
  std::wstring m_picturePath;
  bool m_locked = false;
};

class UploadVideoItem : public VideoItemBase {
  Q_OBJECT
 public:
  explicit UploadVideoItem(QWidget* parent = nullptr);
  // Item ids of the second site are 64-bit numbers; the card keeps them
  // whole.
  UploadVideoItem(int64_t taskId, const QString& title, QWidget* parent);
  ~UploadVideoItem() override;

  void setTitle(const QString& title);
  const QString& title() const { return m_title; }
  void setPublishedInfo(const std::wstring& itemCode, int state, const std::wstring& releaseDate,
                        const std::wstring& playUrl, const std::wstring& picturePath,
                        int durationMs, bool locked);
  void setPublishedState(int state, const std::wstring& releaseDate, const std::wstring& playUrl,
                         const std::wstring& picturePath, int durationMs);

  int64_t taskId() const { return m_taskId; }
  void setTaskId(int64_t id) { m_taskId = id; }
  int state() const { return m_state; }
  void setState(int state) { m_state = state; }
  const std::wstring& fileUuid() const { return m_fileUuid; }
  void setFileUuid(const std::wstring& uuid) { m_fileUuid = uuid; }
  const std::wstring& itemCode() const { return m_itemCode; }
  void setReleaseDate(const std::wstring& date) { m_releaseDate = date; }
  const std::wstring& picturePath() const;
  void setPicturePath(const std::wstring& path);
  const std::wstring& playUrl() const;
  void setPlayUrl(const std::wstring& url);
  unsigned int duration() const;
  void setDuration(unsigned int ms);
  void setLocked(bool locked);
  UploadVideoProgress* progressView() const { return m_progressView; }
  const QString& failReason() const { return m_failReason; }

  QLabel* titleLabel() const { return m_titleLabel; }
  QLabel* stateLabel() const { return m_stateLabel; }
  QCustomizePushButton* startStopButton() const { return m_startStopButton; }
  QCustomizePushButton* helpButton() const { return m_helpButton; }
  QCustomizePushButton* weiboButton() const { return m_weiboButton; }
  QCustomizePushButton* qqWeiboButton() const { return m_qqWeiboButton; }
  QCustomizePushButton* qzoneButton() const { return m_qzoneButton; }
  BubbleWarningWidget* reasonBubble() const { return m_reasonBubble; }

  virtual bool isVestoItem() const { return false; }
  void switchStartStopLook();

  // The failure text of a second-site error code (state 3).
  static QString uploadFailReason(int errorCode);

 signals:
  void notify_delete_item(int64_t taskId, long state);
  void notify_start_stop_item(int64_t taskId, bool isStop);

 public slots:
  void delete_item() override;
  virtual void start_stop_upload(bool checked);
  void update_item(long state, double speed, int progress, int error_code = 0);
  void prompt_fail_reason();
  virtual void responseBtnOperation(CustomizeButtonOperation oper, QCustomizePushButton* srcBtn);
  virtual void share_to_qqweibo();
  virtual void share_to_qzone();
  virtual void share_to_sinaweibo();

 protected:
  void enterEvent(QEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void setup();
  void setStartStopLook(bool running);
  void placeHelpBesideLabel();
  void shareToSite(const char* site, const char* des, int counter);

  QCustomizePushButton* m_startStopButton;
  UploadVideoProgress* m_progressView;
  QLabel* m_titleLabel;
  QLabel* m_stateLabel;
  QCustomizePushButton* m_helpButton;
  QCustomizePushButton* m_weiboButton;
  QCustomizePushButton* m_qqWeiboButton;
  QCustomizePushButton* m_qzoneButton;
  BubbleWarningWidget* m_reasonBubble;
  QString m_title;
  QString m_failReason;
  QPixmap m_background;
  int64_t m_taskId = 0;
  int m_state = 0;
  std::wstring m_itemCode;
  std::wstring m_releaseDate;
  std::wstring m_fileUuid;
  bool m_hovered = false;
};

// The first-site card: keeps the site's video id.
class QVestoVideoItem : public UploadVideoItem {
  Q_OBJECT
 public:
  QVestoVideoItem(int64_t taskId, const std::string& title, QWidget* parent);
  QVestoVideoItem(const std::string& siteVideoId, const std::string& title, QWidget* parent);

  std::string siteVideoId() const { return m_siteVideoId; }
  void setSiteVideoId(const std::string& id) { m_siteVideoId = id; }
  bool isVestoItem() const override { return true; }

 signals:
  void signalDeleteItem(QVestoVideoItem* item);
  void signalStartStopItem(QVestoVideoItem* item, bool isStop);

 public slots:
  void delete_item() override;
  void start_stop_upload(bool isStop) override;
  void responseBtnOperation(CustomizeButtonOperation, QCustomizePushButton*) override {}
  void share_to_qqweibo() override;
  void share_to_qzone() override;
  void share_to_sinaweibo() override;

 private:
  void shareTo(const char* app);
  std::string m_siteVideoId;
};
