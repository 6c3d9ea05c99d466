/*
 * Keeps the cells of the video list in step with the engine's notices. Notices enter through
 * handleHostMessage, which only posts them; customEvent then hands thumbnails to deliverThumbnail
 * on the UI thread, and noticeText builds cells from an add notice. Files go the other way, from
 * addFiles through a filter to addClips, and get their cells only when the answer arrives. Because
 * time passes between posting and handling, a cell named in a notice is looked up again through
 * liveCell before it is touched.
 */
#include "services/gui/editing/qvideo_container.h"

#include <cstring>

#include <QDesktopServices>
#include <QUrl>

#include <QCoreApplication>

#include "common/config/settings_catalogue.h"
#include "common/json/json_document.h"
#include "common/log/log_manager.h"
#include "common/text/text_convert.h"
#include "services/gui/editing/editing_events.h"
#include "services/gui/editing/file_dialog.h"
#include "services/gui/editing/qphoto_loaded_wnd.h"
#include "services/gui/editing/strip/qconnect_video_panle.h"
#include "services/gui/widgets/qcustomize_push_button.h"
#include "services/gui/widgets/warning_wnd.h"

QVideoContainer::QVideoContainer(QWidget* parent) : QImageContainer(parent) {
  // By now the object is a QVideoContainer, so the virtual createPanel reaches the version below;
  // during a base constructor it would not.
  initScrollArea();
  if (m_panel)
    m_panel->setHintTexts(QStringLiteral("请添加视频"), QStringLiteral("(将视频直接拖入也行哦!)"));
  m_clearPrompt = QStringLiteral("确认要清空视频吗？");
}

// Connects the panel's command signal only. Its operation signal is connected by initScrollArea,
// which finds the panel in m_panel.
void QVideoContainer::createPanel() {
  auto* panel = new QConnectVideoPanle(this);
  connect(panel, &QPanel::notifyContainerCmdFromPanel, this, &QImageContainer::responseImagePanel);
  m_panel = panel;
}

// Gives null when there is no panel or it is of another type, so callers test the result.
QConnectVideoPanle* QVideoContainer::videoPanel() const {
  return qobject_cast<QConnectVideoPanle*>(m_panel);
}

const char* QVideoContainer::dialogFilter() const { return kVideoFilter; }

void QVideoContainer::openHelp() {
  QDesktopServices::openUrl(
      QUrl(QString::fromStdString(bo::config::setting(bo::config::settings::site1_join_help_url))));
}

// For GuiCmdPosition data must point to a GuiPositionReport, and null is skipped. Play and pause
// go on to the panel unchanged, and commands not listed here are ignored.
void QVideoContainer::onContainerCmd(GuiCmd cmd, void* data) {
  QConnectVideoPanle* panel = videoPanel();
  if (!panel) return;
  switch (cmd) {
    case GuiCmdPosition:
      if (data) panel->setPlayPosition(static_cast<GuiPositionReport*>(data)->position);
      break;
    case GuiCmdPause:
    case GuiCmdPlay: panel->onContainerCmd(cmd, data); break;
    case GuiCmdBeforeAdd: openAddDialog(); break;
    default: break;
  }
}

// May run off the UI thread, so it must not touch cells or the panel. The source-changed check
// comes first and ends the handling when it takes the message; the other notices are told apart by
// exact name.
void QVideoContainer::handleHostMessage(void*, void*, const char* name, const wchar_t* payload) {
  if (!name || !payload) return;
  if (postSourceChanged(name, payload)) return;
  if (std::strcmp(name, "gui.operationcontainer.clip_thumbnail_ready") == 0) {
    if (!postClipThumbnail(this, payload))
      bo_log(bo::common::LM_INFO, "QVideoContainer::handleHostMessage: thumbnail notice ignored\n");
    return;
  }
  if (std::strcmp(name, "gui.operationcontainer.add_clip_state") == 0)
    postNotificationText(payload, this);
}

// Finds a cell by comparing its address as a number, without following the pointer from the
// notice, which may name a deleted cell. Entries must leave m_cellToClip when their cell goes, or
// the pointer returned here would dangle. If a notice for clip 7 names an address where clip 8 now
// lives, the result is null. A clipId of 0 or less skips that check.
QImageWnd* QVideoContainer::liveCell(qint64 targetCell, int clipId) const {
  if (targetCell == 0) return nullptr;
  for (const auto& [cell, id] : m_cellToClip) {
    if (static_cast<qint64>(reinterpret_cast<std::intptr_t>(cell)) != targetCell) continue;
    // A cell made later at a freed cell's address is another clip.
    if (clipId > 0 && id != clipId) return nullptr;
    return cell;
  }
  return nullptr;
}

// A picture goes into its cell; a null picture means the clip is to be removed, after the user has
// been told. The cell is looked up twice, before and after the prompt, because the pointer from
// the first lookup may be stale by then.
void QVideoContainer::deliverThumbnail(const ThumbnailDelivery& delivery) {
  QImageWnd* cell = liveCell(delivery.targetCell, delivery.clipId);
  if (!cell) {
    bo_log(bo::common::LM_INFO,
           "QVideoContainer::customEvent: a thumbnail for a cell that is gone is dropped\n");
    return;
  }
  if (!delivery.picture.isNull()) {
    if (auto* photo = qobject_cast<QPhotoLoadedWnd*>(cell)) photo->setPicture(delivery.picture);
    return;
  }
  WarningWnd::askPrompt(this, 3, 1, false, QString());
  QConnectVideoPanle* panel = videoPanel();
  // The prompt ran an event loop: the cell may have gone meanwhile.
  if (!panel || !liveCell(delivery.targetCell, delivery.clipId)) return;
  panel->forgetMarkedCell();
  panel->deleteCell(cell);
  panel->arrangeCells(0, panel->cellCount(), false);
}

// The type is tested before the static_cast, which is valid only for a QGuiEvent. A thumbnail
// event is used up here even when the dynamic_cast fails; other events go to the base class.
void QVideoContainer::customEvent(QEvent* event) {
  if (event->type() == gui_events::GUI &&
      static_cast<QGuiEvent*>(event)->code == EditingThumbnail) {
    if (auto* thumbnail = dynamic_cast<QThumbnailGuiEvent*>(event))
      deliverThumbnail(thumbnail->delivery);
    return;
  }
  QImageContainer::customEvent(event);
}

// Turns one add notice into cells. Accepted clips are numbered on from the cells already there,
// and a refused clip uses no number: with 3 cells present, an accepted, a refused and an accepted
// clip give cells 3 and 4. A clip marked damaged is noted but still gets its cell.
void QVideoContainer::noticeText(const NoticeText& notice) {
  QConnectVideoPanle* panel = videoPanel();
  bo::common::Json_Document document;
  if (!panel || !document.parse(notice.text) || !document.select(L"clips")) return;
  int n = panel->cellCount();
  QList<QWidget*> cells;
  do {
    const int id = document.item_int(L"id");
    if (id < 1) {
      m_refused.byEngine(QString::fromStdWString(document.item_string(L"file_name")),
                         document.item_int(L"refusal"));
      continue;
    }
    const QString file = QString::fromStdWString(document.item_string(L"file_name"));
    if (document.item_int(L"damaged") == 1) m_refused.shortened(file, document);
    const QString name = baseName(file);
    auto* cell = new QVideoLoadedWnd(panel, n++, document.item_int64(L"duration"), name, id);
    connect(cell, &QImageWnd::notifyParentOperation, panel, &QImagePanel::responseChildEvent);
    // The add notice's own picture shows until the cell's thumbnails come.
    cell->setPicture(notice.picture(document.item_int64(L"thumbnail_addr")));
    // A child made after its parent is visible stays hidden until it is shown explicitly.
    cell->show();
    enterCell(cell, id);
    cells << cell;
  } while (document.next());
  // Told once for the whole notice, and before the empty check, so that a notice with every clip
  // refused still produces a message.
  m_refused.tell(this, 2, kNotAVideo);
  if (cells.isEmpty()) return;
  m_cellCount += cells.size();
  panel->appendCells(cells);
  panel->arrangeCells(0, panel->cellCount(), false);
  sendStripOrder();
  // The cast is valid because the list holds only the cells made in the loop above. Thumbnails are
  // requested after the cells are in the strip and the order has been sent.
  for (QWidget* w : cells) static_cast<QVideoLoadedWnd*>(w)->requestThumbnails();
  updateTotals(false);
  // Show the first picture without playing.
  previewRange(0, 0, true);
  emitPlay(1);
  panel->clearSelection();
  updateScrollBar();
}

// If no path passes the filter, the user is told at once and no command is sent. Otherwise nothing
// is told here, and the next message comes from noticeText after the engine has answered.
void QVideoContainer::addFiles(const QStringList& paths) {
  const QStringList videos = m_refused.sortOut(paths, offeredAsVideo);
  if (videos.isEmpty()) {
    m_refused.tell(this, 2, kNotAVideo);
    return;
  }
  emitCmd(GuiCmdBeforeAdd, nullptr);
  addClips(videos, m_cellCount);
}

void QVideoContainer::clearAll() {
  QImageContainer::clearAll();
  if (QConnectVideoPanle* panel = videoPanel()) panel->resetPanel();
}
