/*
 * Runs the preview pane: the live picture, the play bar under it, the effect panels to its right,
 * and the subtitle and crop layers on top. Client commands enter through executeCommand, the bar's
 * through responseChildrenOperation; playback normally starts with setPlayRange followed by
 * startPlayVideo. Shown pictures come back through pictureShown, which moves the bar and reports
 * to the client, while engine notices are parsed where they arrive and posted to customEvent.
 * m_rangeBegin and m_rangeEnd hold the range of the material, m_lastPosition the time of the last
 * picture, and a range end of -1 marks the state after a reset.
 */
#include "services/gui/editing/qplay_wnd_container.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include <QResizeEvent>
#include <QCoreApplication>
#include <QCursor>
#include <QMouseEvent>

#include <boost/property_tree/ptree.hpp>

#include "common/json/json_document.h"
#include "common/json/json_put.h"
#include "common/log/log_manager.h"
#include "common/stat/cstat.h"
#include "common/text/text_convert.h"
#include "services/gui/datacenter/effect_types.h"
#include "services/gui/editing/editing_events.h"
#include "services/gui/effectarea/qresource_wnd.h"
#include "services/gui/effectarea/qsize_panel.h"
#include "services/gui/editing/qvoice_control_wnd.h"
#include "services/gui/core/gui_multimedia_command.h"
#include "services/gui/core/ui_registry.h"
#include "services/gui/widgets/qtime_show_window.h"
#include "services/gui/widgets/virtual_key.h"
#include "services/gui/widgets/warning_wnd.h"

namespace {

using bo::common::json_put_int64;
using bo::common::json_put_wstring;
using Tree = boost::property_tree::wptree;

constexpr int kBarHeight = 31;
constexpr int kEmbellish = 2;
constexpr int kCut = 3;
constexpr int kJoin = 4;
constexpr int kResolutionCode = 5;
constexpr int kSoundMissingCode = 6;

int g_clearDelayMs = 200;
int g_subtitleDelayMs = 800;
// Shared by the whole process, so the volume outlives a single pane. stepVolume keeps it between 0
// and 1.
float g_masterVolume = 1.0f;

// On these pages switchFeature closes the subtitle edit and leaves panels and layout as they are.
bool isNonEditing(int feature) {
  return feature == 0 || feature == 6 || feature == 7 || feature == 8;
}

// The engine's notices, parsed on the thread that delivered them.
class QValueGuiEvent : public QGuiEvent {
 public:
  QValueGuiEvent(int code, qint64 value, int error = 0)
      : QGuiEvent(code, nullptr), value(value), error(error) {}
  qint64 value;
  int error;
};

// A notice whose text is handled on the UI thread.
class QNoticeTextGuiEvent : public QGuiEvent {
 public:
  // The text is held by value, because the event is delivered after the notice's call has
  // returned.
  QNoticeTextGuiEvent(int code, std::wstring text)
      : QGuiEvent(code, nullptr), text(std::move(text)) {}
  std::wstring text;
};

// Carries a small number in a command's data pointer. The result points at nothing and must be
// read back with integer(), not dereferenced.
void* word(int value) { return reinterpret_cast<void*>(static_cast<std::intptr_t>(value)); }
int integer(void* data) { return static_cast<int>(reinterpret_cast<std::intptr_t>(data)); }

}  // namespace

// ----- construction -----

void QPlayWndContainer::setClearDelayMs(int ms) { g_clearDelayMs = ms > 0 ? ms : 200; }
// 0 or less restores the default of 800 ms; setClearDelayMs does the same with 200 ms.
void QPlayWndContainer::setSubtitleDelayMs(int ms) { g_subtitleDelayMs = ms > 0 ? ms : 800; }
float QPlayWndContainer::masterVolume() { return g_masterVolume; }
// Stores the value without sending it to the engine; stepVolume is what sends it.
void QPlayWndContainer::setMasterVolume(float volume) { g_masterVolume = volume; }

QPlayWndContainer::QPlayWndContainer(QWidget* parent) : QWidget(parent), m_effects(this) {
  QPalette palette = this->palette();
  palette.setColor(QPalette::Window, Qt::white);
  setPalette(palette);
  setAutoFillBackground(true);
  setMouseTracking(true);

  m_live = new CLiveWindow(this);
  connect(m_live, &CLiveWindow::notifyPlayContainer, this, &QPlayWndContainer::responseLiveWindow);
  m_transfer = new CTransferLive(m_live);
  CLiveWindow::setLiveWindow(m_transfer);
  m_live->show();

  m_bar = new QPlayWndFeaturePanel(this);
  // The subtitle layer sits in the grandparent when there is one, so it is not clipped to this
  // pane. Its positions are then in that widget's coordinates, which is why later moves add the
  // offsets of this pane and its parent.
  QWidget* overlayParent = parentWidget() && parentWidget()->parentWidget()
                               ? parentWidget()->parentWidget()
                               : (parentWidget() ? parentWidget() : this);
  m_overlay = new QPreviewEffectContainer(overlayParent);
  m_overlay->hide();
  UiRegistry::instance().setPlayWindowPanel(m_overlay);
  m_crop = new QCropLayerWrapper(this);
  m_crop->hide();
  // Raised in this order, so that the crop layer ends above its siblings in this pane.
  m_overlay->raise();
  m_crop->raise();

  m_effects.setObjectName("effctContainer_panel");
  connect(&m_effects, &QEffectPanelContainerWrapper::notifyPlayWndOperation, this,
          &QPlayWndContainer::responseEffectContainerOperation);
  connect(m_overlay, &QPreviewEffectContainer::notifyPlayWndOperation, this,
          &QPlayWndContainer::responseSubtitleWnd);
  connect(this, &QPlayWndContainer::signal_ForwardingCommands, m_crop,
          &QCropLayerWrapper::slot_ForwardingCommands);
  connect(m_crop, &QCropLayerWrapper::notifyPlayWndOperation, this,
          &QPlayWndContainer::responseEffectCroplayer);
  connect(m_crop, &QCropLayerWrapper::truemousePressEvent, this,
          &QPlayWndContainer::CropmousePressEvent);
  connect(m_crop, &QCropLayerWrapper::truemouseReleaseEvent, this,
          &QPlayWndContainer::CropmouseReleaseEvent);
  connect(m_crop, &QCropLayerWrapper::mouseEvent, this, &QPlayWndContainer::CropmouseinEvent);
  connect(m_bar, &QPlayWndFeaturePanel::notifyPlayWndContainerOperation, this,
          &QPlayWndContainer::responseChildrenOperation);
}

QPlayWndContainer::~QPlayWndContainer() {
  // The engine forgets the receiver (and finishes a call in flight) before
  // it goes.
  CLiveWindow::setLiveWindow(nullptr);
  delete m_live;
  m_live = nullptr;
  delete m_bar;
  delete m_transfer;
  delete m_timeTip;
  // The registry may name another pane's panel by now, so only this pane's own entry is withdrawn,
  // and that before the overlay is deleted.
  if (UiRegistry::instance().playWindowPanel() == m_overlay.data())
    UiRegistry::instance().setPlayWindowPanel(nullptr);
  delete m_overlay.data();
  delete m_subtitleTimer;
  delete m_clearTimer;
  delete m_crop;
}

// ----- commands from the client -----

void QPlayWndContainer::executeCommand(GuiCmd cmd, void* data) {
  // What data means depends on the command: a pointer to a request or a length for preview, total
  // length and trim, a number packed by word() for play and volume. The pointer cases ignore null;
  // for the packed ones null is simply 0.
  switch (cmd) {
    case GuiCmdPreview:
      if (data) previewRequest(*static_cast<GuiPreviewRange*>(data));
      break;
    case GuiCmdCleared:
      m_effects.resetPanels();
      m_bar->reset();
      break;
    case GuiCmdTotalLength:
      if (!data) break;
      m_rangeEnd = *static_cast<qint64*>(data);
      m_bar->setDuration(m_rangeEnd);
      break;
    case GuiCmdPause: pausePreview(); break;
    case GuiCmdPlay: {
      // Mode 0 sets the bar to playing, 1 to paused, and 2 leaves it as it is. The engine is
      // started in all three cases, because a paused bar still needs the picture at the start of
      // its range.
      const int mode = integer(data);
      if (mode == 1) m_bar->setPlaying(false);
      if (mode == 0 || (mode == 2 && m_bar->isPlaying())) m_bar->setPlaying(true);
      m_live->startPlayVideo(0);
      break;
    }
    case GuiCmdTrim:
      if (data) trim(*static_cast<GuiTrimRequest*>(data));
      break;
    case GuiCmdVolume: openVolumeDialog(integer(data) > 0, m_musicFlag); break;
    case GuiCmdReset: reset(); break;
    default: break;
  }
}

void QPlayWndContainer::pausePreview() {
  m_bar->setPlaying(false);
  CLiveWindow::pausePlayVideo();
}

void QPlayWndContainer::resumePreview(bool setPlaying) {
  if (setPlaying) m_bar->setPlaying(true);
  m_live->startPlayVideo(0);
}

// Sets the play range and starts nothing; a play command has to follow.
void QPlayWndContainer::previewRequest(const GuiPreviewRange& request) {
  const qint64 total = m_bar->total();
  qint64 end = total;
  if (m_feature == kCut)
    end = request.end;
  else if (m_feature == kJoin && request.exact && request.end != -1)
    end = request.end;
  // An exact request plays its own range. Otherwise a paused bar gets an empty range, asking for
  // the picture at the start alone, and a playing bar runs on: a start of 2000000 with a total of
  // 9000000 plays 2000000 to 9000000, or up to the request's own end in the cut feature.
  if (request.exact)
    m_live->setPlayRange(request.start, request.end);
  else if (!m_bar->isPlaying())
    m_live->setPlayRange(request.start, request.start);
  else
    m_live->setPlayRange(request.start, end);
}

void QPlayWndContainer::trim(const GuiTrimRequest& request) {
  m_rangeBegin = request.trimIn;
  m_rangeEnd = request.trimOut;
  // The engine's answer lists the overlay starts after the trim, so the bar's marks are renewed
  // from it.
  applyOverlayMarks(CLiveWindow::setClipTrim(request.clipId, request.trimIn, request.trimOut));
  // The play range counts from the trimmed start while the bar takes the source times. A trim from
  // 2000000 to 5000000 plays 0 to 3000000, and the bar's range is 2000000 to 5000000.
  m_live->setPlayRange(0, request.trimOut - request.trimIn);
  m_bar->setRange(request.trimIn, request.trimOut);
  m_bar->setPlaying(true);
  closeSubtitleEdit();
}

void QPlayWndContainer::reset() {
  m_bar->setDuration(0);
  qint64 lengths[2] = {0, 0};
  emitCmd(GuiCmdThemeLengths, lengths);
  m_bar->reset();
  if (m_timeTip) {
    m_timeTip->hide();
    m_timeTip->clearText();
    m_timeTip->move(m_live->x() - m_timeTip->width() / 2, height() - m_timeTip->height() - 13);
  }
  // With -1 pictureShown stores the time of a late picture but no longer moves the bar or reports
  // to the client.
  m_rangeEnd = -1;
  m_rangeBegin = 0;
  m_musicFlag = false;
  if (m_overlay) {
    m_overlay->move(0, 0);
    m_overlay->hide();
    m_overlay->setEditedOverlayId(0);
  }
  m_effects.resetPanels();
  m_effects.clearState();
  m_effects.setSizeFeature();
  // Left in the playing state, so that the next preview request that is not exact plays on instead
  // of showing a still picture.
  m_bar->setPlaying(true);
  m_live->clearFrame();
  startClearTimer();
}

// A call while the timer is running renews the noted request count but not the delay, so several
// resets in a row end in one clear.
void QPlayWndContainer::startClearTimer() {
  m_playRequestsAtClear = m_live->playRequests();
  if (m_clearTimer) return;
  m_clearTimer = new QTimer(this);
  m_clearTimer->setSingleShot(true);
  connect(m_clearTimer, &QTimer::timeout, this, &QPlayWndContainer::delayClearLiveWindow);
  m_clearTimer->start(g_clearDelayMs);
}

void QPlayWndContainer::delayClearLiveWindow() {
  // The clear is for pictures of the old work still on their way. Once the
  // new work asked for playback (a busy UI thread runs the timer late), the
  // pictures and the range are the new work's and stay.
  if (m_live->playRequests() == m_playRequestsAtClear) {
    m_live->clearFrame();
    m_live->setPlayRange(0, 0);
    m_lastPosition = 0;
  }
  if (m_clearTimer) {
    m_clearTimer->disconnect(this);
    m_clearTimer->stop();
    // This runs inside the timer's own timeout, so it may not be deleted on the spot. Clearing the
    // member lets the next startClearTimer make a new one.
    m_clearTimer->deleteLater();
    m_clearTimer = nullptr;
  }
}

void QPlayWndContainer::switchFeature(int feature, bool clear) {
  m_previousFeature = m_feature;
  m_feature = feature;
  closeSubtitleEdit();
  if (isNonEditing(feature)) return;
  // The delayed clear is for a change between two editing features; coming back from another page
  // keeps the picture.
  if (!isNonEditing(m_previousFeature) && clear) startClearTimer();
  m_effects.setVisible(feature >= 1 && feature <= 5);
  // The size has not changed and Qt would send no event, so the layout is run by hand.
  QResizeEvent event(size(), size());
  resizeEvent(&event);
  m_effects.setFeature(feature);
}

// Goes through the bar's own command handler, so a key or a click on the picture notifies the
// client and counts in the statistics just as the button does. False when there is nothing to
// play.
bool QPlayWndContainer::togglePlay() {
  if (m_bar->total() <= 0) return false;
  responseChildrenOperation(m_bar->isPlaying() ? GuiCmdPause : GuiCmdPlay, nullptr);
  return true;
}

bool QPlayWndContainer::stepVolume(int key) {
  // Tenths, so that ten steps land exactly on 0 and 1.
  int tenths = static_cast<int>(std::lround(g_masterVolume * 10));
  // A volume of 0.7 becomes 7, Up makes it 8 and the result is 0.8. At either end, or with another
  // key, the value stays and is sent again unchanged.
  if (key == vk::Down) tenths = std::max(tenths - 1, 0);
  if (key == vk::Up) tenths = std::min(tenths + 1, 10);
  g_masterVolume = static_cast<float>(tenths) / 10.0f;
  CLiveWindow::setVolume(0, g_masterVolume);
  return true;
}

// ----- the play bar -----

void QPlayWndContainer::countPlayStatistic(bool play) {
  const char* array = nullptr;
  int index = play ? 3 : 4;
  // The embellish counters lie one place further on, at 4 and 5 instead of 3 and 4. A feature
  // without a counter array, such as 5, counts nothing.
  switch (m_feature) {
    case 1: array = "mev-gui-tmp-image-mv"; break;
    case kEmbellish:
      array = "mev-gui-tmp-enhance-video";
      index = play ? 4 : 5;
      break;
    case kCut: array = "mev-gui-tmp-cut-video"; break;
    case kJoin: array = "mev-gui-tmp-merge-video"; break;
    default: return;
  }
  bo::common::CStat::instance().increase(array, index);
}

void QPlayWndContainer::responseChildrenOperation(GuiCmd cmd, void* data) {
  switch (cmd) {
    case GuiCmdSeek: {
      if (!data) break;
      const auto* seek = static_cast<GuiSeekRequest*>(data);
      const qint64 pos = seek->position;
      if (seek->operation == ProgressPressed) {
        // Noted when the handle is pressed; the seek that follows uses it to decide between
        // playing on and showing one picture.
        m_resumeFlag = m_bar->isPlaying();
        break;
      }
      if (seek->operation == ProgressHovered) {
        showTimeTip(pos);
        break;
      }
      const qint64 total = m_bar->total();
      if (m_feature == kEmbellish && m_overlay && m_overlay->isVisible() &&
          (pos < 0 || pos > total)) {
        WarningWnd::showTimerWarning(this, QStringLiteral("片头尾不能添加字幕"), true);
        break;
      }
      showTimeTip(pos - m_rangeBegin);
      // Embellish takes the bar's position as it stands; the other features add the start of the
      // range, so with a begin of 2000000 the bar's 1000000 is played from 3000000. If the bar was
      // paused at the press, start and end are equal and a single picture is asked for.
      if (m_feature == kEmbellish)
        m_live->setPlayRange(pos, m_resumeFlag ? m_rangeEnd - m_rangeBegin : pos);
      else
        m_live->setPlayRange(pos + m_rangeBegin, (m_resumeFlag ? total : pos) + m_rangeBegin);
      resumePreview(m_resumeFlag);
      break;
    }
    case GuiCmdPlay: {
      emitCmd(GuiCmdPlay, data);
      // The end is counted differently per feature. The cut feature works in source time, so a
      // total of 3000000 with a range beginning at 2000000 ends at 5000000; embellish counts from
      // the trimmed start, so its end is the length of the range.
      qint64 end = m_bar->total();
      if (m_feature == kEmbellish)
        end = m_rangeEnd - m_rangeBegin;
      else if (m_feature == kCut)
        end = m_bar->total() + m_bar->rangeBegin();
      m_live->setPlayRange(-2, end);
      closeSubtitleEdit();
      resumePreview(true);
      countPlayStatistic(true);
      break;
    }
    case GuiCmdPause:
      emitCmd(GuiCmdPause, data);
      pausePreview();
      countPlayStatistic(false);
      break;
    case GuiCmdBeforeAdd: break;
    default: emitCmd(cmd, data); break;
  }
}

// The tip window is made on first use. A negative position hides it.
void QPlayWndContainer::showTimeTip(qint64 position) {
  if (!m_timeTip) m_timeTip = new QTimeShowWindow(this);
  if (position < 0) {
    m_timeTip->hide();
    return;
  }
  m_timeTip->formatPlayTime(position);
  // Over the point of the bar the time belongs to: where the pointer is,
  // or where the handle goes, not where the handle was before a seek.
  QPlayProgressBar* bar = m_bar->progressBar();
  const qint64 total = m_bar->total();
  // Position 3000000 of 12000000 on a bar 800 pixels wide gives 200. The product is taken before
  // the division, which would otherwise round to 0. Without a total the tip stands at the left
  // end.
  const qint64 along =
      total > 0 ? std::clamp(position, qint64{0}, total) * bar->width() / total : 0;
  int x = bar->mapTo(this, QPoint(static_cast<int>(along), 0)).x() - m_timeTip->width() / 2;
  // May reach 20 pixels past the picture's right edge. The left limit is applied after this one
  // and therefore wins in a narrow window.
  x = std::min(x, m_live->geometry().right() + 20 - m_timeTip->width());
  // Not past the play window's left edge either (its words would be cut).
  x = std::max(x, 0);
  m_timeTip->move(x, m_bar->y() - m_timeTip->height());
  m_timeTip->show();
  m_timeTip->raise();
}

// ----- the live window -----

void QPlayWndContainer::pictureShown(qint64 pts) {
  m_lastPosition = pts;
  if (m_rangeEnd == -1) return;
  // In the cut feature pictures carry source times and the bar counts from the start of the range,
  // hence the subtraction. Elsewhere the time is used as it is, and the subtitle layer follows it.
  if (m_feature == kCut) {
    m_bar->setPosition(pts - m_rangeBegin);
  } else {
    m_bar->setPosition(pts);
    if (m_overlay) m_overlay->setCurrentTime(pts);
    showPendingOverlayStart();
  }
  // The reported position does not pass the end. The cut feature clamps it and keeps code 1; the
  // others send the length of the range with code 2. With a range of 0 to 5000000, a picture at
  // 5200000 is reported there as 5000000 with code 2.
  GuiPositionReport report{pts, 1};
  if (m_feature == kCut) {
    report.position = std::min(pts, m_rangeEnd);
  } else if (pts > m_rangeEnd - m_rangeBegin) {
    report = {m_rangeEnd - m_rangeBegin, 2};
  }
  // The report and the flag below are locals passed by address, so a receiver has to read them
  // during the call.
  emitCmd(GuiCmdPosition, &report);
  bool playing = m_bar->isPlaying();
  emitCmd(playing ? GuiCmdPlay : GuiCmdPause, &playing);
}

void QPlayWndContainer::responseLiveWindow(LiveWindowEvent event, void* data) {
  switch (event) {
    case LivePictureShown:
      if (data) pictureShown(static_cast<LivePicture*>(data)->pts);
      break;
    case LiveReleased: {
      // The order matters: a click on a subtitle opens it for editing, an open subtitle box
      // swallows other clicks, an empty pane asks for material, and only then does the click
      // toggle playback.
      if (data && clickSubtitle(*static_cast<QPoint*>(data))) break;
      if (m_overlay && m_overlay->isVisible()) break;
      // With nothing to play a click asks for material instead.
      if (m_bar->total() <= 0) {
        emitCmd(GuiCmdBeforeAdd, nullptr);
        break;
      }
      togglePlay();
      break;
    }
    default: break;
  }
}

void QPlayWndContainer::CropmousePressEvent(QMouseEvent* event) {
  if (!event) return;
  QPoint at = m_live->mapFrom(m_crop, event->pos());
  responseLiveWindow(LivePressed, &at);
}

void QPlayWndContainer::CropmouseReleaseEvent(QMouseEvent* event) {
  if (!event) return;
  QPoint at = m_live->mapFrom(m_crop, event->pos());
  responseLiveWindow(LiveReleased, &at);
}

void QPlayWndContainer::CropmouseinEvent(bool inside) {
  if (inside && m_live->hasFrame()) m_crop->setCursor(Qt::PointingHandCursor);
}

// ----- engine notices -----

void QPlayWndContainer::handleHostMessage(const char* name, const wchar_t* payload) {
  // Touches no widget: it filters by name before the cost of parsing, and posts what it finds to
  // customEvent. Other names and unreadable payloads are dropped.
  if (!name || !payload) return;
  const bool play = std::strcmp(name, "gui.livewindow.play_state") == 0;
  const bool resolution = std::strcmp(name, "gui.timeline.resolution_info") == 0;
  const bool sound = std::strcmp(name, "gui.livewindow.sound_output") == 0;
  const bool source = std::strcmp(name, "gui.livewindow.source_changed") == 0;
  if (!play && !resolution && !sound && !source) return;
  bo::common::Json_Document document;
  if (!document.parse(payload)) return;
  if (source) {
    QCoreApplication::postEvent(this,
                                new QSourceChangedGuiEvent(SourceChange::fromNotice(payload)));
    return;
  }
  if (sound) {
    // Only missing sound is worth a message, so a notice that says the output is audible ends
    // here.
    if (bo::common::json_node_get_int(L"audible", document) != 0) return;
    QCoreApplication::postEvent(
        this, new QNoticeTextGuiEvent(kSoundMissingCode, document.get_string(L"why")));
    return;
  }
  if (resolution) {
    // The parse above serves as a check; the text itself is posted, and applyResolution reads its
    // table on the UI thread.
    QCoreApplication::postEvent(this, new QNoticeTextGuiEvent(kResolutionCode, payload));
    return;
  }
  const int state = bo::common::json_node_get_int(L"state", document);
  QCoreApplication::postEvent(this, new QValueGuiEvent(EditingPlayState, state));
}

// The code alone does not prove the class of the event, so the casts to the derived types are
// checked and an event that does not fit is dropped.
void QPlayWndContainer::customEvent(QEvent* event) {
  if (event->type() != gui_events::GUI) return;
  auto* gui = static_cast<QGuiEvent*>(event);
  if (gui->code == kResolutionCode) {
    if (auto* r = dynamic_cast<QNoticeTextGuiEvent*>(gui)) applyResolution(r->text);
    return;
  }
  if (gui->code == EditingSourceChanged) {
    auto* n = dynamic_cast<QSourceChangedGuiEvent*>(gui);
    if (!n || n->source.change == SourceChange::None) return;
    // The preview was refused or stopped for it: nothing plays.
    m_bar->setPlaying(false);
    m_bar->showSourceChanged(n->source.file, n->source.change);
    return;
  }
  if (gui->code == kSoundMissingCode) {
    if (auto* n = dynamic_cast<QNoticeTextGuiEvent*>(gui))
      m_bar->showSoundMissing(QString::fromStdWString(n->text));
    return;
  }
  auto* value = dynamic_cast<QValueGuiEvent*>(gui);
  if (!value) return;
  if (gui->code != EditingPlayState) return;
  switch (value->value) {
    case 0:
      // Has to come before videoFinished, which sets a new play range: the end that was asked for
      // is read from the live window.
      noteReadableEnd();
      emitCmd(GuiCmdPlayEnded, word(0));
      videoFinished();
      break;
    case 1:
      emitCmd(GuiCmdPlayEnded, word(1));
      m_bar->setPlaying(false);
      break;
    case 2: emitCmd(GuiCmdPlayStopped, nullptr); break;
    default: break;
  }
}

void QPlayWndContainer::noteReadableEnd() {
  // The engine ended the preview well before the end it was asked for: the
  // material cannot be read beyond the last picture shown.
  constexpr qint64 kSlackUs = 1000000;
  qint64 end = m_live->endPosition();
  // Without a set end the end of the material is used, shifted into source time for the cut
  // feature.
  if (end < 0) end = m_bar->total() + (m_feature == kCut ? m_rangeBegin : 0);
  // A gap under one second is taken as a normal end. With an end of 10000000, a last picture at
  // 8500000 is reported and one at 9400000 is not.
  if (m_lastPosition < 0 || end - m_lastPosition < kSlackUs) return;
  bo_log(bo::common::LM_WARNING,
         "QPlayWndContainer::noteReadableEnd: the preview ended at %lld of %lld\n",
         static_cast<long long>(m_lastPosition), static_cast<long long>(end));
  m_bar->showReadableEnd(m_feature == kCut ? m_lastPosition - m_rangeBegin : m_lastPosition);
}

void QPlayWndContainer::videoFinished() {
  bo_log(bo::common::LM_INFO, "video finished\n");
  m_bar->setPlaying(false);
  // The photo feature starts over and plays in a loop. Features 2 to 5 go back to the first
  // picture and stop there, and cut and join also tell the client. Any other page just moves the
  // position to the end.
  switch (m_feature) {
    case 1:
      m_live->setPlayRange(0, m_bar->total());
      resumePreview(true);
      break;
    case kEmbellish:
    case 5:
      m_live->setPlayRange(0, 0);
      m_live->startPlayVideo(0);
      m_bar->setPlaying(false);
      break;
    case kCut:
    case kJoin:
      m_live->setPlayRange(0, 0);
      m_live->startPlayVideo(0);
      m_bar->setPlaying(false);
      emitCmd(GuiCmdPlaybackFinished, nullptr);
      break;
    default: pictureShown(m_rangeEnd); break;
  }
}

// ----- save and volume dialogs -----

qint64 QPlayWndContainer::totalLength() const { return m_bar->total(); }

void QPlayWndContainer::prepareForSave() {
  // Closed before the overlay is hidden further down, because closeSubtitleEdit does nothing on a
  // hidden one.
  closeSubtitleEdit();
  pausePreview();
  if (m_overlay && m_overlay->isVisible()) m_overlay->hide();
}

void QPlayWndContainer::openVolumeDialog(bool recordEnabled, bool musicEnabled) {
  // Recording and the last switch need main material, the latter also feature 2 or 5; music
  // depends on its own flag alone.
  const bool material = m_bar->mainDuration() > 0;
  QVoiceControlWnd dialog(this, recordEnabled && material, musicEnabled,
                          (m_feature == kEmbellish || m_feature == 5) && material);
  connect(&dialog, &QVoiceControlWnd::notifyParentSliderValueChanged, this,
          &QPlayWndContainer::responseVoiceControlOperation);
  // Blocks until the dialog is closed; slider changes reach the engine meanwhile through the
  // connection above.
  dialog.exec();
}

void QPlayWndContainer::responseVoiceControlOperation(int audioType, float volume) {
  // Type 0 is left out because it carries the master volume, which stepVolume sends. Negative
  // volumes are ignored.
  if (audioType > 0 && volume >= 0) CLiveWindow::setVolume(audioType, volume);
}

// ----- embellish hooks -----

void QPlayWndContainer::closeSubtitleEdit() {
  if (m_overlay && m_overlay->isVisible()) m_overlay->closeEdit();
}

// Aims the play range at the last picture shown: on to the total while playing, that one picture
// while paused. Playback has to be started separately.
void QPlayWndContainer::setCurrentPoint() {
  m_live->setPlayRange(m_lastPosition, m_bar->isPlaying() ? m_bar->total() : m_lastPosition);
}

void QPlayWndContainer::responseEffectContainerOperation(ResourceWndEvent event, void* data) {
  if (event == ResourceApplied) {
    // A tile's report: what it did with which kind of tile, and for themes
    // the theme's opening and closing videos.
    const auto* report = static_cast<const TileReport*>(data);
    if (!report) return;
    // Tiles of these kinds are placed on the picture with the mouse; the other kinds are turned
    // into a record and applied at once.
    if (report->kind >= TileSubtitle && report->kind <= TileSoundEffect) {
      placeEffect(*report);
      return;
    }
    EffectPanelEvent record;
    // The names shift here: the tile's kind becomes the operation that applyEffectRecord switches
    // on, and what was done with the tile becomes the state.
    record.operation = report->kind;
    record.state = report->operation;
    EffectMaterial theme;
    EffectInfo* effect = report->tile ? report->tile->effectRecord() : nullptr;
    if (effect && effect->effect_type == EffectTheme) {
      const auto* info = static_cast<const ThemeInfo*>(effect);
      theme.uuid = info->uuid;
      theme.preVideo = info->prevideo.path;
      theme.postVideo = info->postvideo.path;
      theme.linkText = info->name;
      // The record borrows this local, so it must not be kept after applyEffectRecord returns.
      record.material = &theme;
      record.value1 = !theme.preVideo.empty();
      record.value2 = !theme.postVideo.empty();
    }
    // A sender of kind 4 must pass a MusicReport, as the cast is not checked. Its value 1 becomes
    // 0 and others -1, which applyEffectRecord reads as music present or absent.
    if (report->kind == 4)
      record.music = static_cast<const MusicReport*>(data)->value == 1 ? 0 : -1;
    applyEffectRecord(&record);
    return;
  }
  if (event == ResourceRelay) {
    // The music owner names the music now applied (empty: none); the strips'
    // sound rows show that name.
    QString name;
    if (const auto* named = static_cast<const QString*>(data)) name = *named;
    emitCmd(GuiCmdMusicChanged, &name);
    return;
  }
  auto* record = static_cast<EffectPanelEvent*>(data);
  switch (event) {
    case ResourceVolume: {
      int wanted = 0;
      // The receiver writes its answer into wanted during the call; without an answer it stays 0
      // and recording is disabled.
      emitCmd(GuiCmdVolumeQuery, &wanted);
      openVolumeDialog(wanted > 0, m_musicFlag);
      break;
    }
    case ResourcePause: pausePreview(); break;
    case ResourcePlay: resumePreview(true); break;
    case ResourceCrop:
      if (record) emit signal_ForwardingCommands(record);
      break;
    case ResourceShowPicture:
      // During playback the pictures that follow show the change anyway; a paused preview has to
      // ask for its current picture again.
      if (m_bar->isPlaying()) break;
      m_live->setPlayRange(m_lastPosition, m_lastPosition);
      m_bar->setPlaying(false);
      m_live->startPlayVideo(0);
      break;
    default:
      setCurrentPoint();
      m_live->startPlayVideo(0);
      break;
  }
}

void QPlayWndContainer::applyEffectRecord(EffectPanelEvent* record) {
  {
    record->applied = true;
    switch (record->operation) {
      case 1:
      case 18: setThemeVideos(record); break;
      case 2:
      case 3:
        closeSubtitleEdit();
        setCurrentPoint();
        break;
      case 4:
        closeSubtitleEdit();
        // Kept for the volume dialog, which enables its music control by it.
        m_musicFlag = record->music >= 0;
        m_bar->setPlaying(true);
        // A change of music plays the work from its beginning, not from the current picture.
        m_live->setPlayRange(0, m_bar->total());
        break;
      case 9:
        if (record->state == 1) {
          GuiMaterialLink link;
          if (record->material) {
            link.id = record->material->id;
            link.text = record->material->linkText;
          }
          emitCmd(GuiCmdMaterialCentre, &link);
        }
        // Returns instead of breaking, so that opening the material link does not restart the
        // preview below.
        return;
      case 19:
      case 20:
        if (record->state == 1) {
          setCurrentPoint();
          GuiMultimediaCommand command("multimedia.set_effects");
          json_put_wstring(command.payload, L"global", L"1");
          json_put_wstring(command.payload, L"effect_name",
                           record->operation == 19 ? L"border" : L"color");
          json_put_wstring(command.payload, L"uuid", L"-1");
          command.sendAndConfirm();
        }
        break;
      default: break;
    }
    if (record->state == 1) {
      if (record->operation == 17) m_bar->setPlaying(true);
      // Guards against starting the engine with no material: the range end is 0 for an empty work
      // and -1 after a reset.
      if (m_rangeEnd > 0) m_live->startPlayVideo(0);
    }
  }
}

void QPlayWndContainer::setThemeVideos(EffectPanelEvent* record) {
  if (record->state != 1) return;
  closeSubtitleEdit();
  GuiMultimediaCommand command("multimedia.set_theme_videos");
  if (const EffectMaterial* m = record->material) {
    json_put_wstring(command.payload, L"uuid", m->uuid);
    json_put_wstring(command.payload, L"prevideo_name", m->preVideo);
    json_put_wstring(command.payload, L"postvideo_name", m->postVideo);
    json_put_wstring(command.payload, L"prevideo", m->preVideo);
    json_put_wstring(command.payload, L"postvideo", m->postVideo);
  }
  const std::wstring reply = command.send();
  // An empty reply skips the clips and the restart of the play range; the marks and lengths
  // further down are still renewed.
  if (!reply.empty()) {
    // The answer's pictures are copied and handed back now.
    const NoticeText answer = NoticeText::fromClipNotice(reply);
    bo::common::Json_Document document;
    if (document.parse(reply) && document.select(L"clips")) {
      int entries = 0;
      do {
        Tree clip;
        clip.put(L"id", document.item_string(L"id"));
        json_put_wstring(clip, L"file_name", document.item_string(L"file_name"));
        clip.put(L"sort_id", document.item_string(L"sort_id"));
        json_put_wstring(clip, L"fade_id", L"-1");
        json_put_int64(clip, L"duration", document.item_int64(L"duration"));
        const qint64 address = document.item_int64(L"thumbnail_addr");
        json_put_int64(clip, L"thumbnail_addr", address);
        Tree list;
        // A child with an empty key is an array element in a property tree, so the single clip is
        // written as a list, the form clip notices have.
        list.push_back({L"", clip});
        Tree root;
        root.add_child(L"clips", list);
        json_put_wstring(root, L"state", L"1");
        NoticeText notice;
        notice.text = bo::common::json_to_wstring(root);
        // The notice takes along just the picture of its own clip; an address of 0 means there is
        // none.
        if (address != 0) notice.pictures.insert(address, answer.picture(address));
        emitCmd(GuiCmdThemeClip, &notice);
      } while (++entries < 2 && document.next());
    }
    m_bar->setPrePostLengths(0, 0);
    m_live->setPlayRange(0, m_bar->total());
    m_bar->setPlaying(true);
  }
  emitCmd(GuiCmdThemeClip, nullptr);
  m_bar->setDuration(m_bar->duration());
  // Neither an opening nor a closing video remains, so their lengths go to 0 and pictures still on
  // their way are cleared after the delay.
  if (record->value1 == 0 && record->value2 == 0) {
    m_bar->setPrePostLengths(0, 0);
    startClearTimer();
  }
  applyOverlayMarks(CLiveWindow::getOverlaysFrom());
  qint64 lengths[2] = {0, 0};
  emitCmd(GuiCmdThemeLengths, lengths);
}

// A text that cannot be read or lists no overlays gives an empty list, which replaces the old
// marks.
void QPlayWndContainer::applyOverlayMarks(const std::wstring& text) {
  QList<qint64> marks;
  bo::common::Json_Document document;
  if (document.parse(text) && document.select(L"overlays_from")) {
    do marks << document.item_int64(L"from");
    while (document.next());
  }
  m_bar->progressBar()->setMarks(marks);
}

void QPlayWndContainer::startSubtitleDelay() {
  // With no subtitle box open there is nothing to finish, so the preview pauses at once instead of
  // after the delay.
  if (!m_overlay || !m_overlay->isVisible()) {
    pausePreview();
    return;
  }
  if (!m_subtitleTimer) {
    m_subtitleTimer = new QTimer(this);
    m_subtitleTimer->setSingleShot(true);
    connect(m_subtitleTimer, &QTimer::timeout, this, &QPlayWndContainer::delaySubtitle);
  }
  m_subtitleTimer->stop();
  // Started before closeEdit: if the closing commits the subtitle, responseSubtitleWnd checks
  // whether this timer is active and ends the play range at the last picture. Another press starts
  // the delay afresh.
  m_subtitleTimer->start(g_subtitleDelayMs);
  m_overlay->closeEdit();
}

void QPlayWndContainer::delaySubtitle() {
  pausePreview();
  if (m_subtitleTimer) {
    m_subtitleTimer->deleteLater();
    m_subtitleTimer = nullptr;
  }
}

void QPlayWndContainer::placeEffect(const TileReport& report) {
  const qint64 total = m_bar->total();
  if (total <= 0 || !m_overlay) return;
  // A picture outside the material, as in a theme's opening or closing video, cannot carry an
  // overlay, so the user is told and nothing is placed.
  if (m_lastPosition < 0 || m_lastPosition > total) {
    WarningWnd::showTimerWarning(this, QStringLiteral("片头尾不能添加字幕"), true);
    return;
  }
  const QPoint cursor = mapFromGlobal(QCursor::pos());
  const QRect live = m_live->geometry();
  const int parentTop = parentWidget() ? parentWidget()->y() : 0;
  // A press loads the box from the tile, a drag moves it along with the pointer, and the release
  // gives it its final place and applies it.
  switch (report.operation) {
    case TileLeftPress: {
      startSubtitleDelay();
      // Kept so that the release can tell a plain click from a drag.
      m_cursorX = cursor.x();
      m_cursorY = cursor.y();
      // The box edits a new overlay from the tile's material: its record
      // (the data centre's, not owned) and the overlay values the panel
      // filled in for its kind.
      const auto* tile = qobject_cast<const QEffectResourceWnd*>(report.tile);
      m_overlay->setEffectRecord(tile ? tile->effectRecord() : nullptr);
      m_overlay->setEffectType(report.kind);
      m_overlay->loadOverlayInfo(tile ? tile->overlay() : OverlayInfo());
      m_overlay->setEditedOverlayId(0);
      // Pictures shown while another overlay was being edited did not move
      // the start: the new one starts at the picture on screen now.
      m_overlay->setCurrentTime(m_lastPosition);
      break;
    }
    case TileLeftRelease: {
      // The place for a plain click or a drop outside the allowed area: centred over the picture,
      // so a box 200 wide over a picture 800 wide starts at x 300.
      int x = live.left() + (live.width() - m_overlay->width()) / 2;
      int top = parentTop + this->y() + 100;
      const QRect picture = m_overlay->subtitlePictureRect();
      // Where the top left corner may land with the subtitle still inside the picture. A live
      // picture of 800 by 450 and a subtitle of 200 by 100 allow 0, 0 to 599, 350.
      const QRect allowed(live.topLeft(), QPoint(live.width() - picture.width() - 1,
                                                 live.height() - picture.height()));
      if ((cursor.x() != m_cursorX || cursor.y() != m_cursorY) && allowed.contains(cursor)) {
        x = cursor.x();
        top = cursor.y();
      }
      m_overlay->move(x, top);
      m_overlay->raise();
      m_overlay->show();
      // Follows show(), because only a visible overlay counts as pending.
      showPendingOverlayStart();
      // The place is kept as a fraction, so resizeEvent can restore it: x 200 in a picture 800
      // wide is 0.25 and becomes 300 at a width of 1200. The test prevents a division by zero.
      if (live.width() > 0 && live.height() > 0)
        m_overlay->setRelativePosition(
            static_cast<double>(x - live.left()) / live.width(),
            static_cast<double>(top - parentTop - this->y()) / live.height());
      m_overlay->apply();
      break;
    }
    case TileLeftDrag:
      m_overlay->move(cursor);
      m_overlay->raise();
      m_overlay->show();
      m_overlay->apply();
      break;
    default: break;
  }
}

// True means that the click hit a subtitle and is used up, so responseLiveWindow does not toggle
// playback as well.
bool QPlayWndContainer::clickSubtitle(const QPoint& point) {
  if (!m_overlay || !m_overlay->hitTest(m_lastPosition, point)) return false;
  // The edit in progress is finished first, before the same overlay widget is moved to the
  // subtitle that was hit.
  closeSubtitleEdit();
  const QPoint place = m_overlay->editingPlace(m_lastPosition, point);
  if (place.x() != 0 && place.y() != 0) m_overlay->move(place);
  pausePreview();
  m_overlay->show();
  // An empty range keeps the picture still while the subtitle is edited. The start call names the
  // overlay in question, where the other calls in this class pass 0.
  m_live->setPlayRange(m_overlay->currentTime(), m_overlay->currentTime());
  m_live->startPlayVideo(m_overlay->editedOverlayId());
  return true;
}

void QPlayWndContainer::responseSubtitleWnd(SubtitleOperation operation, void*) {
  if (operation == SubtitleCommitted) {
    m_savedPosition = m_lastPosition;
    m_savedValid = true;
    // While the delay of startSubtitleDelay is running a pause is about to follow, so the range
    // ends at the last picture; otherwise playback goes on to the total.
    m_live->setPlayRange(
        -2, m_subtitleTimer && m_subtitleTimer->isActive() ? m_lastPosition : m_bar->total());
    resumePreview(true);
  }
  // Done for all operations, not just a commit, as moving or removing a subtitle changes the marks
  // too.
  if (m_overlay) applyOverlayMarks(m_overlay->currentEffectText());
  showPendingOverlayStart();
}

void QPlayWndContainer::showPendingOverlayStart() {
  // An overlay not finished yet starts at the picture on screen (a seek
  // moves it there too): the bar shows where it will be saved.
  const bool pending = m_overlay && m_overlay->isVisible() && m_overlay->editedOverlayId() == 0;
  m_bar->progressBar()->setPendingMark(pending ? m_overlay->currentTime() : -1);
}

void QPlayWndContainer::responseEffectCroplayer(enumCropLayerWrapper operation, void* data) {
  if (operation != CropLayerResult || !data) return;
  // The size owner takes the box as left, top, right, bottom.
  const QRect& box = *static_cast<const QRect*>(data);
  // QRect's right and bottom are the last pixels inside the box: a left of 10 and a width of 100
  // give a right edge of 109. The array is valid only during the emit.
  int edges[4] = {box.left(), box.top(), box.right(), box.bottom()};
  emit m_effects.notifyeffectContainer(EffectSize, edges);
}

void QPlayWndContainer::applyResolution(const std::wstring& text) {
  bo::common::Json_Document document;
  if (!document.parse(text)) return;
  QSizePanel* size = m_effects.sizePanel();
  if (!size) return;
  const int w = bo::common::json_node_get_int(L"default_w", document);
  const int h = bo::common::json_node_get_int(L"default_h", document);
  const bool sourceRatio = bo::common::json_node_get_bool(L"b_src_ratio", document);
  std::vector<SizeEntry> table;
  if (document.select(L"size_info")) {
    do {
      SizeEntry e;
      e.module = document.item_int(L"module");
      e.ratio = document.item_int(L"ratio");
      e.crop = document.item_bool(L"crop");
      e.max_h = document.item_int(L"max_h");
      e.max_w = document.item_int(L"max_w");
      e.min_w = document.item_int(L"min_w");
      e.min_h = document.item_int(L"min_h");
      table.push_back(e);
    } while (document.next());
  }
  size->setSourceSize(w, h);
  size->setSizeLimits(table);
  emit size->signals_srcratio(sourceRatio);
  // Asked after setSourceSize above, so the crop layer is given a picture size only once the panel
  // has accepted one.
  if (size->hasSourceSize()) {
    const QRect live = m_live->geometry();
    m_crop->setPictureSize(w, h, live.left(), live.top(), live.width(), live.height());
  }
}

// ----- layout -----

QRect QPlayWndContainer::liveRectFor(const QSize& window) {
  // The largest 16:9 picture above the bar, at the top left. A window of 1000 by 481 leaves a
  // height of 450 and gives 800 by 450; at a width of 640 the 800 do not fit, so the width decides
  // and gives 640 by 360.
  const int w = window.width();
  const int h = window.height() - kBarHeight;
  const int c = h * 16 / 9;
  return c <= w ? QRect(0, 0, c, h) : QRect(0, 0, w, w * 9 / 16);
}

void QPlayWndContainer::resizeEvent(QResizeEvent*) {
  const int w = width();
  m_live->setGeometry(liveRectFor(size()));
  const QRect live = m_live->geometry();
  if (m_overlay) {
    m_overlay->setAllowedArea(live.translated(0, y() + 70));
    if (m_overlay->isVisible()) {
      const int parentTop = parentWidget() ? parentWidget()->y() : 0;
      // Put back from the stored fractions, with the offsets of this pane and its parent added, as
      // in placeEffect.
      m_overlay->move(live.left() + static_cast<int>(m_overlay->relativeX() * live.width()),
                      y() + parentTop + static_cast<int>(m_overlay->relativeY() * live.height()));
    }
  }
  m_crop->fitToPicture(live.left(), live.top(), live.width(), live.height());
  m_crop->raise();
  // bottom() is the last row of the picture, so with a height of 450 the bar begins at 444 and
  // covers the last six rows.
  m_bar->setGeometry(live.left(), live.bottom() - 5, live.width(), 41);
  // The panels take the width the picture leaves free, so they shrink to nothing when the picture
  // fills the pane.
  m_effects.setGeometry(live.width(), 0, w - live.width(), height());
}
