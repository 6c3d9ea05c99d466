/*
 * Runs the strip of clip cells: adding, zooming, reordering by drag, undoing a split and marking
 * transitions. The order of m_cells is the order of the clips; a reordering is made there first
 * and then sent with sendStripOrder(). A drag passes through onChildOperation() as pressed,
 * dragged and released, with m_dragSource holding the cell in between. Adding or reordering clips,
 * or changing a transition, ends the chance to revoke a split, so those paths call
 * clearSplitPair().
 */
#include "services/gui/editing/cut/qclip_connect_panel.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include <QCursor>
#include <QMouseEvent>

#include "common/json/json_document.h"
#include "services/gui/editing/cut/clip_requests.h"
#include "services/gui/editing/cut/qclip_render_wnd.h"
#include "services/gui/editing/cut/qsound_panel.h"
#include "services/gui/editing/thumbnail_copy.h"
#include "services/gui/effectarea/qeffect_panel_container_wrapper.h"
#include "services/gui/widgets/qvideo_play_index_wnd.h"

namespace {

constexpr int kPreVideo = 0;
constexpr int kPostVideo = 2147483647;

// Packs a number into a pointer-sized argument; the receiver must cast it back and not follow it,
// unlike the selection state, which is sent as a real address.
void* word(int value) { return reinterpret_cast<void*>(static_cast<std::intptr_t>(value)); }

}  // namespace

QClipConnectPanel::QClipConnectPanel(QWidget* parent, QCutButton* cutButton,
                                     QCustomizeLabel* positionLabel)
    : QClipVideoPanel(parent, cutButton, positionLabel), m_moveLine(this) {
  m_moveLine.setObjectName("m_MoveLine_panel");
  m_moveLine.resize(2, 80);
  // The line lies over the cells; without this, childAt() and the mouse would meet it instead of
  // the cell below.
  m_moveLine.setAttribute(Qt::WA_TransparentForMouseEvents);
  m_moveLine.hide();
}

QClipRenderWnd* QClipConnectPanel::cellOf(QWidget* widget) const {
  // Climbs from the hit widget to its enclosing cell, so a hit on a cell's child counts for the
  // cell; a cell not in m_cells gives null.
  for (QWidget* w = widget; w; w = w->parentWidget())
    if (auto* cell = qobject_cast<QClipRenderWnd*>(w))
      return m_cells.contains(cell) ? cell : nullptr;
  return nullptr;
}

void QClipConnectPanel::clearSplitPair() {
  forgetSplitPair();
  emit notifyContainerOperation(PanelSplitDone, {});
  emit splitPairCleared();
}

// Checked clips outrank a marked transition or sound track. With nothing checked the answer is 1
// for either of those, else -1. A checked kPreVideo or kPostVideo gives 2 even among several;
// otherwise one checked cell gives 0 and more give 3.
int QClipConnectPanel::buttonState() const {
  if (m_checked.isEmpty()) {
    const bool sound = m_soundRow && m_soundRow->hasSelectedTrack();
    return m_transitionCell || sound ? 1 : -1;
  }
  for (const QClipRenderWnd* c : m_checked)
    if (c->clipId() == kPreVideo || c->clipId() == kPostVideo) return 2;
  return m_checked.size() == 1 ? 0 : 3;
}

void QClipConnectPanel::onSelectionChanged() {
  // The code lives for the emission only; receivers copy it.
  int state = buttonState();
  emit notifyContainerCmdFromPanel(GuiCmdSelectionState, &state);
  tellTransitions();
}

void QClipConnectPanel::addCell(int clipId, qint64 start, qint64 end, const QImage& picture,
                                int fadeId, const QString& sourceFile) {
  clearSplitPair();
  QClipRenderWnd* cell = newCell(clipId, start, end);
  cell->setFadeId(fadeId);
  cell->setSourceFile(sourceFile);
  if (!picture.isNull()) cell->setThumbnail(picture);
  m_cells << cell;
  for (QClipRenderWnd* c : m_cells) c->resize(114, 80);
  // Three cells want 10 + 240 + 30 = 280. The panel only grows here, to at least its parent's
  // width.
  const int wanted = 10 + 80 * static_cast<int>(m_cells.size()) + 30;
  if (width() < wanted) resize(std::max(parentWidthOr(0), wanted), height());
  ensureMarker();
  m_marker->move(10, 0);
  m_marker->show();
  relayout();
  emitPlayMode(0);
}

void QClipConnectPanel::relayoutByZoom() {
  int sum = 0;
  for (QClipRenderWnd* c : m_cells) {
    // Whole seconds only: 2.9 s at zoom 2 is 2 * 2 = 4 steps, so 4 * 80 + 34 = 354 wide. The
    // minimum of one step keeps a clip under a second at 114.
    const qint64 seconds = c->rangeLength() / 1000000;
    const qint64 count = std::max<qint64>(1, static_cast<qint64>(m_zoom * seconds));
    c->resize(static_cast<int>(count * 80 + 34), 84);
    sum += c->width();
  }
  const int s = 20 + sum;
  if (s > 114) resize(std::max(parentWidthOr(0), s), height());
  relayout();
  if (!m_cells.isEmpty()) setPlayPosition(m_playPos);
  onSelectionChanged();
}

void QClipConnectPanel::revokeSplit() {
  if (!hasSplitPair()) return;
  QClipRenderWnd* first = m_splitFirst;
  QClipRenderWnd* second = m_splitSecond;
  bo::common::Json_Document answer;
  if (answer.parse(cut_requests::revokeSplit()) && answer.select(L"clips") && first && second) {
    QClipRenderWnd* cell = newCell(answer.item_int(L"id"), first->rangeStart(), second->rangeEnd());
    cell->setFadeId(answer.item_int(L"fade_id"));
    cell->setSourceFile(first->sourceFile());
    const QImage picture = ThumbnailLedger::instance().take(answer.item_int64(L"thumbnail_addr"));
    if (!picture.isNull()) cell->setThumbnail(picture);
    // The joined cell goes in while `first` is still listed, because its place is found from it.
    m_cells.insert(m_cells.indexOf(first) + 1, cell);
    removeCell(first);
    removeCell(second);
    forgetSplitPair();
    sendStripOrder();
    resizeCellsUniform();
  }
  relayout();
  relayoutByZoom();
  updateCutState(true);
}

void QClipConnectPanel::moveCell(QClipRenderWnd* source, bool before, QClipRenderWnd* target) {
  if (!source || !target || source == target) return;
  m_cells.removeAll(source);
  // Looked up after the removal, which may have shifted it: moving A behind C in A B C leaves B C
  // with C at 1, and A goes in at 2.
  const int at = m_cells.indexOf(target);
  m_cells.insert(before ? at : at + 1, source);
  sortClips();
}

void QClipConnectPanel::sortClips() {
  clearSplitPair();
  sendStripOrder();
}

void QClipConnectPanel::onChildOperation(RenderWndOperation operation, RenderWndParam param) {
  QClipRenderWnd* sender = cellOf(param.sender);
  switch (operation) {
    case RenderPressed:
      m_dragSource = sender;
      QClipVideoPanel::onChildOperation(operation, param);
      return;
    case RenderDragged: {
      const QPoint p = mapFromGlobal(QCursor::pos());
      QClipRenderWnd* cell = cellOf(childAt(p));
      if (!cell) cell = cellAtPoint(p.x(), 27);
      if (!cell) return;
      m_hovered = cell;
      // Up to the cell's middle the line marks its left edge, beyond it the right: a cell at 90,
      // 114 wide, turns at 147. RenderReleased uses the same test, so the line shows where the
      // drop lands.
      const int x = p.x() <= (cell->x() + cell->x() + cell->width()) / 2
                        ? cell->x()
                        : cell->x() + cell->width();
      if (x < 1) {
        m_moveLine.hide();
        return;
      }
      m_lineX = x - 1;
      m_lineY = cell->y();
      m_moveLine.move(m_lineX, m_lineY);
      m_moveLine.show();
      m_moveLine.raise();
      return;
    }
    case RenderReleased: {
      m_moveLine.hide();
      const QPoint p = mapFromGlobal(QCursor::pos());
      QClipRenderWnd* target = cellOf(childAt(p));
      if (!target) target = cellAtPoint(p.x(), 27);
      m_dropTarget = target;
      QClipRenderWnd* source = m_dragSource;
      m_dragSource = nullptr;
      if (target && source && target != source) {
        const bool before = p.x() <= (target->x() + target->x() + target->width()) / 2;
        moveCell(source, before, target);
        QClipVideoPanel::onChildOperation(operation, param);
        update();
        relayout();
        // Comes after moveCell(), so that the preview starts from the clip's new place.
        sendPreview(cellTimelineStart(source), -1, true);
        emitPlayMode(0);
        return;
      }
      QClipVideoPanel::onChildOperation(operation, param);
      update();
      relayout();
      return;
    }
    case RenderEntered:
    case RenderLeft: return;
    default: QClipVideoPanel::onChildOperation(operation, param); return;
  }
}

// Ignored so that Qt passes the release on to the parent widget.
void QClipConnectPanel::mouseReleaseEvent(QMouseEvent* event) { event->ignore(); }

void QClipConnectPanel::transitionChosen() {
  if (m_effects) m_effects->raiseContainer();
  emit notifyContainerOperation(PanelTransitionPressed, {});
}

void QClipConnectPanel::setMarkedTransition(int fadeId) {
  if (!m_transitionCell) return;
  m_transitionCell->setFadeId(fadeId);
  clearSplitPair();
  tellTransitions();
}

void QClipConnectPanel::previewMarkedTransition() {
  if (!m_transitionCell) return;
  const qint64 start = m_transitionCell->rangeStart();
  // A start closer to 0 than the lead begins the preview at 0.
  sendPreview(std::max<qint64>(0, start - kTransitionPreviewLeadUs),
              start + kTransitionPreviewAfterUs, true);
  emit notifyContainerCmdFromPanel(GuiCmdPlay, word(0));
}
