/*
 * Turns enter, leave and a release inside the label into signals for two label classes.
 * QCustomizeLabel also keeps the hover state, colours, picture and text flags that its paintEvent
 * draws from, so each change to them asks for a repaint.
 */
#include "services/gui/widgets/qcustomize_label.h"

#include <QMouseEvent>
#include <QPainter>

QCustomizeLabel::QCustomizeLabel(const QString& text, QWidget* parent, bool highlight,
                                 const QColor& hoverColor, const QColor& normalColor)
    : QLabel(text, parent),
      m_highlight(highlight),
      m_hoverColor(hoverColor),
      m_normalColor(normalColor) {
  // The label's own alignment says where its words are drawn, for anyone
  // who asks the label.
  setAlignment(Qt::Alignment(m_textFlags));
}

void QCustomizeLabel::setNormalColor(const QColor& c) {
  m_normalColor = c;
  update();
}

void QCustomizeLabel::setHoverColor(const QColor& c) {
  m_hoverColor = c;
  update();
}

// Hides QLabel's non-virtual setter: the picture becomes the background and the text stays. A call
// through a QLabel pointer reaches the base setter instead.
void QCustomizeLabel::setPixmap(const QPixmap& picture) {
  m_background = picture;
  update();
}

void QCustomizeLabel::setTextFlags(int flags) {
  m_textFlags = flags;
  setAlignment(Qt::Alignment(flags));
  update();
}

// Changes the look without emitting hovered(); the next enter or leave sets it anew.
void QCustomizeLabel::setHovered(bool hovered) {
  m_hovered = hovered;
  update();
}

QColor QCustomizeLabel::currentTextColor() const {
  return m_highlight && m_hovered ? m_hoverColor : m_normalColor;
}

void QCustomizeLabel::enterEvent(QEvent* event) {
  QLabel::enterEvent(event);
  // Set before the signal, so a slot that asks isHovered() or currentTextColor() gets the new
  // state.
  m_hovered = true;
  emit hovered(true);
  update();
}

void QCustomizeLabel::leaveEvent(QEvent* event) {
  QLabel::leaveEvent(event);
  m_hovered = false;
  emit hovered(false);
  update();
}

void QCustomizeLabel::mouseReleaseEvent(QMouseEvent* event) {
  QLabel::mouseReleaseEvent(event);
  // Dragging off the label before the release gives no click; any mouse button counts.
  if (rect().contains(event->pos())) emit clicked(true);
}

void QCustomizeLabel::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  if (!m_background.isNull()) painter.drawPixmap(rect(), m_background);
  painter.setPen(currentTextColor());
  painter.drawText(rect(), m_textFlags, text());
}

CustomizeLabel::CustomizeLabel(QWidget* parent, Qt::WindowFlags flags) : QLabel(parent, flags) {}

CustomizeLabel::CustomizeLabel(const QString& text, QWidget* parent, Qt::WindowFlags flags)
    : QLabel(text, parent, flags) {}

// Keeps no hover state, unlike QCustomizeLabel; only the signal tells of it.
void CustomizeLabel::enterEvent(QEvent* event) {
  QLabel::enterEvent(event);
  emit hovered(true);
}

void CustomizeLabel::leaveEvent(QEvent* event) {
  QLabel::leaveEvent(event);
  emit hovered(false);
}

void CustomizeLabel::mouseReleaseEvent(QMouseEvent* event) {
  QLabel::mouseReleaseEvent(event);
  if (rect().contains(event->pos())) emit clicked(true);
}
