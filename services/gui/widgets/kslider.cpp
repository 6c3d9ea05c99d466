/*
 * A slider for seeking: a left press beside the handle jumps straight to that point, and
 * signalChangedSeek reports the user's jumps and finished drags but not values set by code. The
 * press handler notes in m_imp whether the handle is held, and the release handler reads it.
 */
#include "services/gui/widgets/kslider.h"

#include <algorithm>

#include <QKeyEvent>
#include <QMouseEvent>
#include <QStyleOptionSlider>
#include <QWheelEvent>

KSlider::KSlider(QWidget* parent, const QString& objectName)
    : QSlider(Qt::Horizontal, parent), m_imp(std::make_shared<Imp>()) {
  setAttribute(Qt::WA_MouseTracking);
  setObjectName(objectName);
}

KSlider::~KSlider() = default;

// Horizontally the groove's width spans the range: with 0 to 1000 and a groove of 200 pixels from
// x 10, a press at x 60 gives 1000 * 50 / 200 = 250. Vertically the whole height counts and the
// top is the maximum.
int KSlider::valueFromPosition(const QPoint& pos) const {
  // Doubles keep the difference and the product below from overflowing int on wide ranges.
  const double range = static_cast<double>(maximum()) - minimum();
  // A press left of the groove (or below a vertical slider) must not seek
  // before the start, nor one right of it past the end.
  auto inRange = [this](double v) {
    return static_cast<int>(
        std::clamp(v, static_cast<double>(minimum()), static_cast<double>(maximum())));
  };
  if (orientation() == Qt::Vertical) {
    const int h = height();
    if (h <= 0) return minimum();
    return inRange(minimum() + (h - pos.y()) * range / h);
  }
  QStyleOptionSlider option;
  initStyleOption(&option);
  const QRect groove =
      style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderGroove, this);
  const int width = groove.right() - groove.left() + 1;
  // A groove of no width has no positions: the minimum, never a division by 0.
  if (width <= 0) return minimum();
  return inRange(minimum() + range * (pos.x() - groove.left()) / width);
}

void KSlider::mousePressEvent(QMouseEvent* event) {
  m_imp->pressed = false;
  bool jump = false;
  int target = 0;
  if (event->button() == Qt::LeftButton) {
    QStyleOptionSlider option;
    initStyleOption(&option);
    const QRect handle =
        style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, this);
    if (!handle.contains(event->pos())) {
      // Worked out before the base handler runs, which may itself step the value; setValue
      // afterwards puts the target in place.
      target = valueFromPosition(event->pos());
      jump = true;
      event->accept();
    }
  }
  QSlider::mousePressEvent(event);
  // True when the base handler took hold of the handle; only then does the release report a seek.
  m_imp->pressed = isSliderDown();
  if (jump) {
    setValue(target);
    emit signalChangedSeek(target);
  }
}

void KSlider::mouseReleaseEvent(QMouseEvent* event) {
  // The base handler goes first, so value() is final when it is reported.
  QSlider::mouseReleaseEvent(event);
  if (m_imp->pressed) {
    emit signalChangedSeek(value());
    m_imp->pressed = false;
  }
}

void KSlider::mouseMoveEvent(QMouseEvent* event) { QSlider::mouseMoveEvent(event); }

// Accepted without effect: the wheel neither moves the slider nor scrolls a parent.
void KSlider::wheelEvent(QWheelEvent* event) { event->accept(); }

void KSlider::keyPressEvent(QKeyEvent* event) {
  switch (event->key()) {
    case Qt::Key_Home:
    case Qt::Key_End:
    case Qt::Key_Left:
    case Qt::Key_Up:
    case Qt::Key_Right:
    case Qt::Key_Down:
    case Qt::Key_Back:
    // QWidget's handler ignores these keys, so they pass to the parent instead of moving the
    // slider. Page Up and Page Down still reach QAbstractSlider.
    case Qt::Key_Forward: QWidget::keyPressEvent(event); return;
    default: QAbstractSlider::keyPressEvent(event); return;
  }
}

void KSlider::keyReleaseEvent(QKeyEvent* event) { QWidget::keyReleaseEvent(event); }

void KSlider::leaveEvent(QEvent* event) {
  QWidget::leaveEvent(event);
  emit signal_time_mouseleave();
}
