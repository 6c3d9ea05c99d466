/*
 * Turns a drag of the handle into a zoom fraction. GQButton remembers where it was grabbed and
 * reports its wanted x in the parent; progressmove limits that to the slider, and setZoomPosition
 * emits the fraction and moves the handle. The fraction depends on the track length, which each
 * resize takes again from the width.
 */
#include "services/gui/editing/strip/qnarrow_zoom.h"

#include <algorithm>

#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QStyleOption>

GQButton::GQButton(QWidget* parent) : QPushButton(parent) {}

void GQButton::mousePressEvent(QMouseEvent* event) {
  // The offset is the pointer's global position less the handle's place in its parent, so a later
  // global position less this offset is again a parent x. Grabbed at global 530 with the handle at
  // 30, the offset is 500; a move to 560 reports 60.
  m_offsetX = event->globalPos().x() - x();
  m_offsetY = event->globalPos().y() - y();
  m_pressGlobalY = event->globalPos().y();
  QPushButton::mousePressEvent(event);
}

void GQButton::mouseMoveEvent(QMouseEvent* event) {
  if (event->buttons() & Qt::LeftButton) emit notifymove(event->globalPos().x() - m_offsetX);
  QPushButton::mouseMoveEvent(event);
}

QNarrowZoom::QNarrowZoom(QWidget* parent)
    : QWidget(parent),
      m_add(new QPushButton(this)),
      m_subtract(new QPushButton(this)),
      m_handle(new GQButton(this)),
      m_track(new QLabel(this)) {
  m_add->setObjectName("Add_QNarrowZoom");
  m_add->resize(20, 20);
  m_subtract->setObjectName("Subtraction_QNarrowZoom");
  m_subtract->resize(20, 20);
  m_handle->setObjectName("Progress_QNarrowZoom");
  m_handle->resize(24, 20);
  m_handle->move(30, 0);
  m_track->setObjectName("label_QNarrowZoom");
  // 24 is the handle's width: its left edge can travel only this far before the right edge meets
  // the end of the slider.
  m_trackLength = width() - 24;
  connect(m_add, &QPushButton::released, this, &QNarrowZoom::addclick);
  connect(m_subtract, &QPushButton::released, this, &QNarrowZoom::subclick);
  connect(m_handle, &GQButton::notifymove, this, &QNarrowZoom::progressmove);
}

void QNarrowZoom::setZoomPosition(int x) {
  // Only the low end is bounded here; a drag gets its upper bound in progressmove. With a width of
  // 224 the track length is 200, so x 50 reports 0.25. The signal goes out before the handle
  // moves, so a directly connected slot still sees the old handle place.
  x = std::max(x, 0);
  // A slider too narrow for its handle has no range: it reports 0.
  emit notifyNarrowZoom(m_trackLength > 0 ? static_cast<double>(x) / m_trackLength : 0.0);
  m_handle->move(x, 0);
}

void QNarrowZoom::progressmove(int x) {
  // The inner max keeps the upper bound from falling below the lower one, which std::clamp does
  // not allow, when the slider is narrower than 24.
  setZoomPosition(std::clamp(x, 0, std::max(width() - 24, 0)));
}

void QNarrowZoom::addclick() { setZoomPosition(std::min(m_handle->x(), width() - 12)); }

void QNarrowZoom::subclick() { setZoomPosition(std::max(m_handle->x(), 0)); }

void QNarrowZoom::resizeEvent(QResizeEvent* event) {
  m_subtract->move(0, 0);
  m_add->move(width() - m_add->width(), 0);
  m_trackLength = width() - 24;
  m_track->resize(std::max(width() - 24, 0), 5);
  // Starting at 12, half the handle's width, puts the track's ends under the centre of the handle
  // at either extreme.
  m_track->move(12, (height() - 5) / 2);
  // The track goes beneath its siblings so that it does not cover the handle.
  m_track->lower();
  m_add->hide();
  m_subtract->hide();
  QWidget::resizeEvent(event);
}

// A QWidget subclass has to draw PE_Widget itself for a style sheet's background and border to
// show.
void QNarrowZoom::paintEvent(QPaintEvent*) {
  QStyleOption option;
  option.initFrom(this);
  QPainter painter(this);
  style()->drawPrimitive(QStyle::PE_Widget, &option, &painter, this);
}
