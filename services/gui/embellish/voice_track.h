#pragma once
// The embellish screen's voice track: the sound row under the strip cells,
// holding the recorded voice segments (engine id, start and end on the
// timeline, selection), the recording segment while a recording runs and
// the name of the background music strip. It keeps the timeline figures the
// strip panel tells it; the panel sends the engine requests. UI thread only.

#include <QList>
#include <QString>

#include "services/gui/editing/cut/qsound_panel.h"

struct VoiceSegment {
  int id = 0;
  qint64 start = 0;
  qint64 end = 0;
  bool selected = false;
};

class QVoiceTrack : public QSoundPanel {
  Q_OBJECT
 public:
  explicit QVoiceTrack(QWidget* parent);

  const QList<VoiceSegment>& segments() const { return m_segments; }
  int voiceCount() const { return m_segments.size(); }
  // True when position lies in a segment (start inclusive, end exclusive).
  bool isVoiceAtPosition(qint64 position) const;
  // The start of the first segment after position, -1 when none.
  qint64 nextVoiceStart(qint64 position) const;
  void addVoice(const VoiceSegment& segment);
  void removeVoice(int id);
  void selectVoice(int id, bool selected);
  QList<int> selectedVoiceIds() const;
  bool hasSelectedVoice() const;

  // The recording segment: opened at the play position, moved along with
  // it, closed with its end and the engine's id.
  void openRecording(qint64 position);
  void closeRecording(qint64 end, int id);
  bool isRecordingOpen() const { return m_recording; }
  qint64 recordingStart() const { return m_recordStart; }
  qint64 recordingEnd() const { return m_recordEnd; }
  // Pulls the last segment's end to 100 us before position when it lies
  // within 300000 us of it.
  void pullLastEnd(qint64 position);

  void setPlayPosition(qint64 position);
  void setRangeEnd(qint64 end) { m_rangeEnd = end; }
  qint64 rangeEnd() const { return m_rangeEnd; }

  // The background music strip.
  void setTrackName(const QString& name) { m_trackName = name; }
  QString trackName() const { return m_trackName; }
  bool hasTrack() const { return !m_trackName.isEmpty(); }
  void setTrackSelected(bool selected) { m_trackSelected = selected && hasTrack(); }
  bool trackSelected() const { return m_trackSelected; }
  void dropTracks();

  // Nothing selected, nothing hovered.
  void clearHover();
  // Segments, music and recording gone.
  void clearVoiceTrack();

 protected:
  void paintEvent(QPaintEvent* event) override;
  // A press on a segment selects it (Ctrl adds to the selection) and tells
  // the panel; a press elsewhere selects the music strip when there is one.
  void mousePressEvent(QMouseEvent* event) override;

 private:
  QList<VoiceSegment> m_segments;
  bool m_recording = false;
  qint64 m_recordStart = 0;
  qint64 m_recordEnd = 0;
  qint64 m_position = 0;
  qint64 m_rangeEnd = 0;
  QString m_trackName;
  bool m_trackSelected = false;
};
