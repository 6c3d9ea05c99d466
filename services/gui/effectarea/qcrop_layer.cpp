/*
 * Keeps a movable crop box of a chosen ratio inside an area and reports its place through
 * rePaintBg, so the surroundings can be redrawn. Requests arrive as signals connected to the
 * object's own slots. Source size and ratio are only stored, so they must be set before the area,
 * whose slot computes the box. A dragged place is remembered and scaled when the area changes.
 */
#include "services/gui/effectarea/qcrop_layer.h"

#include <algorithm>

#include <QMouseEvent>
#include <QPainter>
#include <QPen>

// Takes the full width first and falls back to the full height if that is too tall. For mode 1 in
// 400 by 200, the height would be 225, so it becomes 200 and the width 355. Other modes divide by
// the source sides, which must not be 0.
QSize cropRatioSize(int mode, int sourceWidth, int sourceHeight, int areaWidth, int areaHeight) {
  int w = areaWidth;
  int h = 0;
  switch (mode) {
    case 1: h = w * 9 / 16; break;
    case 2: h = w * 3 / 4; break;
    case 3: h = w; break;
    default: h = w * sourceHeight / sourceWidth; break;
  }
  if (h > areaHeight) {
    h = areaHeight;
    switch (mode) {
      case 1: w = h * 16 / 9; break;
      case 2: w = h * 4 / 3; break;
      case 3: w = h; break;
      default: w = h * sourceWidth / sourceHeight; break;
    }
  }
  return {w, h};
}

QCropLayer::QCropLayer(QWidget* parent) : QWidget(parent) {
  connect(this, &QCropLayer::signal_setGeometry, this, &QCropLayer::slot_setGeometry);
  connect(this, &QCropLayer::signal_SetRect, this, &QCropLayer::slot_SetRect);
  connect(this, &QCropLayer::signal_SetRectnei, this, &QCropLayer::slot_SetRectnei);
  connect(this, &QCropLayer::signal_setSrcXY, this, &QCropLayer::slot_setSrcXY);
  connect(this, &QCropLayer::signal_setProportion, this, &QCropLayer::slot_setProportion);
  connect(this, &QCropLayer::signal_setshowhide, this, &QCropLayer::slot_setshowhide);
  connect(this, &QCropLayer::signal_init, this, &QCropLayer::slot_init);
}

void QCropLayer::slot_setGeometry() {
  setGeometry(m_box);
  emit rePaintBg(m_box.topLeft(), m_box.width(), m_box.height());
}

void QCropLayer::slot_SetRect(QRect rect) {
  m_area = rect;
  // A zero source size counts as 1 rather than dividing by zero.
  const QSize size =
      cropRatioSize(m_ratioMode, m_srcWidth == 0 ? 1 : m_srcWidth,
                    m_srcHeight == 0 ? 1 : m_srcHeight, m_area.width(), m_area.height());
  const int w = size.width();
  const int h = size.height();
  int x = 0;
  int y = 0;
  // A negative x means no remembered place, so the box is centred.
  if (m_remembered.x() >= 0) {
    // The place the user chose, in proportion to the new area.
    const int wp = m_previousArea.width();
    const int hp = m_previousArea.height();
    const double rx =
        wp > 0 ? m_area.width() * m_remembered.x() / wp : m_area.width() * m_remembered.x();
    const double ry = wp > 0 && hp > 0 ? m_area.height() * m_remembered.y() / hp
                                       : m_area.height() * m_remembered.y();
    // Stored before truncation and before the edge limits, so fractions are not lost over repeated
    // resizes. An x of 100 in a width of 400 becomes 200 in 800.
    m_remembered = QPointF(rx, ry);
    x = static_cast<int>(rx);
    y = static_cast<int>(ry);
  } else {
    x = (m_area.width() - w) / 2;
    y = (m_area.height() - h) / 2;
    // The flag governs only this centred place; a drag is remembered regardless.
    if (m_remember) m_remembered = QPointF(x, y);
  }
  // Pulls the box back inside: width 355 at x 60 in an area of 400 moves to 45.
  if (m_area.width() - x < w) x = m_area.width() - w;
  if (m_area.height() - y < h) y = m_area.height() - h;
  m_position = QPoint(x, y);
  m_box = QRect(x, y, w, h);
  m_previousArea = m_area;
  m_positionAtPress = m_position;
  emit signal_setGeometry();
}

void QCropLayer::slot_SetRectnei(QRect rect) {
  m_box = rect;
  m_position = rect.topLeft();
  emit signal_setGeometry();
}

void QCropLayer::slot_setSrcXY(int srcX, int srcY) {
  m_srcWidth = srcX;
  m_srcHeight = srcY;
}

void QCropLayer::slot_setProportion(int isetProportion) { m_ratioMode = isetProportion; }

void QCropLayer::slot_setshowhide(bool bshow) { m_remember = bshow; }

void QCropLayer::slot_init() { m_remembered = QPointF(-1, -1); }

void QCropLayer::paintEvent(QPaintEvent*) {
  // Nothing is filled: the picture shows through the box.
  {
    QPainter painter(this);
    painter.setPen(QPen(QColor(51, 180, 233), 5));
    const int w = width();
    const int h = height();
    painter.drawLine(0, 2, w, 2);
    painter.drawLine(0, h - 2, w, h - 2);
    painter.drawLine(2, 0, 2, h);
    painter.drawLine(w - 2, 0, w - 2, h);
  }
  emit rePaintBg(pos(), width(), height());
}

void QCropLayer::mousePressEvent(QMouseEvent* event) {
  m_dragging = true;
  // Global coordinates, because the widget itself moves under the pointer during a drag.
  m_pressPoint = event->globalPos();
  event->accept();
}

void QCropLayer::mouseMoveEvent(QMouseEvent* event) {
  if (!(event->buttons() & Qt::LeftButton) || !m_dragging) return;
  QPoint to = m_position + (event->globalPos() - m_pressPoint);
  // The inner max keeps the upper limit from falling below 0, which std::clamp does not allow.
  to.setX(std::clamp(to.x(), 0, std::max(0, m_area.width() - width())));
  to.setY(std::clamp(to.y(), 0, std::max(0, m_area.height() - height())));
  move(to);
  m_position = to;
  m_box.moveTopLeft(to);
  m_remembered = QPointF(to);
  // Each move counts from the last one, even when the box was stopped at an edge, so turning back
  // moves it at once.
  m_pressPoint = event->globalPos();
  event->accept();
  // The bands follow at once, not only when the moved box is painted.
  emit rePaintBg(pos(), width(), height());
}

void QCropLayer::mouseReleaseEvent(QMouseEvent*) {
  m_positionAtPress = m_position;
  m_dragging = false;
}
