#pragma once
// The cut-and-join screen (feature 5): several videos and pictures on one
// strip that the user reorders, splits at the play position ("剪切"),
// restores after the last split ("取消剪切"), rotates, times, deletes, and
// saves as one file or one file per checked segment. UI thread only, except
// handleHostMessage (it only copies and posts).

#include <QLabel>
#include <QPushButton>

#include "services/gui/editing/cut/qclip_video_container.h"

class QClipConnectPanel;

class QClipConnectVideoContainer : public QClipVideoContainer {
  Q_OBJECT
 public:
  explicit QClipConnectVideoContainer(QWidget* parent);

  int featureType() const override { return 5; }
  void openHelp() override;
  void contextOperation(int kind) override;
  void responsePanelOperation(panelOperation operation, QOperationEventParam param) override;
  void resetContent() override;
  void onContainerCmd(GuiCmd cmd, void* data) override;
  void openAddDialog() override;
  void zoomMoved(double zoom) override { responseProgressMoveZoom(zoom); }
  void selectAll() override;
  void changeTab() override;
  void applyButtonState(int state) override;
  void voiceEntry() override;
  void saveVideoClips() override { videoSavedown(); }
  bool addFiles(const QStringList& paths) override;
  bool addFile(const QString& path) override;
  bool addChosenFile(const QString& path) override;
  void noticeText(const NoticeText& notice) override;

  QClipConnectPanel* connectPanel() const;
  void setMusicTrack(const QString& name);
  void clearSplitPair();
  void saveCheckedSegments();
  QPushButton* splitButton() { return &m_splitButton; }
  QPushButton* revokeButton() { return &m_revokeButton; }

 public slots:
  void videoSavedown();
  void response_revoke_split();
  void response_split();
  void responseProgressMoveZoom(double zoom);
  // The transition chosen in the effect area goes to the marked gap while
  // this screen shows, and is previewed; nothing without a marked gap.
  void applyTransition(int fadeId);

 protected:
  QClipVideoPanel* makePanel() override;
  const char* statArray() const override { return "mev-gui-tmp-cut-video"; }
  bool warnsOneVideo() const override { return false; }
  void resizeEvent(QResizeEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  int cellCount() const;

  QPushButton m_revokeButton;
  QPushButton m_splitButton;
  QLabel m_leftLabel;
};
