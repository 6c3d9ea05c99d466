#pragma once
// The play bar under the live preview: the progress bar, the play and pause
// buttons and the position and duration texts. Its total is its duration;
// while the total is 0 or less the buttons and the progress bar do nothing,
// and the play button shows whatever the playing flag says: nothing plays.
// It reports play (12), pause (10) and seek (9) to the play window. UI
// thread only.

#include <QLabel>
#include <QString>
#include <QWidget>

#include "services/gui/editing/gui_cmd.h"
#include "services/gui/widgets/qcustomize_label.h"
#include "services/gui/widgets/qcustomize_push_button.h"
#include "services/gui/widgets/qplay_progress_bar.h"

class QPlayWndFeaturePanel : public QWidget {
  Q_OBJECT
 public:
  explicit QPlayWndFeaturePanel(QWidget* parent);

  void setPlaying(bool playing);
  bool isPlaying() const { return m_playing; }
  void setDuration(qint64 duration);
  void setRange(qint64 begin, qint64 end);
  void setPosition(qint64 position);
  void reset();
  // The engine plays the preview's sound where nobody hears it: the bar
  // says so beside the times from now on.
  void showSoundMissing(const QString& why);
  // The preview stopped at position, before its end, because the material
  // could not be read further: the bar says so until the work changes.
  void showReadableEnd(qint64 position);
  // The preview cannot go on: a clip's file changed after it was added
  // (change 1: rewritten or replaced, 2: moved or deleted). Said in the same
  // place, until the work changes.
  void showSourceChanged(const QString& file, int change);
  void hideReadableEnd();

  qint64 total() const { return m_duration; }
  qint64 rangeBegin() const { return m_rangeBegin; }
  qint64 duration() const { return m_duration; }
  qint64 mainDuration() const { return m_mainDuration; }
  qint64 lastProgress() const { return m_lastProgress; }
  void setPrePostLengths(qint64 pre, qint64 post) {
    m_preLength = pre;
    m_postLength = post;
  }
  qint64 preLength() const { return m_preLength; }
  qint64 postLength() const { return m_postLength; }
  QString positionText() const { return m_positionText; }
  QString durationText() const { return m_durationText; }

  QPlayProgressBar* progressBar() { return &m_progress; }
  QCustomizePushButton* playButton() { return &m_play; }
  QCustomizePushButton* pauseButton() { return &m_pause; }
  QCustomizeLabel* positionLabel() { return &m_positionLabel; }
  QCustomizeLabel* durationLabel() { return &m_durationLabel; }
  QLabel* soundNote() { return &m_soundNote; }
  QLabel* readableEndNote() { return &m_readableEnd; }

 signals:
  void notifyPlayWndContainerOperation(GuiCmd cmd, void* data);

 public slots:
  void responseProgressBar(progressBarOperation operation, int value);
  void responseProgressBar2(progressBarOperation operation, void* data);
  void clickPlay();
  void clickPause();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void refreshLabels();
  // The pause button while something plays, else the play button.
  void showPlayState();
  void emitSeek(progressBarOperation operation, qint64 position);

  QPlayProgressBar m_progress;
  QCustomizePushButton m_play;
  QCustomizePushButton m_pause;
  QCustomizeLabel m_emptyLabel;
  QCustomizeLabel m_positionLabel;
  QCustomizeLabel m_durationLabel;
  QLabel m_soundNote;
  QLabel m_readableEnd;
  bool m_playing = true;
  qint64 m_rangeBegin = 0;
  qint64 m_duration = -1;
  qint64 m_mainDuration = -1;
  qint64 m_lastProgress = 0;
  QString m_positionText;
  QString m_durationText;
  qint64 m_preLength = 0;
  qint64 m_postLength = 0;
};
