#pragma once
// The child-to-parent notification of the editing strips: a code and a
// record passed by value from a cell (or the sound row, or the play-position
// tip) to the panel that holds it, over direct connections on the UI thread.

#include <QMetaType>

class QWidget;

enum QOperationEvent : int {
  OperationPress = 0,    // left button pressed (no Ctrl)
  OperationRelease = 1,  // left button released (no Ctrl)
  OperationDrag = 3,     // moved with the left button held
  OperationDelete = 4,   // the cell's delete button
  OperationEnter = 6,
  OperationLeave = 7,
  OperationOtherPress = 8,    // another button pressed
  OperationOtherRelease = 9,  // another button released
  OperationDoubleClick = 10,
  OperationCtrlPress = 11,  // left button pressed with exactly Ctrl held
  OperationCtrlRelease = 12,
};

// Kinds of sender a record can name.
enum QOperationKind : int {
  KindCell = 0,        // the cell itself
  KindPicture = 1,     // the picture (thumbnail) part of a cell
  KindTransition = 2,  // the transition part of a cell
  KindSoundTrack = 3,  // a sound-track cell of the sound row
  KindVoice = 4,       // a recorded-voice cell of the sound row
};

struct QOperationEventParam {
  QWidget* sender = nullptr;
  int x = 0;  // the sender's point in its parent (global for 6/7 of a sound track)
  int y = 0;
  int kind = KindCell;
  QWidget* origin = nullptr;
};

Q_DECLARE_METATYPE(QOperationEventParam)
