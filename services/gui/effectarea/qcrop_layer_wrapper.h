#pragma once
// The crop layer over the preview: a transparent widget laid exactly over
// the picture inside the play window. It darkens what the output will cut
// away (translucent black while the user places the box, opaque grey once
// the box is confirmed), holds the draggable box, carries out the size
// owner's crop commands and reports the confirmed box.
//
// It repaints only when the box, the bands' colour or its own geometry
// change, and then at most about 30 times a second; while the preview
// plays, the frames painted below it repaint the layer with them anyway.
// UI thread only.

#include <QElapsedTimer>
#include <QPoint>
#include <QRect>
#include <QWidget>

class QCropLayer;
class QCropLayerdark;
class QMouseEvent;
class QTimer;

enum enumCropLayerWrapper : int {
  CropLayerResult = 0,  // data: the confirmed box (a QRect, valid during the emission)
};

class QCropLayerWrapper : public QWidget {
  Q_OBJECT
 public:
  explicit QCropLayerWrapper(QWidget* parent);

  // The size of the picture shown, then fitToPicture.
  void setPictureSize(int sourceWidth, int sourceHeight, int left, int top, int areaWidth,
                      int areaHeight);
  // Places the layer over the picture letterboxed in the area (the play
  // window's coordinates); nothing without a picture size or an area.
  void fitToPicture(int left, int top, int areaWidth, int areaHeight);

  QCropLayer* cropBox() const { return m_box; }
  // The rectangle the bands leave free, in the layer's coordinates.
  QRect hole() const { return m_hole; }
  // The layer's own geometry in the play window.
  QRect pictureRect() const { return m_picture; }
  QRect storedBox() const { return m_storedBox; }
  QRect storedFrame() const { return m_storedFrame; }
  // True once the box was confirmed or put away (opaque grey bands).
  bool finished() const { return m_finished; }

  // How often the layer repaints at most when something changed.
  static constexpr int kRepaintIntervalMs = 33;

 signals:
  // The confirmed box lives on the emitter's stack: receivers connected
  // directly read it; anything queued takes a copy.
  void notifyPlayWndOperation(enumCropLayerWrapper operation, void* data);
  void truemousePressEvent(QMouseEvent* event);
  void truemouseReleaseEvent(QMouseEvent* event);
  // True: the pointer is over the box; false: it has left the layer.
  void mouseEvent(bool btrue);
  void signals_SetRect(QRect rect);

 public slots:
  // data: a CropCommand.
  void slot_ForwardingCommands(void* data);
  void reDrawBg(QPoint point, int width, int height);
  void slot_SetRect(QRect rect);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void enterEvent(QEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  void updateCropState(bool finished);
  bool insideBox(const QPoint& point) const;
  void setHole(const QRect& hole);
  void setFinished(bool finished);
  // Asks for a repaint now, or when the interval since the last one ends.
  void requestRepaint();

  QCropLayer* m_box;
  QCropLayerdark* m_dark[2];
  QWidget* m_plain[2];
  QRect m_hole;
  QRect m_picture;
  QRect m_storedBox;
  QRect m_storedFrame;
  bool m_finished = false;
  bool m_pointerReported = false;
  int m_srcWidth = 0;
  int m_srcHeight = 0;
  QTimer* m_repaintTimer;
  QElapsedTimer m_sincePaint;
};
