/*
 * Holds a clip cell's owned picture and its time range; setRange and durationScale report through
 * virtual hooks, while setDuration writes the range without calling one.
 */
#include "services/gui/widgets/qrender_wnd.h"

#include <QImage>
#include <QTransform>

QRenderWnd::QRenderWnd(QWidget* parent) : QWidget(parent) { hide(); }

QRenderWnd::~QRenderWnd() { delete m_image; }

void QRenderWnd::setImage(QImage* image) {
  // Passing the current picture again keeps it; a different pointer, null included, frees the old
  // one first.
  if (image != m_image) delete m_image;
  m_image = image;
  update();
  show();
}

int QRenderWnd::imageWidth() const { return m_image ? m_image->width() : 0; }

void QRenderWnd::rotateImage(int direction) {
  if (!m_image) return;
  QTransform turn;
  turn.rotate(direction < 0 ? 90 : -90);
  *m_image = m_image->transformed(turn);
  update();
}

void QRenderWnd::clearImage() {
  delete m_image;
  m_image = nullptr;
  m_extraTime = 0;
  m_totalDuration = 0;
  m_rangeStart = 0;
  m_rangeEnd = 0;
}

void QRenderWnd::setDuration(qint64 d) {
  m_rangeStart = 0;
  m_rangeEnd = d;
  m_totalDuration = d;
}

void QRenderWnd::setRange(qint64 start, qint64 end) {
  if (start != m_rangeStart) m_rangeStart = start;
  if (end != m_rangeEnd) m_rangeEnd = end;
  rangeLengthChanged(end - start);
}

int QRenderWnd::durationScale(qint64 d) {
  const qint64 minutes = d / 60000000;
  int count = 20;
  // Whole minutes count: 30 gives 20 + 20 / 4 = 25, and 50 gives 30, where the cap takes over.
  if (minutes > 50)
    count = 30;
  else if (minutes > 10)
    count = static_cast<int>(20 + (minutes - 10) / 4);
  setThumbnailCount(count);
  return count;
}
