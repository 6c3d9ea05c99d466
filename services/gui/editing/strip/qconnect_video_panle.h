#pragma once
// The join list's strip: video cells in one row, each with its file name
// under it. A release on a cell marks it and previews from its start; the
// arrow keys step the preview half a second while a video cell is selected;
// a play position inside the strip clears the marks. A preview request is
// GuiCmd 0 with a GuiPreviewRange (end -1), then GuiCmd 12. UI thread only.

#include "services/gui/editing/strip/qimage_panel.h"

class QConnectVideoPanle : public QImagePanel {
  Q_OBJECT
 public:
  explicit QConnectVideoPanle(QWidget* container);

  // Virtual-key codes: left (37) and right (39) step 500000 µs.
  bool keyOperation(int key) override;
  void onContainerCmd(GuiCmd cmd, void* data) override;
  void setPlayPosition(qint64 pos) override;
  qint64 playPosition() const override { return m_position; }
  void forwardChildOperation(QOperationEvent code, const QOperationEventParam& param) override;
  void resetPanel() override;
  void forgetMarkedCell() override;

  QImageWnd* markedCell() const { return m_markedCell; }
  bool isPlaying() const { return m_joinPlaying; }

  // Input reaching the strip's own scroll area is swallowed (the list does
  // not scroll by wheel or keys); its layout and painting go on.
  bool eventFilter(QObject* watched, QEvent* event) override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 protected:
  void forgetCell(QImageWnd* cell) override;

 private:
  void requestPreview(qint64 start, int exact);

  qint64 m_position = 0;
  bool m_joinPlaying = false;
  int m_reserved = 0;
  QImageWnd* m_markedCell = nullptr;
};
