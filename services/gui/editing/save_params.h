#pragma once
// The records a save passes along: the request an edit screen sends with
// GuiCmd 2 (SaveVideoParam) or GuiCmd 3 (SaveClipsParam), and the result a
// save's controller hands to the editing client when the save ended saved
// (SaveCompletedParam). Paths are native paths; several saved files travel
// as a list, never joined into one text.

#include <QList>
#include <QString>
#include <QStringList>
#include <QtGlobal>

struct SaveVideoParam {
  bool has_range = false;
  int source_kind = 0;  // 1 photo and join, 2 embellish, 3 cut and cut-and-join
  int item_count = 0;
  QString default_name;
  QString range_file;
  QString range_text;
  qint64 start_pos = 0;
  qint64 end_pos = -1;
};

// One segment to save as a file of its own.
struct SaveClipInfo {
  QString file_name;
  QString text1;
  QString text2;
  qint64 start_pos = 0;
  qint64 end_pos = 0;
};

struct SaveClipsParam {
  int reserved = 0;
  int source_kind = 0;
  int segment_count = 0;
  QList<SaveClipInfo*> segments;  // owned by the record
  ~SaveClipsParam() { qDeleteAll(segments); }
  SaveClipsParam() = default;
  SaveClipsParam(const SaveClipsParam&) = delete;
  SaveClipsParam& operator=(const SaveClipsParam&) = delete;
};

struct SaveCompletedParam {
  QString save_folder;
  QString file_path;
  QString file_uuid;
  int save_mode = 1;  // 1 one file, -1 several
  qint64 duration = 0;
  int feature = 0;
  bool from_upload_button = false;
  QStringList file_paths;
};
