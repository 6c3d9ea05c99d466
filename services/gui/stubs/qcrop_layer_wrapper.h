#pragma once
// Stand-in for the crop layer over the live window until the embellish
// screen is built: it keeps the geometry and default size it is given and
// counts the crop commands forwarded to it.

#include <QRect>
#include <QWidget>

class QMouseEvent;

enum enumCropLayerWrapper : int {
  CropLayerResult = 0,
};

class QCropLayerWrapper : public QWidget {
  Q_OBJECT
 public:
  explicit QCropLayerWrapper(QWidget* parent = nullptr) : QWidget(parent) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
  }

  void setLayerGeometry(int left, int top, int width, int height) {
    setGeometry(left, top, width, height);
  }
  void setDefaultSize(int width, int height, const QRect& live) {
    m_defaultWidth = width;
    m_defaultHeight = height;
    m_live = live;
  }
  int defaultWidth() const { return m_defaultWidth; }
  int defaultHeight() const { return m_defaultHeight; }
  QRect liveRect() const { return m_live; }
  int forwarded() const { return m_forwarded; }

 public slots:
  void slot_ForwardingCommands(void*) { ++m_forwarded; }

 signals:
  void notifyPlayWndOperation(enumCropLayerWrapper operation, void* data);
  void truemousePressEvent(QMouseEvent* event);
  void truemouseReleaseEvent(QMouseEvent* event);
  void mouseEvent(bool inside);

 private:
  int m_defaultWidth = 0;
  int m_defaultHeight = 0;
  QRect m_live;
  int m_forwarded = 0;
};
