#pragma once
// Edit command codes exchanged with a data pointer between strip panels,
// edit containers, the operation container, the editing client, the play
// window and the save-completed window. The data pointer is valid only
// during the emission; a receiver that needs it later copies it.

#include <QtGlobal>

enum GuiCmd : int {
  GuiCmdPreview = 0,          // GuiPreviewRange*
  GuiCmdSave = 2,             // SaveVideoParam*
  GuiCmdSaveClips = 3,        // SaveClipsParam*
  GuiCmdCleared = 5,          // (data 1) a container was cleared
  GuiCmdExpandStrip = 6,      // (data: the strip was expanded before)
  GuiCmdPosition = 7,         // GuiPositionReport*
  GuiCmdTotalLength = 8,      // qint64* total length
  GuiCmdSeek = 9,             // GuiSeekRequest*
  GuiCmdPause = 10,           // bool* playing flag when sent by the play window
  GuiCmdPlayEnded = 11,       // (data 0 or 1) the engine's natural end of a run
  GuiCmdPlay = 12,            // int mode from containers; bool* from the play window
  GuiCmdPlayStopped = 13,     // the engine stopped a run for a new request
  GuiCmdTrim = 15,            // GuiTrimRequest*
  GuiCmdVolume = 16,          // int: the record slider is enabled when above 0
  GuiCmdRecordMask = 17,      // (data: mask on or off)
  GuiCmdVolumeQuery = 19,     // int* the container may raise before the volume dialog
  GuiCmdMaterialCentre = 20,  // GuiMaterialLink*
  GuiCmdPlaybackFinished = 21,
  GuiCmdReset = 22,         // (data 0 or 1) emptied or cleared
  GuiCmdThemeLengths = 24,  // qint64[2]: pre-video and post-video lengths
  GuiCmdThemeClip = 25,     // const NoticeText*: one theme clip as an add notice, or null
  GuiCmdEditAgain = 27,
  GuiCmdUpload = 28,
  GuiCmdMakeAnother = 29,
  GuiCmdOpenFolder = 30,      // const QString*: the saved file's path
  GuiCmdToEmbellish = 31,     // SaveCompletedParam*
  GuiCmdToJoin = 32,          // SaveCompletedParam*
  GuiCmdToCut = 33,           // SaveCompletedParam*
  GuiCmdToCutJoin = 34,       // SaveCompletedParam*
  GuiCmdMusicChanged = 35,    // QString*: the music's name (empty: no music)
  GuiCmdBeforeAdd = 36,       // (data 0) before files are added; from the play window: add
  GuiCmdSelectionState = 37,  // int* selection state of a strip
};

// Data of GuiCmd 0 (a preview request): from start to end (-1 = to the
// end); exact asks for exactly that range rather than the play bar's.
struct GuiPreviewRange {
  long long start;
  long long end;
  int exact;
};

// A transition just chosen is previewed from this long before its boundary
// to a second after it: the blend starts from the picture shown before the
// boundary, as in the saved work.
constexpr qint64 kTransitionPreviewLeadUs = 1000000;
constexpr qint64 kTransitionPreviewAfterUs = 1000000;

// Data of GuiCmd 7: the position of the picture shown; kind 1 inside the
// previewed range, 2 clamped to its end.
struct GuiPositionReport {
  qint64 position;
  int kind;
};

// Data of GuiCmd 9 from the play bar: the bar's operation and the position.
struct GuiSeekRequest {
  int operation;
  qint64 position;
  int constant;  // always 1
};

// Data of GuiCmd 15: preview one clip between its trim points.
struct GuiTrimRequest {
  int clipId;
  qint64 trimIn;
  qint64 trimOut;
};
