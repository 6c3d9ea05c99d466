#pragma once
// Which folder a save dialog offers next. A save remembers its folder when
// it begins (a killed program still offers it); a save that then fails
// because the folder's disk ran out of room takes it back, so that the
// person is not sent to a full disk again by default, also after a restart:
// the folder offered before comes back, or, when that was the full folder
// itself, the kind's standard folder.
//
//   SaveFolderMemory memory(key);       // when the dialog opens
//   memory.remember(chosenFolder);      // when the save begins
//   memory.saveFailed(error);           // when it fails

#include <QString>

class SaveFolderMemory {
 public:
  // Reads what key offers now; a null key remembers nothing.
  explicit SaveFolderMemory(const wchar_t* key = nullptr);

  // What key offered when the memory was made.
  QString offered() const { return m_offered; }
  // The save begins in folder: key offers it from now on.
  void remember(const QString& folder);
  // The save begun in the remembered folder failed with error (an FFmpeg
  // code, the negated errno of the system). When its disk had no room the
  // key offers the folder offered before, else the standard one, whichever
  // is another folder that can take a work (the first when neither can);
  // other failures change nothing. True when the key was changed.
  bool saveFailed(int error);

 private:
  const wchar_t* m_key = nullptr;
  QString m_offered;
  QString m_remembered;
};
