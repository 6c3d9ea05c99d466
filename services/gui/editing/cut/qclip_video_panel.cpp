/*
 * Keeps the strip of clip cells, turns input on it into preview and play commands, and carries out
 * splits and deletions. The order of m_cells is the timeline: a cell starts where the lengths of
 * the cells before it add up to. m_playPos is a timeline position, while m_cutPos lies in the
 * range of m_current, so the two must be converted and updated together. Clicks, drags and keys
 * send commands to the container; its answers come back through setPlayPosition and
 * onContainerCmd. Several members point to cells without owning them, so whoever removes a cell
 * must clear those pointers too.
 */
#include "services/gui/editing/cut/qclip_video_panel.h"

#include <algorithm>
#include <chrono>
#include <cstdint>

#include <QCursor>
#include <QFontMetrics>
#include <QMouseEvent>
#include <QResizeEvent>

#include "common/json/json_document.h"
#include "common/log/log_manager.h"
#include "common/stat/cstat.h"
#include "services/gui/editing/cut/clip_requests.h"
#include "services/gui/editing/cut/qclip_render_wnd.h"
#include "services/gui/editing/cut/qsound_panel.h"
#include "services/gui/editing/strip/qimage_panel.h"
#include "services/gui/editing/thumbnail_copy.h"
#include "services/gui/effectarea/qeffect_panel_container_wrapper.h"
#include "services/gui/effectarea/qmusic_panel.h"
#include "services/gui/widgets/qcustomize_label.h"
#include "services/gui/widgets/qvideo_play_index_wnd.h"
#include "services/gui/widgets/time_texts.h"
#include "services/gui/widgets/virtual_key.h"

namespace {

constexpr int kLeft = 10;
constexpr int kCellY = 22;
constexpr int kCellWidth = 114;
constexpr int kCellHeight = 80;
// Five pixels below the top edge of the cells, so a lookup at this height depends only on x.
constexpr int kProbeY = 27;

// Mode 0 becomes a null pointer this way, so a receiver can't tell it from a missing value.
void* word(int value) { return reinterpret_cast<void*>(static_cast<std::intptr_t>(value)); }

// A steady clock doesn't jump when the system time is changed, so the differences taken in
// keyOperation stay valid.
qint64 steadyMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

void countStat(int index) {
  bo::common::CStat::instance().increase("mev-gui-tmp-cut-video", index);
}

}  // namespace

QClipVideoPanel::QClipVideoPanel(QWidget* parent, QCutButton* cutButton,
                                 QCustomizeLabel* positionLabel)
    : QVideoPanel(parent),
      m_cutButton(cutButton),
      m_positionLabel(positionLabel),
      m_hover(new QHover(this)),
      m_musicName(this),
      m_clock(steadyMs) {
  m_musicName.setObjectName("musicname_panel");
  // The label may appear under the mouse; passing mouse events through keeps it from taking them
  // from the strip.
  m_musicName.setAttribute(Qt::WA_TransparentForMouseEvents);
  m_musicName.hide();
  m_hover->setObjectName("hover_panel");
  m_hover->resize(86, 84);
  m_hover->hide();
  if (m_cutButton) {
    // The scissors live in the strip's own coordinates, so they scroll with it.
    m_cutButton->setParent(this);
    m_cutButton->hide();
    connect(m_cutButton, &QPushButton::clicked, this, &QClipVideoPanel::clickClip);
    connect(m_cutButton, &QCutButton::mouseOperation, this, &QClipVideoPanel::responseCutButton);
  }
}

QClipVideoPanel::~QClipVideoPanel() = default;

// ----- geometry and lookups -----

qint64 QClipVideoPanel::cellTimelineStart(const QClipRenderWnd* cell) const {
  // With lengths of 4, 6 and 5 s the starts are 0, 4 and 10 s. A cell outside the strip, or null,
  // gives -1, so the start must be read before a cell is taken out.
  qint64 start = 0;
  for (const QClipRenderWnd* c : m_cells) {
    if (c == cell) return start;
    start += c->rangeLength();
  }
  return -1;
}

// A border belongs to the earlier cell: with lengths of 4 and 6 s, position 4 s finds the first
// cell and anything later, up to 10 s, the second. Beyond the end the result is null.
QClipRenderWnd* QClipVideoPanel::cellAtTimelinePosition(qint64 pos) const {
  qint64 end = 0;
  for (QClipRenderWnd* c : m_cells) {
    end += c->rangeLength();
    if (end >= pos) return c;
  }
  return nullptr;
}

QClipRenderWnd* QClipVideoPanel::cellAtPoint(int x, int y) const {
  for (QClipRenderWnd* c : m_cells)
    if (c->geometry().contains(x, y)) return c;
  return nullptr;
}

qint64 QClipVideoPanel::totalLength() const {
  qint64 total = 0;
  for (const QClipRenderWnd* c : m_cells) total += c->rangeLength();
  return total;
}

// The target value is only compared, not used as a pointer, so a late picture for a deleted cell
// does no harm to memory. A clip id above 0 must match as well, which rejects a cell that has the
// same target value but another clip.
QClipRenderWnd* QClipVideoPanel::liveCell(qint64 target, int clipId) const {
  for (QClipRenderWnd* c : m_cells)
    if (c->targetValue() == target) return clipId > 0 && c->clipId() != clipId ? nullptr : c;
  return nullptr;
}

int QClipVideoPanel::parentWidthOr(int fallback) const {
  return parentWidget() ? parentWidget()->width() : fallback;
}

qint64 QClipVideoPanel::positionAtX(QClipRenderWnd* cell, int x) const {
  const qint64 start = cellTimelineStart(cell);
  if (cell->width() <= 0) return start;
  // The clamp keeps the result inside the cell. For a cell at x 124, 100 wide, starting at 4 s and
  // lasting 5 s, x 174 lies halfway and gives 6.5 s.
  const int inside = std::clamp(x - cell->x(), 0, cell->width());
  return start +
         static_cast<qint64>(static_cast<double>(cell->rangeLength()) * inside / cell->width());
}

// ----- commands -----

void QClipVideoPanel::sendPreview(qint64 start, qint64 end, bool exact) {
  // The range lives on the stack, so receivers must be done with it when the emit returns. Callers
  // pass an end equal to the start for a single position and -1 when there is no fixed end.
  GuiPreviewRange range{start, end, exact ? 1 : 0};
  emit notifyContainerCmdFromPanel(GuiCmdPreview, &range);
}

void QClipVideoPanel::emitPlayMode(int mode) {
  emit notifyContainerCmdFromPanel(GuiCmdPlay, word(mode));
}

void QClipVideoPanel::emitTotal(qint64 total) {
  emit notifyContainerCmdFromPanel(GuiCmdTotalLength, &total);
}

// The current index changes even when nothing is sent. With offset the preview starts kCutMargin
// inside the cell, which splitAt uses to land behind a fresh cut.
void QClipVideoPanel::previewCell(QClipRenderWnd* cell, bool send, bool offset) {
  m_currentIndex = cellIndex(cell);
  if (!send || !cell) return;
  const qint64 start = cellTimelineStart(cell) + (offset ? kCutMargin : 0);
  sendPreview(start, m_playing ? -1 : start, true);
}

// The marker is made on demand because relayoutChildren and the deletion of the last cell destroy
// it.
void QClipVideoPanel::ensureMarker() {
  if (m_marker) return;
  m_marker = new QVideoPlayIndexWnd(this);
  m_marker->setObjectName("playIndex_panel");
  m_marker->resize(1, 175);
  m_marker->setAttribute(Qt::WA_TransparentForMouseEvents);
  connect(m_marker, &QVideoPlayIndexWnd::notifyVideoPanel, this,
          &QClipVideoPanel::responseIndexWndCmd);
}

// Moves the marker, the time tip and visible scissors together, and makes the cell under the
// marker current. At an x without a cell, such as the left margin, m_current stays as it was.
void QClipVideoPanel::moveMarker(int x) {
  m_markerX = x;
  if (m_marker) {
    m_marker->move(x, 0);
    m_marker->show();
    m_marker->raise();
  }
  m_timeTip->move(QVideoPlayIndextime::leftUnder(x, m_timeTip->width(), width()),
                  (m_marker ? m_marker->y() : 0) + 99);
  m_timeTip->show();
  m_timeTip->raise();
  // Shown scissors cut at the marker, so they go where it goes.
  if (m_cutButton && m_cutButton->isVisible()) m_cutButton->move(x - m_cutButton->width() / 2, 120);
  if (QClipRenderWnd* cell = cellAtPoint(x, kProbeY)) m_current = cell;
}

// ----- cells -----

QClipRenderWnd* QClipVideoPanel::newCell(int clipId, qint64 start, qint64 end) {
  // The new cell is a child of the panel but not yet part of the timeline: the caller has to put
  // it into m_cells and show it.
  auto* cell = new QClipRenderWnd(this);
  connect(cell, &QRenderWnd::notifyContainerPanel, this, &QVideoPanel::responseRenderWndCmd);
  cell->setClipId(clipId);
  cell->setRange(start, end);
  cell->durationScale(end - start);
  return cell;
}

// Fills an empty strip with the whole video. Three thumbnails give a width of 30 + 80 * 3 = 270
// pixels; a count of 0 is treated as one.
void QClipVideoPanel::addFirstCell(int clipId, qint64 duration, int fadeId) {
  QClipRenderWnd* cell = newCell(clipId, 0, duration);
  cell->setFadeId(fadeId);
  cell->resize(30 + 80 * std::max(1, cell->thumbnailCount()), kCellHeight);
  cell->requestThumbnails();
  m_cells.prepend(cell);
  cell->show();
  ensureMarker();
  // The cell has to be at its place before the lookup at its top left corner below can find it.
  relayout();
  m_marker->move(kLeft, 0);
  m_marker->show();
  m_markerX = kLeft;
  m_current = cellAtPoint(kLeft, kCellY);
  if (!m_current) m_current = cell;
  previewCell(cell, true, false);
  relayout();
  emitPlayMode(0);
}

// Every member that may point to the cell is cleared first, since deleteLater frees it once
// control is back in the event loop. It is hidden at once so it isn't seen until then.
void QClipVideoPanel::removeCell(QClipRenderWnd* cell) {
  m_checked.removeAll(cell);
  m_firstCheckedCache = nullptr;
  if (m_transitionCell == cell) m_transitionCell = nullptr;
  if (m_current == cell) m_current = nullptr;
  if (m_hovered == cell) m_hovered = nullptr;
  if (m_lastEntered == cell) m_lastEntered = nullptr;
  if (m_splitFirst == cell) m_splitFirst = nullptr;
  if (m_splitSecond == cell) m_splitSecond = nullptr;
  m_cells.removeAll(cell);
  cell->hide();
  cell->deleteLater();
  relayout();
}

// Ten cells need 10 + 10 * 114 = 1150 pixels; three need 352, and the panel then takes its
// parent's width if that is larger.
void QClipVideoPanel::resizeCellsUniform() {
  for (QClipRenderWnd* c : m_cells) c->resize(kCellWidth, kCellHeight);
  resize(std::max(parentWidthOr(width()), kLeft + kCellWidth * static_cast<int>(m_cells.size())),
         height());
}

// Calls the handler directly, because Qt delivers no resize event when the size stays the same.
void QClipVideoPanel::relayout() {
  QResizeEvent event(size(), size());
  resizeEvent(&event);
  tellTransitions();
}

void QClipVideoPanel::tellTransitions() {
  const int feature = transitionFeature();
  if (!m_effects || feature == 0) return;
  BoundaryTransitions boundaries;
  for (const QClipRenderWnd* c : m_cells) {
    // The number of fade ids gathered so far is the index of this cell: 2 for the third one.
    if (c == m_transitionCell) boundaries.marked = static_cast<int>(boundaries.fadeIds.size());
    boundaries.fadeIds << c->fadeId();
  }
  m_effects->showTransitions(feature, boundaries);
}

// Lays the cells side by side without changing the panel's own size, so it can't trigger itself.
// Two cells 114 wide stand at 10 and 124; x ends at 238, the content is 248 wide and the sound row
// 228.
void QClipVideoPanel::resizeEvent(QResizeEvent*) {
  if (m_cells.isEmpty()) {
    if (m_soundRow) m_soundRow->hide();
    m_contentWidth = 0;
    return;
  }
  int x = kLeft;
  for (QClipRenderWnd* c : m_cells) {
    c->move(x, kCellY);
    c->show();
    x += c->width();
  }
  m_contentWidth = x + kLeft;
  if (m_soundRow) {
    m_soundRow->setGeometry(kLeft, 119, x - kLeft, 33);
    m_soundRow->show();
  }
}

void QClipVideoPanel::paintEvent(QPaintEvent* event) {
  QPanel::paintEvent(event);
  if (m_cells.isEmpty()) paintHints();
}

// Takes ownership of the image and frees it unused; only the layout is renewed.
void QClipVideoPanel::setCellImage(QImage* image) {
  delete image;
  relayout();
}

// The list and all pointers are emptied before the cells are deleted, so code that runs during the
// deletion finds no dead cell. The cells die at once here, unlike in removeCell, so this must not
// be called from a signal of one of them.
void QClipVideoPanel::clearPanel() {
  const QList<QClipRenderWnd*> cells = m_cells;
  m_cells.clear();
  m_checked.clear();
  m_firstCheckedCache = m_transitionCell = m_hovered = m_lastEntered = m_current = nullptr;
  m_splitFirst = m_splitSecond = nullptr;
  qDeleteAll(cells);
  relayout();
  update();
}

// Brings the panel back to its empty state. The marker returns with the next addFirstCell.
void QClipVideoPanel::relayoutChildren() {
  delete m_marker;
  m_marker = nullptr;
  if (m_positionLabel) {
    m_positionLabel->setText(QString());
    m_positionLabel->hide();
  }
  m_duration = 0;
  m_current = nullptr;
  m_playPos = 0;
  m_firstCheckedCache = nullptr;
  m_checked.clear();
  m_playing = false;
  if (m_soundRow) m_soundRow->clearAll();
  m_timeTip->hide();
  m_hover->hide();
  m_videoName.clear();
  // Deleting the timer drops a waiting preview that would otherwise fire for a strip that is gone.
  delete m_delayTimer;
  m_delayTimer = nullptr;
  if (m_cutButton) m_cutButton->hide();
  clearPanel();
  onSelectionChanged();
}

// ----- selection -----

void QClipVideoPanel::clearSelections(int kind) {
  // The argument names the selection that survives: 0 keeps the checked cells, 1 the transition
  // and 2 the sound row, while -1 clears all three.
  const bool cells = kind == -1 || kind == 1 || kind == 2;
  const bool transition = kind == -1 || kind == 0 || kind == 2;
  const bool sound = kind == -1 || kind == 0 || kind == 1;
  if (sound && m_soundRow) m_soundRow->clearHover();
  if (cells) uncheckAll();
  if (transition && m_transitionCell) {
    m_transitionCell->transitionPart()->setMarked(false);
    m_transitionCell = nullptr;
  }
  onSelectionChanged();
}

// Keeps the list and the visible mark in step and adds a cell only once. The cache goes because
// the cell may lie before the one remembered.
void QClipVideoPanel::setCellChecked(QClipRenderWnd* cell, bool checked) {
  if (!cell) return;
  if (checked) {
    if (!m_checked.contains(cell)) m_checked << cell;
  } else {
    m_checked.removeAll(cell);
  }
  cell->thumbnailPart()->setMarked(checked);
  m_firstCheckedCache = nullptr;
}

void QClipVideoPanel::uncheckAll() {
  for (QClipRenderWnd* c : m_checked) c->thumbnailPart()->setMarked(false);
  m_checked.clear();
  m_firstCheckedCache = nullptr;
}

void QClipVideoPanel::checkAll() {
  clearSelections(-1);
  for (QClipRenderWnd* c : m_cells) setCellChecked(c, true);
  onSelectionChanged();
}

// Goes by strip order, not by click order: checking the third cell and then the first returns the
// first. The cached answer holds only until m_checked or m_cells changes, so code that changes
// them has to reset it.
QClipRenderWnd* QClipVideoPanel::firstCheckedCell() {
  if (m_checked.isEmpty() || m_cells.isEmpty()) return nullptr;
  if (!m_firstCheckedCache) {
    for (QClipRenderWnd* c : m_cells) {
      if (m_checked.contains(c)) {
        m_firstCheckedCache = c;
        break;
      }
    }
  }
  return m_firstCheckedCache;
}

void QClipVideoPanel::forgetSplitPair() { m_splitFirst = m_splitSecond = nullptr; }

// ----- play position, cut state -----

void QClipVideoPanel::setPlayPosition(qint64 pos) {
  // A position behind the last cell is ignored and leaves marker and state alone.
  QClipRenderWnd* cell = cellAtTimelinePosition(pos);
  if (!cell) return;
  m_current = cell;
  m_playPos = pos;
  const qint64 start = cellTimelineStart(cell);
  // Converts timeline to cell range. If the second cell starts at 4 s and has the range 6 to 11 s,
  // position 5 s gives a cut position of 7 s; with x 124 and width 114 the marker goes to 124 + 22
  // = 146.
  m_cutPos = cell->rangeStart() + (pos - start);
  if (m_positionLabel) m_positionLabel->setText(formatDurationMicroseconds(pos));
  const qint64 length = cell->rangeLength();
  const int x =
      cell->x() +
      (length > 0 ? static_cast<int>(static_cast<double>(cell->width()) * (pos - start) / length)
                  : 0);
  moveMarker(x);
  // At the end of a cell the marker stands on the first pixel of the next one, and moveMarker
  // makes that one current. m_cutPos belongs to this cell, so it is set again.
  m_current = cell;
  bo_log(bo::common::LM_DEBUG, "curPos %d, icurrentPos %d\n", static_cast<int>(pos & 0xffffffff),
         static_cast<int>(pos >> 32));
  m_timeTip->setText(formatPositionMicroseconds(pos));
}

// A coarse test only. Without a current cell it says yes, and updateCutState then still shows no
// scissors, because it checks the cell and the margins itself.
bool QClipVideoPanel::canCut() const {
  if (!m_current) return true;
  if (m_current->rangeLength() < kMinSplitLength) return false;
  if (m_cutPos == m_duration || m_cutPos == m_current->rangeEnd()) return false;
  return true;
}

void QClipVideoPanel::updateCutState(bool allow) {
  if (!m_marker || !m_cutButton) return;
  // Hiding comes first, so every path that doesn't reach show() below leaves the scissors hidden.
  // If cutting is allowed but the marker is too close to an edge, neither notice is sent.
  m_cutButton->hide();
  if (!allow) {
    emit notifyContainerOperation(PanelCutImpossible, {});
    return;
  }
  m_marker->raise();
  m_timeTip->raise();
  // The values are whole numbers, so "> kCutMargin - 1" means at least kCutMargin on both sides of
  // the cut.
  if (m_current && m_current->rangeLength() > kMinSplitLength &&
      m_cutPos - m_current->rangeStart() > kCutMargin - 1 &&
      m_current->rangeEnd() - m_cutPos > kCutMargin - 1) {
    // The scissors stand at the marker while a cut there is possible.
    m_cutButton->move(m_markerX - m_cutButton->width() / 2, 120);
    m_cutButton->show();
    m_cutButton->raise();
    emit notifyContainerOperation(PanelCutPossible, {});
  }
}

// ----- split, delete, time info -----

void QClipVideoPanel::clickClip() {
  // Both are needed: a cell under the marker and a current cell to which m_cutPos refers.
  if (!cellAtPoint(m_markerX, kProbeY) || !m_current) return;
  countStat(5);
  if (m_current->rangeLength() <= kMinSplitLength) {
    bo_log(bo::common::LM_INFO, "[QClipVideoPanel::clickClip] time to short\n");
    return;
  }
  const qint64 start = cellTimelineStart(m_current);
  const qint64 end = start + m_current->rangeLength();
  // The cut stays a margin away from the cell's edges (timeline values).
  qint64 pos = start + (m_cutPos - m_current->rangeStart());
  if (end - pos < kCutMargin)
    pos = end - kCutMargin;
  else if (pos - start < kCutMargin)
    pos = start + kCutMargin;
  // Back from the timeline to the cell's range. A cut at the very start of the cell is moved to
  // rangeStart() + kCutMargin, one in the middle comes out unchanged.
  m_cutPos = m_current->rangeStart() + (pos - start);
  splitAt(m_cutPos);
  emit notifyContainerOperation(PanelSplitAsked, {});
}

// Expects pos in the range of the current cell. The engine splits the clip, and its answer lists
// the clips that replace it, each of which becomes a cell. If the answer holds no usable clip, the
// cells stay as they are and only layout and cut state are renewed.
void QClipVideoPanel::splitAt(qint64 pos) {
  forgetSplitPair();
  QClipRenderWnd* current = m_current;
  bo::common::Json_Document answer;
  const std::wstring text = current ? cut_requests::splitClip(current->clipId(), pos) : L"";
  QList<QClipRenderWnd*> made;
  if (current && answer.parse(text) && answer.select(L"clips")) {
    do {
      const int id = answer.item_int(L"id");
      const qint64 from = answer.item_int64(L"from");
      const qint64 end = answer.item_int64(L"end");
      // In a do-while loop, continue jumps to the condition, so next() still moves on and one bad
      // entry doesn't stop the loop.
      if (id <= 0 || end < from) continue;
      QClipRenderWnd* cell = newCell(id, from, end);
      cell->setFadeId(answer.item_int(L"fade_id"));
      cell->setSourceFile(current->sourceFile());
      const QImage picture = ThumbnailLedger::instance().take(answer.item_int64(L"thumbnail_addr"));
      if (!picture.isNull()) {
        cell->setThumbnail(picture);
      } else {
        // The minimum of 1 prevents a division by zero. Each part gets its share of the old
        // thumbnails: of 10 over 5 s, a 3 s part gets 6 and a 2 s part 4. A share that rounds down
        // to 0 becomes 1.
        const qint64 oldLength = std::max<qint64>(1, current->rangeLength());
        cell->setThumbnailCount(
            std::max<qint64>(1, current->thumbnailCount() * (end - from) / oldLength));
        cell->requestThumbnails();
      }
      made << cell;
    } while (answer.next());
  }
  if (!made.isEmpty()) {
    m_splitFirst = made.value(0);
    // value() returns null for a missing index, so an answer with a single clip leaves the second
    // half empty.
    m_splitSecond = made.value(1);
    // The parts go in behind the old cell, which is then removed: A B C becomes A B B1 B2 C and
    // then A B1 B2 C. The order is sent only afterwards, so it doesn't contain the old clip.
    int at = m_cells.indexOf(current);
    for (QClipRenderWnd* cell : made) m_cells.insert(++at, cell);
    removeCell(current);
    sendStripOrder();
    // The old cell is gone, and until a new position sets a current cell updateCutState keeps the
    // scissors hidden.
    m_current = nullptr;
    previewCell(made.last(), true, true);
    resizeCellsUniform();
  }
  relayout();
  relayoutByZoom();
  updateCutState(true);
  emit notifyContainerOperation(PanelSplitDone, {});
}

// Takes over the ranges the engine reports for the clips, matched by clip id, then compares them
// with the strip. Cells that aren't listed keep their range.
void QClipVideoPanel::applyTimeInfo(const std::wstring& json) {
  bo::common::Json_Document info;
  if (!info.parse(json) || !info.select(L"clips_time_info")) return;
  int listed = 0;
  do {
    const int id = info.item_int(L"id");
    const qint64 from = info.item_int64(L"from");
    const qint64 end = info.item_int64(L"end");
    if (end < from) continue;
    for (QClipRenderWnd* c : m_cells) {
      if (c->clipId() != id) continue;
      c->setRange(from, end);
      c->update();
      ++listed;
    }
  } while (info.next());
  // The comparison makes sense only if every cell got a range. The ranges must then join without
  // gaps from 0, as in 0 to 4 s and 4 to 9 s; the first one that doesn't is logged, and the new
  // ranges stay.
  if (listed != m_cells.size()) return;
  qint64 expected = 0;
  for (const QClipRenderWnd* c : m_cells) {
    if (c->rangeStart() != expected) {
      bo_log(bo::common::LM_ERROR,
             "[QClipVideoPanel::applyTimeInfo] the engine plays clip %d from %lld us, the strip "
             "shows it from %lld us\n",
             c->clipId(), static_cast<long long>(c->rangeStart()),
             static_cast<long long>(expected));
      return;
    }
    expected = c->rangeEnd();
  }
}

// Must follow each change to the list of cells, as the engine's answer also renews their ranges.
// The answer "error" leaves the ranges alone.
void QClipVideoPanel::sendStripOrder() {
  if (m_cells.isEmpty()) return;
  QList<int> ids;
  for (const QClipRenderWnd* c : m_cells) ids << c->clipId();
  const std::wstring answer = cut_requests::sortClips(ids);
  if (answer != L"error") applyTimeInfo(answer);
}

// Removes a cell at the user's request. If others remain, total length, play position and layout
// are adjusted; if it was the last, the marker goes and a reset is sent instead of a preview.
void QClipVideoPanel::deleteSegmentCell(QClipRenderWnd* cell) {
  // A split whose half goes cannot be revoked any more.
  if (cell && (cell == m_splitFirst || cell == m_splitSecond)) forgetSplitPair();
  emit notifyContainerOperation(PanelSplitDone, {});
  m_checked.removeAll(cell);
  m_firstCheckedCache = nullptr;
  if (m_transitionCell == cell) m_transitionCell = nullptr;
  if (!cell || !m_cells.contains(cell)) return;
  // Both values are read while the cell is still in the list; afterwards its start could no longer
  // be found.
  const qint64 t = cellTimelineStart(cell);
  const qint64 l = cell->rangeLength();
  m_cells.removeAll(cell);
  if (m_current == cell) m_current = nullptr;
  if (m_hovered == cell) m_hovered = nullptr;
  if (m_lastEntered == cell) m_lastEntered = nullptr;
  if (m_splitFirst == cell) m_splitFirst = nullptr;
  if (m_splitSecond == cell) m_splitSecond = nullptr;
  cell->hide();
  if (!m_cells.isEmpty()) {
    m_duration -= l;
    emitTotal(m_duration);
    qint64 p = m_playPos;
    // For a removed cell from 4 to 10 s, position 12 s moves to 6 s, 7 s falls into the gap and
    // becomes 0, and 2 s stays.
    if (p > t + l)
      p -= l;
    else if (p >= t)
      p = 0;
    m_playPos = p;
    sendPreview(p, m_playing ? -1 : p, true);
    // A 1500 pixel strip that loses a 114 pixel cell becomes 1366 wide, but not narrower than its
    // parent.
    const int newWidth = std::max(parentWidthOr(0), width() - cell->width() - 20);
    resize(newWidth, height());
    relayout();
    QOperationEventParam param;
    param.sender = cell;
    // Sent while the cell object still exists but is out of m_cells: the container reads its clip
    // id and length and then has the remaining order sent.
    emit notifyContainerOperation(PanelCellRemoved, param);
    emitPlayMode(2);
    countStat(6);
    cell->deleteLater();
    onSelectionChanged();
    m_hover->hide();
    return;
  }
  delete m_marker;
  m_marker = nullptr;
  QOperationEventParam param;
  param.sender = cell;
  // The container still deletes the clip in the engine.
  emit notifyContainerOperation(PanelCellRemoved, param);
  cell->deleteLater();
  emit notifyContainerCmdFromPanel(GuiCmdReset, nullptr);
  m_checked.clear();
  if (m_cutButton) m_cutButton->hide();
  relayout();
  update();
}

// ----- input -----

void QClipVideoPanel::startDelay(qint64 start, qint64 end) {
  // Joins quick repeats into one preview, sent once m_delayMs have passed without another call.
  if (m_delayTimer) {
    // A running delay keeps its first request and starts over.
    m_delayTimer->start(m_delayMs);
    return;
  }
  m_pendingStart = start;
  m_pendingEnd = end;
  m_delayTimer = new QTimer(this);
  m_delayTimer->setSingleShot(true);
  connect(m_delayTimer, &QTimer::timeout, this, &QClipVideoPanel::timerDelayOperation);
  m_delayTimer->start(m_delayMs);
}

void QClipVideoPanel::timerDelayOperation() {
  moveMarker(m_markerX);
  if (m_delayTimer) m_delayTimer->stop();
  sendPreview(m_pendingStart, m_pendingEnd, false);
  emitPlayMode(2);
  // This runs inside the timer's own signal, so the timer may not be deleted directly. The null
  // pointer lets the next startDelay make a new one.
  if (m_delayTimer) m_delayTimer->deleteLater();
  m_delayTimer = nullptr;
}

void QClipVideoPanel::onChildOperation(RenderWndOperation operation, RenderWndParam param) {
  QVideoPanel::onChildOperation(operation, param);
  auto* cell = qobject_cast<QClipRenderWnd*>(param.sender);
  // A removed cell lives until the event loop deletes it and may still report; such reports end
  // here.
  if (!cell || !m_cells.contains(cell)) return;
  const int cursorX = std::clamp(mapFromGlobal(QCursor::pos()).x(), 0, width());
  switch (operation) {
    case RenderDoubleClicked:
      previewCell(cell, true, false);
      updateCutState(false);
      // Replaces the preview just sent by previewCell with one that has no fixed end, so playing
      // goes on beyond this cell.
      sendPreview(cellTimelineStart(cell), -1, true);
      emitPlayMode(0);
      m_playing = true;
      break;
    case RenderReleased: {
      if (param.kind == KindCell) {
        clearSelections(-1);
      } else if (param.kind == KindPicture) {
        clearSelections(0);
        // Clicking the only checked cell leaves it checked; any other click on a picture makes
        // that cell the only one.
        if (!(m_checked.size() == 1 && m_checked.first() == cell)) {
          uncheckAll();
          setCellChecked(cell, true);
        }
      } else if (param.kind == KindTransition) {
        clearSelections(1);
        // A second click on the marked transition unmarks it; otherwise the mark moves here, so at
        // most one is set.
        if (m_transitionCell == cell) {
          cell->transitionPart()->setMarked(false);
          m_transitionCell = nullptr;
        } else {
          if (m_transitionCell) m_transitionCell->transitionPart()->setMarked(false);
          m_transitionCell = cell;
          cell->transitionPart()->setMarked(true);
        }
        transitionChosen();
      }
      onSelectionChanged();
      m_currentIndex = cellIndex(cell);
      m_current = cell;
      const int half = m_marker ? m_marker->width() / 2 : 0;
      const int x = param.kind == KindCell ? cursorX : param.x;
      // The marker is held to the cell: for one from 124 to 238, x 300 gives the right edge and x
      // 50 gives 124.
      if (x >= cell->x() && x <= cell->x() + cell->width())
        m_markerX = x - half;
      else
        m_markerX = x > cell->x() + cell->width() ? cell->x() + cell->width() - half : cell->x();
      // param.time lies in the cell's range. With start 4 s, range 6 to 11 s and time 7 s, the
      // timeline position is 5 s.
      const qint64 p = cellTimelineStart(cell) + (param.time - cell->rangeStart());
      m_playPos = p;
      m_cutPos = param.time;
      sendPreview(p, p, true);
      // Running playback is paused first and starts again from the new position after the delay;
      // if nothing plays, the command goes out at once.
      if (m_playing) {
        emit notifyContainerCmdFromPanel(GuiCmdPause, nullptr);
        m_playing = false;
        startDelay(p, -1);
      } else {
        emitPlayMode(2);
      }
      break;
    }
    case RenderDragged: m_markerX = cursorX; break;
    case RenderEntered:
      m_hovered = cell;
      m_lastEntered = cell;
      // The frame leaves out the first pictureOffset() pixels and covers only the picture part.
      m_hover->setGeometry(cell->x() + cell->pictureOffset(), cell->y(),
                           cell->width() - cell->pictureOffset(), cell->height());
      m_hover->show();
      m_hover->raise();
      m_timeTip->raise();
      break;
    case RenderLeft:
      m_hovered = nullptr;
      if (m_positionLabel) m_positionLabel->hide();
      m_hover->hide();
      break;
    case RenderDeletePressed:
      m_lastEntered = cell;
      deleteSegmentCell(cell);
      break;
    case RenderCtrlReleased:
      // Kind 0 keeps the checked cells, so Ctrl adds to the selection. A cell that is already
      // checked stays checked.
      clearSelections(0);
      if (!isCellChecked(cell)) setCellChecked(cell, true);
      onSelectionChanged();
      break;
    default:
      bo_log(bo::common::LM_DEBUG,
             "[QClipVideoPanel::responseRenderWndCmd] RenderWndOperation %d \n",
             static_cast<int>(operation));
      break;
  }
}

// Common path for dragging the marker and the scissors. Only a release or a drag moves the
// position; other codes just show the position label on enter and hide it otherwise.
void QClipVideoPanel::positionDrag(int code, int x) {
  if (code != OperationRelease && code != OperationDrag) {
    if (m_positionLabel) m_positionLabel->setVisible(code == OperationEnter);
    return;
  }
  QClipRenderWnd* cell = cellAtPoint(x, kProbeY);
  qint64 pos = 0;
  if (cell) {
    m_markerX = x;
    pos = positionAtX(cell, x);
  } else {
    // Off the cells, the nearest cell starting to the right of x is taken at its beginning, so x 3
    // in the left margin selects the start of the strip. Behind the last cell nothing happens.
    for (QClipRenderWnd* c : m_cells) {
      if (c->x() > x) {
        cell = c;
        break;
      }
    }
    if (!cell) return;
    m_markerX = cell->x();
    pos = cellTimelineStart(cell);
  }
  m_current = cell;
  m_playPos = pos;
  m_cutPos = cell->rangeStart() + (pos - cellTimelineStart(cell));
  moveMarker(m_markerX);
  if (canCut()) updateCutState(true);
  previewCell(cell, true, false);
  // previewCell has set the index but previewed the start of the cell; this second preview goes to
  // the position that was chosen.
  sendPreview(pos, -1, false);
  if (!m_playing) {
    emitPlayMode(2);
  } else {
    emit notifyContainerCmdFromPanel(GuiCmdPause, nullptr);
    m_playing = false;
    startDelay(pos, -1);
  }
}

void QClipVideoPanel::responseIndexWndCmd(QOperationEvent event, QOperationEventParam param) {
  positionDrag(event, param.x);
}

void QClipVideoPanel::responseCutButton(QOperationEvent event, QPoint point) {
  // The scissors are a child of the strip: their x already is a strip x.
  positionDrag(event, point.x());
}

// Moves the position by kArrowStep per key press. Left stops at 0, Right at the end of the current
// cell and only if there is one. Returns true for a key that was used, false for one the caller
// may handle.
bool QClipVideoPanel::keyOperation(int key) {
  if (key == vk::Left) {
    m_playPos = std::max<qint64>(0, m_playPos - kArrowStep);
  } else if (key == vk::Right && m_current) {
    m_playPos =
        std::min(m_playPos + kArrowStep, cellTimelineStart(m_current) + m_current->rangeLength());
  } else {
    return false;
  }
  if (m_current && m_playPos >= 0) {
    const qint64 now = m_clock();
    // A held key sends at most one preview per kArrowInterval milliseconds, yet m_playPos moves
    // with every press, so the next preview catches up. m_keySent lets the first press through
    // whatever the clock says.
    if (!m_keySent || now - m_lastKeyMs >= kArrowInterval) {
      m_keySent = true;
      m_lastKeyMs = now;
      sendPreview(m_playPos, cellTimelineStart(m_current) + m_current->rangeLength(), false);
      emitPlayMode(m_playing ? 0 : 1);
    }
  }
  return true;
}

void QClipVideoPanel::onContainerCmd(GuiCmd cmd, void* data) {
  // Here data must point to a bool, unlike the packed number that emitPlayMode sends out with the
  // same command. Null leaves m_playing unchanged.
  if ((cmd == GuiCmdPause || cmd == GuiCmdPlay) && data) m_playing = *static_cast<bool*>(data);
  if (cmd == GuiCmdPlay) updateCutState(false);
  if (cmd == GuiCmdPause) updateCutState(canCut());
}

void QClipVideoPanel::responseChildEvent(QOperationEvent event, QOperationEventParam param) {
  // Only events of the sound row count. A voice track reacts to leaving and pressing; name and
  // removal are for the sound track.
  if (param.kind == KindSoundTrack || param.kind == KindVoice) {
    if (event == OperationDelete && param.kind == KindSoundTrack) {
      m_musicName.hide();
      removeMusic();
    } else if (event == OperationEnter && param.kind == KindSoundTrack) {
      const QString name = m_soundRow ? m_soundRow->trackName(param.sender) : QString();
      m_musicName.setText(name);
      m_musicName.resize(QFontMetrics(m_musicName.font()).horizontalAdvance(name) + 40, 32);
      // The event brings screen coordinates, which are converted to those of the strip.
      m_musicName.move(mapFromGlobal(QPoint(param.x, param.y)));
      m_musicName.show();
    } else if (event == OperationLeave) {
      m_musicName.hide();
    } else if (event == OperationPress) {
      // Kind 2 keeps the sound row's own state. The press then seeks to the same x in the cells
      // above; y 44 lies inside them, as they reach from 22 to 102.
      clearSelections(2);
      const int x = std::clamp(mapFromGlobal(QCursor::pos()).x(), 0, width());
      QClipRenderWnd* cell = cellAtPoint(x, 44);
      if (!cell) return;
      const qint64 p = positionAtX(cell, x);
      sendPreview(p, m_playing ? -1 : p, true);
      emitPlayMode(2);
    }
  }
}

void QClipVideoPanel::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) clearSelections(-1);
}

// An ignored event goes on to the parent widget.
void QClipVideoPanel::mouseMoveEvent(QMouseEvent* event) { event->ignore(); }

// Called when the strip is scrolled. Visible scissors are checked and placed again, hidden ones
// stay hidden.
void QClipVideoPanel::moveEvent(QMoveEvent*) {
  m_scrollOffset = x();
  if (m_marker && m_cutButton && m_cutButton->isVisible()) updateCutState(true);
}

void QClipVideoPanel::removeMusic() {
  // The music panel does the removal; without an effect container nothing happens.
  if (m_effects) m_effects->musicPanel()->responseClicked(-1);
}
