/*
 * Paints the marker line through the style and turns mouse actions on the time tip into signals
 * for the panel. Each reported point goes through paramAt, which converts it to the parent's
 * coordinates. The signal is sent before the button's own handling runs.
 */
#include "services/gui/widgets/qvideo_play_index_wnd.h"

#include <algorithm>

#include <QMouseEvent>
#include <QPainter>
#include <QStyleOption>

QVideoPlayIndexWnd::QVideoPlayIndexWnd(QWidget* parent) : QWidget(parent) {
  resize(1, 175);
  setAttribute(Qt::WA_TransparentForMouseEvents);
}

void QVideoPlayIndexWnd::paintEvent(QPaintEvent*) {
  // A QWidget subclass gets its style sheet background only when it draws PE_Widget itself.
  QStyleOption option;
  option.initFrom(this);
  QPainter painter(this);
  style()->drawPrimitive(QStyle::PE_Widget, &option, &painter, this);
}

void QVideoPlayIndexWnd::enterEvent(QEvent*) {
  m_hovered = true;
  update();
}

void QVideoPlayIndexWnd::leaveEvent(QEvent*) {
  m_hovered = false;
  update();
}

void QVideoPlayIndexWnd::mouseMoveEvent(QMouseEvent* event) {
  m_lastX = event->pos().x();
  m_lastY = event->pos().y();
}

void QVideoPlayIndexWnd::mousePressEvent(QMouseEvent*) {}

void QVideoPlayIndexWnd::mouseReleaseEvent(QMouseEvent*) {}

QVideoPlayIndextime::QVideoPlayIndextime(QWidget* parent) : QPushButton(parent) {}

// With a tip 60 wide in a room of 500, x = 10 gives 0 and x = 490 gives 440; a tip wider than the
// room starts at 0.
int QVideoPlayIndextime::leftUnder(int x, int tipWidth, int room) {
  return std::max(0, std::min(x - tipWidth / 2, room - tipWidth));
}

QOperationEventParam QVideoPlayIndextime::paramAt(const QPoint& pos) {
  const QPoint p = parentWidget() ? mapToParent(pos) : pos;
  return QOperationEventParam{this, p.x(), p.y(), 0, nullptr};
}

void QVideoPlayIndextime::mousePressEvent(QMouseEvent* event) {
  emit notifyVideoPanel(OperationPress, paramAt(event->pos()));
  QPushButton::mousePressEvent(event);
}

void QVideoPlayIndextime::mouseReleaseEvent(QMouseEvent* event) {
  emit notifyVideoPanel(OperationRelease, paramAt(event->pos()));
  QPushButton::mouseReleaseEvent(event);
}

void QVideoPlayIndextime::mouseMoveEvent(QMouseEvent* event) {
  // Moves without a held button are not drags and stay unreported.
  if (event->buttons() != Qt::NoButton) emit notifyVideoPanel(OperationDrag, paramAt(event->pos()));
  QPushButton::mouseMoveEvent(event);
}
