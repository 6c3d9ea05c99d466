/*
 * Converts a play position into thousandths of a bar and a user's move on that bar back into a
 * seek position. The total set by setDuration or setRange gates the traffic both ways: without one
 * the click and seek handlers return early and setPosition puts the bar at 0. Commands leave
 * through one signal, notifyPlayWndContainerOperation, while positions come back in through
 * setPosition. The playing flag and the total together choose the visible button in showPlayState,
 * so a change to either has to be followed by a call to it. The layout is done in resizeEvent,
 * which the methods that show a note also run by hand.
 */
#include "services/gui/editing/qplay_wnd_feature_panel.h"

#include <algorithm>

#include <QPainter>
#include <QResizeEvent>

#include "services/gui/widgets/time_texts.h"

namespace {

const char* const kLabelSheet = "QLabel { font-size: 12px; font-family: \"verdana\"}";

}  // namespace

QPlayWndFeaturePanel::QPlayWndFeaturePanel(QWidget* parent)
    : QWidget(parent),
      m_progress(this),
      m_play(QString(), this, QStringLiteral("res/frame/button/controlbar_icon_play.png"), 0,
             ButtonFrames{0, 1, 1, 1, 2, 3}),
      m_pause(QString(), this, QStringLiteral("res/frame/button/controlbar_icon_pause.png"), 0,
              ButtonFrames{0, 1, 1, 1, 2, 3}),
      m_emptyLabel(QString(), this, false, QColor(), QColor()),
      m_positionLabel(QStringLiteral("00:00"), this, false, QColor(187, 187, 187),
                      QColor(187, 187, 187)),
      m_durationLabel(QStringLiteral("00:00"), this, false, QColor(153, 153, 153),
                      QColor(153, 153, 153)),
      m_soundNote(this),
      m_readableEnd(this),
      m_positionText(QStringLiteral("00:00")),
      m_durationText(QStringLiteral("00:00")) {
  // The bar counts in thousandths of the total. setPosition multiplies by 1000 and
  // responseProgressBar divides by 1000, so the three figures must change together.
  m_progress.setMaximum(1000);
  m_positionLabel.setStyleSheet(kLabelSheet);
  m_durationLabel.setStyleSheet(kLabelSheet);
  m_positionLabel.setTextFlags(Qt::AlignLeft | Qt::AlignVCenter);
  m_durationLabel.setTextFlags(Qt::AlignLeft | Qt::AlignVCenter);
  m_play.setObjectName(QStringLiteral("play_QPlayWndFeaturePanel"));
  m_pause.setObjectName(QStringLiteral("pause_QPlayWndFeaturePanel"));
  m_positionLabel.setObjectName(QStringLiteral("position_QPlayWndFeaturePanel"));
  m_soundNote.setObjectName(QStringLiteral("sound_note_QPlayWndFeaturePanel"));
  m_soundNote.setStyleSheet(
      QStringLiteral("QLabel { color: rgb(220, 220, 220); font-size: 12px; }"));
  m_soundNote.hide();
  m_readableEnd.setObjectName(QStringLiteral("readable_end_QPlayWndFeaturePanel"));
  m_readableEnd.setStyleSheet(
      QStringLiteral("QLabel { color: rgb(255, 190, 90); font-size: 12px; }"));
  m_readableEnd.hide();
  // A button left without a width gets a fixed size, because resizeEvent places the time labels
  // from the right edge of the pause button.
  if (m_play.width() <= 0) m_play.resize(30, 30);
  if (m_pause.width() <= 0) m_pause.resize(30, 30);
  connect(&m_progress, &QPlayProgressBar::notifyParentWndOperation, this,
          &QPlayWndFeaturePanel::responseProgressBar);
  connect(&m_progress, &QPlayProgressBar::notifyParentWndOperation2, this,
          &QPlayWndFeaturePanel::responseProgressBar2);
  connect(&m_play, &QPushButton::clicked, this, &QPlayWndFeaturePanel::clickPlay);
  connect(&m_pause, &QPushButton::clicked, this, &QPlayWndFeaturePanel::clickPause);
  setPlaying(true);
}

void QPlayWndFeaturePanel::setPlaying(bool playing) {
  m_playing = playing;
  showPlayState();
}

void QPlayWndFeaturePanel::showPlayState() {
  // An empty project starts (and is reset) with the flag set, as the
  // preview of its first clip expects; there is nothing to pause yet.
  const bool pause = m_playing && total() > 0;
  m_pause.setVisible(pause);
  m_play.setVisible(!pause);
  (pause ? m_pause : m_play).raise();
}

void QPlayWndFeaturePanel::refreshLabels() {
  m_positionLabel.setText(m_positionText);
  m_durationLabel.setText(QStringLiteral(" / ") + m_durationText);
}

// Takes the total in microseconds. The position text starts again at 00:00, and showPlayState runs
// because a total rising above 0 can turn the play button into the pause button. Setting the same
// total again leaves a shown note standing.
void QPlayWndFeaturePanel::setDuration(qint64 duration) {
  if (duration != m_duration) hideReadableEnd();
  m_duration = m_mainDuration = duration;
  m_progress.setDuration(duration);
  m_durationText = formatDurationMicroseconds(duration);
  m_positionText = QStringLiteral("00:00");
  refreshLabels();
  showPlayState();
}

// The total becomes the length of the range, not its end: setRange(2000000, 5000000) leaves a
// total of 3000000 and a range begin of 2000000.
void QPlayWndFeaturePanel::setRange(qint64 begin, qint64 end) {
  m_rangeBegin = begin;
  m_duration = end;
  setDuration(end - begin);
}

// Positions count from 0 to the total, and m_rangeBegin is not subtracted here. A position of
// 1500000 in a total of 6000000 gives 0.25 * 1000 = 250 on the bar. The result is cut to a whole
// number and not clamped, so a position past the total gives more than 1000. The text is set even
// when there is no total.
void QPlayWndFeaturePanel::setPosition(qint64 position) {
  const qint64 t = total();
  // Without a total there is no place on the bar to show.
  m_lastProgress = t > 0 ? static_cast<qint64>(static_cast<double>(position) / t * 1000.0) : 0;
  m_progress.setPosition(static_cast<int>(m_lastProgress));
  m_positionText = formatDurationMicroseconds(position);
  refreshLabels();
}

// With the flag false the play button shows whatever the total is, so it does not matter that the
// total is cleared afterwards. The total ends at 0 rather than the -1 of a new panel; both keep
// the controls idle.
void QPlayWndFeaturePanel::reset() {
  setPlaying(false);
  hideReadableEnd();
  m_progress.reset();
  m_rangeBegin = m_duration = m_mainDuration = 0;
  m_preLength = m_postLength = 0;
}

void QPlayWndFeaturePanel::showSoundMissing(const QString& why) {
  m_soundNote.setText(QStringLiteral("没有声音设备，预览听不到声音"));
  m_soundNote.setToolTip(why);
  m_soundNote.adjustSize();
  m_soundNote.show();
  // The panel's own size has not changed, so Qt would send no resize event; the layout is run by
  // hand to place the note by its new size. The note is shown first because resizeEvent asks
  // isVisible() when it places the other note.
  QResizeEvent event(size(), size());
  resizeEvent(&event);
}

// Shares its label with showSourceChanged, so the later of the two messages replaces the earlier
// one.
void QPlayWndFeaturePanel::showReadableEnd(qint64 position) {
  m_readableEnd.setText(QStringLiteral("预览在%1处停止：之后的内容无法读取，文件可能已损坏")
                            .arg(formatDurationMicroseconds(position)));
  m_readableEnd.setToolTip(m_readableEnd.text());
  m_readableEnd.adjustSize();
  m_readableEnd.show();
  QResizeEvent event(size(), size());
  resizeEvent(&event);
}

void QPlayWndFeaturePanel::showSourceChanged(const QString& file, int change) {
  // Keeps what follows the last slash: "D:/clips/a.mp4" gives "a.mp4". Without a slash lastIndexOf
  // returns -1, the start becomes 0 and the whole text stays.
  const QString name = file.mid(file.lastIndexOf(QLatin1Char('/')) + 1);
  m_readableEnd.setText((change == 2 ? QStringLiteral("无法预览：素材“%1”在添加之后被移走或删除了")
                                     : QStringLiteral("无法预览：素材“%1”在添加之后被修改或替换了"))
                            .arg(name));
  // The label names only the file; the tip adds the full path on a second line.
  m_readableEnd.setToolTip(m_readableEnd.text() + QStringLiteral("\n") + file);
  m_readableEnd.adjustSize();
  m_readableEnd.show();
  QResizeEvent event(size(), size());
  resizeEvent(&event);
}

void QPlayWndFeaturePanel::hideReadableEnd() { m_readableEnd.hide(); }

// The request lives on the stack and travels as a bare pointer, so it is valid only while the
// signal is being delivered. Receivers must be connected directly and must copy what they want to
// keep.
void QPlayWndFeaturePanel::emitSeek(progressBarOperation operation, qint64 position) {
  GuiSeekRequest request{operation, position, 1};
  emit notifyPlayWndContainerOperation(GuiCmdSeek, &request);
}

// The reverse of setPosition: value 250 in a total of 6000000 seeks to 1500000. Multiplying before
// dividing matters, since value / 1000 alone would be 0 for values below 1000.
void QPlayWndFeaturePanel::responseProgressBar(progressBarOperation operation, int value) {
  if (total() <= 0) return;
  emitSeek(operation, m_duration * value / 1000);
}

// Here data must point to a ProgressMarkChoice; the cast cannot check it. Its position is passed
// on as it is, without the scaling used for bar values.
void QPlayWndFeaturePanel::responseProgressBar2(progressBarOperation operation, void* data) {
  if (total() <= 0 || !data) return;
  emitSeek(operation, static_cast<ProgressMarkChoice*>(data)->position);
}

// The command goes out before the flag changes, so a directly connected receiver still reads the
// old isPlaying(), and a flag it sets itself is overwritten on return. clickPause works the same
// way.
void QPlayWndFeaturePanel::clickPlay() {
  if (total() <= 0) return;
  emit notifyPlayWndContainerOperation(GuiCmdPlay, nullptr);
  setPlaying(true);
}

void QPlayWndFeaturePanel::clickPause() {
  if (total() <= 0) return;
  emit notifyPlayWndContainerOperation(GuiCmdPause, nullptr);
  setPlaying(false);
}

void QPlayWndFeaturePanel::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  // The fill starts 5 pixels down, leaving the strip behind the upper part of the progress bar
  // unpainted.
  painter.fillRect(QRect(0, 5, width(), height() - 5), QColor(102, 102, 102));
}

// Places the row from left to right, each item from the right edge of the one before it, so the
// order of these calls matters. With a 30-pixel button the pause button ends at 39, the position
// text covers 40 to 89, the duration text 90 to 152, and the sound note starts at 163.
void QPlayWndFeaturePanel::resizeEvent(QResizeEvent*) {
  m_progress.setGeometry(0, 0, width(), 16);
  // QRect::bottom() is the last row inside the rectangle, here 15, so the buttons start at 8 and
  // overlap the lower half of the bar.
  const int buttonTop = m_progress.geometry().bottom() - 7;
  m_play.move(10, buttonTop);
  m_pause.move(10, buttonTop);
  // The times are centred where a 10-pixel row at height - 24 would put
  // them, in a row tall enough for the 12-pixel figures.
  m_positionLabel.setGeometry(m_pause.geometry().right() + 1, height() - 27, 50, 16);
  m_durationLabel.setGeometry(m_positionLabel.geometry().right() + 1, height() - 27, 63, 16);
  m_soundNote.move(m_durationLabel.geometry().right() + 11,
                   m_durationLabel.y() + (m_durationLabel.height() - m_soundNote.height()) / 2);
  // Beside the times, or beside the sound note when that shows too; cut
  // to the bar (the whole text is its tip).
  const int left =
      (m_soundNote.isVisible() ? m_soundNote.geometry() : m_durationLabel.geometry()).right() + 11;
  // The width is the text's own, limited to the room left with 4 pixels free at the right and
  // never negative. With left at 163 in a 400-pixel panel the limit is 233.
  m_readableEnd.setGeometry(
      left, m_durationLabel.y() + (m_durationLabel.height() - 16) / 2,
      std::max(0, std::min(m_readableEnd.sizeHint().width(), width() - left - 4)), 16);
}
