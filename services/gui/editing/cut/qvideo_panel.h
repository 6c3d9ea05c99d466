#pragma once
// Panel base of the video features' strips: QPanel plus one optional
// render cell standing for the whole video, the video's duration and the
// two hint texts painted while the render cell shows. UI thread only.

#include "services/gui/editing/strip/qpanel.h"
#include "services/gui/widgets/qrender_wnd.h"

class QVideoPanel : public QPanel {
  Q_OBJECT
 public:
  explicit QVideoPanel(QWidget* parent);

  void clearPanel() override;
  bool containsX(int x) const override;
  void forwardCellCommand(int command) override;

  virtual bool hasDuration() const { return m_duration > 0; }
  virtual void setClipId(int id);
  virtual void setDuration(qint64 us);
  virtual void forwardCellValue(const int* value);
  virtual void setFirstAuxValue(int value);
  virtual void setSecondAuxValue(int value);
  virtual void setCellImage(QImage* image);
  virtual void relayoutChildren();
  virtual void onSelectionChanged() {}
  virtual void onChildOperation(RenderWndOperation operation, RenderWndParam param);

  qint64 duration() const { return m_duration; }
  QRenderWnd* renderCell() const { return m_renderCell; }

 public slots:
  void responseRenderWndCmd(RenderWndOperation operation, RenderWndParam param);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void paintHints();

  QRenderWnd* m_renderCell = nullptr;
  QWidget* m_firstAux = nullptr;
  QWidget* m_secondAux = nullptr;
  qint64 m_duration = 0;
  bool m_clipSet = false;
};
