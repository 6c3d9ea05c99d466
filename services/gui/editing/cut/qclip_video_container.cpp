/*
 * Runs the screen that holds one video as a strip of clips, passing commands and notices between
 * the engine, the user and the panel. A notice about an added clip reaches noticeText, which puts
 * the first cell into the panel and enables saving; the cell's picture follows as a posted event
 * and ends in addFinished. Removal runs the other way: the panel reports the removed cell, and
 * this class deletes its clip and has the remaining order sent. m_panel and m_clipPanel point to
 * the same panel, once for the base class and once with its own type.
 */
#include "services/gui/editing/cut/qclip_video_container.h"

#include <cstring>

#include <QCoreApplication>
#include <QDesktopServices>
#include <QUrl>
#include <QResizeEvent>

#include "common/config/settings_catalogue.h"
#include "common/json/json_document.h"
#include "common/log/log_manager.h"
#include "common/stat/cstat.h"
#include "services/gui/editing/cut/qclip_render_wnd.h"
#include "services/gui/editing/cut/qclip_video_panel.h"
#include "services/gui/editing/editing_events.h"
#include "services/gui/editing/qmain_client.h"
#include "services/gui/editing/save_params.h"
#include "services/gui/widgets/qcustomize_label.h"
#include "services/gui/widgets/qcustomize_push_button.h"
#include "services/gui/widgets/skin_paths.h"
#include "services/gui/widgets/warning_wnd.h"

namespace {

// The number travels in the pointer value itself, so a receiver must convert it back and may not
// dereference it.
void* word(int value) { return reinterpret_cast<void*>(static_cast<std::intptr_t>(value)); }

}  // namespace

QClipVideoContainer::QClipVideoContainer(QWidget* parent, bool makeScrollArea)
    : QEditVideoContainer(parent) {
  // Virtual calls made during this constructor stop at this class. A subclass with its own
  // makePanel therefore passes false and calls setUpScrollArea from its own constructor.
  if (makeScrollArea) setUpScrollArea();
}

void QClipVideoContainer::setUpScrollArea() {
  initScrollArea();
  if (m_panel)
    m_panel->setHintTexts(QStringLiteral("请添加视频"), QStringLiteral("(将视频直接拖入也行哦!)"));
}

QClipVideoContainer::~QClipVideoContainer() = default;

QClipVideoPanel* QClipVideoContainer::makePanel() {
  return new QClipVideoPanel(this, m_cutButton, m_positionLabel);
}

// The scissors and the position label must exist before makePanel, because the panel's constructor
// takes both pointers and makes the scissors its own child.
void QClipVideoContainer::createPanel() {
  m_cutButton = new QCutButton(QStringLiteral("res/frame/button/btn_cut.png"), this);
  m_cutButton->hide();
  m_roundClose = new QCustomizePushButton(QString(), this);
  m_roundClose->setImage(skinFile(QStringLiteral("res/frame/button/round_btn_close.png")));
  m_roundClose->hide();
  m_positionLabel =
      new QCustomizeLabel(QString(), this, true, QColor(51, 180, 233), QColor(197, 197, 197));
  const QPixmap picture(skinFile(QStringLiteral("res/frame/button/cut_duration.png")));
  m_positionLabel->setPixmap(picture);
  // A picture that failed to load has size 0 x 0 and would collapse the label.
  if (!picture.isNull()) m_positionLabel->resize(picture.size());
  m_positionLabel->hide();
  m_clipPanel = makePanel();
  connect(m_clipPanel, &QPanel::notifyContainerCmdFromPanel, this,
          &QEditVideoContainer::responseRenderPanelOperation);
  m_panel = m_clipPanel;
}

void QClipVideoContainer::setEffectPanels(QEffectPanelContainerWrapper* effects) {
  if (m_clipPanel) m_clipPanel->setEffectContainer(effects);
}

void QClipVideoContainer::countStat(int index) {
  bo::common::CStat::instance().increase(statArray(), index);
}

bool QClipVideoContainer::holdsMaterial() const {
  return m_clipPanel && m_clipPanel->cellCount() > 0;
}

void QClipVideoContainer::resizeEvent(QResizeEvent* event) {
  QContainer::resizeEvent(event);
  if (!m_clipPanel) return;
  // The panel may grow with the container but doesn't shrink here: a 1500 pixel strip in a 900
  // pixel container keeps its 1500 pixels and scrolls. A container height of 539 gives a panel
  // height of 500.
  m_clipPanel->resize(std::max(width(), m_clipPanel->width()), height() - 39);
  updateScrollBar();
}

bool QClipVideoContainer::addChosenFile(const QString& path) {
  videoAdd(path);
  return true;
}

void QClipVideoContainer::videoAdd(QString file) {
  countStat(1);
  addFile(file);
}

void QClipVideoContainer::emitSaveRequest() {
  // The parameters live on the stack, so a receiver of GuiCmdSave has to use or copy them before
  // emitCmd returns.
  SaveVideoParam param;
  param.has_range = false;
  param.source_kind = 3;
  param.default_name = m_videoFileName;
  param.start_pos = 0;
  param.end_pos = -1;
  emitCmd(GuiCmdSave, &param);
}

void QClipVideoContainer::videoSave() {
  countStat(2);
  emitSaveRequest();
}

void QClipVideoContainer::videoDelete() { resetContent(); }

void QClipVideoContainer::openHelp() {
  QDesktopServices::openUrl(
      QUrl(QString::fromStdString(bo::config::setting(bo::config::settings::site1_cut_help_url))));
}

// The removed cell has already left the panel's list when this runs, but the object still exists,
// so its length and clip id can be read here.
void QClipVideoContainer::responsePanelOperation(panelOperation operation,
                                                 QOperationEventParam param) {
  if (operation == PanelCellRemoved) {
    if (auto* cell = qobject_cast<QClipRenderWnd*>(param.sender)) {
      m_totalLength -= cell->rangeLength();
      deleteClip(cell->clipId());
      // Sent after the clip is deleted, so the order names only clips that remain. With the last
      // cell gone the panel sends nothing.
      if (m_clipPanel) m_clipPanel->sendStripOrder();
    }
    updateScrollBar();
    if (m_clipPanel) m_clipPanel->update();
  } else if (operation == PanelSplitAsked) {
    updateScrollBar();
    if (m_clipPanel) m_clipPanel->update();
  }
}

void QClipVideoContainer::onContainerCmd(GuiCmd cmd, void* data) {
  if (!m_clipPanel) return;
  switch (cmd) {
    case GuiCmdPosition:
      if (data) m_clipPanel->setPlayPosition(static_cast<GuiPositionReport*>(data)->position);
      break;
    case GuiCmdPlaybackFinished:
      // After the end of playback the preview returns to the first cell, which starts at timeline
      // position 0.
      if (!m_clipPanel->cells().isEmpty())
        m_clipPanel->previewCell(m_clipPanel->cells().first(), true, false);
      if (m_cutButton) m_cutButton->hide();
      break;
    case GuiCmdBeforeAdd: openAddDialog(); break;
    default: m_clipPanel->onContainerCmd(cmd, data); break;
  }
}

void QClipVideoContainer::resetContent() {
  if (m_jumpState != 20) sendMultimediaClear();
  emitCmd(GuiCmdCleared, word(1));
  emitCmd(GuiCmdReset, nullptr);
  if (m_clipPanel) {
    // relayoutChildren empties the panel: it deletes the cells and the marker. The geometry is
    // then set by hand, since resizeEvent would keep the width of the old, longer strip.
    m_clipPanel->relayoutChildren();
    m_clipPanel->setGeometry(0, 0, width(), height() - 39);
  }
  m_videoFileName.clear();
  m_saveButton.setEnabled(false);
  m_totalLength = 0;
  if (m_cutButton) m_cutButton->hide();
}

// May run outside the UI thread, so both branches only post and leave the widgets alone. A null
// name or payload ends it at once.
void QClipVideoContainer::handleHostMessage(void*, void*, const char* name,
                                            const wchar_t* payload) {
  if (!name || !payload) return;
  if (std::strcmp(name, "gui.operationcontainer.clip_thumbnail_ready") == 0) {
    if (!postClipThumbnail(this, payload))
      bo_log(bo::common::LM_INFO,
             "QClipVideoContainer::handleHostMessage: thumbnail notice ignored\n");
    return;
  }
  if (std::strcmp(name, "gui.operationcontainer.add_clip_state") == 0)
    postNotificationText(payload, this);
}

void QClipVideoContainer::customEvent(QEvent* event) {
  // The type is tested first because the cast to QGuiEvent is valid only for that event type.
  if (event->type() == gui_events::GUI &&
      static_cast<QGuiEvent*>(event)->code == EditingThumbnail) {
    if (auto* thumbnail = dynamic_cast<QThumbnailGuiEvent*>(event))
      addFinished(thumbnail->delivery);
    return;
  }
  QEditVideoContainer::customEvent(event);
}

// Finishes an add on the UI thread. The cell may have been deleted while the event waited, so it
// is looked up by target value and clip id instead of being used directly.
void QClipVideoContainer::addFinished(const ThumbnailDelivery& delivery) {
  if (warnsOneVideo() && m_lastAddCount >= 2) {
    // Set back to 1 so that later pictures of the same add don't show the notice again.
    m_lastAddCount = 1;
    WarningWnd::showTimerWarning(this, QStringLiteral("只允许添加一个视频"), true);
  }
  if (!m_clipPanel) return;
  QClipRenderWnd* cell = m_clipPanel->liveCell(delivery.targetCell, delivery.clipId);
  if (!cell) {
    bo_log(bo::common::LM_INFO,
           "QClipVideoContainer::customEvent: a thumbnail for a cell that is gone is dropped\n");
    return;
  }
  if (delivery.picture.isNull()) {
    // Only a video whose very first pictures fail is given up.
    if (m_clipPanel->cellCount() != 1) return;
    WarningWnd::askPrompt(this, 3, 1, false, QString());
    videoDelete();
    return;
  }
  cell->setThumbnail(delivery.picture);
  // A cell shrinks to a narrower picture but doesn't grow. Resizing a child sends the panel no
  // resize event, so one is sent by hand to close the gap between the cells.
  if (delivery.picture.width() < cell->width()) {
    cell->resize(delivery.picture.width(), cell->height());
    QResizeEvent resize(m_clipPanel->size(), m_clipPanel->size());
    QCoreApplication::sendEvent(m_clipPanel, &resize);
  }
  if (m_clipPanel->cellCount() == 1) m_clipPanel->sendPreview(0, m_totalLength, true);
  emitCmd(GuiCmdPlay, word(2));
}

// Handles the engine's answer to an add. Unreadable text, no "clips" entry or an id below 1 counts
// as a refusal, which is noted and shown while the strip stays as it was.
void QClipVideoContainer::noticeText(const NoticeText& notice) {
  if (!m_clipPanel) return;
  bo::common::Json_Document document;
  if (!document.parse(notice.text) || !document.select(L"clips") || document.item_int(L"id") < 1) {
    m_refused.byEngine(QString::fromStdWString(document.item_string(L"file_name")),
                       document.item_int(L"refusal"));
    tellLoadFailure();
    return;
  }
  const int id = document.item_int(L"id");
  const qint64 duration = document.item_int64(L"duration");
  const QString path = QString::fromStdWString(document.item_string(L"file_name"));
  m_videoFileName = path;
  m_clipPanel->setVideoName(baseName(path));
  m_totalLength = duration;
  m_clipPanel->setDuration(duration);
  m_clipPanel->addFirstCell(id, duration, document.item_int(L"fade_id"));
  qint64 total = m_clipPanel->duration();
  emitCmd(GuiCmdTotalLength, &total);
  // When nothing plays, addFirstCell has asked only for a preview of position 0; this one covers
  // the whole clip.
  m_clipPanel->sendPreview(0, duration, true);
  m_saveButton.setEnabled(true);
  m_clearButton->setButtonDisabled(false);
  updateScrollBar();
  hideStartPage();
  // A damaged video stays in the strip; the user is only told about it.
  if (document.item_int(L"damaged") == 1) {
    m_refused.shortened(path, document);
    m_refused.tell(this, 2, kNotAVideo);
  }
}

// Walks up the parents to the nearest QMainClient; without one nothing happens.
void QClipVideoContainer::hideStartPage() {
  for (QWidget* w = parentWidget(); w; w = w->parentWidget()) {
    if (auto* client = dynamic_cast<QMainClient*>(w)) {
      client->responsenitialisehide(true);
      break;
    }
  }
}

// Returns true when at least one path was accepted as a video, even if replaceCheck then declines.
// In a mixed list the unsuitable files are passed over without a notice here.
bool QClipVideoContainer::addFiles(const QStringList& paths) {
  const QStringList videos = m_refused.sortOut(paths, offeredAsVideo);
  if (videos.isEmpty()) {
    m_refused.tell(this, 2, kNotAVideo);
    return false;
  }
  m_refused.clear();
  // The screen holds one video: only the first of several is added (the
  // one-video notice follows when it arrived).
  if (replaceCheck()) {
    emitCmd(GuiCmdBeforeAdd, nullptr);
    addClip(videos.first(), 0);
  }
  return true;
}
