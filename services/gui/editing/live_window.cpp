/*
 * Carries pictures from the engine's thread to the screen, and play commands from the window to
 * the engine. transferFrame rebuilds the time stamp and calls offerFrame, which puts a copy into
 * m_pending under m_slotLock and posts a QTransferEvent if none is waiting. customEvent then runs
 * takeNewestFrame, which swaps that copy into m_current, repaints and emits LivePictureShown.
 * Buffers travel between m_pending, m_current and m_spare, so steady playback needs no new
 * allocations. The requests fill the payload of a GuiMultimediaCommand and send it.
 */
#include "services/gui/editing/live_window.h"

#include <algorithm>
#include <cinttypes>
#include <cstring>

#include <QCoreApplication>
#include <QMouseEvent>
#include <QPainter>

#include <boost/property_tree/ptree.hpp>

#include "common/json/json_put.h"
#include "common/log/log_manager.h"
#include "services/gui/core/gui_multimedia_command.h"

namespace {

using bo::common::json_put_double;
using bo::common::json_put_int64;
using bo::common::json_put_value;
using bo::common::json_put_wstring;

// Minus one means that no number has been registered yet; once eventType has set one, it no longer
// changes.
std::atomic<int> g_transferType{-1};

}  // namespace

QEvent::Type QTransferEvent::eventType() {
  int type = g_transferType.load();
  if (type < 0) {
    // A failed exchange writes the winner's number into type, so racing threads return the same
    // value and the loser's number simply goes unused.
    const int registered = QEvent::registerEventType();
    // Another thread may have registered first; its number stays.
    if (g_transferType.compare_exchange_strong(type, registered)) type = registered;
  }
  return static_cast<QEvent::Type>(type);
}

QTransferEvent::QTransferEvent() : QEvent(eventType()) {}

// ----- requests to the engine -----

void CLiveWindow::setLiveWindow(ITransferLive* receiver) {
  GuiMultimediaCommand command("multimedia.set_livewindow");
  // The address travels as a 64-bit number, which keeps nothing alive: the receiver must exist for
  // as long as the engine may call it.
  json_put_int64(command.payload, L"ptr_addr",
                 static_cast<qint64>(reinterpret_cast<std::intptr_t>(receiver)));
  command.send();
}

void CLiveWindow::startPlayVideo(int disableOverlayId) {
  // An end of -1 is open and so exempt from the order check. A range such as 500 to 200 sends
  // nothing and is not counted as a request.
  if (m_end != -1 && m_end < m_begin) return;
  bo_log(bo::common::LM_INFO, "CLiveWindow::startPlayVideo: begin %" PRId64 " end %" PRId64 "\n",
         static_cast<int64_t>(m_begin), static_cast<int64_t>(m_end));
  GuiMultimediaCommand command("multimedia.play_start");
  json_put_value(command.payload, L"clip_id", m_clipId);
  json_put_value(command.payload, L"disable_overlay_id", disableOverlayId);
  json_put_wstring(command.payload, L"mode", L"all_repeat");
  json_put_int64(command.payload, L"start_pos", m_begin);
  json_put_int64(command.payload, L"end_pos", m_end);
  // Raised before the command goes out, so anything the engine does in answer already finds the
  // new count.
  ++m_playRequests;
  command.send();
  bo_log(bo::common::LM_INFO, "CLiveWindow::startPlayVideo: sent %" PRId64 " to %" PRId64 "\n",
         static_cast<int64_t>(m_begin), static_cast<int64_t>(m_end));
}

void CLiveWindow::pausePlayVideo() {
  GuiMultimediaCommand command("multimedia.play_pause");
  command.send();
}

std::wstring CLiveWindow::setClipTrim(int id, qint64 trimIn, qint64 trimOut) {
  GuiMultimediaCommand command("multimedia.set_clip_trim");
  json_put_value(command.payload, L"id", id);
  json_put_int64(command.payload, L"trim_in", trimIn);
  json_put_int64(command.payload, L"trim_out", trimOut);
  return command.send();
}

void CLiveWindow::setVolume(int audioType, float volume) {
  GuiMultimediaCommand command("multimedia.set_volume");
  json_put_double(command.payload, L"volume", volume);
  json_put_value(command.payload, L"audio_type", audioType);
  command.send();
}

std::wstring CLiveWindow::getOverlaysFrom() {
  GuiMultimediaCommand command("multimedia.get_overlays_from");
  return command.send();
}

// ----- the window -----

CLiveWindow::CLiveWindow(QWidget* parent) : QWidget(parent) {
  // Registers the event type now, so that offerFrame on the engine's thread finds the number
  // ready.
  QTransferEvent::eventType();
  setMouseTracking(true);
}

CLiveWindow::~CLiveWindow() = default;

void CLiveWindow::setPlayRange(qint64 begin, qint64 end) {
  if (begin != -2) m_begin = begin;
  if (end != -2) m_end = end;
  // For example, (900, 400) sets both and then pulls the begin back to 400, while (-2, 400) moves
  // only the end before the same check. An end of 0 or -1 leaves the begin alone.
  if (m_end > 0 && m_end < m_begin) m_begin = m_end;
  bo_log(bo::common::LM_INFO,
         "video begin duration:%" PRId64 ", video end duration:%" PRId64 ", duraton = %" PRId64
         "\n",
         static_cast<int64_t>(m_begin), static_cast<int64_t>(m_end),
         static_cast<int64_t>(m_end - m_begin));
}

// Drops only the picture on screen. The slot is untouched, so a picture already waiting there
// still appears when its event is delivered.
void CLiveWindow::clearFrame() {
  {
    QMutexLocker guard(&m_frameLock);
    m_current = QImage();
  }
  update();
}

void CLiveWindow::offerFrame(const QImage& picture, qint64 pts) {
  QImage buffer;
  {
    // The spare is taken out under the lock and filled outside it, so the UI thread never has to
    // wait for a whole picture to be copied.
    std::lock_guard<std::mutex> guard(m_slotLock);
    buffer.swap(m_spare);
  }
  // Shown opaque, as the saved work shows it: the engine's fourth byte is
  // no transparency anybody sees there (a transition's first pictures
  // leave it almost 0).
  const QImage::Format format =
      picture.hasAlphaChannel() && picture.depth() == 32 ? QImage::Format_RGB32 : picture.format();
  // A buffer of the right shape is filled in place; the allocation of a
  // new one is the exception (the first picture, a new size).
  if (buffer.size() != picture.size() || buffer.format() != format)
    buffer = QImage(picture.size(), format);
  // Without memory for a buffer this picture is dropped, and one already pending stays in place.
  if (buffer.isNull()) return;
  // The engine's pictures may have longer lines than ours (room for the
  // scaler's block writes), so the copy goes line by line.
  const auto line_bytes =
      static_cast<std::size_t>(std::min(buffer.bytesPerLine(), picture.bytesPerLine()));
  // The formats differ only when an alpha format was replaced by RGB32 above; every other picture
  // is copied as it is.
  const bool opaque = format != picture.format();
  for (int y = 0; y < picture.height(); ++y) {
    if (!opaque) {
      std::memcpy(buffer.scanLine(y), picture.constScanLine(y), line_bytes);
      continue;
    }
    // An opaque picture's fourth byte must read 255 when it is drawn.
    const auto* from = reinterpret_cast<const quint32*>(picture.constScanLine(y));
    auto* to = reinterpret_cast<quint32*>(buffer.scanLine(y));
    // The colour bytes stay and the top byte is filled: 0x00203040 becomes 0xff203040.
    for (int x = 0; x < picture.width(); ++x) to[x] = from[x] | 0xff000000u;
  }
  {
    std::lock_guard<std::mutex> guard(m_slotLock);
    // An older picture nobody took yet is replaced; its buffer is reused.
    if (m_hasPending && m_spare.isNull()) m_spare.swap(m_pending);
    // If the UI thread gave back a buffer during the copy, the spare is already filled; the
    // replaced picture then leaves in buffer and is freed after the lock is released.
    m_pending.swap(buffer);
    m_pendingPts = pts;
    m_hasPending = true;
  }
  // exchange returns the earlier value, so only the first of several untaken pictures posts. The
  // slot must be filled before the flag is set, the mirror of takeNewestFrame, or a picture could
  // wait without an event. Qt takes ownership of the event.
  if (!m_eventPosted.exchange(true))
    QCoreApplication::postEvent(this, new QTransferEvent, Qt::HighEventPriority);
}

void CLiveWindow::takeNewestFrame() {
  // Cleared before taking, so a picture offered from here on posts again.
  m_eventPosted.store(false);
  qint64 pts = 0;
  {
    std::lock_guard<std::mutex> guard(m_slotLock);
    // The slot can be empty here: a picture offered just after the flag was cleared posts a new
    // event, yet the take already under way may pick it up.
    if (!m_hasPending) return;
    QImage old;
    old.swap(m_current);
    m_current.swap(m_pending);
    // The picture just replaced becomes the next buffer for offerFrame. If a spare is already
    // there, old frees it at the end of the block.
    if (m_spare.isNull() && !old.isNull()) m_spare.swap(old);
    m_hasPending = false;
    pts = m_pendingPts;
  }
  // The begin follows the picture shown, so a later startPlayVideo without a new range goes on
  // from here.
  m_begin = pts;
  update();
  LivePicture shown{pts, 1};
  emit notifyPlayContainer(LivePictureShown, &shown);
}

void CLiveWindow::customEvent(QEvent* event) {
  if (event->type() == QTransferEvent::eventType()) takeNewestFrame();
}

// Fits the height first and falls back to the width if the result is too wide. A 1920 x 1080
// picture in an 800 x 600 area wants 1067, made even as 1066, which exceeds 800; so it becomes 800
// x 450, placed 75 below the top.
QRect CLiveWindow::targetRect(const QImage& picture, const QRect& area) {
  if (picture.isNull() || picture.height() <= 0) return QRect(area.topLeft(), QSize(1, 1));
  float pixelAspect = 1.0f;
  // The two densities give the shape of a pixel: equal values mean square, while 2 to 1 draws the
  // picture twice as wide as its pixel count. Unset or unusable values leave the ratio at 1.
  const int dpmX = picture.dotsPerMeterX();
  const int dpmY = picture.dotsPerMeterY();
  if (dpmX != 0 && dpmY > 0) {
    const float q = static_cast<float>(dpmX) / static_cast<float>(dpmY);
    if (q > 0) pixelAspect = q;
  }
  const float aspect =
      static_cast<float>(picture.width()) / static_cast<float>(picture.height()) * pixelAspect;
  const int wr = area.width();
  const int hr = area.height();
  int w = qRound(static_cast<float>(hr) * aspect) & ~1;
  int h = hr;
  if (w > wr) {
    w = wr;
    h = qRound(static_cast<float>(wr) / aspect) & ~1;
  }
  w = std::max(w, 1);
  h = std::max(h, 1);
  return QRect(area.left() + (wr - w) / 2, area.top() + (hr - h) / 2, w, h);
}

void CLiveWindow::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  // The canvas is made anew only when the widget's size has changed. A widget without area gives a
  // null canvas, and nothing is painted.
  if (m_canvas.size() != size()) m_canvas = QImage(size(), QImage::Format_ARGB32_Premultiplied);
  if (m_canvas.isNull()) return;
  m_canvas.fill(QColor(59, 59, 59, 255));
  if (!m_current.isNull()) {
    QPainter canvas(&m_canvas);
    canvas.setRenderHint(QPainter::SmoothPixmapTransform);
    canvas.drawImage(targetRect(m_current, rect()), m_current);
  }
  painter.drawImage(0, 0, m_canvas);
}

void CLiveWindow::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // The engine gets the size of the whole widget, not that of the letterboxed picture.
  GuiMultimediaCommand command("multimedia.set_play_win_size");
  json_put_value(command.payload, L"win_w", width());
  json_put_value(command.payload, L"win_h", height());
  command.send();
}

void CLiveWindow::enterEvent(QEvent*) {
  // hasFrame looks at the end position and not at a picture, so an open end of -1 keeps the arrow.
  if (hasFrame()) setCursor(Qt::PointingHandCursor);
}

void CLiveWindow::leaveEvent(QEvent*) { setCursor(Qt::ArrowCursor); }

void CLiveWindow::mousePressEvent(QMouseEvent* event) {
  // The signal takes a pointer to a modifiable object, hence the local copy; it is gone when the
  // handler returns.
  QPoint at = event->pos();
  emit notifyPlayContainer(LivePressed, &at);
}

void CLiveWindow::mouseReleaseEvent(QMouseEvent* event) {
  QPoint at = event->pos();
  emit notifyPlayContainer(LiveReleased, &at);
}

// ----- the receiver -----

void CTransferLive::transferFrame(QImage* image, int* time) {
  if (!m_target || !image || image->isNull() || !time) return;
  // time must point to two ints, the low half first: {5, 1} gives 4294967301. The step through
  // uint32_t keeps a low half with its top bit set from filling the high half with ones.
  const qint64 pts =
      static_cast<qint64>(static_cast<uint64_t>(static_cast<uint32_t>(time[0])) |
                          (static_cast<uint64_t>(static_cast<uint32_t>(time[1])) << 32));
  m_target->offerFrame(*image, pts);
}
