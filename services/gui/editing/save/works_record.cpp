/*
 * Gathers the rules and steps the save dialogs share. A feature number picks the table, folder key
 * and proposed name; the name is checked, then joined with folder and format into the path. Once
 * the file is written, a record is built from it and inserted as one row of the works database. A
 * failed encode ends in one warning instead, picked from the most specific cause to the most
 * general.
 */
#include "services/gui/editing/save/works_record.h"

#include <cerrno>
#include <filesystem>
#include <mutex>
#include <system_error>

#include "common/log/log_manager.h"
#include "services/gui/editing/save/save_folder.h"
#include "services/gui/core/app_folders.h"
#include "services/gui/widgets/warning_wnd.h"
#include "services/gui/works/db/sqlite.h"
#include "services/gui/works/db/uuid_string.h"
#include "services/gui/works/db/works_tables.h"

namespace {

// Entry n - 1 belongs to feature n. The folder keys are spelled again in multiSaveFolderKey; a key
// changed in one place only would make a feature's single and multiple saves remember different
// folders.
const SaveFeatureInfo k_single[] = {
    {"photos_mv", "mev-gui-image-mv", L"path_user_data_save_mv", "我的图片MV"},
    {"embelish_video", "mev-gui-enhance-video", L"path_user_data_save_enhangce", nullptr},
    {"clip_video", "mev-gui-cut-video", L"path_user_data_save_split", "我的剪切视频"},
    {"connect_video", "mev-gui-merge-video", L"path_user_data_save_merge", "我的拼接视频"},
    {"clipconnect_video", "mev-gui-cut-video", L"path_user_data_save_Clipsplit", "我的剪辑视频"},
};

std::function<QDateTime()>& saveClock() {
  static std::function<QDateTime()> installed;
  return installed;
}

std::filesystem::path fsPath(const QString& path) {
  const QByteArray utf8 = path.toUtf8();
  return std::filesystem::path(std::string(utf8.constData(), static_cast<size_t>(utf8.size())));
}

}  // namespace

const SaveFeatureInfo* singleSaveInfo(int feature) {
  // The limit 5 is the length of k_single and has to grow with it.
  if (feature < 1 || feature > 5) return nullptr;
  return &k_single[feature - 1];
}

const char* multiSaveTable(int feature) {
  // Every multiple save records its files in the feature's own table.
  return works_db::table_of_kind(feature);
}

const wchar_t* multiSaveFolderKey(int feature) {
  switch (feature) {
    case 1: return L"path_user_data_save_mv";
    case 2: return L"path_user_data_save_enhangce";
    case 4: return L"path_user_data_save_merge";
    case 5: return L"path_user_data_save_Clipsplit";
    default: return nullptr;
  }
}

void setSaveClock(std::function<QDateTime()> c) { saveClock() = std::move(c); }

QDateTime saveNow() { return saveClock() ? saveClock()() : QDateTime::currentDateTime(); }

// Minutes are the finest part: 14:07 on 5 March 2024 gives "_202403051407", and a second save
// within that minute gets the same suffix.
QString saveNameSuffix(const QDateTime& when) {
  return when.toString(QStringLiteral("_yyyyMMddhhmm"));
}

QString worksDateText(const QDateTime& when) {
  return when.toString(QStringLiteral("yyyy/MM/dd hh:mm"));
}

SaveNameProblem checkSaveName(const QString& name, const QString& format) {
  if (name.isEmpty()) return SaveNameProblem::Empty;
  static const QString refused = QStringLiteral("/\\:*?<>|\"");
  for (const QChar c : name)
    if (refused.contains(c)) return SaveNameProblem::RefusedCharacter;
  if (name == QLatin1String(".") || name == QLatin1String("..")) return SaveNameProblem::DotName;
  // The limit counts bytes, not characters. With "mp4", 83 Chinese characters of 3 bytes pass (249
  // + 1 + 3 = 253) and 84 do not (256), although the name field takes 128.
  if (name.toUtf8().size() + 1 + format.toUtf8().size() > 255) return SaveNameProblem::TooLong;
  return SaveNameProblem::None;
}

QString saveNameProblemText(SaveNameProblem problem) {
  switch (problem) {
    case SaveNameProblem::None: return QString();
    case SaveNameProblem::Empty: return QStringLiteral("请输入名称");
    case SaveNameProblem::RefusedCharacter:
      return QStringLiteral("名称不能包含 / \\ : * ? < > | \" 等字符");
    case SaveNameProblem::DotName: return QStringLiteral("名称不能为 . 或 ..");
    case SaveNameProblem::TooLong: return QStringLiteral("名称太长，请换个短一些的名字");
  }
  return QString();
}

// The lower bound 0 lets the field be emptied while typing; checkSaveName is what refuses an empty
// name.
QString saveNamePattern() {
  return QStringLiteral("[^/\\\\:*?<>|\"]{0,%1}").arg(kSaveNameMaxLength);
}

// Trailing slashes are cut first, so "/v/a//" with "x" and "mp4" gives "/v/a/x.mp4". The root
// keeps its only slash, and an empty folder gives the bare file name.
QString savedFilePath(const QString& folder, const QString& name, const QString& format) {
  QString base = folder;
  while (base.size() > 1 && base.endsWith(QLatin1Char('/'))) base.chop(1);
  const QString file = name + QLatin1Char('.') + format;
  if (base.isEmpty()) return file;
  if (base == QLatin1String("/")) return base + file;
  return base + QLatin1Char('/') + file;
}

int64_t savedFileSize(const QString& path) {
  std::error_code error;
  const auto size = std::filesystem::file_size(fsPath(path), error);
  return error ? 0 : static_cast<int64_t>(size);
}

// Looks at the link itself, so a symbolic link whose target is gone still counts as existing.
bool pathExists(const QString& path) {
  std::error_code error;
  const auto status = std::filesystem::symlink_status(fsPath(path), error);
  return !error && std::filesystem::exists(status);
}

void removePartialFile(const QString& path) {
  std::error_code error;
  const auto target = fsPath(path);
  // A link, a folder or a missing path fails this test, so only a regular file is removed.
  if (!std::filesystem::is_regular_file(std::filesystem::symlink_status(target, error))) return;
  if (std::filesystem::remove(target, error))
    bo_log(bo::common::LM_INFO, "save: removed the unfinished file %s\n",
           path.toUtf8().constData());
}

// The size is read from the disk here, so the file must be complete by now. Each call draws a new
// uuid, so one saved file needs one call.
WorksInfo makeWorksInfo(const QString& path, const QString& name, const QString& format,
                        const QString& date, int64_t duration) {
  WorksInfo work;
  work.file_uuid = createUuidString().toStdWString();
  work.file_path = path.toStdWString();
  work.file_name = name.toStdWString();
  work.file_format = format.toStdWString();
  work.file_date = date.toStdWString();
  work.file_size = savedFileSize(path);
  work.file_duration = duration;
  return work;
}

bool insertWorksRecord(const std::string& table, const WorksInfo* record) {
  if (table.empty() || !record) return false;
  const int kind = works_db::kind_of_table(table);
  if (kind == 0) return false;
  const std::wstring folder = AppFolders::saved_dir();
  if (!AppFolders::exists(folder)) return false;
  Sqlite& db = Sqlite::instance();
  // The Sqlite instance is shared, so the lock is held from opening to closing; otherwise another
  // thread could close or reopen the database between the table check and the insert.
  std::lock_guard<std::recursive_mutex> guard(db.mutex());
  db.openWorksDb(folder + L"/Works.db");
  bool written = false;
  if (db.isOpen()) {
    if (!db.tableExists(kind)) db.createTable(kind);
    written = db.tryInsert(kind, *record);
  }
  db.close();
  if (!written)
    bo_log(bo::common::LM_INFO, "save: no works row for %s in %s\n",
           QString::fromStdWString(record->file_path).toUtf8().constData(), table.c_str());
  return written;
}

QString worksRowFailedText() { return QStringLiteral("视频已保存，但未能记入我的作品"); }

void warnWorksRowFailed(QWidget* parent) {
  WarningWnd::showTimerWarning(parent, worksRowFailedText(), true);
}

QString diskFullText() { return encodeFailureText(-ENOSPC); }

QString encodeSourceText(const SourceChange& source) {
  switch (source.change) {
    case SourceChange::Changed:
      // The two literals join into one text, so "%" and "1" form the place where the file name
      // goes.
      return QStringLiteral(
                 "视频未能保存：素材文件在添加之后被修改或替换了\n%"
                 "1\n请删除该素材，重新添加后再保存。")
          .arg(source.file);
    case SourceChange::Missing:
      return QStringLiteral(
                 "视频未能保存：素材文件在添加之后被移走或删除了\n%"
                 "1\n请删除该素材，重新添加后再保存。")
          .arg(source.file);
    default: return QString();
  }
}

// A changed source file is named first, even when error also points at the disk. With the defaults
// both texts are empty and the general prompt appears.
void showEncodeFailedPrompt(QWidget* parent, int error, const SourceChange& source) {
  const QString named = encodeSourceText(source);
  if (!named.isEmpty()) {
    WarningWnd::askWarning(parent, named, false, false, QString());
    return;
  }
  const QString text = encodeFailureText(error);
  if (!text.isEmpty()) {
    WarningWnd::askWarning(parent, text, false, false, QString());
    return;
  }
  // Nothing points at the folder or its disk: the material is the cause.
  WarningWnd::askPrompt(parent, 17, 0, false, QString());
}
