#pragma once
// The sound-track row under the cells of every strip panel: sound-track
// cells (the background music) and recorded-voice cells placed on a time
// axis of three zones. The row keeps the user's selection and reports
// presses, hovers and delete requests of its cells to the owning panel with
// notifyParentOperation. Deleting a recorded voice tells the engine
// ("multimedia.delete_voice"). UI thread only.

#include <functional>

#include <QList>
#include <QPixmap>
#include <QPushButton>
#include <QString>
#include <QWidget>

#include "services/gui/widgets/qoperation_event.h"

// A recorded voice on the time axis.
class voiceRecordwidget : public QWidget {
  Q_OBJECT
 public:
  voiceRecordwidget(QWidget* row, qint64 start);

  qint64 start() const { return m_start; }
  qint64 end() const { return m_end; }
  void setEnd(qint64 end) { m_end = end; }
  int voiceId() const { return m_voiceId; }
  void setVoiceId(int id) { m_voiceId = id; }
  bool isSelected() const { return m_selected; }
  void setSelected(bool selected);
  QPushButton* deleteButton() { return &m_deleteButton; }

 signals:
  void notifyParentOperation(QOperationEvent event, QOperationEventParam param);

 public slots:
  void clickDelete();

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void enterEvent(QEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  qint64 m_start;
  qint64 m_end;
  int m_voiceId = 0;
  bool m_selected = false;
  bool m_hovered = false;
  QPushButton m_deleteButton;
};

// A sound track (the background music); its owner names it.
class QbaseSoundtrackWnd : public QWidget {
  Q_OBJECT
 public:
  QbaseSoundtrackWnd();

  QString trackName() const { return m_trackName; }
  void setTrackName(const QString& name) { m_trackName = name; }
  bool isSelected() const { return m_selected; }
  void setSelected(bool selected);
  QPushButton* deleteButton() { return &m_deleteButton; }

 signals:
  void mouseEnter(QEvent* event);
  void mouseLeave(QEvent* event);
  void notifyParentOperation(QOperationEvent event, QOperationEventParam param);

 public slots:
  void clickDelete();

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void enterEvent(QEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  QString m_trackName;
  bool m_selected = false;
  bool m_hovered = false;
  QPixmap m_picture;
  QPushButton m_deleteButton;
};

class QSoundPanel : public QWidget {
  Q_OBJECT
 public:
  explicit QSoundPanel(QWidget* panel);
  ~QSoundPanel() override;

  void attachSoundtrackWnd(QbaseSoundtrackWnd* track);
  void clearTracks();
  // The row shows this music: its tracks go, and a name that is not empty
  // gets a new track cell.
  void setMusicTrack(const QString& name);
  void recordVoice(bool start, int voiceId);
  void setPosition(qint64 us);
  // Pulls the last finished voice's end to 100 µs before the position when
  // it lies within 300000 µs of it (never before the voice's start).
  void snapLastVoiceEnd();
  bool isVoiceAtPosition(qint64 us) const;
  qint64 nextVoiceStart(qint64 us) const;
  void removeVoice(int id);
  // Both answer false when the engine refused a delete; that voice stays.
  bool deleteVoice(voiceRecordwidget* voice);
  bool deleteSelectedVoices();
  // How a voice leaves the engine: false when the engine keeps it. The
  // default sends "multimedia.delete_voice" and does not read the reply.
  using VoiceDeleter = std::function<bool(int voiceId)>;
  void setVoiceDeleter(VoiceDeleter deleter);
  void clearAll();
  // Drops every selection of the row (the selected track and the voices).
  void clearHover();
  void clearSelection() { clearHover(); }
  void clearVoiceSelection();
  void selectVoice(voiceRecordwidget* voice);
  bool hasSelection() const;
  bool hasSelectedTrack() const { return m_selectedTrack != nullptr; }
  // The name of a sound-track cell of this row; empty for anything else.
  QString trackName(QWidget* cell) const;

  // Zone durations (µs) and widths (px) of the time axis; the voices are
  // placed on the new axis.
  void setTimeAxis(qint64 t1, qint64 t2, qint64 t3, int w1, int w2, int w3);
  // x of a time on the axis; -1 at or beyond its end.
  qint64 axisX(qint64 t) const;

  const QList<QbaseSoundtrackWnd*>& tracks() const { return m_tracks; }
  const QList<voiceRecordwidget*>& voices() const { return m_voices; }
  const QList<voiceRecordwidget*>& selectedVoices() const { return m_selectedVoices; }
  QbaseSoundtrackWnd* selectedTrack() const { return m_selectedTrack; }
  voiceRecordwidget* recordingVoice() const { return m_recording; }
  qint64 position() const { return m_position; }
  qint64 recordStart() const { return m_recordStart; }

 signals:
  void notifyParentOperation(QOperationEvent event, QOperationEventParam param);

 public slots:
  void responseOperation(QOperationEvent event, QOperationEventParam param);

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void placeVoice(voiceRecordwidget* voice);
  void placeVoices();

  QList<QbaseSoundtrackWnd*> m_tracks;
  QbaseSoundtrackWnd* m_selectedTrack = nullptr;
  qint64 m_position = 0;
  qint64 m_recordStart = 0;
  QList<voiceRecordwidget*> m_voices;
  QList<voiceRecordwidget*> m_selectedVoices;
  voiceRecordwidget* m_recording = nullptr;
  VoiceDeleter m_deleter;
  qint64 m_t1 = 0, m_t2 = 0, m_t3 = 0;
  int m_w1 = 0, m_w2 = 0, m_w3 = 0;
};
