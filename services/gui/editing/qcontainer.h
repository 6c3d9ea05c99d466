#pragma once
// The edit containers of the workspace's bottom band (one per making
// feature): a strip of cells in a scroll area with a row of buttons above
// it. QContainer builds the buttons, the zoom slider and the save menu, lays
// them out by feature, turns clicks into calls of its virtual operations and
// reports GuiCmd commands to the operation container. QEditVideoContainer
// adds what the video features share: adding video files, asking before a
// loaded video is replaced or the material is cleared, and before the user
// leaves unsaved material. UI thread only, except handleHostMessage, which
// runs on the notifying thread and only copies and posts.

#include <string>

#include <QImage>
#include <QPushButton>
#include <QStringList>

#include "services/gui/editing/add_refusals.h"
#include "services/gui/editing/gui_cmd.h"
#include "services/gui/editing/strip/qnarrow_zoom.h"
#include "services/gui/editing/video_container_base.h"
#include "services/gui/widgets/customize_menu.h"
#include "services/gui/editing/qscroll_window_t.h"

class QCustomizePushButton;
struct NoticeText;

class QContainer : public QScrollWindowT, public videoContainerBase {
  Q_OBJECT
 public:
  // The parent is the operation container.
  explicit QContainer(QWidget* parent);
  ~QContainer() override;

  bool keyOperation(int key) override;
  // The Delete key: what the screen's delete button does, while that button
  // is shown and enabled; false when it is not.
  bool deleteByKey();

  virtual void panelCommand();
  virtual void resetContent() {}
  virtual bool canLeave() { return true; }
  // name may be null (the stop notice); any thread.
  virtual void handleHostMessage(void* p1, void* reply, const char* name, const wchar_t* payload) {}
  virtual int featureType() const { return 1; }
  virtual void onContainerCmd(GuiCmd cmd, void* data) {}
  virtual void addPaths(const QStringList& paths) {}
  virtual bool acceptImage(int, QImage) { return false; }
  virtual bool holdsMaterial() const { return false; }
  virtual void openAddDialog() {}
  virtual void clearContent();
  virtual void save() {}
  virtual void saveClips() {}
  virtual void openHelp() {}
  virtual void contextOperation(int kind) {}
  virtual void setJumpSource(int feature);
  virtual void zoomMoved(double) {}
  virtual void selectAll() {}
  virtual void changeTab() {}
  virtual void applyButtonState(int) {}
  virtual void voiceEntry() {}

  // A notice text posted to this container (GuiCmd 25, add notices).
  virtual void noticeText(const NoticeText& notice) {}

  // Copies text with the pictures it names and posts it to the container
  // (any thread); nothing for a null text.
  static void postNotificationText(const wchar_t* text, QObject* container);
  static void postNotice(NoticeText notice, QObject* container);

  qint64 totalLength() const { return m_totalLength; }
  void setTotalLength(qint64 length) { m_totalLength = length; }
  int jumpState() const { return m_jumpState; }
  void setJumpState(int state) { m_jumpState = state; }
  int jumpSource() const { return m_jumpSource; }

  QNarrowZoom* zoom() { return &m_zoom; }
  QPushButton* changeTabButton() { return &m_changeTabButton; }
  QPushButton* voiceButton() { return m_voiceButton; }
  QPushButton* rotateLeftButton() { return &m_rotateLeftButton; }
  QPushButton* rotateRightButton() { return &m_rotateRightButton; }
  QPushButton* durationButton() { return &m_durationButton; }
  QPushButton* deleteButton() { return &m_deleteButton; }
  QPushButton* saveClipsButton() { return &m_saveClipsButton; }
  QPushButton* saveMenuButton() { return &m_saveMenuButton; }
  QPushButton* saveButton() { return &m_saveButton; }
  QCustomizePushButton* clearButton() { return m_clearButton; }
  QPushButton* addButton() { return &m_addButton; }
  QPushButton* selectAllButton() { return &m_selectAllButton; }
  QCustomizePushButton* helpButton() { return m_helpButton; }
  CustomizeMenu* saveMenu() { return &m_saveMenu; }

 signals:
  void notifyOperationContainer(GuiCmd cmd, void* data);
  void notifyChange(int id);

 public slots:
  void responseProgressMove(double value);
  void clickSave();
  void clickClear();
  void clickAdd();
  void clickHelp();
  void clickSavedown();
  void response_actsave();
  void clickSelectAll();
  void clickedMenuRotateClockWise();
  void clickedMenuRotateCounterClockWise();
  void clickedMenuDuration();
  void clickedMenutransitons();
  void clickedSaveClips();
  void clickedDelete();
  void responseChangetab();
  void responseBtnstate(int value);
  void responseVoiceEntry();

 protected:
  void customEvent(QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void emitCmd(GuiCmd cmd, void* data = nullptr) { emit notifyOperationContainer(cmd, data); }

  qint64 m_totalLength = 0;
  QNarrowZoom m_zoom;
  QPushButton m_changeTabButton;
  int m_jumpSource = 0;
  QPushButton* m_voiceButton;
  QPushButton m_rotateLeftButton;
  QPushButton m_rotateRightButton;
  QPushButton m_durationButton;
  QPushButton m_deleteButton;
  QPushButton m_saveClipsButton;
  QPushButton m_saveMenuButton;
  QPushButton m_saveButton;
  QCustomizePushButton* m_clearButton;
  QPushButton m_addButton;
  QPushButton m_selectAllButton;
  QCustomizePushButton* m_helpButton;
  CustomizeMenu m_saveMenu;
  int m_jumpState = 0;
  // Files of the current addition the screen or the engine refused, told
  // once the engine has answered.
  AddRefusals m_refused;
};

class QEditVideoContainer : public QContainer {
  Q_OBJECT
 public:
  explicit QEditVideoContainer(QWidget* parent);

  bool canLeave() override;
  void addPaths(const QStringList& paths) override;
  void openAddDialog() override;
  void clearContent() override;
  void save() override { saveVideo(); }
  void saveClips() override { saveVideoClips(); }

  virtual void saveVideo() {}
  virtual void saveVideoClips() {}
  virtual void clearMaterial() {}
  virtual bool addChosenFile(const QString&) { return false; }
  virtual bool isBusy() const { return false; }
  virtual bool addFiles(const QStringList& paths);
  virtual bool addFile(const QString& path);
  // True when the panel holds material (the video panel's duration).
  virtual bool panelHoldsMaterial() const { return false; }

  const QString& videoFileName() const { return m_videoFileName; }
  void setVideoFileName(const QString& name) { m_videoFileName = name; }
  int lastAddCount() const { return m_lastAddCount; }
  qint64 videoThumbnail() const { return m_videoThumbnail; }
  void setVideoThumbnail(qint64 address) { m_videoThumbnail = address; }

 public slots:
  void responseRenderPanelOperation(GuiCmd cmd, void* data);

 protected:
  bool replaceCheck();
  // The one video the screen was given could not be loaded: its reason in a
  // notice that stays, or the plain timed warning when the engine gave none.
  void tellLoadFailure();

  int m_lastAddCount = 0;
  qint64 m_videoThumbnail = 0;
  QString m_videoFileName;
};
