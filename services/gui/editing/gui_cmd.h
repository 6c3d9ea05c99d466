#pragma once
// Edit command codes exchanged with a data pointer between strip panels,
// edit containers, the operation container, the editing client, the play
// window and the save-completed window. The data pointer is valid only
// during the emission; a receiver that needs it later copies it. Codes not
// named here (engine play states, embellish hooks, save-completed actions)
// are named by the screens that handle them.

enum GuiCmd : int {
  GuiCmdPreview = 0,        // preview request
  GuiCmdSave = 2,           // SaveVideoParam*
  GuiCmdSaveClips = 3,      // SaveClipsParam*
  GuiCmdSaveCompleted = 4,  // SaveCompletedParam*
  GuiCmdCleared = 5,        // (data 1) a container was cleared
  GuiCmdExpandStrip = 6,
  GuiCmdPosition = 7,
  GuiCmdTotalLength = 8,  // int64* total length
  GuiCmdSeek = 9,
  GuiCmdPause = 10,
  GuiCmdPlay = 12,
  GuiCmdTrim = 15,
  GuiCmdVolume = 16,
  GuiCmdRecordMask = 17,
  GuiCmdMaterialCentre = 20,
  GuiCmdPlaybackFinished = 21,
  GuiCmdReset = 22,  // (data 0 or 1) emptied or cleared
  GuiCmdThemeClip = 25,
  GuiCmdSaveDialogData = 26,
  GuiCmdBeforeAdd = 36,       // (data 0) before files are added
  GuiCmdSelectionState = 37,  // int* selection state of a strip
};

// Data of GuiCmd 0 (a preview request): from start to end (-1 = to the
// end); exact asks for the frame at start rather than the nearest key frame.
struct GuiPreviewRange {
  long long start;
  long long end;
  int exact;
};
