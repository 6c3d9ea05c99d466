/*
 * Sorts points of a frameless window into drag, resize and ordinary ones for the filter, which
 * also passes released keys to onKeyUp as virtual-key codes. The overridable handlers here decline
 * everything, and showEvent attaches the filter at each show.
 */
#include "services/gui/widgets/qbase_widget.h"

#include <QRect>

#include "services/gui/widgets/frameless_window.h"
#include "services/gui/widgets/virtual_key.h"

QBaseWidget::QBaseWidget()
    : QWidget(nullptr),
      m_filter(new FramelessWindowFilter(
          this, [this](const QPoint& p) { return hitTest(p); },
          [this](int key) { return onKeyUp(vk::fromQtKey(key)); })) {}

// Clears the pointers only; the widgets are not deleted.
QBaseWidget::~QBaseWidget() { m_list.clear(); }

int QBaseWidget::hitTest(const QPoint& point) const {
  using namespace FramelessHit;
  const int x = point.x();
  const int y = point.y();
  const int w = width();
  const int h = height();
  // The caption buttons' area stays with the buttons.
  if (x >= w - 320 && x <= w - 3 && y >= 1 && y <= 89) return None;
  if (const_cast<QBaseWidget*>(this)->isInteractiveArea(point)) return None;
  // Corners go before the caption, which would otherwise take a point such as 5,5.
  if (x >= 0 && x <= 7 && y >= 0 && y <= 7) return TopLeft;
  if (x >= w - 8 && x <= w - 1 && y >= 0 && y <= 7) return TopRight;
  if (x >= 0 && x <= 7 && y >= h - 8 && y <= h - 1) return BottomLeft;
  if (x >= w - 8 && x <= w - 1 && y >= h - 8 && y <= h - 1) return BottomRight;
  // The 3-pixel inset keeps the caption off the edges tested below: at width 800 it spans x 3 to
  // 796.
  if (y < 70 && QRect(QPoint(3, 3), QPoint(w - 4, h - 4)).contains(point)) return Caption;
  if (x >= 0 && x <= 2) return Left;
  if (x == w - 2 || x == w - 1) return Right;
  if (y >= 0 && y <= 2) return Top;
  if (y == h - 2 || y == h - 1) return Bottom;
  return None;
}

bool QBaseWidget::isInteractiveArea(const QPoint&) { return false; }

void QBaseWidget::onHotKey(int, int) {}

bool QBaseWidget::onKeyUp(int) { return false; }

bool QBaseWidget::onCopyData(const std::string&) { return false; }

void QBaseWidget::showEvent(QShowEvent* event) {
  m_filter->attach();
  QWidget::showEvent(event);
}
