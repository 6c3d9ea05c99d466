/*
 * Keeps an ordered strip of picture cells and everything drawn over it: play marker, hover frame,
 * drag picture and insertion line. Cells report presses, drags and deletions to
 * responseChildEvent, which changes the selection or the order, tells the container by signals and
 * finally calls forwardChildOperation for subclasses. The order in m_cells decides both a cell's
 * place, set by arrangeCells, and its start time, summed from the durations before it. A pre-video
 * cell stays first and a post-video cell last when cells are dragged. Pointers to cells are kept
 * in several members, so a cell leaves through forgetCell or clearPanel before it is destroyed.
 */
#include "services/gui/editing/strip/qimage_panel.h"

#include <algorithm>

#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QStyleOption>

#include "services/gui/effectarea/post_select_event.h"
#include "services/gui/effectarea/qeffect_panel_container_wrapper.h"
#include "services/gui/effectarea/qmusic_panel.h"
#include "services/gui/editing/cut/qsound_panel.h"
#include "services/gui/widgets/qcustomize_scroll_area.h"
#include "services/gui/widgets/qvideo_play_index_wnd.h"
#include "services/gui/widgets/time_texts.h"

namespace {

constexpr int kSlot = 114;       // one cell of the photo layout with its transition part
constexpr int kThemeShift = 34;  // a pre-video cell has no transition part
constexpr int kCellTop = 22;
constexpr int kMargin = 12;
constexpr int kRowHeight = 84;
constexpr int kPhotoMode = 1;

}  // namespace

// The frame lies over a cell, so mouse events must pass through it to reach that cell.
QHover::QHover(QWidget* strip) : QWidget(strip) { setAttribute(Qt::WA_TransparentForMouseEvents); }

void QHover::paintEvent(QPaintEvent*) {
  QStyleOption option;
  option.initFrom(this);
  QPainter painter(this);
  // A plain QWidget subclass with its own paintEvent shows its style sheet's background and border
  // only when it draws this primitive.
  style()->drawPrimitive(QStyle::PE_Widget, &option, &painter, this);
}

// Borrows the picture from the pressed cell, so this widget must be gone before that cell is.
QDragWnd::QDragWnd(QWidget* strip, const QImage* picture) : QWidget(strip), m_picture(picture) {}

void QDragWnd::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  // DestinationIn keeps what is already painted and scales it by the fill's alpha, 150 of 255. The
  // mode is set back before the picture is drawn, or the picture would act as a mask too.
  painter.setCompositionMode(QPainter::CompositionMode_DestinationIn);
  painter.fillRect(rect(), QColor(0, 0, 0, 150));
  painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
  if (m_picture && !m_picture->isNull())
    painter.drawImage(rect().adjusted(5, 5, -5, -5), *m_picture);
}

QImagePanel::QImagePanel(QWidget* container, bool photoLayout)
    : QPanel(container),
      m_musicName(new QLabel(this)),
      m_photoLayout(photoLayout),
      m_marker(new QVideoPlayIndexWnd(this)),
      m_hover(new QHover(this)),
      m_moveLine(new QLabel(this)) {
  m_musicName->setObjectName("musicname_panel");
  m_musicName->setAttribute(Qt::WA_TransparentForMouseEvents);
  m_musicName->hide();
  m_marker->setObjectName("playIndex_panel");
  m_marker->hide();
  m_hover->setObjectName("hover_panel");
  m_hover->resize(84, 84);
  m_hover->hide();
  m_moveLine->setObjectName("m_MoveLine_panel");
  m_moveLine->resize(2, 80);
  m_moveLine->setAttribute(Qt::WA_TransparentForMouseEvents);
  m_moveLine->hide();
}

QImagePanel::~QImagePanel() {
  delete m_extra.data();
  // The drag picture points into a cell's image, so it goes before the cells.
  delete m_drag;
  m_drag = nullptr;
  qDeleteAll(m_cells);
  m_cells.clear();
}

QWidget* QImagePanel::hoverFrame() const { return m_hover; }

QWidget* QImagePanel::dragPicture() const { return m_drag; }

// The strip owns the extra widget: a different one replaces and deletes it, while setting the same
// one again keeps it.
void QImagePanel::setExtraWidget(QWidget* widget) {
  if (m_extra && m_extra != widget) delete m_extra.data();
  m_extra = widget;
}

// ----- cells and times -----

qint64 QImagePanel::cellStartTime(const QImageWnd* cell) const {
  if (m_cells.isEmpty()) return 0;
  qint64 start = m_preVideoLength;
  for (const QImageWnd* c : m_cells) {
    if (c == cell) return start;
    start += c->duration();
  }
  // Reached for null or a cell not in the strip: the result is then the whole length. With cells
  // of 3 s and 5 s and no theme lengths, the second starts at 3000000 and null gives 8000000.
  return start + m_postVideoLength;
}

int QImagePanel::cellIndexAt(qint64 pos) const {
  if (m_cells.isEmpty()) return -1;
  qint64 end = 0;
  for (int i = 0; i < m_cells.size(); ++i) {
    end += m_cells[i]->duration();
    // A position on a boundary belongs to the later cell: with 3 s and 5 s, 3000000 gives index 1.
    // Positions past the end give the last cell.
    if (end > pos) return i;
  }
  return m_cells.size() - 1;
}

QImageWnd* QImagePanel::cellAt(int index) const {
  if (m_cells.isEmpty() || index < 0 || index > m_cells.size()) return nullptr;
  // One past the last index wraps round to the first cell, so a null result cannot serve as the
  // end test of a loop.
  if (index == m_cells.size()) return m_cells.first();
  return m_cells[index];
}

QImageWnd* QImagePanel::firstCell() const { return m_cells.isEmpty() ? nullptr : m_cells.first(); }

QImageWnd* QImagePanel::lastCell() const { return m_cells.isEmpty() ? nullptr : m_cells.last(); }

QImageWnd* QImagePanel::nextCell(const QImageWnd* cell) const {
  const int i = m_cells.indexOf(const_cast<QImageWnd*>(cell));
  return i >= 0 && i + 1 < m_cells.size() ? m_cells[i + 1] : nullptr;
}

// Gives null only for an empty strip. Left of the first cell means the first, a gap in a row means
// the cell to its right, and any other miss means the last. A caller that needs a real hit has to
// check the point itself.
QImageWnd* QImagePanel::cellAtPoint(int x, int y) const {
  if (m_cells.isEmpty()) return nullptr;
  if (x <= m_cells.first()->x()) return m_cells.first();
  const QPoint point(x, y);
  for (int i = 0; i < m_cells.size(); ++i) {
    const QRect g = m_cells[i]->geometry();
    if (g.contains(point)) return m_cells[i];
    if (i == 0) continue;
    const QRect previous = m_cells[i - 1]->geometry();
    if (x > previous.right() && x < g.x() && y > g.top() && y < g.bottom()) return m_cells[i];
  }
  return m_cells.last();
}

qint64 QImagePanel::durationOf(const QImageWnd* cell) const {
  // The pointer is looked up before it is used, so one that is no longer in the strip gives 0
  // instead of being read.
  return m_cells.contains(const_cast<QImageWnd*>(cell)) ? cell->duration() : 0;
}

void QImagePanel::setCellsDuration(qint64 d, bool all) {
  for (QImageWnd* cell : (all ? m_cells : m_selection)) cell->setDuration(d);
}

// ----- adding, removing, layout -----

void QImagePanel::appendCells(const QList<QWidget*>& cells) {
  for (QWidget* cell : cells) appendCell(cell);
}

// Only puts the cell into the list; arrangeCells has to follow to give it a place. A widget that
// is no cell, or is already here, is ignored.
void QImagePanel::appendCell(QWidget* widget) {
  auto* cell = qobject_cast<QImageWnd*>(widget);
  if (!cell || m_cells.contains(cell)) return;
  if (m_cells.isEmpty()) {
    m_pressed = cell;
    update();  // the lines the empty strip shows go with its first cell
  }
  connect(this, &QImagePanel::notifyDraw, cell, &QImageWnd::responseDraw);
  if (cell->isPreVideo()) {
    // This removes the old post-video cell as well, so a new pair has to be added with the
    // pre-video cell first.
    removeThemeCells();
    m_cells.prepend(cell);
  } else if (m_cells.size() >= 2 && m_cells.last()->isPostVideo()) {
    // Keeps an ordinary cell in front of the closing post-video cell.
    m_cells.insert(m_cells.size() - 1, cell);
  } else {
    m_cells.append(cell);
  }
}

// Clears each pointer the strip holds to the cell. A new member that points at a cell has to be
// cleared here and in clearPanel, or it dangles after deleteCell.
void QImagePanel::forgetCell(QImageWnd* cell) {
  const bool pressed = m_pressed == cell;
  if (pressed) m_pressed = nullptr;
  if (m_hovered == cell) {
    m_hover->hide();
    m_hovered = nullptr;
  }
  if (m_marked == cell) m_marked = nullptr;
  if (m_selection.removeAll(cell) > 0) m_firstSelected = nullptr;
  if (m_firstSelected == cell) m_firstSelected = nullptr;
  // The drag picture shows the pressed cell's picture, which goes with it.
  if (m_drag && pressed) {
    delete m_drag;
    m_drag = nullptr;
  }
}

void QImagePanel::deleteCell(QWidget* widget) {
  auto* cell = qobject_cast<QImageWnd*>(widget);
  const int index = cell ? m_cells.indexOf(cell) : -1;
  if (index < 0) return;
  cell->hide();
  // The cell leaves the list and the pointers before the others close up, so nothing below can
  // find it again.
  m_cells.removeAt(index);
  forgetCell(cell);
  if (m_cells.isEmpty()) update();  // the empty strip's lines again
  arrangeCells(index, m_cells.size(), false);
  emit notifyContainerOperation(PanelCellRemoved, QOperationEventParam{cell, 0, 0, 0, nullptr});
  // Deferred deletion keeps the cell readable for the receivers of the signal above, and lets a
  // cell that asked for its own deletion finish its event handler.
  cell->deleteLater();
  if (m_cells.size() == 2 && m_cells.first()->isPreVideo() && m_cells.last()->isPostVideo())
    emit notifyContainerOperation(PanelOnlyThemeCellsLeft, QOperationEventParam{});
}

// Drops all cells at once without sending PanelCellRemoved for each. The members are emptied
// before the cells are touched, and the virtual forgetMarkedCell lets a subclass drop its own
// pointer.
void QImagePanel::clearPanel() {
  const QList<QImageWnd*> cells = m_cells;
  m_cells.clear();
  m_selection.clear();
  m_firstSelected = nullptr;
  m_pressed = nullptr;
  m_hovered = nullptr;
  m_marked = nullptr;
  forgetMarkedCell();
  delete m_drag;
  m_drag = nullptr;
  for (QImageWnd* cell : cells) {
    cell->hide();
    cell->deleteLater();
  }
  // A strip without cells has no play position to show.
  m_marker->hide();
  m_timeTip->hide();
  update();
  tellTransitions();
}

// Places the cells from "from" up to but not including "to", or one more with extra: (1, 3, true)
// in a strip of five places cells 1 to 3. The resize calls below can enter resizeEvent, which
// arranges everything again; that ends because the second pass works out the same size.
void QImagePanel::arrangeCells(int from, int to, bool extra) {
  const int count = m_cells.size();
  if (from < 0 || to > count) return;
  const int last = std::min(to - 1 + (extra ? 1 : 0), count - 1);
  const int parentWidth = parentWidget() ? parentWidget()->width() : 0;

  if (!m_photoLayout) {
    int total = kMargin;
    for (const QImageWnd* cell : m_cells) total += cell->width();
    resize(std::max(parentWidth, total), height());
    int x = kMargin;
    // Widths may differ here, so x is summed over every cell even when only a few are moved.
    // Widths of 100 and 120 give 12, 112 and 232.
    for (int i = 0; i < count; ++i) {
      if (i >= from && i <= last) {
        m_cells[i]->setIndex(i);
        m_cells[i]->move(x, kCellTop);
      }
      x += m_cells[i]->width();
    }
    showCellsInView();
    return;
  }

  if (m_horizontal) {
    resize(std::max(parentWidth, count * kSlot + 2 * kMargin), height());
    const bool preFirst = count > 0 && m_cells.first()->isPreVideo();
    bool themePlaced = false;
    for (int i = from; i <= last; ++i) {
      QImageWnd* cell = m_cells[i];
      cell->setIndex(i);
      // Cells behind a pre-video cell move 34 pixels left: cell 2 stands at 2 * 114 + 12 - 34 =
      // 206 instead of 240.
      const int shift = preFirst && i > 0 ? kThemeShift : 0;
      cell->move(i * kSlot + kMargin - shift, kCellTop);
      if (cell->isThemeCell()) {
        cell->resize(84, 84);
        themePlaced = true;
      }
    }
    const int rowWidth = preFirst || themePlaced ? count * kSlot - 68 : count * kSlot;
    if (m_soundRow) {
      m_soundRow->setGeometry(kMargin, 123, std::max(rowWidth, 0), 33);
      m_soundRow->show();
    }
    showCellsInView();
    tellTransitions();
    return;
  }

  // The grid: as many 114-pixel cells a row as fit with a margin of at least
  // 20 pixels. A strip narrower than one cell and its margin still gets one
  // column, so nothing divides by zero.
  const int w = width();
  // At width 600 five cells leave 30 pixels, which is enough. At 580 they leave only 10, so the
  // row drops to four cells and the margin becomes 124, half of it on the left.
  int perRow = w / kSlot;
  int margin = w - perRow * kSlot;
  if (margin < 20) {
    --perRow;
    margin += kSlot;
  }
  if (perRow < 1) {
    perRow = 1;
    margin = std::max(w - kSlot, 0);
  }
  // Rounds up, so nine cells at four a row need three rows. The panel's height can grow here but
  // does not shrink.
  const int rows = (count + perRow - 1) / perRow;
  resize(width(), std::max(rows * kRowHeight, height()));
  for (int i = from; i <= last; ++i) {
    QImageWnd* cell = m_cells[i];
    cell->setIndex(i);
    cell->resize(kSlot, kRowHeight);
    cell->move((i % perRow) * kSlot + margin / 2, (i / perRow) * kRowHeight + kCellTop);
    // Puts the cell at the bottom of the stack, so the marker, hover frame and insertion line stay
    // above it.
    cell->lower();
  }
  showCellsInView();
  tellTransitions();
}

void QImagePanel::setScrollArea(QCustomizeScrollArea* area) {
  QPanel::setScrollArea(area);
  // The filter moves from the old viewport to the new one; left in place, the old one would go on
  // triggering updates here.
  if (m_viewport) m_viewport->removeEventFilter(this);
  m_viewport = area ? area->viewport() : nullptr;
  if (m_viewport) m_viewport->installEventFilter(this);
  showCellsInView();
}

bool QImagePanel::eventFilter(QObject* watched, QEvent* event) {
  if (m_viewport && watched == m_viewport && event->type() == QEvent::Resize) showCellsInView();
  return QPanel::eventFilter(watched, event);
}

void QImagePanel::moveEvent(QMoveEvent* event) {
  QPanel::moveEvent(event);
  showCellsInView();  // the scroll area scrolls by moving the panel
}

void QImagePanel::showCellsInView() {
  if (!m_viewport) return;
  const QWidget* viewport = m_viewport;
  const int w = viewport->width();
  const int h = viewport->height();
  // The view and one more view on each side, so that short scrolls show
  // cells that are already laid out.
  const QRect near = QRect(-pos(), viewport->size()).adjusted(-w, -h, w, h);
  for (QImageWnd* cell : m_cells) {
    const bool show = near.intersects(cell->geometry());
    // isHidden reads the cell's own flag, which holds even while the strip itself is not on
    // screen; setVisible is called only when that flag has to change.
    if (cell->isHidden() == show) cell->setVisible(show);
  }
}

void QImagePanel::resizeEvent(QResizeEvent* event) {
  QPanel::resizeEvent(event);
  arrangeCells(0, m_cells.size(), false);
}

void QImagePanel::setHorizontal(bool horizontal) {
  m_horizontal = horizontal;
  arrangeCells(0, m_cells.size(), false);
}

bool QImagePanel::containsX(int length) const {
  const QImageWnd* last = lastCell();
  if (!last) return false;
  if (m_horizontal) return length < last->x() + last->width();
  // In the grid the length is measured downwards, so it is compared with the last row's lower
  // edge.
  return length - kCellTop < last->y() + last->height();
}

// ----- selection and marks -----

QImageWnd* QImagePanel::firstSelectedCell() {
  if (m_firstSelected) return m_firstSelected;
  QImageWnd* first = nullptr;
  for (QImageWnd* cell : m_selection)
    if (!first || m_cells.indexOf(cell) < m_cells.indexOf(first)) first = cell;
  // The answer is kept for the next call, so code that changes m_selection must also null
  // m_firstSelected.
  m_firstSelected = first;
  return first;
}

bool QImagePanel::isSelected(const QImageWnd* cell) const {
  return m_selection.contains(const_cast<QImageWnd*>(cell));
}

// Changes the list and the cell's mark together, but tells nobody; callers finish with
// reportSelectionState once all their changes are made.
void QImagePanel::setSelected(QImageWnd* cell, bool selected) {
  if (!cell) return;
  if (selected) {
    if (!m_selection.contains(cell)) m_selection.append(cell);
  } else {
    m_selection.removeAll(cell);
  }
  cell->setSelectedMark(selected);
  m_firstSelected = nullptr;
}

void QImagePanel::clearSelection() {
  for (QImageWnd* cell : m_selection) cell->setSelectedMark(false);
  m_selection.clear();
  m_firstSelected = nullptr;
}

void QImagePanel::clearTransitionMark() {
  if (!m_marked) return;
  m_marked->setTransitionMark(false);
  m_marked = nullptr;
}

// Mode 0 keeps the selected cells, 1 keeps the transition mark, 2 keeps the sound track's
// selection, and -1 clears all three.
void QImagePanel::clearMarks(int mode) {
  if (mode == 0 || mode == 2 || mode == -1) clearTransitionMark();
  if (mode == 1 || mode == 2 || mode == -1) clearSelection();
  if ((mode == 0 || mode == 1 || mode == -1) && m_soundRow) m_soundRow->clearSelection();
}

// The state is 2 when a theme cell is among the selected, 0 for one ordinary cell, 3 for several,
// 1 when only a transition or sound track is chosen, and -1 for nothing. The theme test comes
// first, so it wins over the count.
int QImagePanel::selectionState() const {
  for (const QImageWnd* cell : m_selection)
    if (cell->isThemeCell()) return 2;
  if (m_selection.isEmpty())
    return m_marked || (m_soundRow && m_soundRow->hasSelectedTrack()) ? 1 : -1;
  return m_selection.size() == 1 ? 0 : 3;
}

void QImagePanel::reportSelectionState() {
  // Read by the container during the emission.
  int state = selectionState();
  emit notifyContainerCmdFromPanel(GuiCmdSelectionState, &state);
  tellTransitions();
}

void QImagePanel::tellTransitions() {
  if (!m_effects || !m_photoLayout) return;
  BoundaryTransitions boundaries;
  for (const QImageWnd* cell : m_cells) {
    if (cell->isThemeCell()) continue;
    // The index counts ordinary cells only: with a pre-video cell, A and a marked B, marked is 1
    // although B stands at place 2.
    if (cell == m_marked) boundaries.marked = static_cast<int>(boundaries.fadeIds.size());
    boundaries.fadeIds << cell->fadeId();
  }
  m_effects->showTransitions(1, boundaries);
}

void QImagePanel::selectAll() {
  clearTransitionMark();
  if (m_soundRow) m_soundRow->clearSelection();
  for (QImageWnd* cell : m_cells)
    if (!m_selection.contains(cell)) setSelected(cell, true);
  reportSelectionState();
}

void QImagePanel::removeThemeCells() {
  if (m_cells.isEmpty()) return;
  if (m_cells.first()->isPreVideo()) deleteCell(m_cells.first());
  // Checked again because the deletion above may have emptied the strip.
  if (!m_cells.isEmpty() && m_cells.last()->isPostVideo()) deleteCell(m_cells.last());
  reportSelectionState();
}

void QImagePanel::requestRefresh() {
  emit notifyContainerOperation(PanelRefresh, QOperationEventParam{});
}

void QImagePanel::collectThumbnailAddresses(QList<qint64>& addresses) const {
  for (const QImageWnd* cell : m_cells) addresses.append(cell->thumbnailAddress());
}

void QImagePanel::postThemeRemoval() {
  if (m_effects) post_select_event(m_effects->selectReceiver(), std::wstring());
}

void QImagePanel::emitChosen(QImageWnd* cell) {
  emit notifyContainerOperation(PanelCellChosen, QOperationEventParam{cell, 0, 0, 0, nullptr});
}

// ----- child events -----

void QImagePanel::responseChildEvent(QOperationEvent event, QOperationEventParam param) {
  auto* cell = qobject_cast<QImageWnd*>(param.sender);
  // A report from a cell that already left the strip changes nothing.
  if (cell && !m_cells.contains(cell)) cell = nullptr;

  switch (event) {
    case OperationPress: {
      m_pressed = cell;
      switch (param.kind) {
        case KindCell:
          if (cell) clearMarks(-1);
          break;
        case KindPicture:
          if (!cell) break;
          clearMarks(0);
          // A picture that is already the only selected one is left alone; otherwise the press
          // makes it the only one.
          if (!(isSelected(cell) && m_selection.size() == 1)) {
            clearSelection();
            setSelected(cell, true);
          }
          break;
        case KindTransition:
          clearMarks(1);
          // Pressing the marked transition again keeps its mark, since mode 1 above did not clear
          // it.
          if (cell && cell != m_marked) {
            clearTransitionMark();
            m_marked = cell;
            cell->setTransitionMark(true);
          }
          if (m_effects && m_effects->featureMode() == kPhotoMode) {
            if (m_effects->currentEffectType() != EffectTransitions) m_effects->raiseContainer();
            emit notifyContainerOperation(PanelTransitionPressed, QOperationEventParam{});
          }
          break;
        case KindSoundTrack: {
          clearMarks(2);
          const int rowX = m_soundRow ? m_soundRow->x() : 0;
          // The press is in the sound row's coordinates, so its left edge is added: 100 becomes
          // 112 with the row at 12. Height 32 lies in the cell row above, so the cell over the
          // pressed spot is found.
          QWidget* hit = childAt(param.x + rowX, 32);
          auto* chosen = qobject_cast<QImageWnd*>(hit);
          // childAt may return a part inside the cell, so its parent is tried too.
          if (!chosen && hit) chosen = qobject_cast<QImageWnd*>(hit->parentWidget());
          if (chosen) emitChosen(chosen);
          break;
        }
        default: break;
      }
      reportSelectionState();
      // Every press that names a cell prepares the drag picture, still hidden; the first drag
      // event shows it.
      if (!m_drag && m_pressed) {
        m_drag = new QDragWnd(this, m_pressed->picture());
        m_drag->setGeometry(param.x + 2, param.y + 2, 50, 50);
        m_drag->hide();
      }
      if (cell) emitChosen(cell);
      break;
    }
    case OperationDrag: {
      const QImageWnd* target = cellAtPoint(param.x, param.y);
      const QImageWnd* last = lastCell();
      if (target) {
        m_moveLineX = target->x();
        m_moveLineY = target->y();
        // Past the last cell the line stands behind it instead of at its left edge, matching the
        // drop that release performs there.
        if (last && param.x > last->geometry().right()) {
          m_moveLineX = last->geometry().right() + 2;
          m_moveLineY = last->y();
        }
      }
      if (m_moveLineX >= 1) {
        m_moveLine->move(m_moveLineX - 1, m_moveLineY);
        m_moveLine->show();
        m_moveLine->raise();
      } else {
        m_moveLine->hide();
      }
      if (m_drag) {
        m_drag->move(param.x + 2, param.y + 2);
        m_drag->show();
        m_drag->raise();
      }
      break;
    }
    case OperationRelease: {
      m_moveLine->hide();
      if (m_drag) {
        QImageWnd* target = cellAtPoint(param.x, param.y);
        // A plain click comes through here too; its target is the pressed cell itself, so nothing
        // moves.
        if (target && target != m_pressed && m_pressed) {
          const bool afterLast = target == lastCell() && param.x > target->geometry().right();
          moveCell(target, m_pressed, afterLast);
        }
        delete m_drag;
        m_drag = nullptr;
      }
      m_moveLineX = 0;
      m_moveLineY = 0;
      update();
      break;
    }
    case OperationDelete: {
      if (param.kind == KindSoundTrack) {
        m_musicName->hide();
        if (m_effects) m_effects->musicPanel()->responseClicked(-1);
      } else if (cell && cell->isThemeCell()) {
        // A theme cell is not deleted here: the effect area is sent an empty choice instead.
        postThemeRemoval();
      } else if (cell) {
        deleteCell(cell);
        cell = nullptr;
      }
      reportSelectionState();
      break;
    }
    case OperationEnter: {
      if (param.kind == KindVoice) {
        m_musicName->hide();
      } else if (param.kind == KindSoundTrack) {
        const QString name = m_soundRow ? m_soundRow->trackName(param.sender) : QString();
        m_musicName->setText(name);
        m_musicName->resize(m_musicName->fontMetrics().horizontalAdvance(name) + 40, 32);
        // For a sound track the point arrives in screen coordinates.
        m_musicName->move(mapFromGlobal(QPoint(param.x, param.y)));
        m_musicName->show();
      } else if (cell) {
        m_hovered = cell;
        m_hover->move(cell->x() + cell->pictureX(), cell->y());
        m_hover->show();
        m_hover->raise();
        m_timeTip->raise();
      }
      break;
    }
    case OperationLeave:
      if (param.kind == KindSoundTrack || param.kind == KindVoice)
        m_musicName->hide();
      else
        m_hover->hide();
      break;
    case OperationCtrlPress:
      m_pressed = cell;
      if (param.kind == KindPicture && cell) {
        clearMarks(0);
        // Toggles this cell and leaves the other selected ones as they are.
        setSelected(cell, !isSelected(cell));
      }
      reportSelectionState();
      break;
    default: break;
  }
  // Comes last, so a subclass sees the finished order and selection. The sender of a deleted cell
  // can still be read, because its deletion is deferred.
  forwardChildOperation(event, param);
}

void QImagePanel::forwardChildOperation(QOperationEvent code, const QOperationEventParam& param) {
  switch (static_cast<int>(code)) {
    case 5: emit notifyContainerOperation(PanelCellCode5, param); break;
    case OperationOtherPress: emit notifyContainerOperation(PanelCellOtherPress, param); break;
    case OperationOtherRelease: emit notifyContainerOperation(PanelCellOtherRelease, param); break;
    default: break;
  }
}

// Moves pressed in front of target, or behind the last ordinary cell with afterLast. In A B C D E,
// dropping D on B gives A D B C E, and dropping B on D gives A C B D E.
void QImagePanel::moveCell(QImageWnd* target, QImageWnd* pressed, bool afterLast) {
  const int t = m_cells.indexOf(target);
  const int p = m_cells.indexOf(pressed);
  if (t < 0 || p < 0 || t == p) return;
  const int lastIndex = m_cells.size() - 1;
  const int i = std::min(t, p);
  int j = std::max(t, p);
  // Covers both dragging the pre-video cell and dropping another cell on it, as either would take
  // it from first place.
  if (i == 0 && m_cells.first()->isPreVideo()) return;
  if (pressed->isPostVideo()) return;
  if (j == lastIndex && m_cells.last()->isPostVideo()) {
    // Never behind the post-video cell: "after the last" means before it.
    j -= afterLast ? 1 : 0;
    if (i == j) return;
  }
  if (t < p) {
    m_cells.move(p, i);  // lands before the target
  } else if (j == i + 1) {
    // The pressed cell already stands in front of its right neighbour, so only a drop behind the
    // end changes anything.
    if (!(t == lastIndex && afterLast)) return;
    m_cells.swapItemsAt(i, j);
  } else if (afterLast) {
    m_cells.move(i, j);  // lands at the end
  } else {
    // Taking the cell out shifts the target one place left, hence j - 1.
    m_cells.move(i, j - 1);  // lands before the target
  }
  // Every cell between the two places changed its slot, the far end too.
  arrangeCells(std::min(t, p), std::max(t, p), true);
  emit notifyContainerOperation(PanelCellMoved, QOperationEventParam{pressed, 0, 0, 0, nullptr});
}

void QImagePanel::responseIndexWndCmd(QOperationEvent event, QOperationEventParam param) {
  if (event != OperationDrag && event != OperationRelease) return;
  const QImageWnd* first = firstCell();
  if (!first || !rect().contains(param.x, param.y) || param.x < first->x()) return;
  // The marker is dragged along the top, above the cells, so the lookup uses a height 10 pixels
  // inside the first cell's row instead of the pointer's.
  QImageWnd* cell = cellAtPoint(param.x, first->y() + 10);
  if (cell) emitChosen(cell);
}

// ----- deletion -----

void QImagePanel::clickDelete() {
  // deleteCell takes the victim out of m_selection, which would upset a loop still running over
  // it, so the search starts afresh after each deletion. Theme cells are passed over, and the loop
  // ends when no other cell is selected.
  for (;;) {
    QImageWnd* victim = nullptr;
    for (QImageWnd* cell : m_selection) {
      if (cell->isThemeCell()) {
        postThemeRemoval();
        continue;
      }
      victim = cell;
      break;
    }
    if (!victim) break;
    deleteCell(victim);
  }
  reportSelectionState();
}

// ----- play position -----

void QImagePanel::setPlayPosition(qint64 pos) {
  m_playPosition = pos;
  const int c = cellIndexAt(pos);
  QImageWnd* cell = cellAt(c);
  if (!cell) {
    // An empty strip has no place to show.
    m_marker->hide();
    m_timeTip->hide();
    return;
  }
  int x = c * kSlot + kMargin;
  if (m_cells.first()->isPreVideo() && cell != m_cells.first()) x -= kThemeShift;
  const qint64 duration = cell->duration();
  // A cell of no length shows the marker at its left edge.
  const qint64 offset = duration > 0 ? (pos - cellStartTime(cell)) * cell->width() / duration : 0;
  m_marker->move(static_cast<int>(x + offset), 0);
  m_timeTip->move(QVideoPlayIndextime::leftUnder(m_marker->x(), m_timeTip->width(), width()),
                  m_marker->y() + 99);
  m_timeTip->setText(formatDurationMicroseconds(pos));
  m_marker->show();
  m_marker->raise();
  m_timeTip->show();
  m_timeTip->raise();
}

void QImagePanel::onContainerCmd(GuiCmd cmd, void*) {
  if (cmd == GuiCmdPlay) m_playing = true;
  if (cmd == GuiCmdPause) m_playing = false;
}

void QImagePanel::resetPanel() {
  m_pressed = nullptr;
  m_hovered = nullptr;
  delete m_extra.data();
  m_extra = nullptr;
  m_marker->hide();
  m_timeTip->hide();
  clearPanel();
  m_hover->hide();
  if (m_soundRow) m_soundRow->clearAll();
  // Sent last, so the container is told the state of the emptied strip.
  reportSelectionState();
}

// ----- the strip's own input and painting -----

void QImagePanel::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  clearMarks(-1);
  reportSelectionState();
}

void QImagePanel::mouseMoveEvent(QMouseEvent*) {}

void QImagePanel::enterEvent(QEvent*) { m_hover->hide(); }

void QImagePanel::paintEvent(QPaintEvent* event) {
  QPanel::paintEvent(event);
  // The hints belong to the empty strip only, which is why adding the first cell and removing the
  // last both call update.
  if (!m_cells.isEmpty()) return;
  QPainter painter(this);
  painter.setPen(QColor(153, 153, 153));
  QFont font = this->font();
  font.setPointSize(12);
  painter.setFont(font);
  // Centres a box 400 wide; on a narrower strip x is negative and the text still stays centred.
  const int x = (width() - 400) / 2;
  painter.drawText(QRect(x, 25, 400, 20), Qt::AlignCenter, m_hint1);
  font.setPointSize(9);
  painter.setFont(font);
  painter.drawText(QRect(x, 48, 400, 20), Qt::AlignCenter, m_hint2);
}
