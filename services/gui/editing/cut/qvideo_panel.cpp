/*
 * Drives a strip that shows a whole video in one render cell. Setters and commands reach the panel
 * and are handed to the cell, while releases reported by the cell's side go the other way, out
 * through notifyContainerOperation. The cell and both aux widgets start as null and nothing here
 * creates them, so each forwarder tests its pointer first.
 */
#include "services/gui/editing/cut/qvideo_panel.h"

#include <QImage>
#include <QPainter>
#include <QVariant>

QVideoPanel::QVideoPanel(QWidget* parent) : QPanel(parent) {}

// Resets the cell alone; m_duration and m_clipSet keep their values, so hasDuration() can still be
// true afterwards.
void QVideoPanel::clearPanel() {
  if (!m_renderCell) return;
  m_renderCell->clearImage();
  m_renderCell->setClipId(0);
  m_renderCell->setRange(0, 0);
  m_renderCell->setDuration(0);
  m_renderCell->update();
}

bool QVideoPanel::containsX(int x) const { return m_renderCell && x < m_renderCell->width(); }

void QVideoPanel::forwardCellCommand(int command) {
  if (m_renderCell) m_renderCell->cellCommand(command);
}

void QVideoPanel::setClipId(int id) {
  if (m_renderCell) m_renderCell->setClipId(id);
  m_clipSet = true;
}

void QVideoPanel::setDuration(qint64 us) {
  m_duration = us;
  if (m_renderCell) m_renderCell->setDuration(us);
}

void QVideoPanel::forwardCellValue(const int* value) {
  if (m_renderCell && value) m_renderCell->setThumbnailCount(*value);
}

void QVideoPanel::setFirstAuxValue(int value) {
  if (m_firstAux) m_firstAux->setProperty("value", value);
}

void QVideoPanel::setSecondAuxValue(int value) {
  if (m_secondAux) m_secondAux->setProperty("value", value);
}

// Takes over the image in either case, so it must come from new and the caller must not delete it.
void QVideoPanel::setCellImage(QImage* image) {
  if (m_renderCell)
    m_renderCell->setImage(image);
  else
    delete image;
}

// Also empties the cell, so content has to be set again after a relayout.
void QVideoPanel::relayoutChildren() {
  if (m_renderCell) m_renderCell->relayoutCell();
  clearPanel();
}

void QVideoPanel::onChildOperation(RenderWndOperation operation, RenderWndParam param) {
  if (operation != RenderOtherReleased) return;
  QOperationEventParam forwarded;
  forwarded.sender = param.sender;
  forwarded.x = param.x;
  forwarded.y = param.y;
  emit notifyContainerOperation(PanelCellOtherRelease, forwarded);
}

void QVideoPanel::responseRenderWndCmd(RenderWndOperation operation, RenderWndParam param) {
  onChildOperation(operation, param);
}

void QVideoPanel::paintHints() {
  QPainter painter(this);
  painter.setPen(QColor(153, 153, 153));
  // Centres a 400-pixel box: a width of 1000 gives x = 300, a width of 300 gives -50.
  const int x = (width() - 400) / 2;
  QFont font(this->font().family(), 12);
  painter.setFont(font);
  painter.drawText(QRect(x, 25, 400, 20), Qt::AlignCenter, m_hint1);
  font.setPointSize(9);
  painter.setFont(font);
  painter.drawText(QRect(x, 48, 400, 20), Qt::AlignCenter, m_hint2);
}

void QVideoPanel::paintEvent(QPaintEvent* event) {
  QPanel::paintEvent(event);
  if (m_renderCell && !m_renderCell->isHidden()) paintHints();
}
