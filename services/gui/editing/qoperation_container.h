#pragma once
// The bottom band of the editing workspace: one edit container per making
// feature, stacked so that one is shown. It decides whether the workspace
// may change to another feature (asking to clear another feature's
// material, or handing the material to the embellish screen and back),
// relays GuiCmd commands between the containers and the editing client,
// hands the workspace's notices to the shown container, and shows the
// loading progress while the engine adds clips. UI thread only, except
// handleHostMessage, which runs on the notifying thread and only parses,
// copies and posts.

#include <atomic>
#include <vector>

#include <QList>
#include <QUrl>
#include <QWidget>

#include "services/gui/editing/gui_cmd.h"
#include "services/gui/editing/qimage_container.h"
#include "services/gui/editing/qvideo_container.h"
#include "services/gui/editing/video_container_base.h"
#include "services/gui/editing/cut/qclip_connect_video_container.h"
#include "services/gui/editing/cut/qclip_video_container.h"
#include "services/gui/editing/embellish/qembelish_video_container.h"

class QProgressWnd;

class QOperationContainer : public QWidget, public videoContainerBase {
  Q_OBJECT
 public:
  explicit QOperationContainer(QWidget* parent);
  ~QOperationContainer() override;

  // The feature of the first container (in stack order) holding material;
  // 10 when none does.
  int activeFeatureType() const;
  bool switchFeature(int target);
  bool setCurrentFeature(int index);
  void addFiles(const QStringList& paths);
  void relayPlayWindowCmd(GuiCmd cmd, void* data);
  // Any thread.
  void handleHostMessage(void* p1, void* reply, const char* name, const wchar_t* payload);
  // Any thread: a progress notice of an addition; true when it was one.
  bool processLoadingResource(const wchar_t* payload);

  void resetRequestedContainer();
  void resetCurrentContainer();
  bool keyOperation(int key);
  bool deleteByKey();
  void updateScrollBarOfPhotoStrip();

  // Opens the loading window before a long addition; the engine's progress
  // moves it on and closes it.
  void beginLoading();
  QProgressWnd* loadingDialog() const { return m_loadingDialog; }
  // How long the loading window waits for the next report (tests shorten
  // it); 0 or less restores 30 s.
  static void setLoadingWatchMs(int ms);

  QContainer* currentContainer() const { return m_currentContainer.load(); }
  QContainer* container(int feature) const;
  QPhotoContainer* photoContainer() { return &m_photo; }
  QVideoContainer* joinContainer() { return &m_join; }
  QClipVideoContainer* cutContainer() { return &m_cut; }
  QClipConnectVideoContainer* cutJoinContainer() { return &m_cutJoin; }
  QEmbelishVideoContainer* embellishContainer() { return &m_embellish; }
  int requestedFeature() const { return m_requestedFeature; }
  void setRequestedFeature(int feature) { m_requestedFeature = feature; }
  int shownFeature() const { return m_shownFeature; }
  bool jumpedFlag() const { return m_jumpedFlag; }
  void clearJumpedFlag() { m_jumpedFlag = false; }
  // 20 when a switch to target hands material to the embellish screen or
  // back, else 0.
  int jumpKind(int target) const;

 signals:
  void notifyClientCmd(GuiCmd cmd, void* data);

 public slots:
  void responseContainerCmd(GuiCmd cmd, void* data);
  void responseMaskWnd(QList<QUrl>& urls);
  void clickArrow();

 protected:
  void customEvent(QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  void applyProgress(int progress);
  void endLoading();
  void postJumpedEffects(const std::wstring& answer);

  QPhotoContainer m_photo;
  QVideoContainer m_join;
  QClipVideoContainer m_cut;
  QClipConnectVideoContainer m_cutJoin;
  QEmbelishVideoContainer m_embellish;
  // Switched on the UI thread, read by the engine's notices on theirs.
  std::atomic<QContainer*> m_currentContainer;
  std::vector<QContainer*> m_stack;
  QProgressWnd* m_loadingDialog = nullptr;
  int m_requestedFeature = 0;
  int m_shownFeature = 0;
  bool m_arrowFlag = false;
  bool m_jumpedFlag = false;
};
