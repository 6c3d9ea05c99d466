/*
 * Drives the picture strip: chosen files become engine clips, and each clip is shown as one cell.
 * addFiles only sends the request; the cells are built later, when the engine's answer reaches
 * handleHostMessage, is posted to the UI thread and ends in addCellsFromNotice. Two maps, cell to
 * clip id and clip id back to cell, tie the screen to the engine, and edits look clips up through
 * them. After a change to the strip, the usual sequence is to send the new total length, then a
 * preview range, then a play command. QPhotoContainer supplies the photo feature's messages,
 * commands and tab switching on top of QImageContainer.
 */
#include "services/gui/editing/qimage_container.h"

#include <algorithm>
#include <cstring>

#include <QResizeEvent>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QUrl>

#include <boost/property_tree/ptree.hpp>

#include "common/config/settings_catalogue.h"
#include "common/json/json_document.h"
#include "common/json/json_put.h"
#include "common/log/log_manager.h"
#include "common/stat/cstat.h"
#include "services/gui/editing/cut/clip_requests.h"
#include "services/gui/editing/editing_events.h"
#include "services/gui/editing/file_dialog.h"
#include "services/gui/editing/qmain_client.h"
#include "services/gui/editing/qmv_duration_wnd.h"
#include "services/gui/editing/qphoto_loaded_wnd.h"
#include "services/gui/editing/save_params.h"
#include "services/gui/editing/strip/qimage_panel.h"
#include "services/gui/core/host_link.h"
#include "services/gui/core/work_changes.h"
#include "services/gui/editing/cut/qsound_panel.h"
#include "services/gui/effectarea/qeffect_panel_container_wrapper.h"
#include "services/gui/effectarea/qmusic_panel.h"
#include "services/gui/core/gui_multimedia_command.h"
#include "services/gui/widgets/qcustomize_push_button.h"
#include "services/gui/widgets/qcustomize_scroll_area.h"
#include "services/gui/widgets/warning_wnd.h"

namespace {

constexpr int kLeft = 44;
constexpr int kButtonRow = 39;
constexpr int kStripHeight = 175;

// The last pixel column inside the widget, not the first one after it: x 0 and width 100 give 99.
// The layout and the separator lines both count from this.
int right(const QWidget& w) { return w.x() + w.width() - 1; }

// Carries the number in the pointer value itself, so the receiver must cast it back and never
// dereference it. Commands that carry a record pass a real address instead.
void* word(int value) { return reinterpret_cast<void*>(static_cast<std::intptr_t>(value)); }

// True when an answer to a timeline change says the engine took it: it
// confirms, or it lists the clips' new places.
bool timelineChanged(const std::wstring& answer) {
  if (answer == L"confirm") return true;
  bo::common::Json_Document document;
  return document.parse(answer) && document.select(L"clips_time_info");
}

}  // namespace

QImageContainer::QImageContainer(QWidget* parent) : QContainer(parent), m_leftLabel(this) {
  m_leftLabel.setObjectName("lableLeft_QImageContainer");
  m_leftLabel.resize(kLeft, kStripHeight);
  m_clearButton->setToolTip(QStringLiteral("清空所有资源"));
  showHoldsMaterial(false);
  setOperationButtons(-1);
  m_voiceButton->show();
}

QImageContainer::~QImageContainer() = default;

// Null when there is no panel yet or it is of another type, which is why callers test the result.
QImagePanel* QImageContainer::imagePanel() const { return qobject_cast<QImagePanel*>(m_panel); }

void QImageContainer::createPanel() {
  auto* panel = new QImagePanel(this, true);
  panel->setObjectName("container_QImagePanel");
  connect(panel, &QPanel::notifyContainerCmdFromPanel, this, &QImageContainer::responseImagePanel);
  m_panel = panel;
}

const char* QImageContainer::dialogFilter() const { return kImageFilter; }

// Returns -1 for a cell that is not registered. The pointer serves only as a map key and is not
// dereferenced.
int QImageContainer::clipIdOf(QImageWnd* cell) const {
  const auto it = m_cellToClip.find(cell);
  return it == m_cellToClip.end() ? -1 : it->second;
}

QImageWnd* QImageContainer::cellOf(int clipId) const {
  const auto it = m_clipToCell.find(clipId);
  return it == m_clipToCell.end() ? nullptr : it->second;
}

bool QImageContainer::isLiveCell(const QImageWnd* cell) const {
  return m_cellToClip.count(const_cast<QImageWnd*>(cell)) > 0;
}

void QImageContainer::setEffectPanels(QEffectPanelContainerWrapper* panels) {
  m_effects = panels;
  if (QImagePanel* panel = imagePanel()) panel->setEffectContainer(panels);
}

bool QImageContainer::isCollapsed() const {
  const QImagePanel* panel = imagePanel();
  return !panel || panel->isHorizontal();
}

// Entering a clip id a second time moves the id to the new cell, while the older cell keeps its
// own entry in m_cellToClip. forgetCell allows for that.
void QImageContainer::enterCell(QImageWnd* cell, int clipId) {
  m_cellToClip[cell] = clipId;
  m_clipToCell[clipId] = cell;
}

void QImageContainer::forgetCell(QImageWnd* cell) {
  const auto it = m_cellToClip.find(cell);
  if (it == m_cellToClip.end()) return;
  const auto back = m_clipToCell.find(it->second);
  // The reverse entry goes only if it still names this cell. If clip 7 was entered again for
  // another cell, forgetting the old one must not cut clip 7 off from its current cell.
  if (back != m_clipToCell.end() && back->second == cell) m_clipToCell.erase(back);
  m_cellToClip.erase(it);
}

QList<int> QImageContainer::selectedClipIds() const {
  QList<int> ids;
  QImagePanel* panel = imagePanel();
  if (!panel) return ids;
  for (QImageWnd* cell : panel->selection()) {
    const int id = clipIdOf(cell);
    // Drops unregistered cells, whose id is -1, and the post-video clip, so rotation and duration
    // requests name only the remaining clips.
    if (id > 0 && id != kPostVideoClipId) ids << id;
  }
  return ids;
}

void QImageContainer::previewRange(qint64 start, qint64 end, bool exact) {
  // The record lives on the stack, so whoever handles the command must read it during the emit and
  // not keep the pointer. The same holds for the totals and save requests sent below.
  GuiPreviewRange range{start, end, exact ? 1 : 0};
  emitCmd(GuiCmdPreview, &range);
}

void QImageContainer::emitPlay(int mode) { emitCmd(GuiCmdPlay, word(mode)); }

// Walks up the parents to the nearest QMainClient and does nothing if there is none.
void QImageContainer::hideStartPage(bool hide) {
  for (QWidget* w = parentWidget(); w; w = w->parentWidget()) {
    if (auto* client = dynamic_cast<QMainClient*>(w)) {
      client->responsenitialisehide(hide);
      return;
    }
  }
}

void QImageContainer::setOperationButtons(int state) {
  // States 0, 2 and 3 enable all five buttons and state 1 leaves only delete; any other value,
  // such as the -1 used for an empty strip, disables them all.
  const bool all = state == 0 || state == 2 || state == 3;
  m_rotateLeftButton.setEnabled(all);
  m_rotateRightButton.setEnabled(all);
  m_durationButton.setEnabled(all);
  m_saveClipsButton.setEnabled(all);
  m_deleteButton.setEnabled(all || state == 1);
}

// The command is passed on first; a selection state is then also read here, its data being the
// address of an int.
void QImageContainer::responseImagePanel(GuiCmd cmd, void* data) {
  emitCmd(cmd, data);
  if (cmd == GuiCmdSelectionState && data) setOperationButtons(*static_cast<int*>(data));
}

// ----- adding -----

void QImageContainer::openAddDialog() {
  bo::common::CStat::instance().increase(statArray(), 1);
  const QString folder = QString::fromStdWString(host_link::get_config(L"path_user_file_select"));
  const FileChoice choice = chooseFiles({this, kSelectImageTitle, folder, dialogFilter(), true});
  if (!choice.accepted || choice.files.isEmpty()) return;
  host_link::remember_config(L"path_user_file_select", choice.folder.toStdWString());
  // Starts a fresh list of refusals for this addition, and only after the dialog was accepted, so
  // names from an earlier one are not reported again.
  m_refused.clear();
  addPaths(choice.files);
}

void QImageContainer::addFiles(const QStringList& paths) {
  m_truncated = false;
  QStringList files = m_refused.sortOut(paths, isPictureFile);
  if (files.isEmpty()) {
    m_refused.tell(this, 1, kNotAPicture);
    return;
  }
  const int cells = imagePanel() ? imagePanel()->cellCount() : 0;
  if (cells >= kMaxPictures) {
    WarningWnd::showTimerPrompt(this, 5, 0);
    return;
  }
  // Keeps the first files that still fit: with room for three and five chosen, mid keeps three.
  // The flag delays the warning until the engine's answer has been turned into cells.
  if (cells + files.size() > kMaxPictures) {
    files = files.mid(0, kMaxPictures - cells);
    m_truncated = true;
  }
  emitCmd(GuiCmdBeforeAdd, nullptr);
  addClips(files, cells);
}

// Second half of an addition, run on the UI thread. The engine's answer yields the clips, while
// files it refused join those already sorted out in m_refused.
void QImageContainer::addCellsFromNotice(const NoticeText& notice) {
  QImagePanel* panel = imagePanel();
  if (!panel) return;
  int failures = 0;
  const QList<ClipInfo> clips = parserAddClips(failures, notice.text, true, &m_refused);
  for (const ClipInfo& clip : clips) {
    auto* cell = new QPhotoLoadedWnd(panel, panel->cellCount(), clip.length);
    connect(cell, &QImageWnd::notifyParentOperation, panel, &QImagePanel::responseChildEvent);
    cell->setClipId(clip.id);
    // Without an address or with a negative id there is no picture to look up, but the cell is
    // still added.
    if (clip.thumbnailAddress != 0 && clip.id >= 0)
      cell->setPicture(notice.picture(clip.thumbnailAddress));
    cell->setFadeId(clip.fadeId);
    cell->setFeature(featureType());
    cell->show();
    panel->appendCell(cell);
    enterCell(cell, clip.id);
    ++m_cellCount;
  }
  if (!clips.isEmpty()) {
    panel->arrangeCells(0, panel->cellCount(), false);
    // Must follow the loop, because the order is worked out from m_cellToClip and needs every new
    // cell entered.
    sendStripOrder();
    updateTotals(true);
    hideStartPage(true);
  }
  // The limit warning takes precedence over the list of refused files, so one addition shows one
  // message at most. The list is dropped in either case.
  if (m_truncated) {
    m_truncated = false;
    WarningWnd::showTimerPrompt(this, 5, 0);
  } else if (!m_refused.isEmpty()) {
    m_refused.tell(this, 1, kNotAPicture);
    if (panel->cellCount() == 0) hideStartPage(false);
  }
  m_refused.clear();
}

void QImageContainer::showHoldsMaterial(bool holds) {
  m_clearButton->setButtonDisabled(!holds);
  // An empty project has nothing to save: the engine would only fail.
  m_saveButton.setEnabled(holds);
}

void QImageContainer::updateTotals(bool play) {
  QImagePanel* panel = imagePanel();
  if (!panel) return;
  if (panel->cellCount() > 0) showHoldsMaterial(true);
  // Asked with null, cellStartTime serves as the end of the whole strip, hence its total length.
  qint64 total = panel->cellStartTime(nullptr);
  m_totalLength = total;
  emitCmd(GuiCmdTotalLength, &total);
  previewRange(0, total, true);
  if (play) emitPlay(0);
  updateScrollBar();
  // The widget's size has not changed, so Qt would send no resize event; calling the handler
  // directly reruns the layout for the new strip content.
  QResizeEvent event(size(), size());
  resizeEvent(&event);
}

// ----- clearing and deleting -----

void QImageContainer::clearAll() {
  QImagePanel* panel = imagePanel();
  if (panel && panel->cellCount() > 0) {
    showHoldsMaterial(false);
    QList<qint64> addresses;
    // The addresses have to be gathered and released before clearPanel, since they are obtained
    // from the panel's cells.
    panel->collectThumbnailAddresses(addresses);
    releasePointers(addresses);
    panel->clearPanel();
    panel->arrangeCells(0, 0, false);
  }
  m_cellToClip.clear();
  m_clipToCell.clear();
  // State 20 is set by changeTab; the screen is then emptied without the engine being told to
  // clear.
  if (m_jumpState != 20) sendMultimediaClear();
  emitCmd(GuiCmdCleared, word(1));
  emitCmd(GuiCmdReset, nullptr);
  m_totalLength = 0;
  m_cellCount = 0;
  update();
}

void QImageContainer::clearContent() {
  // Any answer but 1 leaves the material, the preview and the buttons as they are.
  if (WarningWnd::askWarning(this, m_clearPrompt, true, false, QString()) != 1) return;
  clearAll();
  previewRange(0, -1, false);
  setOperationButtons(-1);
  QContainer::clearContent();
}

// Releases no thumbnails and leaves the maps alone, because deleteCellReport has done both for the
// last cell before calling this.
void QImageContainer::onCellsEmptied() {
  showHoldsMaterial(false);
  sendMultimediaClear();
  emitCmd(GuiCmdCleared, word(1));
  emitCmd(GuiCmdReset, nullptr);
  if (QImagePanel* panel = imagePanel()) panel->clearPanel();
  m_totalLength = 0;
  m_cellCount = 0;
}

// Called once the panel has taken the cell out of its list, but while the cell object still
// exists: its index and duration are read further down.
void QImageContainer::deleteCellReport(QImageWnd* cell) {
  bo_log(bo::common::LM_INFO, "[INFO][QImageContainer::processDelete in]pWnd = %p\n",
         static_cast<void*>(cell));
  const auto it = m_cellToClip.find(cell);
  QImagePanel* panel = imagePanel();
  // An unregistered cell is ignored, so a second report for the same cell neither deletes the clip
  // again nor lowers the count.
  if (it == m_cellToClip.end() || !panel) return;
  const int id = it->second;
  if (cell->thumbnailAddress() != 0) releasePointer(cell->thumbnailAddress());
  // The clips before and after the pictures are not deleted through this request; only their cells
  // are forgotten.
  if (id != kPreVideoClipId && id != kPostVideoClipId) deleteClip(id);
  forgetCell(cell);
  if (m_cellCount > 0) --m_cellCount;
  if (panel->cellCount() == 0) {
    onCellsEmptied();
    return;
  }
  sendStripOrder();
  qint64 total = panel->cellStartTime(nullptr);
  m_totalLength = total;
  emitCmd(GuiCmdTotalLength, &total);
  updateScrollBar();
  const int index = cell->index();
  // The old index now points at the cell that moved up. If the last cell was deleted nothing
  // follows it, and the preview is left alone.
  if (index < 0 || index >= panel->cellCount()) return;
  // Keep the preview where it was in the pictures that remain.
  const qint64 s = panel->cellStartTime(panel->cells()[index]);
  const qint64 d = cell->duration();
  const qint64 h = panel->playPosition();
  // With cells of 3 seconds and the second deleted, s and d are both 3: a position of 7 becomes 4,
  // the same picture as before, while a position of 4 lies before 6 and stays 4.
  previewRange(h >= s + d ? h - d : h, total, false);
  emitPlay(2);
}

void QImageContainer::sendStripOrder() {
  if (QImagePanel* panel = imagePanel()) sortClips(panel->cells(), m_cellToClip);
}

// ----- strip reports -----

void QImageContainer::responsePanelOperation(panelOperation operation, QOperationEventParam param) {
  QImagePanel* panel = imagePanel();
  if (!panel) return;
  auto* cell = qobject_cast<QImageWnd*>(param.sender);
  const qint64 total = panel->cellStartTime(nullptr);
  switch (operation) {
    case PanelCellRemoved:
      if (cell) deleteCellReport(cell);
      break;
    case PanelCellMoved:
      sendStripOrder();
      if (cell) previewRange(panel->cellStartTime(cell), total, false);
      emitPlay(2);
      break;
    case PanelCellChosen: {
      // The width test also protects the division by the cell's width below.
      if (!cell || !panel->cells().contains(cell) || cell->width() <= 0) break;
      const int w = width();
      // The inner max keeps the upper bound from falling below kLeft in a narrow window, since
      // std::clamp requires ordered bounds.
      const int x =
          std::clamp(mapFromGlobal(QCursor::pos()).x(), kLeft, std::max(kLeft, w - kLeft));
      const int scroll = m_scrollArea ? m_scrollArea->horizontalScrollBar()->value() : 0;
      // Turns the click into a time by its share of the cell's width. Scroll 100, x 244 and a cell
      // at 200 give 100 pixels; in a cell 200 wide lasting 4000000 that is 2000000 after its
      // start. The cast comes before the multiplication so the product does not overflow an int.
      const qint64 time =
          panel->cellStartTime(cell) +
          static_cast<qint64>(scroll + x - cell->x() - kLeft) * cell->duration() / cell->width();
      previewRange(time, total, false);
      emitPlay(2);
      break;
    }
    case PanelCellCode5:
      if (cell && panel->cells().contains(cell)) {
        const qint64 start = panel->cellStartTime(cell);
        previewRange(start, start + 1000000, true);
        emitPlay(0);
      }
      break;
    case PanelRefresh:
      if (QImageWnd* marked = panel->transitionMarkedCell()) {
        const qint64 start = panel->cellStartTime(marked);
        previewRange(std::max<qint64>(0, start - kTransitionPreviewLeadUs),
                     start + kTransitionPreviewAfterUs, true);
        emitPlay(0);
      }
      break;
    case PanelTransitionPressed: emitCmd(GuiCmdPause, nullptr); break;
    case PanelOnlyThemeCellsLeft:
      clearAll();
      hideScrollBar();
      break;
    default: break;
  }
}

// ----- operations on the selection -----

void QImageContainer::contextOperation(int kind) {
  QImagePanel* panel = imagePanel();
  if (!panel) return;
  if (panel->selection().isEmpty()) {
    // With nothing selected, delete applies to the marked transition and to a selected music
    // track; the other kinds only report the selection state.
    if (kind == 5) {
      if (QImageWnd* marked = panel->transitionMarkedCell()) {
        if (!marked->isVideoCell()) {
          GuiMultimediaCommand command("multimedia.set_image_fade");
          bo::common::json_put_wstring(command.payload, L"clip_id",
                                       std::to_wstring(clipIdOf(marked)));
          bo::common::json_put_wstring(command.payload, L"fade_id", L"-1");
          // The cell drops its transition only after the engine confirms, so the two stay in step.
          if (command.sendAndConfirm())
            if (auto* photo = qobject_cast<QPhotoLoadedWnd*>(marked)) photo->setFadeId(-1);
        }
        const qint64 start = panel->cellStartTime(marked);
        panel->clearTransitionMark();
        previewRange(start, -1, true);
        emitPlay(0);
      }
      if (panel->soundRow() && panel->soundRow()->hasSelectedTrack() && m_effects)
        m_effects->musicPanel()->responseClicked(-1);
    }
    panel->reportSelectionState();
    return;
  }
  QImageWnd* first = panel->firstSelectedCell();
  // Taken before the operation, because deleting removes the cell it is measured from.
  const qint64 firstStart = panel->cellStartTime(first);
  switch (kind) {
    case 0:
    case 1: {
      const bool clockwise = kind == 0;
      // If the request fails, no cell is turned. Clockwise is sent as -1, the other direction as
      // 1.
      if (!sendRotateClips(clockwise ? -1 : 1, selectedClipIds())) break;
      for (QImageWnd* cell : panel->selection()) {
        auto* photo = qobject_cast<QPhotoLoadedWnd*>(cell);
        if (!photo) continue;
        photo->rotatePicture(clockwise);
        if (auto* video = qobject_cast<QVideoLoadedWnd*>(cell)) video->requestThumbnails();
      }
      previewRange(firstStart, panel->cellStartTime(nullptr), false);
      emitPlay(2);
      break;
    }
    case 2: {
      emitCmd(GuiCmdPause, nullptr);
      DurationRecord record;
      record.duration = first ? first->duration() : 0;
      QMvDurationWnd dialog(this, &record);
      dialog.setAnchor(m_durationButton.mapToGlobal(QPoint(0, 0)));
      if (dialog.exec() != QDialog::Accepted || record.duration <= 0) break;
      // Cell lengths change only when the engine took the new duration; otherwise strip and
      // timeline would disagree.
      if (!timelineChanged(
              setImagesDuration(selectedClipIds(), record.duration, record.applyToAll)))
        break;
      panel->setCellsDuration(record.duration, record.applyToAll);
      panel->arrangeCells(0, panel->cellCount(), false);
      qint64 total = panel->cellStartTime(nullptr);
      m_totalLength = total;
      emitCmd(GuiCmdTotalLength, &total);
      m_applyAll = record.applyToAll;
      // The start is measured again after rearranging, as longer or shorter cells ahead shift it;
      // a change to all pictures plays from 0.
      previewRange(record.applyToAll ? 0 : panel->cellStartTime(panel->firstSelectedCell()), -1,
                   true);
      emitPlay(0);
      break;
    }
    case 5:
      panel->clickDelete();
      if (panel->cellCount() == 0) break;
      // Bounds the start by the length that remains after the deletion.
      previewRange(std::min(firstStart, panel->cellStartTime(nullptr)), -1, true);
      emitPlay(0);
      break;
    default: break;
  }
}

void QImageContainer::selectAll() {
  if (QImagePanel* panel = imagePanel()) panel->selectAll();
}

void QImageContainer::voiceEntry() { emitCmd(GuiCmdVolume, word(0)); }

bool QImageContainer::canLeave() {
  QImagePanel* panel = imagePanel();
  // Asks only when cells exist, the work changed since the last save and no tab switch is under
  // way. Agreeing also folds an expanded strip.
  if (m_jumpState != 20 && panel && panel->cellCount() > 0 &&
      work_changes::work_changed_since_save()) {
    if (WarningWnd::askPrompt(this, 0, 0, true, QString()) != 1) return false;
    if (!panel->isHorizontal()) {
      setHorizontal(true);
      emitCmd(GuiCmdExpandStrip, word(0));
    }
  }
  return true;
}

// ----- saving -----

void QImageContainer::save() {
  bo::common::CStat::instance().increase(statArray(), 2);
  SaveVideoParam request;
  request.source_kind = 1;
  emitCmd(GuiCmdSave, &request);
}

void QImageContainer::saveClips() {
  bo::common::CStat::instance().increase(statArray(), 2);
  SaveClipsParam request;
  request.source_kind = 1;
  if (QImagePanel* panel = imagePanel()) {
    for (QImageWnd* cell : panel->cells()) {
      auto* segment = new SaveClipInfo;
      // Segments follow one another without gaps: cells of 3 and 2 seconds give 0 to 3 and 3 to 5.
      segment->start_pos = panel->cellStartTime(cell);
      segment->end_pos = segment->start_pos + cell->duration();
      request.segments.append(segment);
    }
  }
  request.segment_count = request.segments.size();
  emitCmd(GuiCmdSaveClips, &request);
}

// ----- layout -----

void QImageContainer::resizeEvent(QResizeEvent*) {
  const int w = width();
  m_addButton.move(0, 0);
  const int top = m_addButton.y();
  // The offset of 2 leaves one free column for a separator: a button ending at 99 puts the next at
  // 101, and paintEvent draws at 100. Buttons placed at right() itself overlap their neighbour by
  // one column.
  m_selectAllButton.move(right(m_addButton) + 2, top);
  m_rotateLeftButton.move(right(m_selectAllButton), top);
  m_rotateRightButton.move(right(m_rotateLeftButton), top);
  m_durationButton.move(right(m_rotateRightButton), top);
  m_deleteButton.move(right(m_durationButton), top);
  m_voiceButton->move(right(m_deleteButton) + 2, top);
  m_changeTabButton.move(w - m_changeTabButton.width(), top);
  // Placed from the right edge inwards, again with a free column: a tab button at 740 and a save
  // button 80 wide give 659 to 738, leaving 739 for the line.
  m_saveButton.move(m_changeTabButton.x() - m_saveButton.width() - 1, top);
  for (QWidget* b :
       {static_cast<QWidget*>(&m_durationButton), static_cast<QWidget*>(&m_deleteButton),
        static_cast<QWidget*>(m_voiceButton), static_cast<QWidget*>(&m_changeTabButton),
        static_cast<QWidget*>(&m_saveButton)})
    b->show();
  m_saveMenuButton.hide();
  m_saveClipsButton.hide();
  m_zoom.hide();
  m_leftLabel.move(0, kButtonRow);
  // An expanded strip fills the height under the buttons but never less than kStripHeight: height
  // 600 gives 561, height 200 gives 175 rather than 161.
  const int stripHeight =
      isCollapsed() ? kStripHeight : std::max(kStripHeight, height() - kButtonRow);
  if (m_scrollArea) m_scrollArea->setGeometry(kLeft, kButtonRow, w - kLeft, stripHeight);
  if (m_panel) {
    m_panel->move(0, 0);
    // The panel is at least as wide as the visible area and keeps a greater width, which is what
    // can be scrolled.
    m_panel->resize(std::max(m_panel->width(), w - kLeft), stripHeight);
  }
  updateScrollBar();
}

void QImageContainer::paintEvent(QPaintEvent* event) {
  QContainer::paintEvent(event);
  QPainter painter(this);
  painter.setPen(QColor(233, 233, 233));
  for (int x : {right(m_addButton) + 1, right(m_deleteButton) + 1, right(*m_voiceButton) + 1,
                m_changeTabButton.x() - 1, m_saveButton.x() - 1})
    painter.drawLine(x, 0, x, kButtonRow);
}

// ----- files changed after the add -----

bool QImageContainer::postSourceChanged(const char* name, const wchar_t* payload) {
  // Runs on the notifying thread: the payload is parsed here and the result posted, so no widget
  // is touched. True means the message was taken.
  if (!name || !payload || std::strcmp(name, "gui.livewindow.source_changed") != 0) return false;
  QCoreApplication::postEvent(this, new QSourceChangedGuiEvent(SourceChange::fromNotice(payload)));
  return true;
}

void QImageContainer::markSourceChanged(const SourceChange& source) {
  if (source.change == SourceChange::None) return;
  auto* cell = qobject_cast<QPhotoLoadedWnd*>(cellOf(source.clipId));
  // The clip may have been deleted between the notice and this event, so a missing cell is logged
  // and not treated as an error.
  if (!cell) {
    bo_log(bo::common::LM_INFO, "QImageContainer::markSourceChanged: clip %d has no cell here\n",
           source.clipId);
    return;
  }
  cell->markSourceChange(source.change, source.file);
}

void QImageContainer::customEvent(QEvent* event) {
  // The type is tested first because only a QGuiEvent has the code field the cast reads.
  if (event->type() == gui_events::GUI &&
      static_cast<QGuiEvent*>(event)->code == EditingSourceChanged) {
    if (auto* changed = dynamic_cast<QSourceChangedGuiEvent*>(event))
      markSourceChanged(changed->source);
    return;
  }
  QContainer::customEvent(event);
}

// ----- QPhotoContainer -----

QPhotoContainer::QPhotoContainer(QWidget* parent) : QImageContainer(parent) {
  setObjectName("photoWnd_QOperationContainer");
  m_clearPrompt = QStringLiteral("确认要清空所有图片吗？");
  initScrollArea();
  if (m_panel)
    m_panel->setHintTexts(QStringLiteral("请添加图片"),
                          QStringLiteral("(将图片直接拖进来也行哦!)"));
}

void QPhotoContainer::handleHostMessage(void*, void*, const char* name, const wchar_t* payload) {
  if (!name || !payload) return;
  if (postSourceChanged(name, payload)) return;
  // The posted text comes back on the UI thread through noticeText, where cells may be created.
  if (std::strcmp(name, "gui.operationcontainer.add_clip_state") == 0)
    postNotificationText(payload, this);
}

void QPhotoContainer::noticeText(const NoticeText& notice) { addCellsFromNotice(notice); }

// The type behind data depends on the command, so each case casts it differently and checks for
// null where it reads it.
void QPhotoContainer::onContainerCmd(GuiCmd cmd, void* data) {
  QImagePanel* panel = imagePanel();
  if (!panel) return;
  switch (cmd) {
    case GuiCmdPosition:
      if (data) panel->setPlayPosition(static_cast<GuiPositionReport*>(data)->position);
      break;
    case GuiCmdPause:
    case GuiCmdPlay: panel->onContainerCmd(cmd, data); break;
    case GuiCmdThemeLengths:
      if (data && static_cast<qint64*>(data)[0] == 0 && panel->cellCount() >= 2)
        panel->removeThemeCells();
      break;
    case GuiCmdMusicChanged: {
      // The music's name; empty (or none) removes the track.
      const auto* name = static_cast<const QString*>(data);
      if (panel->soundRow()) panel->soundRow()->setMusicTrack(name ? *name : QString());
      break;
    }
    case GuiCmdBeforeAdd: openAddDialog(); break;
    default: break;
  }
}

void QPhotoContainer::openHelp() {
  QDesktopServices::openUrl(QUrl(
      QString::fromStdString(bo::config::setting(bo::config::settings::site1_photo_help_url))));
}

void QPhotoContainer::changeTab() {
  if (WarningWnd::askPrompt(this, 20, 0, true, QString()) != 1) return;
  // Set before the signal, so that canLeave does not ask again and clearAll skips the engine's
  // clear if either runs during the switch.
  m_jumpState = 20;
  emit notifyChange(22);
}

void QPhotoContainer::clickSizeChange() {
  // Read before the switch and reused for the report: a collapsed strip is expanded and reported
  // as 1, an expanded one is folded and reported as 0.
  const bool collapsed = isCollapsed();
  setHorizontal(!collapsed);
  QResizeEvent event(size(), size());
  resizeEvent(&event);
  emitCmd(GuiCmdExpandStrip, word(collapsed ? 1 : 0));
}

void QPhotoContainer::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  QImagePanel* panel = imagePanel();
  if (!panel) return;
  if (QWidget* hover = panel->hoverFrame()) hover->hide();
  panel->clearSelection();
  panel->reportSelectionState();
}

void QPhotoContainer::applyTransition(int fadeId) {
  // A hidden container is treated as having no strip, so a transition chosen for another screen
  // does not alter its cells.
  QImagePanel* strip = isHidden() ? nullptr : imagePanel();
  auto* cell = strip ? qobject_cast<QPhotoLoadedWnd*>(strip->transitionMarkedCell()) : nullptr;
  if (!cell) return;
  // The engine is asked first; on failure the cell keeps its old transition.
  if (!cut_requests::setImageFade(cell->clipId(), fadeId)) return;
  cell->setFadeId(fadeId);
  cell->update();
  strip->tellTransitions();
  strip->requestRefresh();
}
