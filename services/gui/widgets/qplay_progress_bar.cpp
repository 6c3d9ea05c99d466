/*
 * Paints a playback bar and turns mouse columns into positions for its owner. Two scales are in
 * use: positions run from 0 to m_maximum, while marks are times measured against m_duration. The
 * mouse handlers only report; the played part and handle move when setPosition() or
 * moveHandleToEnd() is called. Both store pixel values, so a changed width or maximum shows only
 * after the next such call.
 */
#include "services/gui/widgets/qplay_progress_bar.h"

#include <algorithm>

#include <QMouseEvent>
#include <QPainter>

#include "services/gui/widgets/skin_paths.h"
#include "services/gui/widgets/time_texts.h"

namespace {
const QColor kTrack(153, 153, 153);
const QColor kPlayed(51, 180, 233);
const QColor kPending(255, 140, 0);
}  // namespace

QPlayProgressBar::QPlayProgressBar(QWidget* parent)
    : QWidget(parent), m_handle(skinFile("res/frame/misc/controlbar_icon_progress_slider.png")) {
  setMouseTracking(true);
}

int QPlayProgressBar::positionAt(int x) const {
  if (width() <= 1) return 0;
  // The first column is the start and the last one the end.
  const int pos = static_cast<int>(static_cast<double>(x) * m_maximum / (width() - 1));
  // The mouse handlers let x equal width(), which overshoots: at width 201 and maximum 1000, x 201
  // gives 1005 and is cut to 1000.
  return std::clamp(pos, 0, std::max(m_maximum, 0));
}

// Divides by m_duration, so callers must first make sure the bar is running. A mark at 2 of 10
// seconds on a 500 pixel bar gives 100.
int QPlayProgressBar::markX(qint64 mark) const {
  return static_cast<int>(static_cast<double>(mark) / m_duration * width());
}

void QPlayProgressBar::setPosition(int pos) {
  m_position = std::clamp(pos, 0, std::max(m_maximum, 0));
  // The product is formed in 64 bits, as width times position could overflow an int.
  m_playedWidth =
      m_maximum > 0 ? static_cast<int>(static_cast<qint64>(width()) * m_position / m_maximum) : 0;
  const int pw = m_handle.width();
  // The handle picture holds two images side by side, so one is pw / 2 wide and pw / 4 centres it
  // on the played end: 150 played with pw 32 gives 142. Near the start the shift is dropped so
  // that the handle does not leave the bar.
  const int left = m_playedWidth > pw / 4 ? m_playedWidth - pw / 4 : m_playedWidth;
  m_handleRect = QRect(left, 0, pw / 2, m_handle.height());
  update();
}

void QPlayProgressBar::moveHandleToEnd() {
  m_playedWidth = width();
  const int pw = m_handle.width();
  m_handleRect = QRect(QPoint(width() - pw / 2, 0), QPoint(width() - 1, m_handle.height() - 1));
  update();
}

void QPlayProgressBar::setDuration(qint64 us) {
  m_duration = us;
  m_durationText = formatDurationMicroseconds(us);
  update();
}

void QPlayProgressBar::setMarks(const QList<qint64>& marks) {
  m_marks = marks;
  update();
}

void QPlayProgressBar::setPendingMark(qint64 mark) {
  if (mark == m_pending) return;
  m_pending = mark;
  update();
}

void QPlayProgressBar::setShowHandle(bool show) {
  m_showHandle = show;
  update();
}

// A duration of 0 is what stops the bar; position, maximum and duration text keep their values.
void QPlayProgressBar::reset() {
  m_duration = 0;
  m_marks.clear();
  m_pending = -1;
  m_playedWidth = -1;
  m_handleRect = QRect();
  update();
}

void QPlayProgressBar::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const int w = width();
  const int h = height();
  const int b = (!m_showHandle || m_duration <= 0) ? 3 : 0;
  // The track starts at y 5; a 30 pixel bar has a 20 pixel track with the handle shown and 17
  // without it.
  const int trackHeight = h - b - 10;
  painter.fillRect(QRect(0, 5, w, trackHeight), kTrack);
  if (m_duration <= 0) return;
  // At least 5 pixels are filled while running, which also covers the -1 that reset() leaves.
  painter.fillRect(QRect(0, 5, m_playedWidth < 6 ? 5 : m_playedWidth, trackHeight), kPlayed);
  if (m_showHandle && !m_handle.isNull()) {
    const int half = m_handle.width() / 2;
    // The left half of the picture is the plain handle, the right half the hovered one.
    painter.drawPixmap(m_handleRect, m_handle,
                       QRect(m_handleHovered ? half : 0, 0, half, m_handle.height()));
  }
  for (qint64 mark : m_marks) painter.fillRect(QRect(markX(mark), 5, 5, trackHeight), Qt::white);
  // Drawn last, over the white marks, and held inside the right edge so that a mark at the very
  // end stays visible.
  if (m_pending >= 0)
    painter.fillRect(QRect(std::min(markX(m_pending), w - 5), 5, 5, trackHeight), kPending);
}

void QPlayProgressBar::mousePressEvent(QMouseEvent*) {
  emit notifyParentWndOperation(ProgressPressed, 0);
}

void QPlayProgressBar::leaveEvent(QEvent*) {
  m_handleHovered = false;
  emit notifyParentWndOperation(ProgressHovered, -1);
  update();
}

void QPlayProgressBar::mouseMoveEvent(QMouseEvent* event) {
  const int x = event->pos().x();
  if (!isRunning() || width() <= 0 || x < 0 || x > width()) return;
  m_lastMouseX = x < 1 ? 0 : x;
  const int pos = positionAt(x);
  m_handleHovered = m_handleRect.contains(event->pos());
  update();
  if (event->buttons() & Qt::LeftButton) {
    emit notifyParentWndOperation(ProgressDragged, pos);
  } else if (m_showHandle) {
    // Plain hovering is reported only while the handle is shown; drags are reported either way.
    emit notifyParentWndOperation(ProgressHovered, pos);
    update();
  }
}

void QPlayProgressBar::mouseReleaseEvent(QMouseEvent* event) {
  const QPoint p = event->pos();
  if (!isRunning() || width() <= 0 || p.x() < 0 || p.x() > width()) return;
  const int bottom = height() - 6 - (m_showHandle ? 0 : 2);
  for (qint64 mark : m_marks) {
    const int x = markX(mark);
    // The same 5 pixel wide area that is painted for the mark; where marks overlap, the first in
    // the list wins.
    if (!QRect(QPoint(x, 5), QPoint(x + 4, bottom)).contains(p)) continue;
    if (mark > 0) {
      ProgressMarkChoice choice{mark, 1};
      emit notifyParentWndOperation2(ProgressReleased, &choice);
      update();
      return;
    }
    // A mark at time 0 is not reported as a mark: the search ends and the release counts as an
    // ordinary position.
    break;
  }
  emit notifyParentWndOperation(ProgressReleased, positionAt(p.x()));
  update();
}
