#pragma once
// Whether a folder can take a saved work, and why not: checked when a
// person chooses the folder and again when the save begins, by making (and
// removing) a file in it and asking its disk for the least room a work
// takes, so that a read-only disk, a folder without the right to write, a
// full disk or a folder that went away is named before any encode starts,
// and such a folder never becomes the remembered one. The same words name
// the engine's reason when an encode fails on the disk.
//
//   const SaveFolderProblem problem = checkSaveFolder(folder);
//   if (problem != SaveFolderProblem::None) showBubble(field, saveFolderProblemText(problem));

#include <QString>

enum class SaveFolderProblem {
  None,
  Empty,         // no folder given
  Missing,       // nothing there, or not a folder
  ReadOnly,      // on a read-only file system
  NoPermission,  // the folder refuses this user
  Full,          // less room left than the least a saved work takes
  Unwritable,    // any other refusal of the system
};

// Tries the folder (every refusal is logged with the system's words).
SaveFolderProblem checkSaveFolder(const QString& folder);
// The problem for a field's bubble ("" for None).
QString saveFolderProblemText(SaveFolderProblem problem);

// The problem an encode's failure code stands for (an FFmpeg code, the
// negated errno of the system); None when the code says nothing of the
// folder or its disk.
SaveFolderProblem saveFolderProblemOf(int error);
// The message of an encode that failed on the disk, naming the reason; ""
// when the code does not point at the disk (the material is then the cause).
QString encodeFailureText(int error);
