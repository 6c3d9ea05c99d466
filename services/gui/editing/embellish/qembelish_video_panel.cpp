/*
 * Turns pointer, key, recording and play-position events on a strip of up to three cells into
 * commands for the container, and draws the strip from the durations and positions it is given.
 * Times are in microseconds, and three durations laid end to end form the timeline:
 * setPlayPosition maps a time to a pixel, positionAtX maps a pixel back. Seeking takes two
 * commands in order, first the range through preview, then play. Cell widths and durations change
 * separately, so code that alters them has to run the layout again, which also hands the time axis
 * to the sound row. Voice segments are dropped from the row only after the engine agreed to delete
 * them.
 */
#include "services/gui/editing/embellish/qembelish_video_panel.h"

#include <algorithm>
#include <chrono>
#include <cstdint>

#include <QApplication>
#include <QDesktopServices>
#include <QFontMetrics>
#include <QLabel>
#include <QMouseEvent>
#include <QUrl>

#include "common/config/settings_catalogue.h"
#include "services/gui/editing/cut/qsound_panel.h"
#include "services/gui/editing/strip/qimage_panel.h"
#include "services/gui/effectarea/post_select_event.h"
#include "services/gui/effectarea/qeffect_panel_container_wrapper.h"
#include "services/gui/effectarea/qmusic_panel.h"
#include "services/gui/editing/embellish/qembelish_wnd.h"
#include "services/gui/core/ui_registry.h"
#include "services/gui/widgets/qvideo_play_index_wnd.h"
#include "services/gui/widgets/skin_paths.h"
#include "services/gui/widgets/time_texts.h"
#include "services/gui/widgets/virtual_key.h"
#include "services/gui/widgets/warning_wnd.h"

namespace {

qint64 steadyMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// Hands out a reference so that setTickClock can replace the function; the static is shared by
// every panel in the process.
QEmbelishVideoPanel::TickClock& tickClock() {
  static QEmbelishVideoPanel::TickClock clock = steadyMs;
  return clock;
}

// Packs a small number into the pointer itself: play(2) sends the pointer value 2, so the receiver
// must convert it back and never dereference it.
void* word(int value) { return reinterpret_cast<void*>(static_cast<std::intptr_t>(value)); }

constexpr int kLeft = 10;
constexpr int kCellY = 22;
// Half a second in microseconds, the distance of one arrow-key step.
constexpr qint64 kKeyStep = 500000;
// Shortest time in milliseconds between two seeks sent by key steps.
constexpr qint64 kKeySeekGapMs = 501;

// The effect area's wrapper under the main window, or null.
QEffectPanelContainerWrapper* effectArea(QWidget* from) {
  QWidget* root = from ? from->window() : nullptr;
  if (!root) return nullptr;
  // The lookup depends on this exact spelling; it has to match the object name given to the
  // wrapper, or both removal functions silently do nothing.
  return root->findChild<QEffectPanelContainerWrapper*>("effctContainer_panel");
}

}  // namespace

void post_theme_removal(QWidget* from) {
  if (QEffectPanelContainerWrapper* area = effectArea(from))
    post_select_event(area->selectReceiver(), std::wstring());
}

void remove_background_music(QWidget* from) {
  if (QEffectPanelContainerWrapper* area = effectArea(from))
    area->musicPanel()->responseClicked(-1);
}

void QEmbelishVideoPanel::setTickClock(TickClock clock) {
  // An empty function brings the steady clock back, since calling an empty std::function would
  // throw.
  tickClock() = clock ? std::move(clock) : TickClock(steadyMs);
}

QEmbelishVideoPanel::QEmbelishVideoPanel(QWidget* parent)
    : QPanel(parent),
      m_helpLink(new QCustomizePushButton(QStringLiteral("录音后没有声音?"), this)),
      m_record(new QVoiceRecordWnd(this)),
      m_voiceEntry(new QVoiceEntry(this)),
      m_hover(new QHover(this)),
      m_musicName(new QLabel(this)) {
  // The sound row is the voice track; the engine may refuse to delete a
  // voice, and the row then keeps it.
  m_soundRow->setVoiceDeleter(&QVoiceRecordWnd::deleteVoice);

  m_musicName->setObjectName("musicname_panel");
  // The label pops up where the pointer is. If it took mouse events, the track cell below would
  // lose the pointer and the label would be hidden again.
  m_musicName->setAttribute(Qt::WA_TransparentForMouseEvents);
  m_musicName->hide();
  createCells();
  // Without tracking, mouseMoveEvent would run only while a button is held, and the delete button
  // would not vanish when the pointer moves off onto the panel.
  setMouseTracking(true);
  m_record->resize(130, 40);
  m_record->hide();
  connect(m_record, &QVoiceRecordWnd::notifyParentRecordOperation, this,
          &QEmbelishVideoPanel::responseRecordWndCmd);
  m_voiceEntry->hide();
  connect(m_voiceEntry, &QVoiceEntry::notifyParentVoiceEntryOperation, this,
          &QEmbelishVideoPanel::responseVoiceEntryCmd);
  m_helpLink->setTextColor(QColor(153, 153, 153));
  m_helpLink->setTextUnderline();
  m_helpLink->hide();
  connect(m_helpLink, &QCustomizePushButton::notifyButtonParentOperation, this,
          &QEmbelishVideoPanel::responseBtnClicked);
  m_hover->setObjectName("hover_panel");
  m_hover->resize(86, 86);
  m_hover->hide();
}

QEmbelishVideoPanel::~QEmbelishVideoPanel() = default;

int QEmbelishVideoPanel::voiceCount() const { return m_soundRow->voices().size(); }

bool QEmbelishVideoPanel::hasActiveItem() const { return m_record && m_record->isRecording(); }

void QEmbelishVideoPanel::createCells() {
  // The cells are made once and then only hidden, shown and refilled, so a second call must not
  // replace the pointers that the rest of the panel holds.
  if (m_main) return;
  auto makeCell = [this](const char* name) {
    auto* cell = new QEmbelishWnd(this);
    cell->setObjectName(name);
    cell->resize(80, 80);
    cell->hide();
    connect(cell, &QRenderWnd::notifyContainerPanel, this,
            &QEmbelishVideoPanel::responseRenderWndCmd);
    return cell;
  };
  m_main = makeCell("mainCell_panel");
  m_marker = new QVideoPlayIndexWnd(this);
  m_marker->setObjectName("playIndex_panel");
  m_marker->move(kLeft, kCellY);
  m_marker->hide();
  connect(m_marker, &QVideoPlayIndexWnd::notifyVideoPanel, this,
          &QEmbelishVideoPanel::responseIndexWndCmd);
  m_opening = makeCell("openingCell_panel");
  m_closing = makeCell("closingCell_panel");
}

bool QEmbelishVideoPanel::shown(const QEmbelishWnd* cell) const {
  return cell && !cell->isHidden();
}

void QEmbelishVideoPanel::preview(qint64 start, qint64 end, int flag) {
  // The range lives on this stack frame, so the signal needs a direct connection; a queued one
  // would deliver a dangling pointer.
  GuiPreviewRange range{start, end, flag};
  emitCmd(GuiCmdPreview, &range);
}

void QEmbelishVideoPanel::play(int mode) { emitCmd(GuiCmdPlay, word(mode)); }

// ----- durations and cells -----

void QEmbelishVideoPanel::setCellDuration(QEmbelishWnd* cell, qint64 d) {
  // Callers store the new duration in its member before calling, because the sum is taken from the
  // members and not from d.
  m_rangeEnd = totalDuration();
  cell->setDuration(d);
}

void QEmbelishVideoPanel::setMainClipId(int id) {
  m_main->setClipId(id);
  // Set with the clip id and not with the picture, so hasVideoFlag is already true while the
  // thumbnail is still to come. Only resetPanel clears it.
  m_hasVideo = true;
}

void QEmbelishVideoPanel::setOpeningClipId(int id) { m_opening->setClipId(id); }
void QEmbelishVideoPanel::setClosingClipId(int id) { m_closing->setClipId(id); }

void QEmbelishVideoPanel::setMainDuration(qint64 d) {
  m_mainDuration = d;
  setCellDuration(m_main, d);
}

void QEmbelishVideoPanel::setOpeningDuration(qint64 d) {
  m_openingDuration = d;
  setCellDuration(m_opening, d);
}

void QEmbelishVideoPanel::setClosingDuration(qint64 d) {
  m_closingDuration = d;
  setCellDuration(m_closing, d);
}

void QEmbelishVideoPanel::showCell(QEmbelishWnd* cell, QImage* image) {
  // A cell is at least one thumbnail wide and as wide as its picture.
  if (image) {
    cell->setImage(image);
    // The height is fixed and only the width follows the picture: 60 pixels wide still gives an 80
    // x 80 cell, 240 wide gives 240 x 80.
    cell->resize(std::max(80, image->width()), 80);
  }
  cell->show();
}

void QEmbelishVideoPanel::setMainImage(QImage* image) {
  showCell(m_main, image);
  m_record->hide();
  m_voiceEntry->show();
  m_soundRow->show();
  m_helpLink->show();
  m_marker->move(kLeft, kCellY);
  m_marker->show();
  relayout();
}

void QEmbelishVideoPanel::showOpeningCell(QImage* image) {
  showCell(m_opening, image);
  relayout();
}

void QEmbelishVideoPanel::showClosingCell(QImage* image) {
  showCell(m_closing, image);
  relayout();
}

void QEmbelishVideoPanel::keepThemeClips(bool keepOpening, bool keepClosing) {
  if (!keepOpening) {
    m_opening->resetCell();
    // The duration has to go together with the cell, or the time mapping would keep a stretch of
    // timeline with no cell for it.
    m_openingDuration = 0;
  }
  if (!keepClosing) {
    m_closing->resetCell();
    m_closingDuration = 0;
  }
  // Pulls the end of the key steps back in. With clips of 3, 10 and 2 seconds, dropping the
  // closing one moves it from 15 to 13 seconds.
  m_rangeEnd = totalDuration();
  relayout();
}

void QEmbelishVideoPanel::resetPanel() {
  m_main->resetCell();
  m_main->setClipId(0);
  m_marker->hide();
  m_timeTip->hide();
  m_record->hide();
  m_voiceEntry->hide();
  m_helpLink->hide();
  m_main->setMarked(false);
  m_opening->setMarked(false);
  m_closing->setMarked(false);
  m_soundRow->clearAll();
  m_soundRow->hide();
  m_hover->hide();
  if (m_deleteVoice) m_deleteVoice->hide();
  // Minus one means no segment; responseBtnClicked ignores the delete button while it is set.
  m_deleteVoiceId = -1;
  m_position = 0;
  m_mainDuration = 0;
  m_rangeStart = 0;
  m_rangeEnd = 0;
  m_hasVideo = false;
  // Comes last so that the container is told the state left after the marks and voices were
  // cleared.
  refreshSelection();
}

void QEmbelishVideoPanel::refreshSelection() {
  // Reports -1 for no selection, 0 for a marked cell and 1 for a selection in the sound row. A
  // marked cell wins when both exist.
  int state = -1;
  if (m_main->isMarked() || m_opening->isMarked() || m_closing->isMarked())
    state = 0;
  else if (m_soundRow->hasSelection())
    state = 1;
  emitCmd(GuiCmdSelectionState, &state);
}

void QEmbelishVideoPanel::selectAllCells() {
  // Hidden theme cells are left unmarked, otherwise refreshSelection would report a selection
  // nobody can see. The new state is not sent from here; the caller has to do that.
  for (QEmbelishWnd* cell : {m_opening, m_main, m_closing})
    if (shown(cell)) cell->setMarked(true);
  m_soundRow->clearHover();
}

void QEmbelishVideoPanel::deleteSelectedVoices() {
  if (!m_soundRow->deleteSelectedVoices()) warnDeleteRefused();
}

void QEmbelishVideoPanel::warnDeleteRefused() {
  WarningWnd::showTimerWarning(this, QStringLiteral("删除录音失败，请稍后再试"), true);
}

// ----- layout -----

int QEmbelishVideoPanel::layoutX() const {
  // Same sum as placeCells but without moving anything; the two must stay in step or the sound row
  // will not end where the cells do. Cells of 80, 240 and 80 pixels give 10 + 80 + 240 + 80 = 410.
  int x = kLeft;
  if (shown(m_opening)) x += m_opening->width();
  x += m_main->width();
  if (shown(m_closing)) x += m_closing->width();
  return x;
}

// Hidden theme cells take no room, so the main cell starts at 10 without an opening clip and at 90
// with one 80 pixels wide. The main cell's width counts even while it is hidden.
int QEmbelishVideoPanel::placeCells() {
  int x = kLeft;
  if (shown(m_opening)) {
    m_opening->move(x, kCellY);
    x += m_opening->width();
  }
  m_main->move(x, kCellY);
  x += m_main->width();
  if (shown(m_closing)) {
    m_closing->move(x, kCellY);
    x += m_closing->width();
  }
  return x;
}

void QEmbelishVideoPanel::relayout() {
  const int x = placeCells();
  // The panel can only grow here; applyScale is the one that makes it narrower.
  resize(std::max(x + 10, width()), height());
  // Qt sends no resize event when the size stays the same, yet the cells may have moved inside it,
  // so the handler is called by hand. It may then run twice, which does no harm because it
  // computes everything afresh.
  QResizeEvent event(size(), size());
  resizeEvent(&event);
}

void QEmbelishVideoPanel::resizeEvent(QResizeEvent*) {
  const int x = layoutX();
  // The voice cells lie on the strip cells' time axis.
  m_soundRow->setTimeAxis(m_openingDuration, m_mainDuration, m_closingDuration,
                          shown(m_opening) ? m_opening->width() : 0, m_main->width(),
                          shown(m_closing) ? m_closing->width() : 0);
  // The row spans exactly the cells, starting at the same left edge, so equal x offsets mean equal
  // times in both.
  m_soundRow->setGeometry(kLeft, 117, x - kLeft, 33);
  m_soundRow->setVisible(shown(m_main));
  m_record->resize(130, 40);
  m_record->move((width() - 130) / 2, height() - 40 - 5);
  m_voiceEntry->hide();
  m_record->hide();
  m_helpLink->hide();
  // With no main duration yet the marker waits at the strip's start.
  int markerX = kLeft;
  // The zero check also avoids a division by zero. With a width of 820 and a main clip of 10
  // seconds, position 5 seconds gives 10 + 0.5 * 800 = 410.
  if (m_mainDuration > 0)
    markerX = kLeft + static_cast<int>(static_cast<double>(m_position + m_rangeStart) /
                                       static_cast<double>(m_mainDuration) * (width() - 20));
  m_marker->move(markerX, kCellY);
}

bool QEmbelishVideoPanel::exceedsWidth(int width) const { return m_main->width() > width; }

void QEmbelishVideoPanel::placeMarker() {
  // Puts the marker just inside the right end of the main cell: for a cell at 10 that is 80 wide
  // and a marker 9 wide, x is 10 + 80 - 1 - 9 = 80.
  m_marker->move(m_main->x() + m_main->width() - 1 - m_marker->width(), kCellY);
}

void QEmbelishVideoPanel::applyScale(double scale) {
  m_scale = scale;
  // The scale is thumbnails per second, and the division drops fractions of a second first. 7.9
  // seconds at 0.5 gives 7 * 0.5 = 3.5, cut to 3 thumbnails or 240 pixels. At least one is kept,
  // so a short clip never shrinks to zero width.
  auto frames = [scale](qint64 d) {
    qint64 n = static_cast<qint64>(static_cast<double>(d / 1000000) * scale);
    return n == 0 ? 1 : n;
  };
  m_main->resize(static_cast<int>(frames(m_mainDuration) * 80), 80);
  if (shown(m_opening)) m_opening->resize(static_cast<int>(frames(m_openingDuration) * 80), 80);
  if (shown(m_closing)) m_closing->resize(static_cast<int>(frames(m_closingDuration) * 80), 80);
  const int x = placeCells();
  const int total = 20 + (x - kLeft);
  const int parentWidth = parentWidget() ? parentWidget()->width() : width();
  // Sets the width directly, as relayout would keep the old one after zooming out. The 20 is a
  // margin of 10 on both sides: cells of 400 need 420, but a parent 600 wide still gets filled.
  resize(total <= parentWidth ? parentWidth : total, height());
  QResizeEvent event(size(), size());
  resizeEvent(&event);
  // The resize handler places the marker from the main duration alone; this puts it on the right
  // cell again. State 1 is passed because 0 or 2 would end a running recording.
  setPlayPosition(m_position, 1);
  refreshSelection();
}

int QEmbelishVideoPanel::markerX() const { return m_marker->x(); }

// ----- play position -----

void QEmbelishVideoPanel::setPlayPosition(qint64 position, int state) {
  // The position is stored here and in the row and the record control before a recording may be
  // stopped below, since the stop report closes the recording cell at m_position.
  m_position = position;
  m_soundRow->setPosition(position);
  m_record->setCurrentPosition(position);
  // States 0 and 2 end a running recording and block the record button. In other states it is
  // blocked only where a voice already lies at the position.
  if (state == 0 || state == 2) {
    applyPlayCommand(11);
    m_record->setRecordDisabled(true);
  } else {
    m_record->setRecordDisabled(m_soundRow->isVoiceAtPosition(position));
  }
  // The widths are 64 bits wide because they are multiplied by microseconds: 400 pixels times one
  // minute is 24,000,000,000, too much for an int.
  const qint64 ow = shown(m_opening) ? m_opening->width() : 0;
  const qint64 mw = m_main->width();
  const qint64 cw = shown(m_closing) ? m_closing->width() : 0;
  qint64 x;
  // Three bands, one per clip. With an opening of 2 seconds on 80 pixels and a main clip of 10
  // seconds on 400, position 7 seconds gives 10 + 80 + 400 * 5 / 10 = 290. The middle band needs
  // no zero check: a position can fall into it only if the main duration is above zero.
  if (position < m_openingDuration) {
    x = kLeft + (m_openingDuration > 0 ? ow * position / m_openingDuration : 0);
  } else if (position < m_openingDuration + m_mainDuration) {
    x = kLeft + (m_openingDuration != 0 ? ow : 0) +
        mw * (position - m_openingDuration) / m_mainDuration;
  } else {
    x = kLeft + (m_openingDuration != 0 ? ow : 0) + (m_mainDuration != 0 ? mw : 0) +
        (m_closingDuration != 0
             ? cw * (position - m_openingDuration - m_mainDuration) / m_closingDuration
             : 0);
  }
  m_marker->move(static_cast<int>(x), 0);
  m_timeTip->setText(formatDurationMicroseconds(position));
  // Centred under the marker, but whole inside the strip at its start.
  m_timeTip->move(QVideoPlayIndextime::leftUnder(m_marker->x(), m_timeTip->width(), width()),
                  m_marker->y() + 99);
  m_marker->show();
  m_timeTip->show();
  // The opening and closing cells are created after the marker and would otherwise cover it.
  m_marker->raise();
  m_timeTip->raise();
}

qint64 QEmbelishVideoPanel::positionAtX(int x) const {
  // Collects the durations of the shown cells passed so far. With an opening of 2 seconds on 80
  // pixels and a main clip of 10 seconds on 400, x = 290 lies 200 pixels into the main cell: 2 +
  // 200 * 10 / 400 = 7 seconds. An x beyond the last cell yields the full sum.
  qint64 before = 0;
  for (QEmbelishWnd* cell : {m_opening, m_main, m_closing}) {
    if (!shown(cell)) continue;
    const qint64 length = cell == m_opening ? m_openingDuration
                          : cell == m_main  ? m_mainDuration
                                            : m_closingDuration;
    if (x < cell->x()) return before;
    if (x < cell->x() + cell->width() && cell->width() > 0)
      return before + static_cast<qint64>(x - cell->x()) * length / cell->width();
    before += length;
  }
  return before;
}

void QEmbelishVideoPanel::seekFromStripX(int x) {
  const qint64 position = positionAtX(x);
  // A range ending at its own start is sent unless the marker was taken while playing; then the
  // end is -1.
  preview(position, m_seekLock ? -1 : position, 1);
  play(2);
}

void QEmbelishVideoPanel::applyPlayCommand(int code) {
  // Codes 12 and 10 switch the playing flag on and off; 11 ends a recording and leaves the flag
  // alone. The recording check matters because the last call works the record button, which must
  // not be pressed when nothing is being recorded.
  if (code == 12)
    m_playing = true;
  else if (code == 10)
    m_playing = false;
  else if (code == 11 && m_record->isRecording())
    m_record->responseBtnRecord();
}

void QEmbelishVideoPanel::handlePlayStop() {
  // Other play stops leave the voice row untouched; only a recording waiting for its stop needs
  // the end of its segment adjusted.
  if (!m_record->isStopPending()) return;
  // A key step moves the position without telling the row.
  m_soundRow->setPosition(m_position);
  m_soundRow->snapLastVoiceEnd();
}

bool QEmbelishVideoPanel::stepByKey(int key) {
  qint64 position = m_position;
  if (key == vk::Left)
    position = std::max<qint64>(0, position - kKeyStep);
  else if (key == vk::Right)
    position = std::min(position + kKeyStep, m_rangeEnd);
  if (position < 0) return false;
  // Stored before the time check, so quick presses add up even when no seek goes out. Starting at
  // 0, presses at 0, 100, 200 and 600 ms move to 0.5, 1, 1.5 and 2 seconds, but only the first and
  // the last are sent.
  m_position = position;
  const qint64 now = tickClock()();
  // The flag lets the first step through whatever the clock reads, as there is no earlier tick to
  // compare with.
  if (m_keySeekDone && now - m_lastKeyTick < kKeySeekGapMs) return false;
  m_keySeekDone = true;
  m_lastKeyTick = now;
  preview(position, m_rangeEnd, 0);
  play(2);
  return true;
}

// ----- reports -----

void QEmbelishVideoPanel::mousePressEvent(QMouseEvent*) {
  // A press that reaches the panel itself drops the whole selection, cells and voice row alike.
  m_main->setMarked(false);
  m_opening->setMarked(false);
  m_closing->setMarked(false);
  m_soundRow->clearHover();
  refreshSelection();
}

void QEmbelishVideoPanel::mouseMoveEvent(QMouseEvent*) {
  // The button is created on first use, so it may still be null here.
  if (m_deleteVoice) m_deleteVoice->hide();
}

void QEmbelishVideoPanel::removeThemeOnEffectPanel() {
  // Both clips belong to one theme, so deleting either asks for the whole theme to go. The cells
  // stay in place until keepThemeClips drops them.
  m_opening->setMarked(false);
  m_closing->setMarked(false);
  post_theme_removal(this);
}

void QEmbelishVideoPanel::responseRenderWndCmd(RenderWndOperation operation, RenderWndParam param) {
  auto* cell = qobject_cast<QEmbelishWnd*>(param.sender);
  // A report from some other sender casts to null and matches none of the cells, which exist since
  // the constructor; the cases below rely on this before using the pointer.
  const bool ours = cell == m_main || cell == m_opening || cell == m_closing;
  switch (static_cast<int>(operation)) {
    case RenderReleased: {
      if (!ours) {
        m_soundRow->clearHover();
        break;
      }
      // The reported time counts from the start of its own cell and is shifted to the timeline.
      // With an opening of 2 seconds and a main clip of 10, second 3 of the main cell is 5, and
      // second 1 of the closing cell is 13.
      qint64 start = param.time;
      if (cell == m_main && shown(m_opening)) start += m_openingDuration;
      if (cell == m_closing) start += (shown(m_opening) ? m_openingDuration : 0) + m_mainDuration;
      preview(start, param.rangeEnd, 0);
      play(2);
      if (cell == m_closing) {
        m_closing->setMarked(true);
        m_opening->setMarked(false);
        m_main->setMarked(false);
      } else {
        cell->setMarked(true);
        m_closing->setMarked(false);
      }
      m_soundRow->clearHover();
      break;
    }
    case RenderEntered:
      if (ours) {
        // One pixel larger on every side so the frame surrounds the cell: an 80 x 80 cell at 10,
        // 22 gets a frame of 82 x 82 at 9, 21.
        m_hover->setGeometry(cell->x() - 1, cell->y() - 1, cell->width() + 2, cell->height() + 2);
        m_hover->show();
        m_hover->raise();
        // The frame was just raised above everything, so the time label has to be lifted over it
        // again.
        m_timeTip->raise();
      }
      break;
    case RenderLeft: m_hover->hide(); break;
    case RenderDeletePressed:
      if (cell == m_main) {
        m_main->setMarked(false);
        // Nothing is emptied here; the reset goes to the container as a command.
        emitCmd(GuiCmdReset, word(1));
      } else if (cell == m_opening || cell == m_closing) {
        removeThemeOnEffectPanel();
      }
      break;
    case 11:  // the pointer entered a voice segment: value1 its id
      showDeleteVoiceButton(param.value1, param.x);
      break;
    case 12:
      if (m_deleteVoice) m_deleteVoice->hide();
      m_deleteVoiceId = -1;
      break;
    case RenderCtrlReleased:
      // Toggles this cell alone and keeps the marks of the others, which is how several cells get
      // selected.
      if (ours) cell->setMarked(!cell->isMarked());
      m_soundRow->clearHover();
      break;
    default: break;
  }
  refreshSelection();
}

void QEmbelishVideoPanel::responseIndexWndCmd(QOperationEvent event, QOperationEventParam param) {
  switch (static_cast<int>(event)) {
    // The playing state is remembered at the start, because the seeks that follow send play
    // commands that may change m_playing before the drag is over.
    case 0: m_seekLock = m_playing; break;
    case 1:
    case 3: seekFromStripX(param.x); break;
    default: break;
  }
}

void QEmbelishVideoPanel::responseChildEvent(QOperationEvent event, QOperationEventParam param) {
  // Music tracks and voice segments share the sound row, so a press on either seeks in the same
  // way.
  const bool strip = param.kind == KindSoundTrack || param.kind == KindVoice;
  switch (static_cast<int>(event)) {
    case 0:
    case 11:
      if (!strip) break;
      m_main->update();
      m_opening->update();
      m_closing->update();
      // The press point is in the row's coordinates.
      seekFromStripX(std::clamp(m_soundRow->x() + param.x, 0, width()));
      break;
    case 4:
      if (param.kind == KindSoundTrack) {
        // The effect area is told as well as the row, so that the music panel does not go on
        // holding a track the strip no longer shows.
        remove_background_music(this);
        m_soundRow->clearTracks();
        m_musicName->hide();
      } else if (param.kind == KindVoice) {
        auto* voice = qobject_cast<voiceRecordwidget*>(param.sender);
        // On a refusal the segment stays in the row and the user is warned; the play command below
        // is sent either way.
        if (voice && !m_soundRow->deleteVoice(voice)) warnDeleteRefused();
        play(2);
      }
      break;
    case 6:
      if (param.kind == KindVoice) {
        m_musicName->hide();
      } else if (param.kind == KindSoundTrack) {
        // A track cell reports where the pointer is on the screen.
        const QString name = m_soundRow->trackName(param.sender);
        m_musicName->setText(name);
        m_musicName->resize(QFontMetrics(m_musicName->font()).horizontalAdvance(name) + 40, 32);
        // The label is a child of this panel, so the screen point has to be converted before the
        // move.
        m_musicName->move(mapFromGlobal(QPoint(param.x, param.y)));
        m_musicName->show();
      }
      break;
    case 7:
      if (strip) m_musicName->hide();
      break;
    default: break;
  }
  refreshSelection();
}

void QEmbelishVideoPanel::responseRecordWndCmd(RecordOperation operation, void* data) {
  switch (operation) {
    // This one is a question: the answer is written through data before the signal returns, and
    // true means a voice already lies at the position.
    case RecordMayEnable:
      if (data) *static_cast<bool*>(data) = m_soundRow->isVoiceAtPosition(m_position);
      return;
    case RecordStopStarts: emitCmd(GuiCmdPause, nullptr); return;
    case RecordStateChanged: break;
  }
  // For a state change the pointer serves only as a flag, non-null while recording.
  const bool recording = data != nullptr;
  // A stop the engine did not answer reports "still recording" again: the
  // modal state is entered once per recording and left once.
  if (recording && !m_modalHeld) {
    m_modalHeld = true;
    UiRegistry::instance().enterModal();
    // Playing is limited to the gap before the next voice, so a recording cannot run over it: from
    // 4 seconds with the next voice at 9, the range is 4 to 9.
    const qint64 end = m_soundRow->nextVoiceStart(m_position);
    preview(m_position, end, 1);
    play(0);
  } else if (!recording && m_modalHeld) {
    // Cleared along with the modal state so that a repeated stop report cannot leave it twice.
    m_modalHeld = false;
    UiRegistry::instance().leaveModal();
  }
  emitCmd(GuiCmdRecordMask, data);
  // The recording cell runs from the position where it opened to the one
  // where it closes; a repeated "recording" keeps the open cell.
  m_soundRow->setPosition(m_position);
  // The record control's voice id is taken when the cell closes; until then the open cell carries
  // 0.
  if (!recording)
    m_soundRow->recordVoice(false, m_record->voiceId());
  else if (!m_soundRow->recordingVoice())
    m_soundRow->recordVoice(true, 0);
}

void QEmbelishVideoPanel::stopRecordingNow() { m_record->stopForClose(); }

void QEmbelishVideoPanel::responseVoiceEntryCmd(void*) {
  // The count travels as the pointer value, so with no voices the receiver sees a null pointer.
  emitCmd(GuiCmdVolume, word(voiceCount()));
}

void QEmbelishVideoPanel::enableRecordWhenFree() {
  // Looks 10 ms ahead of the position, so a segment ending right at it does not keep the button
  // blocked. It only ever enables; setPlayPosition does the blocking.
  if (!m_soundRow->isVoiceAtPosition(m_position + 10000)) m_record->setRecordDisabled(false);
}

void QEmbelishVideoPanel::showDeleteVoiceButton(int id, int x) {
  if (!m_deleteVoice) {
    m_deleteVoice = new QCustomizePushButton(
        QString(), this, skinFile("res/frame/button/round_btn_close.png"), 0, ButtonFrames{});
    connect(m_deleteVoice, &QCustomizePushButton::notifyButtonParentOperation, this,
            &QEmbelishVideoPanel::responseBtnClicked);
  }
  // Remembered for the click, which reports the button but not the segment.
  m_deleteVoiceId = id;
  // Centred on the upper edge of the main cell: with the cell at y 22 and a button 20 high, y is
  // 12.
  m_deleteVoice->move(x, m_main->y() - m_deleteVoice->height() / 2);
  m_deleteVoice->show();
  m_deleteVoice->raise();
}

void QEmbelishVideoPanel::responseBtnClicked(CustomizeButtonOperation operation,
                                             QCustomizePushButton* button) {
  if (operation != 5) return;
  // The null check is needed because m_deleteVoice is null until first shown, and a null sender
  // would then match it.
  if (button && button == m_deleteVoice) {
    if (m_deleteVoiceId < 0) return;
    if (!QVoiceRecordWnd::deleteVoice(m_deleteVoiceId)) {
      // The engine kept the segment: so does the track.
      WarningWnd::showTimerWarning(this, QStringLiteral("删除录音失败，请稍后再试"), true);
      return;
    }
    m_soundRow->removeVoice(m_deleteVoiceId);
    // Has to follow the removal, or the check would still find the deleted segment under the
    // position.
    enableRecordWhenFree();
    m_deleteVoice->hide();
    m_deleteVoiceId = -1;
    refreshSelection();
    return;
  }
  if (button == m_helpLink) {
    QUrl url(QString::fromStdString(bo::config::setting(bo::config::settings::site1_help_base)) +
             QStringLiteral("/help/view/fid/24"));
    url.setFragment(QStringLiteral("q5"));
    QDesktopServices::openUrl(url);
  }
}
