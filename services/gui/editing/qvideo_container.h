#pragma once
// The join list (feature 4): a row of video cells in joining order. It
// takes video files only, builds its cells from the engine's add notice,
// gives cells the pictures of the engine's clip-thumbnail notices, removes
// cells whose video the engine could not read, and follows the play
// position. Notices arrive on any thread: they are parsed, their pictures
// copied, and posted; cells are touched only on the UI thread, and a notice
// reaches a cell only when that cell is still in the strip.

#include "services/gui/editing/qimage_container.h"

class QConnectVideoPanle;

class QVideoContainer : public QImageContainer {
  Q_OBJECT
 public:
  explicit QVideoContainer(QWidget* parent);

  void createPanel() override;
  void handleHostMessage(void* p1, void* reply, const char* name, const wchar_t* payload) override;
  int featureType() const override { return 4; }
  void onContainerCmd(GuiCmd cmd, void* data) override;
  void openHelp() override;
  void addFiles(const QStringList& paths) override;
  void clearAll() override;
  void noticeText(const NoticeText& notice) override;

  QConnectVideoPanle* videoPanel() const;
  // The live cell a "destWnd" value names for a clip; null for any other.
  QImageWnd* liveCell(qint64 targetCell, int clipId) const;

 protected:
  void customEvent(QEvent* event) override;
  const char* statArray() const override { return "mev-gui-tmp-merge-video"; }
  const char* dialogFilter() const override;

 private:
  void deliverThumbnail(const struct ThumbnailDelivery& delivery);
};
