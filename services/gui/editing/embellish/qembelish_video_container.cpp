/*
 * Runs the embellish screen's track area: one main video between an optional opening and closing
 * clip, with voice segments and music beside them. Engine notices arrive in handleHostMessage(),
 * are copied and posted as events, and are applied to the panel from there. The panel holds the
 * durations; emitTotal() copies their sum into m_totalLength and announces it, and playFromStart()
 * relies on that value. Commands from other windows come in through onContainerCmd(), and the
 * screen's own leave through emitCmd(), whose data pointer means something different for each
 * command.
 */
#include "services/gui/editing/embellish/qembelish_video_container.h"

#include <cstdint>
#include <cstring>

#include <QCoreApplication>
#include <QDesktopServices>
#include <QFileInfo>
#include <QPainter>
#include <QResizeEvent>
#include <QScrollBar>
#include <QUrl>

#include "common/config/settings_catalogue.h"
#include "common/json/json_document.h"
#include "common/log/log_manager.h"
#include "common/stat/cstat.h"
#include "common/text/text_convert.h"
#include "services/gui/editing/cut/qsound_panel.h"
#include "services/gui/editing/editing_events.h"
#include "services/gui/editing/qmain_client.h"
#include "services/gui/editing/save_params.h"
#include "services/gui/editing/thumbnail_copy.h"
#include "services/gui/editing/embellish/qembelish_video_panel.h"
#include "services/gui/editing/embellish/qembelish_wnd.h"
#include "services/gui/widgets/qcustomize_push_button.h"
#include "services/gui/widgets/qcustomize_scroll_area.h"
#include "services/gui/widgets/warning_wnd.h"

namespace {

const char* const kStatArray = "mev-gui-tmp-enhance-video";
constexpr int kFirstThemeId = 0;
constexpr int kLastThemeId = 2147483647;

// Packs a plain number into the data pointer of a command. The receiver must convert it back and
// never dereference it.
void* word(int value) { return reinterpret_cast<void*>(static_cast<std::intptr_t>(value)); }

// A null picture becomes a null pointer. Otherwise the new object goes to the panel call that
// receives it; nothing here deletes it.
QImage* heapCopy(const QImage& picture) { return picture.isNull() ? nullptr : new QImage(picture); }

}  // namespace

QEmbelishVideoContainer::QEmbelishVideoContainer(QWidget* parent)
    : QEditVideoContainer(parent), m_leftLabel(this), m_recordButton(QStringLiteral("录音"), this) {
  setObjectName("embelishWnd_QOperationContainer");
  initScrollArea();
  if (m_scrollArea) m_scrollArea->show();
  m_leftLabel.setObjectName("lableLeft_QImageContainer");
  // The width of 44 and the button height of 39 below are repeated as plain numbers in
  // resizeEvent() and paintEvent(), so they have to change together.
  m_leftLabel.resize(44, 175);
  m_recordButton.setObjectName("Record_QEmbelishVideoContainer");
  m_recordButton.resize(78, 39);
  connect(&m_recordButton, &QPushButton::released, this, &QEmbelishVideoContainer::responseRecord);
  m_voiceButton->show();
}

QEmbelishVideoContainer::~QEmbelishVideoContainer() {
  // Closing while recording: the capture stops and its segment stays; no
  // command leaves for listeners that may be going away too.
  if (QEmbelishVideoPanel* panel = embellishPanel()) {
    if (panel->hasActiveItem()) {
      // Both objects are silenced before the stop, since the stop itself may emit: the panel its
      // own signals, the container what it would pass on.
      panel->blockSignals(true);
      blockSignals(true);
      panel->stopRecordingNow();
    }
  }
}

void QEmbelishVideoContainer::createPanel() {
  auto* panel = new QEmbelishVideoPanel(this);
  panel->setObjectName("container_QEmbelishVideoPanel");
  connect(panel, &QPanel::notifyContainerCmdFromPanel, this,
          &QEditVideoContainer::responseRenderPanelOperation);
  m_panel = panel;
}

// Gives null when there is no panel or it is of another class, which is why callers test the
// result before use.
QEmbelishVideoPanel* QEmbelishVideoContainer::embellishPanel() const {
  return qobject_cast<QEmbelishVideoPanel*>(m_panel);
}

bool QEmbelishVideoContainer::hasVideo() const {
  QEmbelishVideoPanel* panel = embellishPanel();
  return panel && panel->hasVideoFlag();
}

bool QEmbelishVideoContainer::isBusy() const {
  QEmbelishVideoPanel* panel = embellishPanel();
  return panel && panel->hasActiveItem();
}

// The range is a local, so its address is valid only until emitCmd() returns; a receiver that
// needs it longer has to copy it.
void QEmbelishVideoContainer::emitPreview(qint64 start, qint64 end, int flag) {
  GuiPreviewRange range{start, end, flag};
  emitCmd(GuiCmdPreview, &range);
}

void QEmbelishVideoContainer::emitPlay(int mode) { emitCmd(GuiCmdPlay, word(mode)); }

// The range goes out before the play command. It ends at m_totalLength, so after a change of any
// duration emitTotal() must run first or the old length is played.
void QEmbelishVideoContainer::playFromStart() {
  emitPreview(0, m_totalLength, 1);
  emitPlay(0);
}

void QEmbelishVideoContainer::emitTotal() {
  QEmbelishVideoPanel* panel = embellishPanel();
  m_totalLength = panel ? panel->totalDuration() : 0;
  qint64 total = m_totalLength;
  emitCmd(GuiCmdTotalLength, &total);
}

// Climbs the parent chain and tells only the nearest QMainClient; without one among the parents
// nothing happens.
void QEmbelishVideoContainer::hideStartPage() {
  for (QWidget* w = parentWidget(); w; w = w->parentWidget()) {
    if (auto* client = dynamic_cast<QMainClient*>(w)) {
      client->responsenitialisehide(true);
      return;
    }
  }
}

// ----- notices -----

void QEmbelishVideoContainer::handleHostMessage(void*, void*, const char* name,
                                                const wchar_t* payload) {
  if (!name) return;
  if (std::strcmp(name, "gui.operationcontainer.clip_thumbnail_ready") == 0) {
    ThumbnailDelivery delivery;
    // There are three outcomes. An address of 0 ends here without an event. A missing or
    // unreadable payload posts a delivery with a null picture, which thumbnailStep() treats as a
    // failure. Any other address posts the copied picture.
    bo::common::Json_Document document;
    if (payload && document.parse(payload)) {
      delivery.address = bo::common::json_node_get_int64(L"thumbnail_addr", document);
      delivery.clipId = bo::common::json_node_get_int(L"clip_id", document);
      if (delivery.address == 0) return;
      // Copied here and handed back at once: no picture wraps the engine's
      // memory.
      delivery.picture = ThumbnailLedger::instance().take(delivery.address);
    }
    // The event queue owns the event and the event owns the picture, so both are freed even if
    // this container is destroyed before delivery.
    QCoreApplication::postEvent(this, new QThumbnailGuiEvent(std::move(delivery)));
    return;
  }
  if (std::strcmp(name, "gui.operationcontainer.add_clip_state") == 0)
    postNotificationText(payload, this);
}

void QEmbelishVideoContainer::customEvent(QEvent* event) {
  // The type is tested before the cast because code exists only in a QGuiEvent. Thumbnail events
  // end here; all others go on to the base class.
  if (event->type() == gui_events::GUI &&
      static_cast<QGuiEvent*>(event)->code == EditingThumbnail) {
    if (auto* thumbnail = dynamic_cast<QThumbnailGuiEvent*>(event))
      thumbnailStep(thumbnail->delivery);
    return;
  }
  QEditVideoContainer::customEvent(event);
}

// A picture enables saving and starts playback. A null one counts as a failed load: the person is
// told and the whole screen is emptied.
void QEmbelishVideoContainer::thumbnailStep(const ThumbnailDelivery& delivery) {
  QEmbelishVideoPanel* panel = embellishPanel();
  if (!panel) return;
  if (!delivery.picture.isNull()) {
    m_saveButton.setEnabled(true);
    panel->setMainImage(heapCopy(delivery.picture));
    playFromStart();
    return;
  }
  // The address (when there was one) is back with the engine already.
  m_videoThumbnail = 0;
  WarningWnd::askPrompt(this, 3, 1, false, QString());
  clearContent();
}

void QEmbelishVideoContainer::noticeText(const NoticeText& notice) {
  QEmbelishVideoPanel* panel = embellishPanel();
  bo::common::Json_Document document;
  if (panel && document.parse(notice.text) && document.select(L"clips")) {
    bo_log(bo::common::LM_INFO, "[INFO][QEmbelishVideoContainer::loadWnd]Get data = %s\n",
           bo::common::to_utf8_string(notice.text).c_str());
    do {
      const QString file = QString::fromStdWString(document.item_string(L"file_name"));
      const int id = document.item_int(L"id");
      // Id 0 is valid here because it names the opening clip, so only a negative id or a missing
      // file name counts as refused.
      if (file.isEmpty() || id < 0) {
        m_refused.byEngine(file, document.item_int(L"refusal"));
        tellLoadFailure();
        // In a do-while loop, continue jumps to the next() test, so the loop still moves on to the
        // following clip.
        continue;
      }
      const qint64 duration = document.item_int64(L"duration");
      const QImage picture = notice.picture(document.item_int64(L"thumbnail_addr"));
      // The id selects the cell: 0 is the opening clip, 2147483647 the closing clip, and whatever
      // lies between is the main video. Each branch sets the duration before emitTotal(), which
      // adds up what the panel holds.
      if (id == kFirstThemeId) {
        panel->setOpeningClipId(id);
        panel->setOpeningDuration(duration);
        emitTotal();
        if (!picture.isNull()) panel->showOpeningCell(heapCopy(picture));
      } else if (id == kLastThemeId) {
        panel->setClosingClipId(id);
        panel->setClosingDuration(duration);
        emitTotal();
        if (!picture.isNull()) panel->showClosingCell(heapCopy(picture));
      } else {
        setVideoFileName(file);
        panel->setMainClipId(id);
        panel->setMainDuration(duration);
        emitTotal();
        // Set even without a picture, in which case null is passed; the theme cells above are
        // shown only when they have one.
        panel->setMainImage(heapCopy(picture));
        m_saveButton.setEnabled(true);
        hideStartPage();
        if (document.item_int(L"damaged") == 1) m_refused.shortened(file, document);
      }
    } while (document.next());
    panel->refreshSelection();
  }
  // Runs after all durations are in, so that scale and scroll range fit the new length. Refusals
  // gathered in the loop are told once, at the very end.
  if (panel) zoomMoved(panel->scale());
  playFromStart();
  m_refused.tell(this, 2, kNotAVideo);
}

// ----- commands -----

void QEmbelishVideoContainer::onContainerCmd(GuiCmd cmd, void* data) {
  QEmbelishVideoPanel* panel = embellishPanel();
  if (!panel) return;
  // What data points to depends on the command, so each case casts it to its own type. A null
  // pointer is ignored where a value is needed.
  switch (cmd) {
    case GuiCmdPosition:
      if (data) {
        const auto* report = static_cast<GuiPositionReport*>(data);
        panel->setPlayPosition(report->position, report->kind);
      }
      break;
    case GuiCmdPause:
    case GuiCmdPlayEnded:
    case GuiCmdPlay: panel->applyPlayCommand(static_cast<int>(cmd)); break;
    case GuiCmdPlayStopped: panel->handlePlayStop(); break;
    case GuiCmdVolumeQuery:
      // This one is a question: the answer is written into the caller's int.
      if (data) *static_cast<int*>(data) = panel->voiceCount();
      break;
    case GuiCmdThemeLengths:
      if (data) {
        // Two qint64 values must lie at data. Only whether each is zero is passed on, and the
        // total is sent again because dropping a theme clip shortens it.
        const auto* lengths = static_cast<qint64*>(data);
        panel->keepThemeClips(lengths[0] != 0, lengths[1] != 0);
        emitTotal();
      }
      break;
    case GuiCmdMusicChanged: {
      // The music's name: the voice track drops its tracks and shows the new one.
      const auto* name = static_cast<const QString*>(data);
      panel->soundRow()->setMusicTrack(name ? *name : QString());
      break;
    }
    case GuiCmdBeforeAdd: openAddDialog(); break;
    default: break;
  }
}

// A running recording is stopped first, while the panel still holds its content. The local state
// is emptied only after the engine and the listeners have been told.
void QEmbelishVideoContainer::resetContent() {
  QEmbelishVideoPanel* panel = embellishPanel();
  if (panel && panel->hasActiveItem()) panel->stopRecordingNow();
  // changeTab() sets state 20 before it asks for the jump; a reset in that state sends no clear to
  // the engine.
  if (m_jumpState != 20) sendMultimediaClear();
  emitCmd(GuiCmdCleared, word(1));
  if (panel) panel->resetPanel();
  m_videoThumbnail = 0;
  emitCmd(GuiCmdReset, word(1));
  m_totalLength = 0;
  m_saveButton.setEnabled(false);
  m_videoFileName.clear();
  m_jumpSource = 0;
  m_zoom.setZoomPosition(0);
  // The size has not changed, so Qt would send no event; calling the handler directly lays out the
  // buttons and the panel before this method returns.
  QResizeEvent event(size(), size());
  resizeEvent(&event);
}

void QEmbelishVideoContainer::clearContent() {
  resetContent();
  QContainer::clearContent();
}

bool QEmbelishVideoContainer::addFiles(const QStringList& paths) {
  // Keeps the paths that can be offered as video; the rest are remembered in m_refused for the
  // message below.
  const QStringList videos = m_refused.sortOut(paths, offeredAsVideo);
  if (videos.isEmpty()) {
    m_refused.tell(this, 2, kNotAVideo);
    return false;
  }
  // Emptied before the add, so that the message at the end of noticeText() covers only what is
  // collected from then on.
  m_refused.clear();
  // One video only: the first goes to the engine.
  const bool added = addFile(videos.first());
  // Counts every path that was offered, including those sorted out above.
  m_lastAddCount = paths.size();
  if (paths.size() >= 2)
    WarningWnd::showTimerWarning(this, QStringLiteral("只允许添加一个视频"), true);
  return added;
}

bool QEmbelishVideoContainer::openVideoFile(const QString& file) {
  bo::common::CStat::instance().increase(kStatArray, 1);
  emitCmd(GuiCmdPause, nullptr);
  return addFile(file);
}

void QEmbelishVideoContainer::openHelp() {
  QDesktopServices::openUrl(QUrl(
      QString::fromStdString(bo::config::setting(bo::config::settings::site1_embellish_help_url))));
}

// Kinds 0 and 1 rotate the marked cells, 5 deletes, and other values do nothing.
void QEmbelishVideoContainer::contextOperation(int kind) {
  QEmbelishVideoPanel* panel = embellishPanel();
  if (!panel) return;
  QEmbelishWnd* cells[] = {panel->mainCell(), panel->openingCell(), panel->closingCell()};
  if (kind == 0 || kind == 1) {
    // 0 turns clockwise, 1 counter-clockwise.
    const int angle = kind == 0 ? -1 : 1;
    for (QEmbelishWnd* cell : cells) {
      if (!cell->isMarked()) continue;
      // Each marked clip gets its own request, and its cell picture is turned by the same angle so
      // that the strip matches the engine.
      sendRotateClips(angle, {cell->clipId()});
      cell->rotateImage(angle);
    }
    // Playback restarts at the first marked cell in playing order. With an opening of 3000000 and
    // a main video of 10000000, marking only the closing cell gives 13000000, and marking main and
    // closing gives 3000000.
    qint64 start = 0;
    if (panel->openingCell()->isMarked())
      start = 0;
    else if (panel->mainCell()->isMarked())
      start = panel->openingDuration();
    else if (panel->closingCell()->isMarked())
      start = panel->openingDuration() + panel->mainDuration();
    emitPreview(start, -1, 1);
    emitPlay(0);
    return;
  }
  if (kind != 5) return;
  // The main video is tested first: deleting it empties the screen, whatever else is marked. Theme
  // clips come next, and music is removed only when no cell is marked. Selected voice segments are
  // deleted after any of these.
  if (panel->mainCell()->isMarked()) {
    clearContent();
  } else if (panel->openingCell()->isMarked() || panel->closingCell()->isMarked()) {
    post_theme_removal(this);
    panel->openingCell()->setMarked(false);
    panel->closingCell()->setMarked(false);
  } else if (panel->soundRow()->hasSelectedTrack()) {
    remove_background_music(this);
    panel->soundRow()->clearTracks();
  }
  panel->deleteSelectedVoices();
  panel->refreshSelection();
}

// Keeps the play marker at the same place on screen while the scale changes. If the marker moves
// from 300 to 600 and the bar stood at 100, the new value is 400, and the marker stays 200 pixels
// from the left edge. The old bar and marker values must therefore be read before applyScale().
// setValue() limits the result to the bar's range.
void QEmbelishVideoContainer::zoomMoved(double scale) {
  QEmbelishVideoPanel* panel = embellishPanel();
  if (!panel || !m_scrollArea) return;
  QScrollBar* bar = m_scrollArea->horizontalScrollBar();
  const int oldMaximum = bar->maximum();
  const int oldValue = bar->value();
  const bool wider = panel->exceedsWidth(width());
  m_scrollArea->setHorizontalScrollBarPolicy(wider ? Qt::ScrollBarAlwaysOn
                                                   : Qt::ScrollBarAlwaysOff);
  const int oldMarker = panel->markerX();
  hideScrollBar();
  panel->applyScale(scale);
  updateScrollBar();
  int value = 0;
  if (bar->maximum() > 0 && m_scrollArea->horizontalScrollBarPolicy() == Qt::ScrollBarAlwaysOn)
    value = panel->markerX() - oldMarker + (oldMaximum != 0 ? oldValue : 0);
  bar->setValue(value);
}

void QEmbelishVideoContainer::selectAll() {
  if (QEmbelishVideoPanel* panel = embellishPanel()) {
    panel->selectAllCells();
    panel->refreshSelection();
  }
}

void QEmbelishVideoContainer::changeTab() {
  if (WarningWnd::askPrompt(this, 20, 0, true, QString()) != 1) return;
  if (m_jumpSource != 1 && m_jumpSource != 5) return;
  // Set before the signal, because a reset caused by the jump looks at it. Source 1 leads to 21
  // and source 5 to 25; other sources have returned above.
  m_jumpState = 20;
  emit notifyChange(m_jumpSource == 1 ? 21 : 25);
}

// Selection 0 enables rotating and deleting, 1 deleting only, and any other value disables all
// three buttons.
void QEmbelishVideoContainer::applyButtonState(int selection) {
  m_rotateLeftButton.setEnabled(selection == 0);
  m_rotateRightButton.setEnabled(selection == 0);
  m_deleteButton.setEnabled(selection == 0 || selection == 1);
}

void QEmbelishVideoContainer::voiceEntry() {
  QEmbelishVideoPanel* panel = embellishPanel();
  emitCmd(GuiCmdVolume, word(panel ? panel->voiceCount() : 0));
}

// Only the last extension is dropped: "D:/clips/trip.day1.mp4" gives "trip.day1".
QString QEmbelishVideoContainer::defaultSaveName() const {
  // Folders are separated by "/"; the extension is what follows the last dot.
  return QFileInfo(m_videoFileName).completeBaseName();
}

// Both save entries share this record, which lives only for the duration of emitCmd(). The counter
// is raised afterwards, whatever came of the save.
void QEmbelishVideoContainer::emitSave(GuiCmd cmd) {
  QEmbelishVideoPanel* panel = embellishPanel();
  SaveVideoParam param;
  param.source_kind = 2;
  param.item_count = panel ? panel->voiceCount() : 0;
  param.default_name = defaultSaveName();
  emitCmd(cmd, &param);
  bo::common::CStat::instance().increase(kStatArray, 2);
}

void QEmbelishVideoContainer::saveVideo() { emitSave(GuiCmdSave); }

// The drop-down's save takes the same record as the button's; the play
// window reads GuiCmd 3 as a list of segments, which this screen has not.
void QEmbelishVideoContainer::saveVideoClips() { emitSave(GuiCmdSave); }

// One button both starts and stops. A start is refused when a voice lies 10000 past the play
// position: at 500000 the track is asked about 510000.
void QEmbelishVideoContainer::responseRecord() {
  QEmbelishVideoPanel* panel = embellishPanel();
  if (!panel) return;
  // A running recording always stops: its end may lie just before the next
  // segment.
  if (!panel->hasActiveItem() &&
      panel->soundRow()->isVoiceAtPosition(panel->playPosition() + 10000))
    return;
  panel->recordControl()->responseBtnRecord();
}

// ----- layout and painting -----

void QEmbelishVideoContainer::resizeEvent(QResizeEvent* event) {
  QContainer::resizeEvent(event);
  // Each button is placed from its left neighbour, so the order of these moves matters. The gaps
  // of 2 pixels leave room for the separators drawn in paintEvent().
  m_addButton.move(0, 0);
  m_rotateLeftButton.move(m_addButton.x() + m_addButton.width() + 2, 0);
  m_rotateRightButton.move(m_rotateLeftButton.x() + m_rotateLeftButton.width(), 0);
  m_deleteButton.move(m_rotateRightButton.x() + m_rotateRightButton.width(), 0);
  m_deleteButton.show();
  m_voiceButton->move(m_deleteButton.x() + m_deleteButton.width() + 2, 0);
  m_voiceButton->show();
  m_recordButton.move(m_voiceButton->x() + m_voiceButton->width() + 2, 0);
  m_recordButton.show();
  m_selectAllButton.hide();
  m_durationButton.hide();
  m_saveClipsButton.hide();
  m_saveMenuButton.hide();
  m_leftLabel.move(0, 39);
  if (m_scrollArea) {
    m_scrollArea->setGeometry(44, 39, width() - 43, height() - 39);
    if (m_panel) {
      m_panel->move(0, 0);
      // Never narrower than the visible area, but a panel widened by zooming keeps its width: in a
      // container of 1000 the minimum is 957, and a panel of 2400 stays at 2400.
      m_panel->resize(std::max(m_panel->width(), width() - 43), height() - 39);
    }
  }
}

void QEmbelishVideoContainer::paintEvent(QPaintEvent* event) {
  QContainer::paintEvent(event);
  QPainter painter(this);
  painter.setPen(QColor(233, 233, 233));
  // Draws in the first pixel column to the right of a button, over the height of the button row.
  // The positions are read at paint time, so the lines follow the layout.
  auto lineAfter = [&painter](const QWidget& w) {
    const int x = w.x() + w.width();
    painter.drawLine(x, 0, x, 39);
  };
  lineAfter(m_addButton);
  lineAfter(m_deleteButton);
  lineAfter(*m_voiceButton);
  lineAfter(m_recordButton);
  painter.drawLine(m_saveButton.x() - 1, 0, m_saveButton.x() - 1, 39);
  if (m_zoom.isVisible()) painter.drawLine(m_zoom.x() - 1, 0, m_zoom.x() - 1, 39);
}
