/*
 * Keeps voice segments ordered by start time and paints them, together with a growing recording
 * bar and the music name, on a scale where the range end falls at the widget's right edge. A
 * recording runs through openRecording, setPlayPosition and closeRecording, which turns the open
 * span into an ordinary segment. A mouse press is mapped back from pixels to time, changes the
 * selection and is then reported to the parent panel. Until a positive range end is set, only the
 * background is painted and presses are ignored.
 */
#include "services/gui/embellish/voice_track.h"

#include <algorithm>

#include <QMouseEvent>
#include <QPainter>

QVoiceTrack::QVoiceTrack(QWidget* parent) : QSoundPanel(parent) {
  setObjectName("voiceTrack_panel");
}

bool QVoiceTrack::isVoiceAtPosition(qint64 position) const {
  return std::any_of(m_segments.begin(), m_segments.end(), [position](const VoiceSegment& s) {
    return position >= s.start && position < s.end;
  });
}

// The comparison is strict, so a segment starting exactly at position is passed over: with starts
// 100 and 500, position 100 gives 500.
qint64 QVoiceTrack::nextVoiceStart(qint64 position) const {
  qint64 next = -1;
  for (const VoiceSegment& s : m_segments)
    if (s.start > position && (next < 0 || s.start < next)) next = s.start;
  return next;
}

void QVoiceTrack::addVoice(const VoiceSegment& segment) {
  m_segments.append(segment);
  // The order by start also decides painting: where segments overlap, the later start is drawn on
  // top.
  std::sort(m_segments.begin(), m_segments.end(),
            [](const VoiceSegment& a, const VoiceSegment& b) { return a.start < b.start; });
  update();
}

void QVoiceTrack::removeVoice(int id) {
  m_segments.erase(std::remove_if(m_segments.begin(), m_segments.end(),
                                  [id](const VoiceSegment& s) { return s.id == id; }),
                   m_segments.end());
  update();
}

void QVoiceTrack::selectVoice(int id, bool selected) {
  // Other ids keep their state, so a single selection needs clearHover first.
  for (VoiceSegment& s : m_segments)
    if (s.id == id) s.selected = selected;
  update();
}

QList<int> QVoiceTrack::selectedVoiceIds() const {
  QList<int> ids;
  for (const VoiceSegment& s : m_segments)
    if (s.selected) ids << s.id;
  return ids;
}

bool QVoiceTrack::hasSelectedVoice() const { return !selectedVoiceIds().isEmpty(); }

void QVoiceTrack::openRecording(qint64 position) {
  m_recording = true;
  m_recordStart = position;
  m_recordEnd = position;
  update();
}

void QVoiceTrack::closeRecording(qint64 end, int id) {
  if (!m_recording) return;
  m_recording = false;
  // A negative length is ruled out: start 5000 with end 4000 gives an empty segment at 5000.
  addVoice(VoiceSegment{id, m_recordStart, std::max(end, m_recordStart), false});
}

void QVoiceTrack::pullLastEnd(qint64 position) {
  if (m_segments.isEmpty()) return;
  auto last = std::max_element(
      m_segments.begin(), m_segments.end(),
      [](const VoiceSegment& a, const VoiceSegment& b) { return a.start < b.start; });
  // Both bounds are exclusive. For position 1000000, an end of 900000 lies between 700000 and
  // 1300000 and becomes 999900, so the segment may also grow; the end is never put before the
  // start.
  if (last->end > position - 300000 && last->end < position + 300000)
    last->end = std::max(last->start, position - 100);
  update();
}

void QVoiceTrack::setPlayPosition(qint64 position) {
  m_position = position;
  // The bar only grows, so a jump backwards leaves its end where it was.
  if (m_recording && position > m_recordEnd) {
    m_recordEnd = position;
    update();
  }
}

void QVoiceTrack::dropTracks() {
  m_trackName.clear();
  m_trackSelected = false;
  update();
}

void QVoiceTrack::clearHover() {
  for (VoiceSegment& s : m_segments) s.selected = false;
  m_trackSelected = false;
  update();
}

void QVoiceTrack::clearVoiceTrack() {
  m_segments.clear();
  m_recording = false;
  m_recordStart = m_recordEnd = 0;
  dropTracks();
}

void QVoiceTrack::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), QColor(245, 245, 245));
  if (m_rangeEnd <= 0) return;
  const auto xOf = [this](qint64 t) {
    return static_cast<int>(static_cast<double>(t) / static_cast<double>(m_rangeEnd) * width());
  };
  for (const VoiceSegment& s : m_segments) {
    // At least one pixel wide, so that very short segments stay visible.
    const QRect r(xOf(s.start), 2, std::max(1, xOf(s.end) - xOf(s.start)), height() - 4);
    painter.fillRect(r, s.selected ? QColor(0, 132, 255) : QColor(51, 180, 233));
  }
  if (m_recording)
    painter.fillRect(QRect(xOf(m_recordStart), 2,
                           std::max(1, xOf(m_recordEnd) - xOf(m_recordStart)), height() - 4),
                     QColor(255, 77, 77));
  if (hasTrack()) {
    painter.setPen(QColor(102, 102, 102));
    painter.drawText(rect().adjusted(4, 0, -4, 0), Qt::AlignRight | Qt::AlignVCenter, m_trackName);
  }
}

void QVoiceTrack::mousePressEvent(QMouseEvent* event) {
  if (m_rangeEnd <= 0 || width() <= 0) return;
  // The inverse of the paint scale: x 100 in a width of 500 with range end 10000000 gives 2000000.
  const qint64 t = static_cast<qint64>(static_cast<double>(event->pos().x()) / width() *
                                       static_cast<double>(m_rangeEnd));
  const bool add = event->modifiers() == Qt::ControlModifier;
  int hit = 0;
  bool found = false;
  // The loop runs on after a match, so the last hit wins, which is the segment painted on top.
  for (const VoiceSegment& s : m_segments)
    if (t >= s.start && t < s.end) {
      hit = s.id;
      found = true;
    }
  // Must come before selectVoice, or it would clear the new selection too.
  if (!add) clearHover();
  QOperationEventParam param;
  param.sender = this;
  param.x = mapToParent(event->pos()).x();
  param.y = mapToParent(event->pos()).y();
  // With no music strip, a press on empty ground is still reported as KindVoice, with nothing
  // newly selected.
  if (found || !hasTrack()) {
    if (found) selectVoice(hit, true);
    param.kind = KindVoice;
  } else {
    m_trackSelected = true;
    param.kind = KindSoundTrack;
  }
  update();
  emit notifyParentOperation(OperationRelease, param);
}
