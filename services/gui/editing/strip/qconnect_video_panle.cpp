/*
 * Adds marking, key stepping and file names to the general cell strip for the join list. Cell
 * events arrive through the base class, which updates selection and order first and then calls
 * forwardChildOperation. Releases and arrow keys both end in requestPreview, and m_position
 * follows the keys and the reported play position.
 */
#include "services/gui/editing/strip/qconnect_video_panle.h"

#include <algorithm>

#include <QEvent>
#include <QPainter>

#include "services/gui/widgets/qcustomize_scroll_area.h"
#include "services/gui/widgets/virtual_key.h"

namespace {

constexpr qint64 kKeyStep = 500000;

bool isInputEvent(QEvent::Type type) {
  switch (type) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::Wheel:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ContextMenu:
    case QEvent::DragEnter:
    case QEvent::DragMove:
    case QEvent::Drop:
    case QEvent::Gesture:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd: return true;
    default: return false;
  }
}

}  // namespace

QConnectVideoPanle::QConnectVideoPanle(QWidget* container) : QImagePanel(container, false) {}

bool QConnectVideoPanle::eventFilter(QObject* watched, QEvent* event) {
  // Only events sent to the scroll area itself stop here. Those of its viewport go on to the base
  // class, which needs the viewport's resize to choose the cells to show.
  if (watched && watched == scrollArea() && isInputEvent(event->type())) return true;
  return QImagePanel::eventFilter(watched, event);
}

// The range lives on this stack frame, so receivers must read it during the emission. The range
// goes out before the play command, which carries no data.
void QConnectVideoPanle::requestPreview(qint64 start, int exact) {
  GuiPreviewRange range{start, -1, exact};
  emit notifyContainerCmdFromPanel(GuiCmdPreview, &range);
  emit notifyContainerCmdFromPanel(GuiCmdPlay, nullptr);
}

bool QConnectVideoPanle::keyOperation(int key) {
  if (selection().isEmpty() || !selection().first()->isVideoCell()) return false;
  if (key == vk::Left) {
    m_position = std::max<qint64>(m_position - kKeyStep, 0);
  } else if (key == vk::Right) {
    // No cell matches null, so cellStartTime returns the whole length, the upper limit here. Going
    // left, 300000 becomes 0 rather than -200000.
    m_position = std::min(m_position + kKeyStep, cellStartTime(nullptr));
  } else {
    return false;
  }
  requestPreview(m_position, 0);
  return true;
}

void QConnectVideoPanle::onContainerCmd(GuiCmd cmd, void*) {
  if (cmd == GuiCmdPlay) m_joinPlaying = true;
  if (cmd == GuiCmdPause) m_joinPlaying = false;
}

void QConnectVideoPanle::setPlayPosition(qint64 pos) {
  m_position = pos;
  qint64 end = 0;
  for (const QImageWnd* cell : cells()) end += cell->duration();
  // With cells of 4 s and 6 s, marks are cleared below 10000000; at or past it they stay.
  if (cells().isEmpty() || pos >= end) return;
  for (QImageWnd* cell : cells()) cell->setPlayMark(false);
  m_markedCell = nullptr;
}

void QConnectVideoPanle::forwardChildOperation(QOperationEvent code,
                                               const QOperationEventParam& param) {
  if (code == OperationRelease) {
    auto* cell = qobject_cast<QImageWnd*>(param.sender);
    if (!cell || !cells().contains(cell)) return;
    if (m_markedCell) m_markedCell->setPlayMark(false);
    m_markedCell = cell;
    cell->setPlayMark(true);
    // Asks for a point 10 µs inside the cell: behind a first cell of 4 s that is 4000010. After a
    // drag the start already follows the new order.
    requestPreview(cellStartTime(cell) + 10, 1);
  } else if (code == OperationOtherRelease) {
    emit notifyContainerOperation(PanelCellOtherRelease, param);
  }
}

void QConnectVideoPanle::resetPanel() {
  QImagePanel::resetPanel();
  m_markedCell = nullptr;
  update();
}

void QConnectVideoPanle::forgetMarkedCell() {
  m_markedCell = nullptr;
  update();
}

// Runs while the cell is being deleted, so m_markedCell never outlives it.
void QConnectVideoPanle::forgetCell(QImageWnd* cell) {
  if (m_markedCell == cell) m_markedCell = nullptr;
  QImagePanel::forgetCell(cell);
}

void QConnectVideoPanle::resizeEvent(QResizeEvent* event) { QImagePanel::resizeEvent(event); }

void QConnectVideoPanle::paintEvent(QPaintEvent* event) {
  QImagePanel::paintEvent(event);
  QPainter painter(this);
  painter.setPen(QColor(102, 102, 102));
  const QFontMetrics metrics = painter.fontMetrics();
  for (const QImageWnd* cell : cells()) {
    const QRect g = cell->geometry();
    // Long names are cut with an ellipsis at the cell's width, so they do not run under the
    // neighbour.
    const QString name = metrics.elidedText(cell->fileName(), Qt::ElideRight, g.width());
    painter.drawText(QRect(g.x(), g.bottom() + 10, g.width(), 15), Qt::AlignLeft | Qt::AlignVCenter,
                     name);
  }
}
