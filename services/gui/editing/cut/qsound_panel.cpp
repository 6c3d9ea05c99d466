/*
 * Draws and runs a row of background-music cells and recorded-voice cells. Cells never change the
 * row's lists themselves: clicks, hovers and delete buttons become signals that the row's
 * responseOperation turns into selection changes and passes on to its owner. The owner feeds in
 * the play position, which fixes a recording's start, stretches its cell and gives its end when
 * recording stops. Finished voices are placed by mapping their times through a three-zone axis, so
 * setTimeAxis has to supply durations and widths before any voice can get a place.
 */
#include "services/gui/editing/cut/qsound_panel.h"

#include <algorithm>
#include <cstdlib>
#include <utility>

#include <QCursor>
#include <QMouseEvent>
#include <QResizeEvent>
#include <QPainter>

#include "services/gui/editing/cut/clip_requests.h"
#include "services/gui/widgets/skin_paths.h"

namespace {

constexpr int kVoiceHeight = 22;
constexpr int kButtonSize = 20;
const char* const kDeleteStyle =
    "QPushButton:!hover{border-image:url(./res/frame/button/btn_delete.png) 0 20 0 0  "
    "no-repeat}\t\t\t\t\t\t\t\tQPushButton:hover{border-image:url(./res/frame/button/"
    "btn_delete.png) 0 0 0 20  no-repeat};";

// The explicit hide keeps the button out of sight when its cell is shown; only the hover handlers
// bring it up.
void setUpDeleteButton(QPushButton& button) {
  button.resize(kButtonSize, kButtonSize);
  button.setStyleSheet(skinSheet(QString::fromLatin1(kDeleteStyle)));
  button.hide();
}

// The frame both cell kinds draw: lighter while hovered, full while selected.
void paintFrame(QWidget* cell, bool hovered, bool selected) {
  if (!hovered && !selected) return;
  QPainter painter(cell);
  // Hover decides the alpha first, so a selected cell under the mouse also gets the lighter 165.
  // The rectangle is inset by one pixel because the pen is two wide and would otherwise be clipped
  // at the widget's edge.
  painter.setPen(QPen(QColor(0, 132, 255, hovered ? 165 : 255), 2));
  painter.drawRect(1, 1, cell->width() - 2, cell->height() - 2);
}

// The modifiers are compared for equality, so Ctrl together with Shift counts as a plain press,
// not as a Ctrl press.
QOperationEvent pressCode(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return OperationOtherPress;
  return event->modifiers() == Qt::ControlModifier ? OperationCtrlPress : OperationPress;
}

}  // namespace

// ----- voiceRecordwidget -----

voiceRecordwidget::voiceRecordwidget(QWidget* row, qint64 start)
    : QWidget(row), m_start(start), m_end(start), m_deleteButton(this) {
  setUpDeleteButton(m_deleteButton);
  connect(&m_deleteButton, &QPushButton::clicked, this, &voiceRecordwidget::clickDelete);
}

void voiceRecordwidget::setSelected(bool selected) {
  m_selected = selected;
  update();
}

void voiceRecordwidget::clickDelete() {
  // Only a request: the cell stays until the receiver of the signal calls back into the row to
  // delete it.
  emit notifyParentOperation(OperationDelete, {this, 0, 0, KindVoice, this});
}

void voiceRecordwidget::mousePressEvent(QMouseEvent* event) {
  // Presses are reported in the row's coordinates, so a receiver need not know where the cell
  // lies; a cell without a parent reports its own.
  const QPoint p = parentWidget() ? mapToParent(event->pos()) : event->pos();
  emit notifyParentOperation(pressCode(event), {this, p.x(), p.y(), KindVoice, this});
}

void voiceRecordwidget::enterEvent(QEvent*) {
  // A cell too narrow for its button shows none.
  if (width() > m_deleteButton.width() + 4) m_deleteButton.show();
  m_hovered = true;
  update();
}

void voiceRecordwidget::leaveEvent(QEvent*) {
  m_deleteButton.hide();
  m_hovered = false;
  update();
}

void voiceRecordwidget::paintEvent(QPaintEvent*) {
  {
    // The inner scope ends this painter before paintFrame opens its own, since a widget can have
    // only one active painter at a time.
    QPainter painter(this);
    painter.fillRect(2, 2, width() - 4, height() - 4, QColor(0, 0, 0, 51));
  }
  paintFrame(this, m_hovered, m_selected);
}

void voiceRecordwidget::resizeEvent(QResizeEvent*) {
  m_deleteButton.move(width() - m_deleteButton.width() - 2, 2);
}

// ----- QbaseSoundtrackWnd -----

QbaseSoundtrackWnd::QbaseSoundtrackWnd()
    : QWidget(nullptr),
      m_picture(skinFile(QStringLiteral("skin/music/sound.png"))),
      m_deleteButton(this) {
  setUpDeleteButton(m_deleteButton);
  m_deleteButton.setWindowFlags(Qt::CustomizeWindowHint | Qt::FramelessWindowHint);
  connect(&m_deleteButton, &QPushButton::clicked, this, &QbaseSoundtrackWnd::clickDelete);
}

void QbaseSoundtrackWnd::setSelected(bool selected) {
  m_selected = selected;
  update();
}

void QbaseSoundtrackWnd::clickDelete() {
  emit notifyParentOperation(OperationDelete, {this, 0, 0, KindSoundTrack, this});
}

void QbaseSoundtrackWnd::mousePressEvent(QMouseEvent* event) {
  const QPoint p = parentWidget() ? mapToParent(event->pos()) : event->pos();
  emit notifyParentOperation(pressCode(event), {this, p.x(), p.y(), KindSoundTrack, this});
}

void QbaseSoundtrackWnd::enterEvent(QEvent* event) {
  m_deleteButton.show();
  m_hovered = true;
  update();
  emit mouseEnter(event);
  // Enter and leave carry the cursor's global screen position, unlike presses, which carry row
  // coordinates.
  const QPoint c = QCursor::pos();
  emit notifyParentOperation(OperationEnter, {this, c.x(), c.y(), KindSoundTrack, nullptr});
}

void QbaseSoundtrackWnd::leaveEvent(QEvent* event) {
  m_deleteButton.hide();
  m_hovered = false;
  update();
  emit mouseLeave(event);
  const QPoint c = QCursor::pos();
  emit notifyParentOperation(OperationLeave, {this, c.x(), c.y(), KindSoundTrack, nullptr});
}

void QbaseSoundtrackWnd::paintEvent(QPaintEvent*) {
  if (!m_picture.isNull()) {
    QPainter painter(this);
    const int h = height() - 3;
    // Tiles the picture sideways and cuts the last tile to fit. With a cell 250 wide and a picture
    // 100 wide, tiles start at 2, 102 and 202, and the last one is 48 wide. Vertically the picture
    // is stretched to the cell.
    for (int x = 2; x < width(); x += m_picture.width()) {
      const int w = std::min(m_picture.width(), width() - x);
      painter.drawPixmap(QRect(x, 2, w, h), m_picture, QRect(0, 0, w, m_picture.height()));
    }
  }
  paintFrame(this, m_hovered, m_selected);
}

void QbaseSoundtrackWnd::resizeEvent(QResizeEvent*) {
  m_deleteButton.move(width() - m_deleteButton.width() - 2, 2);
}

// ----- QSoundPanel -----

QSoundPanel::QSoundPanel(QWidget* panel)
    : QWidget(panel), m_deleter([](int id) {
        cut_requests::deleteVoice(id);
        return true;
      }) {}

QSoundPanel::~QSoundPanel() {
  // A recording cell that never finished is a child like the others.
  m_recording = nullptr;
}

void QSoundPanel::attachSoundtrackWnd(QbaseSoundtrackWnd* track) {
  if (!track) return;
  // The row becomes the owner of the track here, as the track is built without a parent.
  track->setParent(this);
  connect(track, &QbaseSoundtrackWnd::notifyParentOperation, this, &QSoundPanel::responseOperation);
  m_tracks << track;
  // Attaching a track does not resize the row, so the layout is run by hand with an event of
  // unchanged size.
  QResizeEvent event(size(), size());
  resizeEvent(&event);
  update();
}

void QSoundPanel::clearTracks() {
  // Dropped before the cells go, so that hasSelection and later presses never meet a track that is
  // waiting for deletion.
  m_selectedTrack = nullptr;
  // Deleted later: a track's own delete button may be what led here.
  for (QbaseSoundtrackWnd* track : m_tracks) {
    track->hide();
    track->deleteLater();
  }
  m_tracks.clear();
}

void QSoundPanel::setMusicTrack(const QString& name) {
  clearTracks();
  if (name.isEmpty()) return;
  auto* track = new QbaseSoundtrackWnd;
  track->setTrackName(name);
  attachSoundtrackWnd(track);
}

void QSoundPanel::recordVoice(bool start, int voiceId) {
  if (start) {
    // A recording that never got past its start is discarded, not leaked.
    delete m_recording;
    m_recordStart = m_position;
    m_recording = new voiceRecordwidget(this, m_recordStart);
    // The cell starts empty and grows with each setPosition call. It joins m_voices only when the
    // recording stops.
    m_recording->resize(0, 0);
    connect(m_recording, &voiceRecordwidget::notifyParentOperation, this,
            &QSoundPanel::responseOperation);
    m_recording->show();
    return;
  }
  if (m_recording) {
    if (m_position > m_recordStart) {
      m_recording->setEnd(m_position);
      // The id is taken from the stopping call; the one passed at the start is not used.
      m_recording->setVoiceId(voiceId);
      m_voices << m_recording;
    } else {
      // Stopped before the position moved: no voice was recorded.
      delete m_recording;
    }
    m_recording = nullptr;
  }
  m_recordStart = -1;
}

// Each zone scales linearly, and its offset is the width of the zones before it. With zones of
// 1000000 and 2000000 µs that are 100 and 300 px wide, 1500000 gives 100 + 500000 * 300 / 2000000
// = 175. A zone of zero duration is never divided by, because no time can pass its range test.
qint64 QSoundPanel::axisX(qint64 t) const {
  if (t < 0) return -1;
  if (t < m_t1) return m_t1 > 0 ? t * m_w1 / m_t1 : 0;
  if (t < m_t1 + m_t2) return m_w1 + (t - m_t1) * m_w2 / m_t2;
  if (t < m_t1 + m_t2 + m_t3) return m_w1 + m_w2 + (t - m_t1 - m_t2) * m_w3 / m_t3;
  return -1;
}

void QSoundPanel::setTimeAxis(qint64 t1, qint64 t2, qint64 t3, int w1, int w2, int w3) {
  m_t1 = t1;
  m_t2 = t2;
  m_t3 = t3;
  m_w1 = w1;
  m_w2 = w2;
  m_w3 = w3;
  placeVoices();
}

void QSoundPanel::placeVoice(voiceRecordwidget* voice) {
  const qint64 x0 = axisX(voice->start());
  const qint64 x1 = axisX(voice->end());
  // Beyond the axis the cell keeps its previous geometry.
  if (x0 < 0 || x1 < 0) return;
  // The width is the difference of two mapped ends, so a voice that spans zones of different scale
  // still starts and ends in the right place.
  voice->resize(static_cast<int>(x1 - x0), kVoiceHeight);
  voice->move(static_cast<int>(x0), (height() - kVoiceHeight) / 2);
}

void QSoundPanel::setPosition(qint64 us) {
  m_position = us;
  if (m_recording) {
    m_recording->setEnd(us);
    // The running recording is not in m_voices, so placeVoices does not reach it; after an axis
    // change it moves only with the next position.
    placeVoice(m_recording);
    m_recording->show();
  }
  update();
}

void QSoundPanel::snapLastVoiceEnd() {
  if (m_voices.isEmpty()) return;
  // The last entry is the voice recorded most recently, not the one furthest along the axis.
  voiceRecordwidget* last = m_voices.last();
  if (std::llabs(m_position - last->end()) >= 300000) return;
  // The end can move either way: for an end at 5000000 and a position of 5200000 it becomes
  // 5199900. A gap of exactly 300000 is left alone.
  last->setEnd(std::max(last->start(), m_position - 100));
  placeVoice(last);
}

bool QSoundPanel::isVoiceAtPosition(qint64 us) const {
  for (const voiceRecordwidget* v : m_voices)
    if (v->start() <= us && us <= v->end()) return true;
  return false;
}

// The list is in recording order, so all voices are compared. The test is strict: with starts 5, 1
// and 3, asking from 1 gives 3. The answer is -1 when no voice starts later.
qint64 QSoundPanel::nextVoiceStart(qint64 us) const {
  qint64 best = -1;
  for (const voiceRecordwidget* v : m_voices)
    if (v->start() > us && (best < 0 || v->start() < best)) best = v->start();
  return best;
}

// Takes the voice off the row without calling the deleter. The cell is destroyed at once, so this
// must not run from that cell's own signal. An unknown id changes nothing.
void QSoundPanel::removeVoice(int id) {
  for (int i = 0; i < m_voices.size(); ++i) {
    if (m_voices[i]->voiceId() != id) continue;
    voiceRecordwidget* voice = m_voices.takeAt(i);
    m_selectedVoices.removeAll(voice);
    delete voice;
    placeVoices();
    return;
  }
}

void QSoundPanel::setVoiceDeleter(VoiceDeleter deleter) {
  // An empty function is ignored, so m_deleter can always be called.
  if (deleter) m_deleter = std::move(deleter);
}

// The deleter is asked only about finished voices; a cell still recording is dropped without it.
// Null counts as success.
bool QSoundPanel::deleteVoice(voiceRecordwidget* voice) {
  if (!voice) return true;
  if (m_voices.contains(voice)) {
    // A voice the engine keeps stays on the row as it was.
    if (!m_deleter(voice->voiceId())) return false;
    voice->setSelected(false);
    m_selectedVoices.removeAll(voice);
    m_voices.removeAll(voice);
  }
  if (voice == m_recording) m_recording = nullptr;
  // Deleted later: the cell's own delete button may be what called us.
  voice->hide();
  voice->deleteLater();
  return true;
}

bool QSoundPanel::deleteSelectedVoices() {
  // Works on a copy because the loop removes entries from m_selectedVoices. If the second of three
  // voices is refused, the first and third go, the second stays selected, and the result is false.
  const QList<voiceRecordwidget*> selected = m_selectedVoices;
  bool all = true;
  for (voiceRecordwidget* voice : selected) {
    if (m_voices.contains(voice)) {
      if (!m_deleter(voice->voiceId())) {
        all = false;
        continue;
      }
      m_voices.removeAll(voice);
    }
    m_selectedVoices.removeAll(voice);
    voice->setSelected(false);
    voice->hide();
    voice->deleteLater();
  }
  update();
  return all;
}

void QSoundPanel::clearAll() {
  clearTracks();
  // Must come before the voices are destroyed, since it calls setSelected on each selected one.
  clearVoiceSelection();
  qDeleteAll(m_voices);
  m_voices.clear();
  delete m_recording;
  m_recording = nullptr;
}

void QSoundPanel::clearHover() {
  if (m_selectedTrack) m_selectedTrack->setSelected(false);
  m_selectedTrack = nullptr;
  clearVoiceSelection();
}

void QSoundPanel::clearVoiceSelection() {
  for (voiceRecordwidget* voice : m_selectedVoices) voice->setSelected(false);
  m_selectedVoices.clear();
  update();
}

void QSoundPanel::selectVoice(voiceRecordwidget* voice) {
  if (!voice) return;
  // Appends without looking for duplicates, so callers clear the selection or check it first, as
  // responseOperation does.
  m_selectedVoices << voice;
  voice->setSelected(true);
  update();
}

bool QSoundPanel::hasSelection() const {
  return m_selectedTrack != nullptr || !m_selectedVoices.isEmpty();
}

QString QSoundPanel::trackName(QWidget* cell) const {
  // Compares addresses only and never dereferences the given cell.
  for (const QbaseSoundtrackWnd* track : m_tracks)
    if (track == cell) return track->trackName();
  return QString();
}

// Updates the selection first and then forwards the event, so the owner already sees the new
// state. A plain press narrows the voices to one, while pressing the selected track again
// unselects it. Ctrl only adds voices. Delete, enter and leave pass through unchanged, and other
// events stop here.
void QSoundPanel::responseOperation(QOperationEvent event, QOperationEventParam param) {
  if (event == OperationPress) {
    if (param.kind == KindVoice) {
      clearVoiceSelection();
      selectVoice(qobject_cast<voiceRecordwidget*>(param.sender));
    } else if (param.kind == KindSoundTrack) {
      auto* track = qobject_cast<QbaseSoundtrackWnd*>(param.sender);
      if (track && track == m_selectedTrack) {
        track->setSelected(false);
        m_selectedTrack = nullptr;
      } else if (track) {
        m_selectedTrack = track;
        track->setSelected(true);
      }
    } else {
      return;
    }
  } else if (event == OperationCtrlPress) {
    if (param.kind != KindVoice) return;
    auto* voice = qobject_cast<voiceRecordwidget*>(param.sender);
    if (voice && !m_selectedVoices.contains(voice)) selectVoice(voice);
  } else if (event != OperationDelete && event != OperationEnter && event != OperationLeave) {
    return;
  }
  emit notifyParentOperation(event, param);
}

void QSoundPanel::resizeEvent(QResizeEvent*) {
  if (!m_tracks.isEmpty()) {
    QbaseSoundtrackWnd* first = m_tracks.first();
    first->setGeometry(0, 0, width(), height());
    first->show();
    // The track fills the whole row, so it has to lie beneath the voice cells or it would cover
    // them and take their clicks.
    first->lower();
  }
  placeVoices();
}

void QSoundPanel::placeVoices() {
  for (voiceRecordwidget* voice : m_voices) placeVoice(voice);
}
