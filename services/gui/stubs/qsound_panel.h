#pragma once
// Stand-in for the sound-track row under a strip's cells until the video
// panels bring the real one: an empty row with the interface the strips use.
// It never holds tracks, so it never has a selection.

#include <QString>
#include <QWidget>

#include "services/gui/widgets/qoperation_event.h"

class QSoundPanel : public QWidget {
  Q_OBJECT
 public:
  explicit QSoundPanel(QWidget* parent) : QWidget(parent) {}

  void clearSelection() {}
  // Removes every track and voice.
  void clearAll() {}
  bool hasSelectedTrack() const { return false; }
  // The music name of a sound-track cell of this row.
  QString trackName(QWidget*) const { return QString(); }

 signals:
  void notifyParentOperation(QOperationEvent event, QOperationEventParam param);
};
