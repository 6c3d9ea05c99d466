/*
 * Turns a cell's mouse events into reports to the strip, and keeps the marks and pens that
 * subclasses read when they draw.
 */
#include "services/gui/editing/strip/qimage_wnd.h"

#include <QMouseEvent>

QImageWnd::QImageWnd(QWidget* parent, int index, qint64 duration)
    : QWidget(parent), m_index(index), m_duration(duration) {}

void QImageWnd::setSelectedMark(bool on) {
  m_selected = on;
  update();
}

void QImageWnd::setTransitionMark(bool on) {
  m_transition = on;
  update();
}

void QImageWnd::setPlayMark(bool on) {
  m_playMark = on;
  update();
}

void QImageWnd::responseDraw(QDrawflag flag, QPen pen, bool on) {
  // The flag indexes the three entries of m_drawFlags, so other values must be dropped before the
  // write.
  if (flag < 0 || flag > 2) return;
  m_drawFlags[flag] = on;
  // Flags 0 and 1 share m_framePen: the latest call sets it for both, even with on false.
  if (flag == DrawMark)
    m_markPen = pen;
  else
    m_framePen = pen;
  update();
}

QOperationEventParam QImageWnd::paramAt(const QPoint& pos) {
  const QPoint p = mapToParent(pos);
  return QOperationEventParam{this, p.x(), p.y(), 0, nullptr};
}

void QImageWnd::mousePressEvent(QMouseEvent* event) {
  pressHook(event);
  emit notifyParentOperation(
      event->button() == Qt::LeftButton ? OperationPress : OperationOtherPress,
      paramAt(event->pos()));
}

void QImageWnd::mouseReleaseEvent(QMouseEvent* event) {
  releaseHook(event);
  emit notifyParentOperation(
      event->button() == Qt::LeftButton ? OperationRelease : OperationOtherRelease,
      paramAt(event->pos()));
}

void QImageWnd::mouseMoveEvent(QMouseEvent* event) {
  moveHook(event);
  // In a move event button() is always Qt::NoButton; only buttons() tells what is held.
  if (event->buttons() & Qt::LeftButton)
    emit notifyParentOperation(OperationDrag, paramAt(event->pos()));
}
