#pragma once
// The crop box over the preview: a frame with a blue border that the user
// drags inside the picture. It keeps the ratio it is given, fits itself
// into every new picture area (a place the user chose is scaled along) and
// tells its wrapper where it is (rePaintBg), so the darkened bands follow
// it. Each signal runs the slot of the same name (connected in the
// constructor); the wrapper drives the box through the signals. UI thread
// only.

#include <QPoint>
#include <QPointF>
#include <QRect>
#include <QSize>
#include <QWidget>

// The largest size of a ratio that fits an area: 1 16:9, 2 4:3, 3 1:1,
// any other mode the ratio source width : source height. The source sizes
// must be at least 1 for the other modes. Integer arithmetic, the product
// first.
QSize cropRatioSize(int mode, int sourceWidth, int sourceHeight, int areaWidth, int areaHeight);

class QCropLayer : public QWidget {
  Q_OBJECT
 public:
  explicit QCropLayer(QWidget* parent);

  // In the wrapper's coordinates (0, 0, -1, -1 before the first fitting).
  QRect box() const { return m_box; }
  // The rectangle the box stays inside, as last given.
  QRect area() const { return m_area; }
  int ratioMode() const { return m_ratioMode; }
  // Relative to the area; x below 0 means none.
  QPointF rememberedPosition() const { return m_remembered; }

 signals:
  void signal_setGeometry();
  void signal_SetRect(QRect rect);
  void signal_SetRectnei(QRect rect);
  void signal_setSrcXY(int srcX, int srcY);
  void signal_setProportion(int isetProportion);
  void signal_setshowhide(bool bshow);
  void signal_init();
  // Where the box is and how large, for the bands.
  void rePaintBg(QPoint point, int iwidth, int iheight);

 public slots:
  void slot_setGeometry();
  void slot_SetRect(QRect rect);
  void slot_SetRectnei(QRect rect);
  void slot_setSrcXY(int srcX, int srcY);
  void slot_setProportion(int isetProportion);
  void slot_setshowhide(bool bshow);
  void slot_init();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  QRect m_box;
  bool m_remember = false;
  int m_ratioMode = 1;
  int m_srcWidth = 0;
  int m_srcHeight = 0;
  QRect m_area;
  QRect m_previousArea;
  bool m_dragging = false;
  QPoint m_pressPoint;
  QPoint m_position;
  QPoint m_positionAtPress;
  QPointF m_remembered{-1, -1};
};
