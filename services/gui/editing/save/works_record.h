#pragma once
// What the save dialogs share: the per-feature choices of a save (works
// table, "saved" counter, remembered folder, proposed name), the rules a
// file name must pass, the saved file's path and the writing of one works
// row. Rows go to Works.db only through the works database's Sqlite, with
// bound values, so a name holding quotes, "%1" or a newline is stored as
// typed.
//
//   WorksInfo work = makeWorksInfo(path, name, "mp4", worksDateText(now), length);
//   if (!insertWorksRecord("clip_video", &work)) warn();

#include <cstdint>
#include <functional>
#include <string>

#include <QDateTime>
#include <QString>

#include "services/gui/editing/save/encode_request.h"
#include "services/gui/works/db/works_info.h"

class QWidget;

// The choices of a save for one feature (FeatureType 1 to 5).
struct SaveFeatureInfo {
  const char* table;         // works table
  const char* savedStat;     // "saved" counter array (counter 1)
  const wchar_t* folderKey;  // configuration key of the remembered folder
  const char* nameBase;      // proposed name before the time suffix; null: the request's
};

// The single-file save's choices, or null for a feature without any.
const SaveFeatureInfo* singleSaveInfo(int feature);
// The works table of a multiple save's rows, or null.
const char* multiSaveTable(int feature);
// The folder key a multiple save remembers, or null.
const wchar_t* multiSaveFolderKey(int feature);

// The clock of the dialogs' dates and name suffixes (tests set one); an
// empty function restores the local time.
void setSaveClock(std::function<QDateTime()> clock);
QDateTime saveNow();
// "_yyyyMMddhhmm", the suffix of proposed names.
QString saveNameSuffix(const QDateTime& when);
// "yyyy/MM/dd hh:mm", a works row's date.
QString worksDateText(const QDateTime& when);

// Why a (trimmed) name cannot be a file name of the given format.
enum class SaveNameProblem {
  None,
  Empty,
  RefusedCharacter,  // one of / \ : * ? < > | "
  DotName,           // "." or ".."
  TooLong,           // its UTF-8 form plus "." and the format passes 255 bytes
};
SaveNameProblem checkSaveName(const QString& name, const QString& format);
// The bubble text for a problem ("" for None).
QString saveNameProblemText(SaveNameProblem problem);
// The most characters the name field takes.
constexpr int kSaveNameMaxLength = 128;
// The name field's validator pattern: at most kSaveNameMaxLength
// characters, none refused.
QString saveNamePattern();

// folder + "/" + name + "." + format.
QString savedFilePath(const QString& folder, const QString& name, const QString& format);
// The file's size in bytes, 0 when it cannot be read.
int64_t savedFileSize(const QString& path);
// Whether anything exists at the path.
bool pathExists(const QString& path);
// Removes what an encode left at path (a failed or cancelled save).
void removePartialFile(const QString& path);

WorksInfo makeWorksInfo(const QString& path, const QString& name, const QString& format,
                        const QString& date, int64_t duration);

// Writes record as one row of the works table (creating a missing table
// with the works manager's layout). True only when the row was written;
// false for an unknown or empty table, a missing record, a "saved" folder
// that cannot be made or a database that refuses the row.
bool insertWorksRecord(const std::string& table, const WorksInfo* record);

// The timed warning shown when a saved file could not be recorded.
QString worksRowFailedText();
void warnWorksRowFailed(QWidget* parent);

// The warning that the save folder's disk has no room left.
QString diskFullText();
// Why a save stopped for a clip's file that changed after the add, naming
// the file; empty when source names none.
QString encodeSourceText(const SourceChange& source);
// The encode that could not be made: the clip's file that changed after the
// add when the engine names one (encodeSourceText), the folder's or the
// disk's reason when the engine's error (an FFmpeg code, 0 when none is
// known) names one (encodeFailureText), otherwise prompt 17 (the material).
void showEncodeFailedPrompt(QWidget* parent, int error = 0, const SourceChange& source = {});
