#pragma once
// The editing workspace: the main frame's page that hosts the five making
// features (1 photo slide-show, 2 embellish, 3 cut, 4 join, 5 cut-and-join).
// It owns the play window above, the operation container in a 214-pixel
// band below, the controllers of the single-file and the multiple save, the
// save-completed window,
// and the start page that covers the
// page while the current feature holds no material. Commands from the
// containers, the play window and the save-completed window meet here.
// Everything runs on the UI thread except handleHostMessage, which runs on
// the notifying thread and only hands the notice on.

#include <atomic>

#include <QPointer>
#include <QPropertyAnimation>
#include <QStringList>

#include "services/gui/editing/gui_cmd.h"
#include "services/gui/editing/qinitialise.h"
#include "services/gui/editing/qoperation_container.h"
#include "services/gui/editing/qplay_wnd_container.h"
#include "services/gui/core/feature_type.h"
#include "services/gui/editing/save/multi_save_controller.h"
#include "services/gui/editing/save/qmv_save_completed_wnd.h"
#include "services/gui/editing/save/save_controller.h"
#include "services/gui/widgets/qbase_client.h"

enum mainClientOperation : int {
  MainClientRecordMask = 0,
  MainClientMaterialCentre = 2,
  MainClientWorks = 3,
};

class QMainClient : public QBaseClient {
  Q_OBJECT
 public:
  // Watches every notice the client receives, on the notifying thread
  // (tests); null stops watching.
  using HostMessageObserver = void (*)(QMainClient* client, int code, void* w1, void* w2, void* w3);
  static void setHostMessageObserver(HostMessageObserver observer);

  explicit QMainClient(QWidget* parent = nullptr);
  ~QMainClient() override;

  void handleHostMessage(int code, void* w1, void* reply, void* w2, void* w3) override;

  bool switchFeature(FeatureType feature);
  void showFeature(FeatureType feature);
  void addFiles(const QStringList& files);
  // Windows virtual-key code; true when consumed.
  bool keyPressed(int key);
  void hideSaveCompletedWindow();
  // No save-completed window and no modal dialog open.
  bool isIdle() const;

  FeatureType currentFeature() const { return static_cast<FeatureType>(m_currentFeature); }
  // The feature that holds material (10: none).
  int activeFeatureType() const { return m_operationContainer.activeFeatureType(); }
  bool isSaveCompletedVisible() const { return m_saveCompletedWindow.isVisible(); }
  bool holdsMaterial() const;
  // The loading window before a long addition (the start page's).
  void beginLoading() { m_operationContainer.beginLoading(); }
  // Pictures chosen on the start page go through the photo container.
  void addPhotoFiles(const QStringList& files);

  bool stripExpanded() const { return m_stripExpanded; }
  QPlayWndContainer* playWindow() { return &m_playWindow; }
  QOperationContainer* operationContainer() { return &m_operationContainer; }
  QMvSaveCompletedWnd* saveCompletedWindow() { return &m_saveCompletedWindow; }
  SaveController* saveController() { return &m_save; }
  MultiSaveController* multiSaveController() { return &m_multiSave; }
  Qinitialise* startPage() const { return m_startPage; }
  QPropertyAnimation* stripAnimation() const { return m_stripAnimation; }

 signals:
  void notify_works_save_completed(FeatureType feature, int result);
  void notifyFrameWndSwitchClient(FeatureType feature, void* data);
  void notifyFrameWndOperation(mainClientOperation operation, void* data);

 public slots:
  void responseOperationContainerCmd(GuiCmd cmd, void* data);
  void responsePlayMovieContainerCmd(GuiCmd cmd, void* data);
  void responseSaveCompleteWndCmd(GuiCmd cmd, void* data);
  void responsenitialisehide(bool hide);
  void clientAnimationFinished();

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  void animateStrip(bool expand);
  void showStartPageFor(int feature);
  void placeStartPage();
  void resetForAnother();
  void addSavedFiles(const SaveCompletedParam* saved, bool several);
  void startSave(const SaveVideoParam* request);
  void startMultiSave(const SaveClipsParam* request);
  void showSaveCompleted(const SaveCompletedParam& saved);

  bool m_stripExpanded = false;
  int m_currentFeature = 0;
  QPlayWndContainer m_playWindow;
  QOperationContainer m_operationContainer;
  QMvSaveCompletedWnd m_saveCompletedWindow;
  SaveController m_save;
  MultiSaveController m_multiSave;
  QPropertyAnimation* m_stripAnimation = nullptr;
  Qinitialise* m_startPage = nullptr;
};
