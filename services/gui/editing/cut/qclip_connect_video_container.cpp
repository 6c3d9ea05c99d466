/*
 * Runs the cut-and-join screen by turning button presses, chosen files and events of the strip
 * into calls on the panel, requests to the engine and GuiCmd messages for the host. Files pass
 * takesFile and go out as add requests; cells appear only when the answer reaches noticeText,
 * which appends them, sends the strip's order and starts the preview. Deleting, retiming and
 * rotating also pair an engine request with a change of the strip, so both keep the same clips and
 * times. The total length is held both here and as the panel's duration. Many actions first forget
 * the last split, since it can be taken back only while its pair is remembered.
 */
#include "services/gui/editing/cut/qclip_connect_video_container.h"

#include <QDesktopServices>
#include <QPainter>
#include <QScrollBar>
#include <QUrl>

#include "common/config/settings_catalogue.h"
#include "common/json/json_document.h"
#include "services/gui/editing/cut/clip_requests.h"
#include "services/gui/editing/cut/qclip_connect_panel.h"
#include "services/gui/editing/cut/qclip_render_wnd.h"
#include "services/gui/editing/cut/qsound_panel.h"
#include "services/gui/editing/editing_events.h"
#include "services/gui/editing/file_dialog.h"
#include "services/gui/editing/qmv_duration_wnd.h"
#include "services/gui/editing/save_params.h"
#include "services/gui/core/host_link.h"
#include "services/gui/widgets/qcustomize_push_button.h"
#include "services/gui/widgets/qcustomize_scroll_area.h"
#include "services/gui/widgets/warning_wnd.h"

namespace {

// Two semicolons part the entries and spaces part the patterns within one. The filter only narrows
// what the dialog shows: addFiles still runs each chosen path through takesFile.
const char* const kMixedFilter =
    "ALL(*.png *.jpg *.bmp *.jpeg *.mp4 *.flv *.avi *.wmv *.3gp *.mov *.mpg *.rmvb *.mts "
    "*.mkv);;Images (*.png *.jpg *.bmp *.jpeg);;Videos (*.mp4 *.flv *.avi *.wmv *.3gp *.mov "
    "*.mpg *.rmvb *.mts *.mkv);;MP4 (*.mp4);;AVI (*.avi);;MOV (*.mov)";

// Packs a small number into the pointer argument of emitCmd, so the receiver must read it as a
// number and not follow it. word(0) is therefore the same as a null pointer. The step through
// intptr_t widens the int to pointer size before the cast.
void* word(int value) { return reinterpret_cast<void*>(static_cast<std::intptr_t>(value)); }

// A file dropped alone is decided as it is in a group.
bool takesFile(const QString& path) { return offeredAsVideo(path) || isPictureFile(path); }

}  // namespace

QClipConnectVideoContainer::QClipConnectVideoContainer(QWidget* parent)
    : QClipVideoContainer(parent, false),
      m_revokeButton(QStringLiteral("取消剪切"), this),
      m_splitButton(QStringLiteral("剪切"), this),
      m_leftLabel(this) {
  setObjectName("clipconnectVideoWnd_QOperationContainer");
  // Virtual calls made from this body reach this class's overrides, makePanel included; from the
  // base constructor they would not. The panel is still checked for null below.
  setUpScrollArea();
  if (m_clipPanel) m_clipPanel->setObjectName("container_QClipConnectPanel");
  m_revokeButton.setObjectName("revoke_split_QClipConnectVideoContainer");
  m_revokeButton.resize(78, 39);
  m_revokeButton.setEnabled(false);
  connect(&m_revokeButton, &QPushButton::released, this,
          &QClipConnectVideoContainer::response_revoke_split);
  m_splitButton.setObjectName("split_QClipConnectVideoContainer");
  m_splitButton.resize(78, 39);
  m_splitButton.setEnabled(false);
  connect(&m_splitButton, &QPushButton::released, this,
          &QClipConnectVideoContainer::response_split);
  m_leftLabel.setObjectName("lableLeft_QImageContainer");
  // The 44 pixels are the left margin that resizeEvent keeps free when it places the scroll area
  // at x 44.
  m_leftLabel.resize(44, 175);
  // These stay off until applyButtonState gets a selection state that allows them.
  for (QPushButton* b : {&m_rotateLeftButton, &m_rotateRightButton, &m_durationButton,
                         &m_deleteButton, &m_saveClipsButton, &m_saveMenuButton})
    b->setEnabled(false);
  // The panel can drop its split pair without this class asking, so the button follows the signal
  // as well as clearSplitPair.
  if (auto* panel = connectPanel())
    connect(panel, &QClipConnectPanel::splitPairCleared, this,
            [this] { m_revokeButton.setEnabled(false); });
}

QClipVideoPanel* QClipConnectVideoContainer::makePanel() {
  return new QClipConnectPanel(this, m_cutButton, m_positionLabel);
}

// Gives null when there is no panel or it is of another type; callers check before use.
QClipConnectPanel* QClipConnectVideoContainer::connectPanel() const {
  return qobject_cast<QClipConnectPanel*>(m_clipPanel);
}

void QClipConnectVideoContainer::openHelp() {
  QDesktopServices::openUrl(QUrl(
      QString::fromStdString(bo::config::setting(bo::config::settings::site1_cutjoin_help_url))));
}

// Ends the chance to take the last cut back. The button is switched off even without a panel, so
// it cannot stay enabled with no pair behind it.
void QClipConnectVideoContainer::clearSplitPair() {
  if (QClipConnectPanel* panel = connectPanel()) panel->forgetSplitPair();
  m_revokeButton.setEnabled(false);
}

// Adds what addFile leaves out: forgetting the split pair and counting the action.
bool QClipConnectVideoContainer::addChosenFile(const QString& path) {
  clearSplitPair();
  countStat(1);
  return addFile(path);
}

int QClipConnectVideoContainer::cellCount() const {
  return m_clipPanel ? m_clipPanel->cellCount() : 0;
}

// The result is true even for a refused file, so it does not tell whether a clip was added. An
// accepted file has no cell yet on return; noticeText makes it from the engine's answer.
bool QClipConnectVideoContainer::addFile(const QString& path) {
  m_lastAddCount = 1;
  if (m_refused.sortOut({path}, takesFile).isEmpty()) {
    m_refused.tell(this, 2, kNotAVideoOrPicture);
    return true;
  }
  emitCmd(GuiCmdBeforeAdd, nullptr);
  // After the cells there are: the strip numbers its cells from 1.
  addClip(path, static_cast<unsigned>(cellCount() + 1));
  return true;
}

bool QClipConnectVideoContainer::addFiles(const QStringList& paths) {
  const QStringList kept = m_refused.sortOut(paths, takesFile);
  if (kept.isEmpty()) {
    m_refused.tell(this, 2, kNotAVideoOrPicture);
    return true;
  }
  emitCmd(GuiCmdBeforeAdd, nullptr);
  // Here the bare cell count is passed, 3 for a strip of three cells, where addFile passes 4 as
  // the number of its single new clip.
  addClips(kept, cellCount());
  return true;
}

void QClipConnectVideoContainer::openAddDialog() {
  const QString folder = QString::fromStdWString(host_link::get_config(L"path_user_file_select"));
  const FileChoice choice = chooseFiles({this, kAddVideoTitle, folder, kMixedFilter, true});
  // Leaving before anything is changed means a cancelled dialog keeps the remembered folder and
  // the split that can still be revoked.
  if (!choice.accepted || choice.files.isEmpty()) return;
  host_link::remember_config(L"path_user_file_select", choice.folder.toStdWString());
  clearSplitPair();
  addFiles(choice.files);
}

// Appends the clips of an add answer to the end of the strip, then brings the engine, the host and
// the layout in line with the new length. An answer without clips still reports refused files and
// lays the strip out again, but starts no preview.
void QClipConnectVideoContainer::noticeText(const NoticeText& notice) {
  QClipConnectPanel* panel = connectPanel();
  if (!panel) return;
  int failures = 0;
  const QList<ClipInfo> clips = parserAddClips(failures, notice.text, true, &m_refused);
  bool pictured = false;
  for (const ClipInfo& clip : clips) {
    const QString path = QString::fromStdWString(clip.fileName);
    // After the loop this holds the last clip's path, which saveCheckedSegments uses for cells
    // without a file of their own.
    m_videoFileName = path;
    panel->setVideoName(baseName(path));
    // Clips are laid end to end: with a strip of 5000000 and a clip of 3000000, the cell covers
    // 5000000 to 8000000. Storing the new end as the duration at once makes the next clip start
    // there.
    const qint64 start = panel->duration();
    const qint64 end = start + clip.length;
    panel->setDuration(end);
    m_totalLength = end;
    const QImage picture = notice.picture(clip.thumbnailAddress);
    panel->addCell(clip.id, start, end, picture, clip.fadeId, path);
    pictured = pictured || !picture.isNull();
    m_saveButton.setEnabled(true);
    m_clearButton->setButtonDisabled(false);
    updateScrollBar();
    panel->onSelectionChanged();
  }
  if (!clips.isEmpty()) {
    // The engine takes the strip's order before the preview starts: a new
    // order stops the preview.
    panel->sendStripOrder();
    // The receiver gets the address of a local, so it must read the value during the call and not
    // keep the pointer.
    qint64 total = m_totalLength;
    emitCmd(GuiCmdTotalLength, &total);
    panel->sendPreview(0, total, true);
    if (pictured) emitCmd(GuiCmdPlay, word(0));
  }
  m_refused.tell(this, 2, kNotAVideoOrPicture);
  // Passing the current zoom again changes no setting but sizes the new cells and updates the
  // scroll bar.
  responseProgressMoveZoom(panel->zoomFactor());
  // An add without clips keeps the start page.
  if (!clips.isEmpty()) hideStartPage();
}

void QClipConnectVideoContainer::videoSavedown() {
  countStat(2);
  saveCheckedSegments();
}

// Sends one segment per checked cell, in the order of the panel's cells. With a panel but nothing
// checked, no command goes out.
void QClipConnectVideoContainer::saveCheckedSegments() {
  QClipConnectPanel* panel = connectPanel();
  SaveClipsParam param;
  param.source_kind = 3;
  if (panel) {
    if (panel->checkedCells().isEmpty()) return;
    for (QClipRenderWnd* cell : panel->cells()) {
      if (!panel->isCellChecked(cell)) continue;
      auto* info = new SaveClipInfo;
      // Each segment is named after its own file.
      info->file_name = cell->sourceFile().isEmpty() ? m_videoFileName : cell->sourceFile();
      // These are positions on the joined timeline, not within the source file: a clip placed
      // after 5000000 starts at 5000000 here.
      info->start_pos = cell->rangeStart();
      info->end_pos = cell->rangeEnd();
      param.segments << info;
    }
  }
  param.segment_count = param.segments.size();
  emitCmd(GuiCmdSaveClips, &param);
}

void QClipConnectVideoContainer::resetContent() {
  QClipVideoContainer::resetContent();
  // The zoom control and the panel each hold a zoom value, so both are set back to 0.
  m_zoom.setZoomPosition(0);
  if (QClipConnectPanel* panel = connectPanel()) panel->setZoom(0);
  clearSplitPair();
  // An empty project has nothing to cut.
  m_splitButton.setEnabled(false);
}

void QClipConnectVideoContainer::voiceEntry() { emitCmd(GuiCmdVolume, word(0)); }

void QClipConnectVideoContainer::changeTab() {
  // Any answer but 1 leaves the screen and its split pair as they are.
  if (WarningWnd::askPrompt(this, 20, 0, true, QString()) != 1) return;
  clearSplitPair();
  // Set before the signal, because directly connected receivers run inside the emit and may read
  // it.
  m_jumpState = 20;
  emit notifyChange(22);
}

void QClipConnectVideoContainer::selectAll() {
  if (m_clipPanel) m_clipPanel->checkAll();
}

void QClipConnectVideoContainer::onContainerCmd(GuiCmd cmd, void* data) {
  if (cmd == GuiCmdMusicChanged) {
    // The music's name; empty (or none) removes the track.
    const auto* name = static_cast<const QString*>(data);
    // This command's data must point to a QString or be null. It is handled completely here and
    // does not go on to the base class.
    setMusicTrack(name ? *name : QString());
    return;
  }
  QClipVideoContainer::onContainerCmd(cmd, data);
}

void QClipConnectVideoContainer::setMusicTrack(const QString& name) {
  clearSplitPair();
  if (m_clipPanel && m_clipPanel->soundRow()) m_clipPanel->soundRow()->setMusicTrack(name);
}

// Only asks the panel to cut. The revoke button changes later, when the panel reports
// PanelSplitDone to responsePanelOperation.
void QClipConnectVideoContainer::response_split() {
  if (m_clipPanel) m_clipPanel->clickClip();
}

void QClipConnectVideoContainer::response_revoke_split() {
  if (QClipConnectPanel* panel = connectPanel()) panel->revokeSplit();
  m_revokeButton.setEnabled(false);
}

void QClipConnectVideoContainer::responsePanelOperation(panelOperation operation,
                                                        QOperationEventParam param) {
  QClipConnectPanel* panel = connectPanel();
  if (!panel) return;
  if (operation == PanelCellRemoved || operation == PanelSplitAsked) {
    if (operation == PanelCellRemoved) {
      if (auto* cell = qobject_cast<QClipRenderWnd*>(param.sender)) {
        // The removed cell must still exist here, as its length and clip id are read. A total of
        // 8000000 less a cell of 3000000 leaves 5000000. The engine's delete answer then retimes
        // the strip before the order is sent.
        m_totalLength -= cell->rangeLength();
        panel->applyTimeInfo(deleteClipAnswer(cell->clipId()));
        panel->sendStripOrder();
      }
    }
    updateScrollBar();
    panel->update();
  } else if (operation == PanelCutPossible) {
    m_splitButton.setEnabled(true);
  } else if (operation == PanelCutImpossible) {
    m_splitButton.setEnabled(false);
  } else if (operation == PanelSplitDone) {
    // A reported split enables the button only if the panel really holds a pair to restore.
    m_revokeButton.setEnabled(panel->hasSplitPair());
  }
}

// Switches all six off first, so an unknown state leaves them disabled. States 0 and 3 enable all,
// 1 only delete, and 2 all but the save menu. The split and revoke buttons follow the panel's
// events instead.
void QClipConnectVideoContainer::applyButtonState(int state) {
  QPushButton* six[] = {&m_rotateLeftButton, &m_rotateRightButton, &m_durationButton,
                        &m_deleteButton,     &m_saveClipsButton,   &m_saveMenuButton};
  for (QPushButton* b : six) b->setEnabled(false);
  if (state == 0 || state == 3) {
    for (QPushButton* b : six) b->setEnabled(true);
  } else if (state == 1) {
    m_deleteButton.setEnabled(true);
  } else if (state == 2) {
    for (QPushButton* b : six) b->setEnabled(b != &m_saveMenuButton);
  }
}

// Kinds 0 and 1 rotate the checked cells, 2 sets picture durations and 5 deletes; 3 and 4 only
// forget the split pair.
void QClipConnectVideoContainer::contextOperation(int kind) {
  QClipConnectPanel* panel = connectPanel();
  if (!panel) return;
  clearSplitPair();
  if (kind == 3 || kind == 4) return;
  // With nothing checked only delete has a meaning: it removes the marked transition and the
  // selected music track.
  if (panel->checkedCells().isEmpty()) {
    if (kind != 5) return;
    if (QClipRenderWnd* marked = panel->transitionCell()) {
      // The cell's own id becomes -1 only after the request succeeds, so the strip does not lose a
      // transition the engine still has.
      if (cut_requests::setImageFade(marked->clipId(), -1)) marked->setFadeId(-1);
      // The mark goes with its transition: a transition picked next has no
      // boundary to go to until one is marked again.
      panel->clearSelections(2);
    }
    if (panel->soundRow() && panel->soundRow()->hasSelectedTrack()) setMusicTrack(QString());
    return;
  }
  QList<int> ids;
  for (QClipRenderWnd* c : panel->cells())
    if (panel->isCellChecked(c)) ids << c->clipId();
  if (kind == 0 || kind == 1) {
    // The same sign goes to the engine and to the cells' pictures, so the thumbnails turn without
    // being requested again.
    const int direction = kind == 0 ? -1 : 1;
    sendRotateClips(direction, ids);
    for (QClipRenderWnd* c : panel->checkedCells()) c->rotatePicture(direction);
    panel->sendPreview(panel->cellTimelineStart(panel->firstCheckedCell()), -1, true);
    emitCmd(GuiCmdPlay, word(0));
    return;
  }
  if (kind == 2) {
    // Playback stops before the modal dialog opens, and cancelling returns without a play command.
    emitCmd(GuiCmdPause, nullptr);
    DurationRecord record;
    record.duration = 4000000;
    QMvDurationWnd dialog(this, &record);
    dialog.setTopText(QStringLiteral("设置时长只针对图片"));
    dialog.setAnchor(m_durationButton.mapToGlobal(QPoint(0, 0)));
    if (dialog.exec() != QDialog::Accepted || record.duration <= 0) return;
    clearSplitPair();
    panel->applyTimeInfo(setImagesDuration(ids, record.duration, record.applyToAll));
    // The new durations move cell bounds, so the total is read back from the panel after the
    // answer is applied, then shared with the panel and the host.
    m_totalLength = panel->totalLength();
    panel->setDuration(m_totalLength);
    qint64 total = m_totalLength;
    emitCmd(GuiCmdTotalLength, &total);
    panel->sendPreview(record.applyToAll ? 0 : panel->cellTimelineStart(panel->firstCheckedCell()),
                       -1, true);
    emitCmd(GuiCmdPlay, word(0));
    responseProgressMoveZoom(panel->zoomFactor());
    return;
  }
  if (kind == 5) {
    // The loop runs over its own list because it changes the selection as it goes. Each cell is
    // unchecked before its deletion so the selection does not keep a removed cell.
    const QList<QClipRenderWnd*> checked = panel->checkedCells();
    for (QClipRenderWnd* c : checked) {
      panel->setCellChecked(c, false);
      panel->deleteSegmentCell(c);
    }
    clearSplitPair();
  }
}

void QClipConnectVideoContainer::responseProgressMoveZoom(double zoom) {
  QClipConnectPanel* panel = connectPanel();
  if (!panel) return;
  QCustomizeScrollArea* area = scrollArea();
  if (!area) {
    panel->setZoom(zoom);
    panel->relayoutByZoom();
    return;
  }
  QScrollBar* bar = area->horizontalScrollBar();
  area->setHorizontalScrollBarPolicy(panel->containsX(width()) ? Qt::ScrollBarAlwaysOn
                                                               : Qt::ScrollBarAlwaysOff);
  // Marker and scroll values must be read before the relayout, which changes them.
  const int oldMarker = panel->markerX();
  const int oldValue = bar->value();
  const int oldMaximum = bar->maximum();
  hideScrollBar();
  panel->setZoom(zoom);
  panel->relayoutByZoom();
  updateScrollBar();
  // The marker keeps its place on screen: the view moves as far as it did.
  const bool alwaysOn = area->horizontalScrollBarPolicy() == Qt::ScrollBarAlwaysOn;
  // If the marker moves from 300 to 600 while the view stood at 100, the view goes to 400 and the
  // marker stays 200 pixels from its left edge. A strip that could not scroll before, or cannot
  // now, starts at 0.
  if (bar->maximum() > 0 && alwaysOn && oldMaximum != 0)
    bar->setValue(panel->markerX() - oldMarker + oldValue);
  else
    bar->setValue(0);
}

void QClipConnectVideoContainer::resizeEvent(QResizeEvent* event) {
  QClipVideoContainer::resizeEvent(event);
  // Gives the last pixel inside the button. For a 78 pixel button at 0 that is 77, so a neighbour
  // at right + 2 leaves pixel 78 free for the line paintEvent draws. Each move uses the previous
  // button's place, so the order matters.
  auto right = [](const QWidget& b) { return b.x() + b.width() - 1; };
  const int top = m_addButton.y();
  const int w = width();
  m_addButton.move(0, 0);
  m_selectAllButton.move(right(m_addButton) + 2, top);
  m_rotateLeftButton.move(right(m_selectAllButton), top);
  m_rotateRightButton.move(right(m_rotateLeftButton), top);
  m_durationButton.move(right(m_rotateRightButton), top);
  m_deleteButton.move(right(m_durationButton), top);
  m_voiceButton->move(right(m_deleteButton) + 2, top);
  m_changeTabButton.move(w - m_changeTabButton.width(), top);
  m_saveButton.move(m_changeTabButton.x() - m_saveButton.width() - 1, top);
  // The save-segments button stands left of the save button one save
  // button's width away: it takes that width too, which its words need (20
  // pixels showed two of its four characters).
  m_saveMenuButton.resize(m_saveButton.size());
  m_saveMenuButton.move(m_saveButton.x() - m_saveButton.width() - 1, top);
  for (QWidget* b :
       {static_cast<QWidget*>(&m_saveMenuButton), static_cast<QWidget*>(&m_durationButton),
        static_cast<QWidget*>(&m_changeTabButton), static_cast<QWidget*>(&m_deleteButton),
        static_cast<QWidget*>(&m_saveButton), static_cast<QWidget*>(m_voiceButton)})
    b->show();
  m_saveClipsButton.hide();
  m_splitButton.move(right(*m_voiceButton) + 2, m_voiceButton->y());
  m_splitButton.show();
  m_revokeButton.move(right(m_splitButton) + 2, m_splitButton.y());
  m_revokeButton.show();
  m_zoom.move(m_saveMenuButton.x() - m_zoom.width() - 24, (39 - m_zoom.height()) / 2);
  m_zoom.show();
  if (scrollArea()) scrollArea()->setGeometry(44, 39, w - 44, height() - 39);
  if (m_clipPanel) {
    const int content = m_clipPanel->width();
    // The panel fills the view but is not made narrower than it is: at a window width of 1044 a
    // panel of 600 grows to 1000, and one of 1500 keeps its width.
    m_clipPanel->resize(w - 44 >= content ? w - 44 : content, height() - 39);
  }
  m_leftLabel.move(0, 39);
  updateScrollBar();
}

void QClipConnectVideoContainer::paintEvent(QPaintEvent* event) {
  QClipVideoContainer::paintEvent(event);
  QPainter painter(this);
  painter.setPen(QColor(233, 233, 233));
  auto line = [&painter](int x) { painter.drawLine(x, 0, x, 39); };
  auto right = [](const QWidget& b) { return b.x() + b.width() - 1; };
  line(right(m_addButton) + 1);
  line(right(m_deleteButton) + 1);
  line(right(*m_voiceButton) + 1);
  line(right(m_splitButton) + 1);
  // The separator is left out while the button it belongs to is hidden.
  if (!m_revokeButton.isHidden()) line(right(m_revokeButton) + 1);
  line(m_changeTabButton.x() - 1);
  line(m_saveButton.x() - 1);
  line(m_saveMenuButton.x() - 1);
}

void QClipConnectVideoContainer::applyTransition(int fadeId) {
  QClipConnectPanel* strip = isHidden() ? nullptr : connectPanel();
  QClipRenderWnd* cell = strip ? strip->transitionCell() : nullptr;
  if (!cell) return;
  // The engine is asked first; if it refuses, the strip keeps its former transition and nothing is
  // previewed.
  if (!cut_requests::setImageFade(cell->clipId(), fadeId)) return;
  strip->setMarkedTransition(fadeId);
  strip->previewMarkedTransition();
}
