// The save dialogs against the fake engine and the real works database:
// works rows (bound values, missing tables, failures), the single-file
// dialog's checks and its row at the engine's finish mark only, the
// multiple save's names, checks, files and rows, and how it ends, and the
// save-completed window's buttons.

#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <cwctype>
#include <thread>

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QDateTime>
#include <QRegularExpression>
#include <QTest>
#include <QThread>
#include <QTimer>

#include "common/fs/save_folders.h"
#include "common/json/json_document.h"
#include "common/stat/cstat.h"
#include "common/io/memory_buffer.h"
#include "services/gui/editing/file_dialog.h"
#include "services/gui/editing/save/save_folder.h"
#include "services/gui/editing/save/multi_save_controller.h"
#include "services/gui/editing/save/qclip_save_dlg.h"
#include "services/gui/editing/save/qmulti_save_progress_dlg.h"
#include "services/gui/editing/save/qmultiple_save_dlg.h"
#include "services/gui/editing/save/qmv_save_completed_wnd.h"
#include "services/gui/editing/save/qphoto_save_wnd.h"
#include "services/gui/editing/save/save_controller.h"
#include "services/gui/editing/save/works_record.h"
#include "services/gui/widgets/warning_wnd.h"
#include "services/gui/works/db/sqlite.h"
#include "services/gui/works/db/works_tables.h"
#include "tests/services/gui/editing/editing_fixture.h"
#include "tests/support/test_env.h"

namespace editing_test {
namespace {

// Length of the whole work in the unit of the engine's positions. Eight million divides evenly, so
// expected progress can be read off directly: a position of k_total / 4 is 250 parts in a thousand
// and k_total / 2 is 500.
constexpr qint64 k_total = 8'000'000;

// Goes through the works database's own connection, unlike rowsIn. Several tests call it and drop
// the result, because opening makes the file and its tables, which a trigger or a read-only
// connection needs to find in place.
std::vector<WorksInfo> rowsOf(int kind) {
  std::vector<WorksInfo> out;
  Sqlite& db = Sqlite::instance();
  db.openWorksDb();  // makes a missing file with its tables
  db.rows(kind, &out);
  db.close();
  return out;
}

// The rows of the kind whose files lie in folder, in the order written.
std::vector<WorksInfo> rowsIn(int kind, const QString& folder) {
  // Reads over a separate read-only connection, so it sees what was really committed to the file
  // and cannot make a missing database by looking. A file that cannot be opened gives an empty
  // list, the same as no rows.
  std::vector<WorksInfo> out;
  sqlite3* db = nullptr;
  const std::string path = QString::fromStdWString(Sqlite::worksDbPath()).toStdString();
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
    // SQLite hands out a handle even when opening fails, and that handle still has to be closed.
    sqlite3_close(db);
    return out;
  }
  // A table name cannot be a bound parameter, so it is joined into the text from table_of_kind.
  // The order of the columns here is the order of the indexes 0 to 8 read below; change both
  // together.
  const std::string sql = std::string(
                              "SELECT file_uuid, file_path, file_name, file_format, "
                              "file_date, file_size, file_duration, file_state, item_id "
                              "FROM ") +
                          works_db::table_of_kind(kind) + " ORDER BY rowid";
  sqlite3_stmt* s = nullptr;
  // A failed prepare, for instance because the table is missing, leaves s null. The loop is then
  // skipped, finalizing null does nothing, and the caller gets no rows.
  if (sqlite3_prepare_v2(db, sql.c_str(), -1, &s, nullptr) == SQLITE_OK) {
    // A NULL column comes back as a null pointer and is turned into an empty string, which keeps
    // fromUtf8 from being handed null.
    auto text = [&](int i) {
      const char* t = reinterpret_cast<const char*>(sqlite3_column_text(s, i));
      return QString::fromUtf8(t ? t : "").toStdWString();
    };
    while (sqlite3_step(s) == SQLITE_ROW) {
      WorksInfo w;
      w.file_uuid = text(0);
      w.file_path = text(1);
      w.file_name = text(2);
      w.file_format = text(3);
      w.file_date = text(4);
      w.file_size = sqlite3_column_int64(s, 5);
      w.file_duration = sqlite3_column_int64(s, 6);
      w.file_state = sqlite3_column_int(s, 7);
      w.item_id = sqlite3_column_int64(s, 8);
      // The slash matters: without it a folder ending in "/1" would also take the rows of a
      // neighbour ending in "/10". Filtering by folder lets a test count its own rows whatever
      // else the table holds.
      if (QString::fromStdWString(w.file_path).startsWith(folder + "/")) out.push_back(w);
    }
  }
  sqlite3_finalize(s);
  sqlite3_close(db);
  return out;
}

// Gives the CREATE statement SQLite keeps for the table, word for word. An empty string means
// there is no such table or the database could not be opened, so tests use it both to compare
// layouts and to see that a table is gone.
std::string tableSql(const char* table) {
  sqlite3* db = nullptr;
  std::string out;
  const std::string path = QString::fromStdWString(Sqlite::worksDbPath()).toStdString();
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    sqlite3_stmt* s = nullptr;
    sqlite3_prepare_v2(db, "SELECT sql FROM sqlite_master WHERE type='table' AND name=?", -1, &s,
                       nullptr);
    // SQLITE_STATIC makes SQLite keep the pointer instead of copying the name. That holds here
    // because table outlives the statement, which is finalized before the function returns.
    sqlite3_bind_text(s, 1, table, -1, SQLITE_STATIC);
    if (sqlite3_step(s) == SQLITE_ROW)
      out = reinterpret_cast<const char*>(sqlite3_column_text(s, 0));
    sqlite3_finalize(s);
  }
  sqlite3_close(db);
  return out;
}

// Runs one statement on Works.db beside the works database's connection.
void execSql(const std::string& sql) {
  sqlite3* db = nullptr;
  const std::string path = QString::fromStdWString(Sqlite::worksDbPath()).toStdString();
  // A failed ASSERT leaves this helper only, not the test that called it; the test is marked
  // failed but runs on. The macro also requires the function to return void.
  ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
  EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sql;
  sqlite3_close(db);
}

// The name is pasted into the statement, so pass a plain table name. IF EXISTS makes dropping an
// absent table succeed.
void dropTable(const char* table) {
  sqlite3* db = nullptr;
  const std::string path = QString::fromStdWString(Sqlite::worksDbPath()).toStdString();
  ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
  const std::string sql = std::string("DROP TABLE IF EXISTS ") + table;
  EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
  sqlite3_close(db);
}

// A new directory for each call, so files and rows of one test or case do not meet those of
// another.
QString freshFolder(const char* prefix) {
  return QString::fromStdString(aro::test::make_temp_subdir(prefix).string());
}

// Stands in for the engine's output, since the fake engine is only told what to report. The
// content is meaningless; n is what matters, because tests look for it again as the row's
// file_size.
void writeBytes(const QString& path, std::size_t n) {
  aro::test::write_file(path.toStdString(), std::string(n, 'x'));
}

// Fixture for the save tests. Each test gets its own folder, which the faked configuration offers
// as the remembered one for every feature, and a clock that stands still. Saves run through the
// client or directly on the dialogs, with the test playing both the person and the engine.
class Save : public EditingTest {
 protected:
  void SetUp() override {
    EditingTest::SetUp();
    folder = freshFolder("save");
    answerConfig(folder);
    // The host message carries the stored configuration as a pointer. Reading it into payload when
    // the message arrives keeps the text for storedConfig, which looks at it long after the call
    // is over.
    host.set_reader("service-name.basic.put-config", [](aro::test::Recorded_Message* m) {
      if (m->p4) m->payload = reinterpret_cast<const wchar_t*>(m->p4);
    });
    // Proposed names and row dates come from this clock, so they are fixed: the moment gives the
    // suffix "_202612131205" in names and "2026/12/13 12:05" in rows.
    setSaveClock([] { return QDateTime(QDate(2026, 12, 13), QTime(12, 5)); });
  }
  void TearDown() override {
    // Both hooks are set through free functions and so are not tied to the fixture. Tests install
    // choosers that capture their locals by reference; clearing them here keeps a later dialog
    // from calling into a finished test.
    setSaveClock(nullptr);
    setFolderChooser(nullptr);
    EditingTest::TearDown();
  }

  // Every remembered folder answers the given one.
  void answerConfig(const QString& remembered) {
    // The folder is written into the JSON without escaping, so it must hold no quote or backslash.
    // The answer is fixed once given: storing a folder does not change what the next dialog is
    // offered, and each save in a loop starts from the same one.
    std::wstring json = L"{";
    for (const wchar_t* key :
         {L"path_user_data_save_mv", L"path_user_data_save_enhangce", L"path_user_data_save_split",
          L"path_user_data_save_merge", L"path_user_data_save_Clipsplit"}) {
      // The text starts as "{" with size 1, so the first key gets no comma and each later one
      // does.
      if (json.size() > 1) json += L",";
      json += std::wstring(L"\"") + key + L"\":\"" + remembered.toStdWString() + L"\"";
    }
    json += L"}";
    host.answer("service-name.basic.get-config", [json](const aro::test::Recorded_Message& m) {
      auto* reply = reinterpret_cast<Memory_Buffer*>(m.p2);
      // The size is in bytes and takes in the closing zero: a text of 2 characters with a wchar_t
      // of 4 bytes appends (2 + 1) * 4 = 12 bytes. Without the zero a reader of the buffer as a
      // string would run past its end.
      reply->append(json.c_str(), static_cast<uint32_t>((json.size() + 1) * sizeof(wchar_t)));
      return 0;
    });
  }

  // The stored configurations in the order they were sent. Its size tells how often a folder was
  // remembered or given back, and an empty list shows that nothing was stored.
  std::vector<std::wstring> storedConfig() const {
    std::vector<std::wstring> out;
    for (const auto& m : host.messages())
      if (m.name == "service-name.basic.put-config") out.push_back(m.payload);
    return out;
  }

  // GuiCmd 2 from the screen of the feature, the dialog answered by fill
  // (which presses the save button); what the finished save handed on, once
  // the save has ended.
  std::vector<SaveCompletedParam> saveThroughClient(
      int feature, const std::function<void(QPhotoSaveWnd*)>& fill) {
    switchTo(feature);
    qint64 total = k_total;
    // Tells the play window how long the work is, as a loaded work would. The later checks of
    // progress and of the row's duration against k_total rest on this.
    client->playWindow()->executeCommand(GuiCmdTotalLength, &total);
    std::vector<SaveCompletedParam> completed;
    SaveController* save = client->saveController();
    // The controller belongs to the client and lives on after this call, while the slot writes to
    // the local list. Hence the disconnect at the end; without it a second save in the same test
    // would write to a list that is gone.
    const QMetaObject::Connection done =
        QObject::connect(save, &SaveController::saved, client,
                         [&](const SaveCompletedParam& saved) { completed.push_back(saved); });
    // The answer is queued before the command is sent, since the dialog comes up while the command
    // runs. The cast trusts that the next dialog shown is the single-file one.
    answers.push([fill](QDialog* d) {
      auto* dialog = static_cast<QPhotoSaveWnd*>(d);
      fill(dialog);
      return dialog->result();
    });
    SaveVideoParam request;
    request.source_kind = 3;
    request.default_name = QStringLiteral("trip");
    client->responseOperationContainerCmd(GuiCmdSave, &request);
    // A save goes on after the dialog has closed, until the engine reports its end. Waiting for
    // busy to fall covers that, and settling afterwards lets calls that are still posted arrive
    // before the result is read.
    EXPECT_TRUE(pump_until([&] { return !save->busy(); }));
    settle();
    QObject::disconnect(done);
    return completed;
  }

  // The folder last stored for key ("" when none was).
  QString lastStored(const wchar_t* key) const {
    // Goes through the stored payloads from oldest to newest, so the last one that carries the key
    // wins. Payloads that do not parse, or that hold another feature's key, are passed over.
    QString last;
    for (const std::wstring& payload : storedConfig()) {
      bo::common::Json_Document document;
      if (!document.parse(payload)) continue;
      const std::wstring value = document.get_string(key);
      if (!value.empty()) last = QString::fromStdWString(value);
    }
    return last;
  }

  QString folder;
};

// ----- works rows -----

TEST_F(Save, WorksRowsStoreEveryNameExactly) {
  // Each name would break a different shortcut: quotes and the SQL text one that joins the
  // statement together, the percent signs one that fills in a pattern, the line break and the
  // Chinese name one that alters or re-encodes text.
  const QString names[] = {QStringLiteral("say \"hi\""), QStringLiteral("100%1 %2 %"),
                           QStringLiteral("two\nlines"), QStringLiteral("我的剪辑视频_旅行"),
                           QStringLiteral("x\"); DROP TABLE photos_mv;--")};
  for (const QString& name : names) {
    const QString path = savedFilePath(folder, name, "mp4");
    // The file must exist before makeWorksInfo is called, because the size in the record is taken
    // from the file on disk.
    writeBytes(path, 1234);
    // A duration of 5'000'000'000 does not fit in 32 bits (the unsigned limit is 4'294'967'295),
    // so a column or binding that is too narrow would show up in the row.
    WorksInfo work = makeWorksInfo(path, name, "mp4", "2026/12/13 12:05", 5'000'000'000LL);
    ASSERT_TRUE(insertWorksRecord("photos_mv", &work)) << name.toStdString();
  }
  const auto rows = rowsIn(1, folder);
  // rowsIn returns rows in the order they were inserted, which is what allows row i to be compared
  // with name i.
  ASSERT_EQ(rows.size(), std::size(names));
  for (std::size_t i = 0; i < rows.size(); ++i) {
    EXPECT_EQ(QString::fromStdWString(rows[i].file_name), names[i]);
    EXPECT_EQ(rows[i].file_size, 1234);
    EXPECT_EQ(rows[i].file_duration, 5'000'000'000LL);
    EXPECT_EQ(rows[i].file_format, L"mp4");
    EXPECT_EQ(rows[i].file_date, L"2026/12/13 12:05");
    EXPECT_EQ(rows[i].file_state, 0);
    EXPECT_EQ(rows[i].item_id, 0);
  }
}

TEST_F(Save, WorksRowCreatesAMissingTableWithTheManagersLayout) {
  rowsOf(4);  // makes the database
  const std::string layout = tableSql("connect_video");
  ASSERT_FALSE(layout.empty());
  // The other tables stay, so the insert has to make just the missing one. The assertion after it
  // makes sure the table is really gone, as otherwise the test would pass without proving
  // anything.
  dropTable("clip_video");
  ASSERT_TRUE(tableSql("clip_video").empty());
  WorksInfo work = makeWorksInfo(folder + "/a.mp4", "a", "mp4", "2026/12/13 12:05", 1);
  EXPECT_TRUE(insertWorksRecord("clip_video", &work));
  std::string expected = layout;
  // Replaces the name wherever it occurs in the statement. The search starts from the front each
  // time and still ends, because "clip_video" does not contain "connect_video".
  for (std::size_t at; (at = expected.find("connect_video")) != std::string::npos;)
    expected.replace(at, std::strlen("connect_video"), "clip_video");
  // The whole text is compared, so a difference in column order, type or even spacing between the
  // two layouts fails here.
  EXPECT_EQ(tableSql("clip_video"), expected);
  EXPECT_EQ(rowsIn(3, folder).size(), 1u);
}

TEST_F(Save, WorksRowFailuresAreReported) {
  WorksInfo work = makeWorksInfo(folder + "/gone.mp4", "gone", "mp4", "d", 1);
  EXPECT_EQ(work.file_size, 0);  // the file is not there
  EXPECT_FALSE(insertWorksRecord("", &work));
  EXPECT_FALSE(insertWorksRecord("photos_mv", nullptr));
  // The table name goes into SQL text, so a name that is more than a plain table name has to be
  // turned away. The insert that follows into photos_mv shows the table is still there.
  EXPECT_FALSE(insertWorksRecord("works; DROP TABLE photos_mv", &work));
  // A missing file does not stop the record: the row is written with the size 0 found above.
  EXPECT_TRUE(insertWorksRecord("photos_mv", &work));
  // The same uuid again (in other letters) is refused, and said so.
  std::transform(work.file_uuid.begin(), work.file_uuid.end(), work.file_uuid.begin(),
                 [](wchar_t c) { return static_cast<wchar_t>(std::towupper(c)); });
  EXPECT_FALSE(insertWorksRecord("photos_mv", &work));
}

TEST_F(Save, UuidsAreThirtySixCharactersWithoutBraces) {
  // Eight, four, four, four and twelve lower-case hex digits make 32, and the four hyphens bring
  // the text to 36 characters.
  const QRegularExpression form("^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$");
  const WorksInfo a = makeWorksInfo("/x", "x", "mp4", "d", 0);
  const WorksInfo b = makeWorksInfo("/x", "x", "mp4", "d", 0);
  EXPECT_TRUE(form.match(QString::fromStdWString(a.file_uuid)).hasMatch());
  // Two records made from identical arguments still differ, so the identifier does not depend on
  // the path or the name.
  EXPECT_NE(a.file_uuid, b.file_uuid);
}

TEST_F(Save, NameRules) {
  // The limit is 255 bytes of UTF-8 for the name with its dot and format, not a number of
  // characters. U+65C5 takes three bytes, so 83 of them give 249 + 4 = 253 and pass, while 84 give
  // 252 + 4 = 256 and fail. Only one or two dots alone are special to the file system; three make
  // an ordinary name.
  const struct {
    QString name;
    SaveNameProblem problem;
  } cases[] = {
      {"", SaveNameProblem::Empty},
      {"trip", SaveNameProblem::None},
      {"a:b", SaveNameProblem::RefusedCharacter},
      {"a\"b", SaveNameProblem::RefusedCharacter},
      {"../etc/passwd", SaveNameProblem::RefusedCharacter},
      {"a\\b", SaveNameProblem::RefusedCharacter},
      {".", SaveNameProblem::DotName},
      {"..", SaveNameProblem::DotName},
      {"...", SaveNameProblem::None},
      {QString(250, 'a'), SaveNameProblem::None},  // 250 + ".mp4" = 254 bytes
      {QString(251, 'a'), SaveNameProblem::None},  // 255 bytes
      {QString(252, 'a'), SaveNameProblem::TooLong},
      {QString(83, QChar(0x65C5)), SaveNameProblem::None},     // 249 + 4 bytes
      {QString(84, QChar(0x65C5)), SaveNameProblem::TooLong},  // 252 + 4 bytes
      {QString(128, QChar(0x65C5)), SaveNameProblem::TooLong},
  };
  for (const auto& c : cases) EXPECT_EQ(checkSaveName(c.name, "mp4"), c.problem) << c.name.size();
}

// ----- the single-file dialog -----

TEST_F(Save, SingleSaveChecksInOrderAndStartsNothingOnAFailure) {
  const QString existing = folder + "/taken";
  writeBytes(existing + ".mp4", 10);
  // The rows follow the order of the checks: folder given, folder there, name given, name allowed,
  // file not there yet. Each row passes the checks before its own, so its bubble shows which check
  // stopped it. Text made of blanks counts as empty.
  const struct {
    QString folder;
    QString name;
    QString bubble;
  } cases[] = {
      {"  ", "a", "请输入路径"},
      {folder + "/missing", "a", "路径不存在"},
      {folder, "   ", "请输入名称"},
      {folder, "..", saveNameProblemText(SaveNameProblem::DotName)},
      {folder, QString(128, QChar(0x65C5)), saveNameProblemText(SaveNameProblem::TooLong)},
      {folder, "taken", "视频已存在，换个名字吗"},
  };
  for (const auto& c : cases) {
    QPhotoSaveWnd dialog(frame.get(), 5, QString());
    dialog.folderEdit()->setText(c.folder);
    dialog.nameEdit()->setText(c.name);
    dialog.clickSave();
    // The dialog is not shown in this test, so isVisible would be false for its children whatever
    // happens. isVisibleTo asks whether the bubble would be seen if the dialog were.
    EXPECT_TRUE(dialog.bubble()->isVisibleTo(&dialog)) << c.bubble.toStdString();
    EXPECT_EQ(dialog.bubble()->label()->text(), c.bubble);
    // After a refusal the person must be able to correct the field and press the button again.
    EXPECT_TRUE(dialog.saveButton()->isEnabled());
  }
  EXPECT_EQ(count("multimedia.encode_start"), 0u);
  EXPECT_TRUE(storedConfig().empty());
}

// A folder that cannot take the work is refused with its reason when it is
// chosen and when the save begins, and is never remembered. (A read-only
// disk has a journey: mode bits do not bind root, a mount does.)
TEST_F(Save, AFolderThatCannotTakeTheWorkIsRefusedWithItsReason) {
  writeBytes(folder + "/file", 1);
  const QString locked = folder + "/locked";
  ASSERT_TRUE(QDir().mkpath(locked));
  QFile::setPermissions(locked, QFile::ReadOwner | QFile::ExeOwner);
  // Root may write despite the mode bits, so the permission case cannot be provoked when the tests
  // run as root. Its expected text is then empty and the loop skips it.
  const bool modeBinds = ::geteuid() != 0;
  const struct {
    QString folder;
    QString bubble;
  } cases[] = {
      {folder + "/missing", "路径不存在"},
      {folder + "/file", "路径不存在"},
      {folder + "/file/under", "路径不存在"},
      {locked, modeBinds ? "没有写入该路径的权限，请换个路径" : QString()},
  };
  for (const auto& c : cases) {
    if (c.bubble.isEmpty()) continue;
    SCOPED_TRACE(c.folder.toStdString());
    QString offered;
    // The chooser reads offered through the reference at the time it is called, so the folder can
    // be filled in after the dialog has been made.
    setFolderChooser([&](QWidget*, const QString&, const QString&) { return offered; });
    QPhotoSaveWnd dialog(frame.get(), 5, QString());
    offered = c.folder;
    dialog.browserSavePath();
    // A refused choice leaves the field as it was, with the folder offered at the start, and shows
    // the reason in the bubble.
    EXPECT_EQ(dialog.folderEdit()->text(), folder);
    EXPECT_EQ(dialog.bubble()->label()->text(), c.bubble);
    // Remembered before, it is refused when the save begins.
    dialog.folderEdit()->setText(c.folder);
    // The bubble is still up from the refused choice. Hiding it first means that a visible bubble
    // afterwards comes from pressing the save button.
    dialog.bubble()->hide();
    dialog.clickSave();
    EXPECT_TRUE(dialog.bubble()->isVisibleTo(&dialog));
    EXPECT_EQ(dialog.bubble()->label()->text(), c.bubble);
  }
  QFile::setPermissions(locked, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  EXPECT_EQ(count("multimedia.encode_start"), 0u);
  EXPECT_TRUE(storedConfig().empty());
  EXPECT_EQ(checkSaveFolder(folder), SaveFolderProblem::None);
  EXPECT_TRUE(QDir(folder).entryList(QDir::Hidden | QDir::Files).contains("file"));
  // Checking whether a folder can be written must leave no trace. Hidden files are listed too, so
  // a leftover trial file with a leading dot would be counted; "locked" is a directory and is not.
  EXPECT_EQ(QDir(folder).entryList(QDir::Hidden | QDir::Files).size(), 1);
}

// The folder field's bubble covers no other field, whatever its reason: not
// the name field above it (it points up at the folder from below), nor the
// folder button or the format box; its words show whole inside the dialog.
TEST_F(Save, TheFolderBubbleCoversNoOtherField) {
  QPhotoSaveWnd dialog(frame.get(), 5, QString());
  // Field positions are compared below, and they are settled by the layout once the dialog has
  // been shown and its events have run.
  dialog.show();
  settle();
  const QRect inside = dialog.rect();
  const QRect folderField = dialog.folderEdit()->geometry();
  for (const SaveFolderProblem problem :
       {SaveFolderProblem::Empty, SaveFolderProblem::Missing, SaveFolderProblem::ReadOnly,
        SaveFolderProblem::NoPermission, SaveFolderProblem::Full, SaveFolderProblem::Unwritable}) {
    const QString text = saveFolderProblemText(problem);
    SCOPED_TRACE(text.toStdString());
    dialog.showBubble(dialog.folderEdit(), text);
    BubbleWarningWidget* bubble = dialog.bubble();
    const QRect shown = bubble->geometry();
    EXPECT_TRUE(inside.contains(shown));
    for (const QWidget* other : {static_cast<const QWidget*>(dialog.nameEdit()),
                                 static_cast<const QWidget*>(dialog.folderButton()),
                                 static_cast<const QWidget*>(dialog.formatBox())})
      EXPECT_FALSE(shown.intersects(other->geometry())) << other->metaObject()->className();
    // Its arrow names the folder field.
    EXPECT_GE(bubble->anchorPoint().x(), folderField.left());
    EXPECT_LE(bubble->anchorPoint().x(), folderField.right());
    // QRect::bottom is the last row inside the rectangle, y + height - 1. A field at y 10 with
    // height 20 has bottom 29, so the arrow's tip belongs at 30, the first row below the field.
    EXPECT_EQ(bubble->anchorPoint().y(), folderField.bottom() + 1);
    // Every line of its words fits the label.
    const QLabel* words = bubble->label();
    EXPECT_EQ(words->text(), text);
    // The label wraps its words, so the height needed depends on the width. heightForWidth gives
    // the height for the width the label really has; anything less would cut off the last line.
    EXPECT_GE(words->height(), words->heightForWidth(words->width()));
  }
  // The name field's stays above it, as before.
  dialog.showBubble(dialog.nameEdit(), QStringLiteral("请输入名称"));
  // The bubble for the name is anchored at a fixed offset from the field's corner, not under it
  // like the folder's. The validator's bubble and those of the multiple save use the same offset.
  EXPECT_EQ(dialog.bubble()->anchorPoint(), dialog.nameEdit()->pos() + QPoint(24, 12));
  EXPECT_FALSE(dialog.bubble()->geometry().intersects(folderField));
}

// An encode that fails on the disk names the disk's reason; any other
// failure is the material's (prompt 17).
TEST_F(Save, AnEncodeFailureOnTheDiskNamesItsReason) {
  // Disk failures arrive as negative errno values. Two values are easy to misjudge: -1 has the
  // value of -EPERM on Linux but still counts as the material's failure, and so does the positive
  // 7, which is not a negated errno.
  const struct {
    int error;
    const char* words;  // in the box; null: prompt 17
  } cases[] = {
      {-EROFS, "只读"},
      {-EACCES, "没有写入保存路径的权限"},
      {-ENOENT, "保存路径不存在"},
      {-ENOSPC, "磁盘空间不足"},
      {-EDQUOT, "磁盘空间不足"},
      {-EIO, "写入磁盘时出错"},
      {-1, nullptr},
      {-1094995529 /* AVERROR_INVALIDDATA */, nullptr},
      {7, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error);
    answers.clear();
    showEncodeFailedPrompt(frame.get(), c.error);
    // Exactly one box for each failure: the disk's reason replaces prompt 17 and does not come on
    // top of it.
    ASSERT_EQ(answers.texts().size(), 1);
    if (c.words)
      EXPECT_TRUE(answers.texts()[0].contains(QString::fromUtf8(c.words)))
          << answers.texts()[0].toStdString();
    else
      EXPECT_EQ(answers.texts()[0], promptText(17));
  }
}

TEST_F(Save, NameFieldRefusesTheNineCharactersAndA129thCharacter) {
  QPhotoSaveWnd dialog(frame.get(), 1, QString());
  const QValidator* validator = dialog.nameEdit()->validator();
  ASSERT_NE(validator, nullptr);
  for (const QString& text :
       {QString("a:b"), QString("a\"b"), QString("a/b"), QString("a|b"), QString(129, 'a')}) {
    // validate takes its text by reference and may change it, so each case works on a copy.
    // Invalid is the answer that makes a line edit drop the keystroke; Intermediate would let it
    // in.
    QString t = text;
    int pos = 0;
    EXPECT_EQ(validator->validate(t, pos), QValidator::Invalid) << text.toStdString();
  }
  QString ok(128, 'a');
  int pos = 0;
  EXPECT_EQ(validator->validate(ok, pos), QValidator::Acceptable);
  // The proposed name is the feature's own wording followed by the stamp of the fixed clock,
  // because no source name was passed to the dialog.
  EXPECT_EQ(dialog.nameEdit()->text(), "我的图片MV_202612131205");
  EXPECT_EQ(dialog.folderEdit()->text(), folder);
}

// A refused character typed into the name is not taken, and the bubble
// says why; so does a character past the 128th.
TEST_F(Save, ATypedRefusedCharacterShowsWhyItWasNotTaken) {
  const struct {
    QChar typed;
    QString start;
    SaveNameProblem problem;
  } cases[] = {
      {'"', "name", SaveNameProblem::RefusedCharacter},
      {':', "name", SaveNameProblem::RefusedCharacter},
      {'a', QString(128, 'b'), SaveNameProblem::TooLong},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(QString(c.typed).toStdString());
    QPhotoSaveWnd dialog(frame.get(), 1, QString());
    dialog.show();
    // For the third case the field already holds 128 characters, so the next letter is refused for
    // the length although the letter itself is allowed.
    dialog.nameEdit()->setText(c.start);
    dialog.nameEdit()->setFocus();
    ASSERT_FALSE(dialog.bubble()->isVisible());
    // Real key events are needed here: they go through the validator and cause the bubble, while
    // text set by the program would not test a person's typing.
    QTest::keyClicks(dialog.nameEdit(), QString(c.typed));
    EXPECT_EQ(dialog.nameEdit()->text(), c.start);
    EXPECT_TRUE(dialog.bubble()->isVisible());
    EXPECT_EQ(dialog.bubble()->label()->text(), saveNameProblemText(c.problem));
    EXPECT_EQ(dialog.bubble()->anchorPoint(), dialog.nameEdit()->pos() + QPoint(24, 12));
    // A character that is taken puts the bubble away.
    dialog.nameEdit()->setText("x");
    // The field was cut to one character first. With 128 characters in it even a permitted letter
    // would be refused, and the bubble would rightly stay.
    QTest::keyClicks(dialog.nameEdit(), "y");
    EXPECT_FALSE(dialog.bubble()->isVisible());
  }
}

TEST_F(Save, SingleSaveWritesItsRowOnlyAtTheFinishMarkWithTheFinalSize) {
  const QString path = folder + "/trip one.mp4";
  // Starts as true so that the test fails if the timer's function below does not run at all.
  bool rowBeforeFinish = true;
  const auto completed = saveThroughClient(5, [&](QPhotoSaveWnd* dialog) {
    dialog->nameEdit()->setText("trip one");
    // The timer is set before the button is pressed, but its function runs when control is back in
    // an event loop, and by then clickSave has started the encode. Most engine scripts in these
    // tests hang on this order; run directly, the finish would come before there is a save to
    // finish.
    QTimer::singleShot(0, [&] {
      writeBytes(path, 100);
      // Reaching the last position is not the end of the encode, because the file may still be
      // written to. The row has to wait for the finish mark.
      engine.encode_progress(k_total);  // the whole length, but not yet finished
      settle();
      rowBeforeFinish = !rowsIn(5, folder).empty();
      // The file grows from 100 to 4321 bytes between the last progress and the finish. The row
      // must show 4321, which proves that the size is read at the finish and not earlier.
      writeBytes(path, 4321);
      engine.finish_encode();
    });
    dialog->clickSave();
  });
  EXPECT_FALSE(rowBeforeFinish);
  const auto rows = rowsIn(5, folder);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(QString::fromStdWString(rows[0].file_path), path);
  EXPECT_EQ(rows[0].file_name, L"trip one");
  EXPECT_EQ(rows[0].file_size, 4321);
  EXPECT_EQ(rows[0].file_duration, k_total);
  EXPECT_EQ(rows[0].file_date, L"2026/12/13 12:05");
  const auto starts = payloads("multimedia.encode_start");
  ASSERT_EQ(starts.size(), 1u);
  bo::common::Json_Document start;
  ASSERT_TRUE(start.parse(starts[0]));
  EXPECT_EQ(start.get_string(L"des_file_name"), L"trip one.mp4");
  EXPECT_EQ(start.get_string(L"des_file_path"), folder.toStdWString());
  // The request named no range, so the engine is told to run to the end, written as -1.
  EXPECT_EQ(start.get_string(L"end_pos"), L"-1");
  ASSERT_EQ(completed.size(), 1u);
  EXPECT_EQ(completed[0].file_path, path);
  EXPECT_EQ(completed[0].file_paths, QStringList{path});
  EXPECT_EQ(completed[0].file_uuid.toStdWString(), rows[0].file_uuid);
  // A single file is reported with mode 1, its path and its row's uuid. The multiple save reports
  // -1 and leaves the uuid empty.
  EXPECT_EQ(completed[0].save_mode, 1);
  EXPECT_EQ(completed[0].duration, k_total);
  const auto stored = storedConfig();
  // One save stores the folder once, under the key of its own feature; here that is the key of
  // feature 5.
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_NE(stored[0].find(L"path_user_data_save_Clipsplit"), std::wstring::npos);
  // The save-completed window followed.
  ASSERT_FALSE(answers.seen().empty());
  EXPECT_EQ(answers.seen().back().type, "QMvSaveCompletedWnd");
}

TEST_F(Save, ARowTheDatabaseRefusesIsToldAndTheFileStays) {
  rowsOf(1);  // makes the database
  // A trigger lets the database refuse one row by its name while the table and the rest stay in
  // order. rowsOf was called first because a trigger needs its table to exist.
  execSql(
      "CREATE TRIGGER refuse_test BEFORE INSERT ON photos_mv WHEN NEW.file_name = 'refused' "
      "BEGIN SELECT RAISE(ABORT, 'refused'); END");
  const QString path = folder + "/refused.mp4";
  const auto completed = saveThroughClient(1, [&](QPhotoSaveWnd* dialog) {
    dialog->nameEdit()->setText("refused");
    QTimer::singleShot(0, [&] {
      writeBytes(path, 9);
      engine.finish_encode();
    });
    dialog->clickSave();
  });
  // The trigger is stored in the database file, so it would go on refusing rows after this test if
  // it were left there.
  execSql("DROP TRIGGER refuse_test");
  EXPECT_TRUE(rowsIn(1, folder).empty());
  EXPECT_TRUE(pathExists(path));
  EXPECT_TRUE(answers.texts().contains(worksRowFailedText()));
  // The save itself succeeded.
  ASSERT_EQ(completed.size(), 1u);
  // The file is complete and usable, so the save still counts as done. Only the missing record is
  // told to the person.
  EXPECT_EQ(completed[0].file_path, path);
}

TEST_F(Save, CutSavesRecordInClipVideo) {
  // The counter is shared by the whole process and may already have been raised by another test,
  // so the test compares the difference and not the value.
  const int before = bo::common::CStat::instance().value("mev-gui-cut-video", 1);
  QString proposed;
  saveThroughClient(3, [&](QPhotoSaveWnd* dialog) {
    // Remembers the name the dialog came up with, because the engine's file has to appear under
    // that name for the row's size to be found.
    proposed = dialog->nameEdit()->text();
    QTimer::singleShot(0, [&] {
      writeBytes(folder + "/" + proposed + ".mp4", 77);
      engine.finish_encode();
    });
    dialog->clickSave();
  });
  EXPECT_EQ(proposed, "我的剪切视频_202612131205");
  const auto rows = rowsIn(3, folder);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].file_size, 77);
  EXPECT_EQ(bo::common::CStat::instance().value("mev-gui-cut-video", 1), before + 1);
  const auto stored = storedConfig();
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_NE(stored[0].find(L"path_user_data_save_split"), std::wstring::npos);
}

TEST_F(Save, CancelStopsTheEncodeAndLeavesNoRowAndNoFile) {
  const QString path = folder + "/half.mp4";
  const auto completed = saveThroughClient(4, [&](QPhotoSaveWnd* dialog) {
    dialog->nameEdit()->setText("half");
    QTimer::singleShot(0, [&] {
      writeBytes(path, 50);
      engine.encode_progress(k_total / 2);
      settle();
      QProgressWnd* progress = client->saveController()->progressWindow();
      ASSERT_NE(progress, nullptr);
      // Half the length is 500 on a scale of a thousand. Reaching this value shows that the encode
      // was well under way when the window was closed.
      EXPECT_EQ(progress->value(), 500);
      progress->clickClose();
    });
    dialog->clickSave();
  });
  EXPECT_TRUE(completed.empty());
  // Closing the progress window has to stop the engine as well as end the save; otherwise the
  // engine would go on writing the file that is removed here.
  EXPECT_EQ(count("multimedia.encode_stop"), 1u);
  EXPECT_TRUE(rowsIn(4, folder).empty());
  EXPECT_FALSE(pathExists(path));
}

TEST_F(Save, AnEncodeErrorWritesNoRowRemovesTheFileAndShowsPrompt17) {
  const QString path = folder + "/broken.mp4";
  const auto completed = saveThroughClient(1, [&](QPhotoSaveWnd* dialog) {
    dialog->nameEdit()->setText("broken");
    QTimer::singleShot(0, [&] {
      writeBytes(path, 50);
      // A finish mark with an error value ends the encode just as a good one does. The value alone
      // decides between a row and a removed file.
      engine.finish_encode(7);
    });
    dialog->clickSave();
  });
  EXPECT_TRUE(completed.empty());
  EXPECT_TRUE(rowsIn(1, folder).empty());
  EXPECT_FALSE(pathExists(path));
  EXPECT_TRUE(answers.texts().contains(promptText(17)));
}

TEST_F(Save, AStartRefusedForAFullDiskSaysTheDiskIsFull) {
  // Arms the fake engine before the dialog is answered, so that the start itself is refused. No
  // file was begun, and the person should still hear the disk's reason and not prompt 17.
  engine.refuse_next_encode(-ENOSPC);
  const auto completed = saveThroughClient(1, [&](QPhotoSaveWnd* dialog) {
    dialog->nameEdit()->setText("nowhere");
    dialog->clickSave();
  });
  EXPECT_TRUE(completed.empty());
  EXPECT_TRUE(answers.texts().contains(diskFullText()));
  EXPECT_FALSE(answers.texts().contains(promptText(17)));
  EXPECT_TRUE(rowsIn(1, folder).empty());
  EXPECT_FALSE(pathExists(folder + "/nowhere.mp4"));
}

// A save whose folder's disk runs out of room does not leave that folder
// offered (written at once, so the next start offers the same): the folder
// offered before comes back, or the standard one when the full folder was
// the one offered. Another failure keeps the folder the save began in.
TEST_F(Save, AFolderWhoseDiskRanOutOfRoomIsNotOfferedAgain) {
  const wchar_t* key = L"path_user_data_save_Clipsplit";
  // The folder used when there is nothing better to go back to. The two checks after it make sure
  // it exists for this key and differs from the test's folder, since otherwise the last case could
  // not tell the two apart.
  const QString standard = QString::fromStdWString(bo::utils::standard_save_folder(key));
  ASSERT_FALSE(standard.isEmpty());
  ASSERT_NE(standard, folder);
  const struct {
    const char* name;
    bool chooseOther;  // the person chose another folder in the dialog
    bool refused;      // the engine refused the start instead of failing later
    int error;
    bool offeredAgain;  // true: the folder offered before; false: the one saved in
  } cases[] = {
      {"full_during_the_save", true, false, -ENOSPC, true},
      {"quota_during_the_save", true, false, -EDQUOT, true},
      {"full_at_the_start", true, true, -ENOSPC, true},
      {"faulty_material", true, false, 7, false},
      {"the_offered_folder_filled_up", false, false, -ENOSPC, false},
  };
  // Counts the requests to write the configuration to disk, apart from those that change it.
  // Adding the comparison adds 1 for a match and 0 otherwise.
  const auto configWrites = [&] {
    std::size_t n = 0;
    for (const auto& m : host.messages()) n += m.name == "service-name.basic.save-config-file";
    return n;
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    answers.clear();
    // A new folder for each case, so the folder a case ends with cannot be one left by the case
    // before.
    const QString other = freshFolder("other");
    setFolderChooser([&](QWidget*, const QString&, const QString&) { return other; });
    if (c.refused) engine.refuse_next_encode(c.error);
    const std::size_t writesBefore = configWrites();
    saveThroughClient(5, [&](QPhotoSaveWnd* dialog) {
      dialog->nameEdit()->setText(c.name);
      if (c.chooseOther) dialog->browserSavePath();
      // A refused start gets no finish mark, because no encode is running that could end.
      if (!c.refused) QTimer::singleShot(0, [&] { engine.finish_encode(c.error); });
      dialog->clickSave();
    });
    const QString savedIn = c.chooseOther ? other : folder;
    // Follows the table: a full disk brings back the folder offered before, any other failure
    // keeps the one saved in. When the full folder was itself the offered one, there is no earlier
    // folder and the standard one is expected. Giving back takes a second write of the
    // configuration; faulty_material therefore expects one write and the others two.
    QString expected = c.offeredAgain ? folder : savedIn;
    if (!c.chooseOther && c.error == -ENOSPC) expected = standard;
    EXPECT_EQ(lastStored(key), expected);
    // Remembering and giving back are each written at once.
    EXPECT_EQ(configWrites() - writesBefore, c.offeredAgain || expected == standard ? 2u : 1u);
  }
}

TEST_F(Save, ARefusedStartShowsPrompt17) {
  // Occupies the engine directly, past the controller. The controller is still free and opens its
  // dialog as usual, so the refusal comes from the engine at the start and not from the rule of
  // one save at a time.
  EncodeRequest busy;
  busy.name = "other";
  busy.folder = folder;
  busy.format = "mp4";
  ASSERT_TRUE(startEncode(busy));  // the fake engine refuses a second encode
  const auto completed = saveThroughClient(1, [&](QPhotoSaveWnd* dialog) {
    dialog->nameEdit()->setText("second");
    dialog->clickSave();
  });
  EXPECT_TRUE(completed.empty());
  EXPECT_TRUE(answers.texts().contains(promptText(17)));
  EXPECT_TRUE(rowsIn(1, folder).empty());
}

// ----- the save controller -----

// The engine's encode notices come on its own thread: parsed there, told on
// the UI thread; a failure is never told as a finish.
TEST_F(Save, EncodeNoticesBecomeProgressAndFailures) {
  EncodeNotices notices;
  std::vector<qint64> progress;
  std::vector<int> failures;
  QObject::connect(&notices, &EncodeNotices::progress, &notices,
                   [&](qint64 v) { progress.push_back(v); });
  QObject::connect(&notices, &EncodeNotices::failed, &notices,
                   [&](int e) { failures.push_back(e); });
  // Calls the handler from another thread, as the engine does. Joining before looking ensures that
  // all six messages are in, so an empty progress list means that they were posted and not
  // delivered on the wrong thread.
  std::thread engineThread([&] {
    notices.handleHostMessage("gui.livewindow.encode_state", LR"({"state":"1","pts":"1500000"})");
    notices.handleHostMessage("gui.livewindow.encode_state", LR"({"state":"3"})");
    notices.handleHostMessage("gui.livewindow.encode_state", L"{not json");
    notices.handleHostMessage("gui.livewindow.play_state", LR"({"state":"0"})");
    notices.handleHostMessage("gui.livewindow.encode_state", LR"({"state":"0","pts":"9"})");
    notices.handleHostMessage("gui.livewindow.encode_state", LR"({"state":"0","error":"5"})");
  });
  engineThread.join();
  EXPECT_TRUE(progress.empty());  // only posted so far
  settle();
  // The first value is the pts of the first message. The finish is told as -2 and its pts of 9 is
  // ignored. The last message has the same state but carries an error, so it appears in failures
  // alone; the broken text and the play_state message must add nothing of their own.
  EXPECT_EQ(progress, (std::vector<qint64>{1'500'000, 0, -2}));
  EXPECT_EQ(failures, (std::vector<int>{5}));
}

// What a controller told about the save it ran, and the deepest modal loop
// running when it told it.
struct ControllerReport {
  std::vector<int> progress;
  std::vector<SaveCompletedParam> saved;
  std::vector<int> failed;
  int cancelled = 0;
  // Stays 0 as long as no signal is delivered from inside a nested exec. The tests pump events
  // without one, so any higher value means that the code under test opened a loop of its own.
  int deepestLoop = 0;

  // A template because the single and the multiple save's controllers are separate classes that
  // share these four signals. The slots write into this object, and the connections last until
  // context or the controller goes, so context must not outlive the report.
  template <class Controller>
  void watch(Controller* save, QObject* context) {
    // loopLevel counts the running event loops of the current thread. Taking the maximum over
    // every signal catches a loop that was open for just one of them.
    auto note = [this] {
      deepestLoop = std::max(deepestLoop, QThread::currentThread()->loopLevel());
    };
    QObject::connect(save, &Controller::progressChanged, context, [this, note](int v) {
      progress.push_back(v);
      note();
    });
    QObject::connect(save, &Controller::saved, context, [this, note](const SaveCompletedParam& p) {
      saved.push_back(p);
      note();
    });
    QObject::connect(save, &Controller::failed, context, [this, note](int e) {
      failed.push_back(e);
      note();
    });
    QObject::connect(save, &Controller::cancelled, context, [this, note] {
      ++cancelled;
      note();
    });
  }
};

// Starts a save of the feature through the client's controller and presses
// the dialog's save button under name; the controller, now encoding.
SaveController* startEncoding(QMainClient* client, QWidget* parent, int feature,
                              const SaveVideoParam& request, const QString& name) {
  // Null means that the controller refused to start or that its dialog did not come up visible and
  // modal. A result that is not null says nothing about whether the encode began; a caller that
  // depends on it checks the state.
  SaveController* save = client->saveController();
  if (!save->start(parent, feature, request, k_total)) return nullptr;
  QPhotoSaveWnd* dialog = save->dialog();
  if (!dialog || !dialog->isVisible() || !dialog->isModal()) return nullptr;
  dialog->nameEdit()->setText(name);
  dialog->clickSave();
  return save;
}

TEST_F(Save, ControllerFollowsTheEncodeWithoutALoopOfItsOwn) {
  switchTo(1);
  ControllerReport report;
  report.watch(client->saveController(), client);
  SaveVideoParam request;
  request.default_name = QStringLiteral("show");
  SaveController* save = startEncoding(client, frame.get(), 1, request, "show");
  ASSERT_NE(save, nullptr);
  // The button's click returned: the encode runs in the caller's loop.
  EXPECT_EQ(save->state(), SaveController::State::Encoding);
  EXPECT_EQ(save->dialog(), nullptr);
  ASSERT_NE(save->progressWindow(), nullptr);
  EXPECT_TRUE(save->progressWindow()->isVisible());
  EXPECT_FALSE(save->start(frame.get(), 1, request, k_total));  // one save at a time

  const QString path = folder + "/show.mp4";
  writeBytes(path, 10);
  for (const qint64 pos : {k_total / 4, k_total / 2, k_total}) engine.encode_progress(pos);
  ASSERT_TRUE(pump_until([&] { return report.progress.size() == 3; }));
  // The scale runs to 1000: 2'000'000 of 8'000'000 gives 250 and 4'000'000 gives 500. The full
  // length gives 999 and not 1000, because 1000 is kept for the finish mark.
  EXPECT_EQ(report.progress, (std::vector<int>{250, 500, 999}));
  EXPECT_EQ(save->progressWindow()->value(), 999);
  // All of the material has been encoded at this point and there is still no row. The 10-byte file
  // would have given a wrong size.
  EXPECT_TRUE(rowsIn(1, folder).empty());

  writeBytes(path, 1234);
  engine.finish_encode();
  ASSERT_TRUE(pump_until([&] { return !save->busy(); }));
  EXPECT_EQ(report.progress.back(), 1000);
  EXPECT_EQ(save->progressWindow(), nullptr);
  // The whole save, from the button to the completed window, was driven by the test's own pumping.
  // A nested loop would have made the controller hold its caller until the encode was over.
  EXPECT_EQ(report.deepestLoop, 0);
  EXPECT_TRUE(report.failed.empty());
  EXPECT_EQ(report.cancelled, 0);
  const auto rows = rowsIn(1, folder);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].file_size, 1234);
  ASSERT_EQ(report.saved.size(), 1u);
  EXPECT_EQ(report.saved[0].file_uuid.toStdWString(), rows[0].file_uuid);
  EXPECT_EQ(report.saved[0].feature, 1);
  // The completed window may still be up or may already have been answered by the fixture, and
  // either shows that it came.
  EXPECT_TRUE(client->isSaveCompletedVisible() || !answers.seen().empty());
}

// A save of part of the work keeps its progress window open at the finish
// (with the works button); a repeated finish mark writes no second row.
TEST_F(Save, ControllerWritesOneRowWhenTheFinishMarkRepeats) {
  switchTo(3);
  ControllerReport report;
  report.watch(client->saveController(), client);
  SaveVideoParam request;
  request.start_pos = 0;
  // The end lies before the end of the work, which makes this a save of a part. That is what keeps
  // the progress window open after the finish.
  request.end_pos = k_total / 2;
  SaveController* save = startEncoding(client, frame.get(), 3, request, "part");
  ASSERT_NE(save, nullptr);
  writeBytes(folder + "/part.mp4", 64);
  engine.finish_encode();
  engine.finish_encode();
  // Waits for two progress reports so that both finish marks have been handled before the rows are
  // counted. Counting after the first would miss a second row.
  ASSERT_TRUE(pump_until([&] { return report.progress.size() == 2; }));
  settle();
  ASSERT_NE(save->progressWindow(), nullptr);
  EXPECT_TRUE(save->progressWindow()->isVisible());
  EXPECT_EQ(rowsIn(3, folder).size(), 1u);
  // The row is there already, but the save is told as done when its window closes. Until then the
  // controller stays busy.
  EXPECT_TRUE(report.saved.empty());
  // The same button that cancels a running encode merely closes the window here, because the
  // finish has come: the file and its row stay, and no stop is sent to the engine.
  save->progressWindow()->clickClose();
  ASSERT_TRUE(pump_until([&] { return !save->busy(); }));
  EXPECT_EQ(rowsIn(3, folder).size(), 1u);
  ASSERT_EQ(report.saved.size(), 1u);
  EXPECT_EQ(report.saved[0].file_path, folder + "/part.mp4");
  // Nor is a second try told as a row that could not be written.
  EXPECT_FALSE(answers.texts().contains(worksRowFailedText()));
  EXPECT_EQ(count("multimedia.encode_stop"), 0u);
}

// Every way a save ends without a file: no row, no file, nothing encoding,
// and the ending told once.
TEST_F(Save, ControllerEndsFailedAndCancelledSavesWithoutARow) {
  enum class Ending { EngineError, ProgressClosed, DialogClosed };
  // stops is the number of stop messages expected. An encode that failed has already ended and a
  // closed dialog never began one, so closing the progress window is the one ending that sends a
  // stop.
  const struct {
    Ending ending;
    std::size_t stops;
  } cases[] = {{Ending::EngineError, 0}, {Ending::ProgressClosed, 1}, {Ending::DialogClosed, 0}};
  switchTo(1);
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.ending));
    answers.clear();
    const std::size_t stopsBefore = count("multimedia.encode_stop");
    const std::size_t startsBefore = count("multimedia.encode_start");
    // The order of these two matters. Locals are destroyed last first, so context goes before
    // report and takes the connections with it; the controller is used again in the next round and
    // must not write to an old report.
    ControllerReport report;
    QObject context;
    report.watch(client->saveController(), &context);
    SaveController* save = client->saveController();
    const QString path = folder + "/ended.mp4";
    SaveVideoParam request;
    if (c.ending == Ending::DialogClosed) {
      ASSERT_TRUE(save->start(frame.get(), 1, request, k_total));
      ASSERT_NE(save->dialog(), nullptr);
      save->dialog()->cancelButton()->click();
    } else {
      ASSERT_EQ(startEncoding(client, frame.get(), 1, request, "ended"), save);
      writeBytes(path, 50);
      engine.encode_progress(k_total / 2);
      // Waits until the progress has arrived, so that both endings strike in the middle of an
      // encode with a partly written file on disk.
      ASSERT_TRUE(pump_until([&] { return report.progress.size() == 1; }));
      if (c.ending == Ending::EngineError)
        engine.finish_encode(7);
      else
        save->progressWindow()->clickClose();
    }
    ASSERT_TRUE(pump_until([&] { return !save->busy(); }));
    settle();
    EXPECT_EQ(save->progressWindow(), nullptr);
    EXPECT_EQ(save->dialog(), nullptr);
    EXPECT_TRUE(report.saved.empty());
    EXPECT_EQ(report.failed,
              c.ending == Ending::EngineError ? std::vector<int>{7} : std::vector<int>{});
    // Closing the dialog and closing the progress window are both the person's choice and count as
    // cancelled. The engine's error is told as a failure instead, so each case gives exactly one
    // signal.
    EXPECT_EQ(report.cancelled, c.ending == Ending::EngineError ? 0 : 1);
    EXPECT_EQ(count("multimedia.encode_stop") - stopsBefore, c.stops);
    EXPECT_EQ(count("multimedia.encode_start") - startsBefore,
              c.ending == Ending::DialogClosed ? 0u : 1u);
    EXPECT_EQ(answers.texts().contains(promptText(17)), c.ending == Ending::EngineError);
    EXPECT_TRUE(rowsIn(1, folder).empty());
    EXPECT_FALSE(pathExists(path));
    EXPECT_EQ(report.deepestLoop, 0);
  }
}

TEST_F(Save, FolderChooserAnswerIsShownAndChecked) {
  const QString chosen = freshFolder("chosen");
  // The chooser has to open at the folder now in the field, so the person starts from the place
  // offered.
  setFolderChooser([&](QWidget*, const QString& caption, const QString& start) {
    EXPECT_EQ(caption, QStringLiteral("选择保存位置"));
    EXPECT_EQ(start, folder);
    return chosen;
  });
  // The part after the dot belongs to the name and must survive: "holiday.2014" is not to be taken
  // for a name with a file extension.
  QPhotoSaveWnd dialog(frame.get(), 2, "holiday.2014");
  EXPECT_EQ(dialog.nameEdit()->text(), "holiday.2014_202612131205");
  dialog.browserSavePath();
  EXPECT_EQ(dialog.folderEdit()->text(), chosen);
  // The text in the field and the folder the dialog answers with are checked apart, since the save
  // uses the second.
  EXPECT_EQ(dialog.saveFolder(), chosen);
}

// ----- the multiple save -----

struct Segments {
  // Builds a request for the multiple save from start and end pairs on one source. It must stay
  // alive while the save uses it, because the tests pass on a pointer to param.
  SaveClipsParam param;
  Segments(const QString& file, std::initializer_list<std::pair<qint64, qint64>> ranges) {
    param.source_kind = 3;
    for (auto [start, end] : ranges) {
      auto* s = new SaveClipInfo;
      s->file_name = file;
      s->start_pos = start;
      s->end_pos = end;
      param.segments << s;
    }
    // The request holds the count beside the list, so the two are set together after the last
    // segment is in.
    param.segment_count = param.segments.size();
  }
};

TEST_F(Save, MultiSaveProposesNamesFromTheSourceOrTheFeature) {
  Segments trip("/v/trip.mp4", {{0, 1}, {1, 2}});
  QMultipleSavedlg a(frame.get(), 5);
  ASSERT_TRUE(a.setClips(&trip.param));
  // The source's file name is taken whole, extension included, and numbered from 1. That is why
  // later tests look for files such as "walk.mp4_1.mp4".
  EXPECT_EQ(a.rowName(0), "trip.mp4_1");
  EXPECT_EQ(a.rowName(1), "trip.mp4_2");
  EXPECT_EQ(a.countLabel()->text(), "共2个视频");
  Segments cells("", {{0, 1}, {1, 2}, {2, 3}});
  QMultipleSavedlg b(frame.get(), 1);
  ASSERT_TRUE(b.setClips(&cells.param));
  // With no source file the feature's wording and the clock's stamp take the place of the file
  // name; the number still follows at the end.
  EXPECT_EQ(b.rowName(2), "我的图片MV_202612131205_3");
  EXPECT_EQ(b.folderEdit()->text(), folder);
}

TEST_F(Save, MultiSaveWithoutSegmentsIsRefusedWithANotice) {
  SaveClipsParam empty;
  QMultipleSavedlg dialog(frame.get(), 2);
  // With nothing to save the request is refused before a dialog is shown, and the notice is the
  // one box the person sees.
  EXPECT_FALSE(dialog.setClips(&empty));
  ASSERT_EQ(answers.seen().size(), 1u);
  EXPECT_EQ(answers.seen()[0].type, "WarningWnd::QTimerWarningWnd");
  // Through the client nothing runs.
  answers.clear();
  client->responseOperationContainerCmd(GuiCmdSaveClips, &empty);
  settle();
  EXPECT_EQ(answers.seen().size(), 1u);
  EXPECT_FALSE(client->multiSaveController()->busy());
  EXPECT_EQ(client->multiSaveController()->dialog(), nullptr);
  EXPECT_EQ(count("multimedia.encode_start"), 0u);
}

TEST_F(Save, MultiSaveRefusesBadNames) {
  writeBytes(folder + "/taken.mp4", 1);
  // row is the line whose name field the bubble has to point at. When two rows share a name the
  // first is marked, and a name that is already a file in the folder is treated like a repeated
  // one.
  const struct {
    QStringList names;
    int row;
    QString bubble;
  } cases[] = {
      {{"a", "a"}, 0, "视频名称已存在，请换个名字！"},
      {{"a", "taken"}, 1, "视频名称已存在，请换个名字！"},
      {{"a", "../b"}, 1, saveNameProblemText(SaveNameProblem::RefusedCharacter)},
      {{"..", "b"}, 0, saveNameProblemText(SaveNameProblem::DotName)},
      {{"a", QString(300, 'b')}, 1, saveNameProblemText(SaveNameProblem::TooLong)},
      {{" ", "b"}, 0, "请输入名称"},
  };
  for (const auto& c : cases) {
    Segments s("/v/x.mp4", {{0, 1}, {1, 2}});
    QMultipleSavedlg dialog(frame.get(), 5);
    ASSERT_TRUE(dialog.setClips(&s.param));
    int requested = 0;
    // Counts the dialog's request to begin. Zero shows that the names are checked before anything
    // is handed to the controller.
    QObject::connect(&dialog, &QMultipleSavedlg::saveRequested, [&] { ++requested; });
    for (int i = 0; i < c.names.size(); ++i) dialog.rows()[i]->name->setText(c.names[i]);
    dialog.responsesave();
    EXPECT_EQ(requested, 0);
    EXPECT_EQ(dialog.bubble()->label()->text(), c.bubble) << c.names.join(",").toStdString();
    // Each row has a widget of its own, and the anchor is given in the coordinates of the bubble's
    // parent. Without moving to the right row, the same point would appear beside another name.
    EXPECT_EQ(dialog.bubble()->parentWidget(), dialog.rows()[c.row]->name->parentWidget());
    EXPECT_EQ(dialog.bubble()->anchorPoint(), dialog.rows()[c.row]->name->pos() + QPoint(24, 12));
  }
  EXPECT_EQ(count("multimedia.encode_start"), 0u);
}

// Starts the multiple save of the request through the client and presses
// the dialog's save button with folder as the files' folder; the
// controller, now encoding (null when it is not).
MultiSaveController* startMultiSave(QMainClient* client, SaveClipsParam* request,
                                    const QString& folder) {
  // The command returns while the dialog is still open, which is why the dialog can be fetched
  // from the controller here and answered in plain sequence, without a queued answer.
  client->responseOperationContainerCmd(GuiCmdSaveClips, request);
  MultiSaveController* save = client->multiSaveController();
  QMultipleSavedlg* dialog = save->dialog();
  if (!dialog || !dialog->isVisible() || !dialog->isModal()) return nullptr;
  dialog->folderEdit()->setText(folder);
  dialog->saveButton()->click();
  // Pressing the button can also end in a refusal, so the state is checked here and the caller
  // gets null in place of a controller that is not encoding.
  return save->state() == MultiSaveController::State::Encoding ? save : nullptr;
}

TEST_F(Save, MultiSaveRecordsEveryFileInOrderWithoutALoopOfItsOwn) {
  switchTo(4);
  ControllerReport report;
  report.watch(client->multiSaveController(), client);
  // The lengths are 2'000'000, 0, 3'000'000 and 4. The second is empty and the fourth is far
  // shorter than the position reported for it, which tests both ends of the percentage.
  Segments s("", {{0, 2'000'000}, {2'000'000, 2'000'000}, {2'000'000, 5'000'000}, {5, 9}});
  MultiSaveController* save = startMultiSave(client, &s.param, folder);
  ASSERT_NE(save, nullptr);
  // The button's click returned: the files are made in the caller's loop.
  EXPECT_EQ(save->dialog(), nullptr);
  QMultiSaveProgressDlg* p = save->progressWindow();
  ASSERT_NE(p, nullptr);
  EXPECT_TRUE(p->isVisible());
  EXPECT_TRUE(p->isModal());
  EXPECT_EQ(p->jobs().size(), 4);
  EXPECT_EQ(p->tileArea()->height(), 104);
  EXPECT_EQ(p->scrollArea()->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
  EXPECT_FALSE(client->multiSaveController()->start(frame.get(), 4, s.param));  // one at a time
  std::vector<QString> percents;
  for (int i = 0; i < 4; ++i) {
    ASSERT_TRUE(pump_until([&] { return engine.encoding(); }));
    EXPECT_EQ(save->current(), i);
    engine.encode_progress(1'000'000);
    // The second file has length 0 and stays at "0%", so waiting for a change would run out of
    // time. It is let through at once, and settling delivers whatever is still posted.
    ASSERT_TRUE(pump_until([&] { return p->jobs()[i].percent_label->text() != "0%" || i == 1; }));
    settle();
    percents.push_back(p->jobs()[i].percent_label->text());
    // A tile is inactive while its file is being made and becomes active once the file is
    // finished.
    EXPECT_FALSE(p->jobs()[i].tile->isActive());
    // Files before this one have their rows by now and this one has none, so rows are written file
    // by file and not together at the end.
    EXPECT_EQ(rowsIn(4, folder).size(), static_cast<std::size_t>(i));
    // A different size for each file, 10 to 13 bytes, shows later that each row belongs to its own
    // file.
    writeBytes(folder + "/" + p->jobs()[i].tile->fileName() + ".mp4", 10 + i);
    engine.finish_encode();
    // After the fourth finish the save ends and takes its progress window with it. Looking at p
    // then would touch a window that may be gone, so the last tile is not checked.
    if (i < 3) {
      ASSERT_TRUE(pump_until([&] { return save->current() == i + 1; }));
      EXPECT_EQ(p->jobs()[i].percent_label->text(), "100%");
      EXPECT_TRUE(p->jobs()[i].tile->isActive());
    }
  }
  ASSERT_TRUE(pump_until([&] { return !save->busy(); }));
  settle();
  // A file of length 0 shows 0%, never a division by zero.
  EXPECT_EQ(percents, (std::vector<QString>{"50%", "0%", "33%", "99%"}));
  EXPECT_EQ(save->progressWindow(), nullptr);
  EXPECT_EQ(report.deepestLoop, 0);
  EXPECT_EQ(report.progress.back(), 1000);
  // The total never goes back, though the engine reports a file of length
  // 0 a second long.
  EXPECT_TRUE(std::is_sorted(report.progress.begin(), report.progress.end()))
      << ::testing::PrintToString(report.progress);
  EXPECT_TRUE(report.failed.empty());
  EXPECT_EQ(report.cancelled, 0);
  const auto rows = rowsIn(4, folder);
  ASSERT_EQ(rows.size(), 4u);
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(QString::fromStdWString(rows[i].file_name),
              QStringLiteral("我的视频_202612131205_%1").arg(i + 1));
    EXPECT_EQ(rows[i].file_size, 10 + i);
  }
  // Durations are end minus start: 2'000'000 - 0 for the first and 2'000'000 - 2'000'000 = 0 for
  // the second. An empty segment still gets its file and its row.
  EXPECT_EQ(rows[0].file_duration, 2'000'000);
  EXPECT_EQ(rows[1].file_duration, 0);
  EXPECT_EQ(count("multimedia.encode_start"), 4u);
  EXPECT_EQ(count("multimedia.encode_stop"), 0u);
  ASSERT_EQ(report.saved.size(), 1u);
  EXPECT_EQ(report.saved[0].save_mode, -1);
  EXPECT_EQ(report.saved[0].feature, 4);
  EXPECT_EQ(report.saved[0].save_folder, folder);
  ASSERT_EQ(report.saved[0].file_paths.size(), 4);
  EXPECT_EQ(report.saved[0].file_paths[3], folder + "/我的视频_202612131205_4.mp4");
  EXPECT_EQ(report.saved[0].file_path, report.saved[0].file_paths[0]);
  // One uuid cannot stand for four rows, so it is left empty. file_path names the first file, and
  // file_paths holds them all in order.
  EXPECT_TRUE(report.saved[0].file_uuid.isEmpty());
  EXPECT_TRUE(client->isSaveCompletedVisible() || !answers.seen().empty());
  const auto stored = storedConfig();
  // The folder is remembered once for the whole save, not once for each file.
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_NE(stored[0].find(L"path_user_data_save_merge"), std::wstring::npos);
}

// A save broken off at its second file, by the engine or by the person:
// the first file stays with its row, the second is removed, the third is
// never begun, and the ending is told once.
TEST_F(Save, MultiSaveBrokenOffKeepsWhatWasSavedAndMakesNoMore) {
  enum class Ending { EngineError, FullDisk, Refused, Cancelled, ClosedWindow };
  // error is also what the failed signal has to carry. An empty told marks the two endings the
  // person chose, where no box may appear and the save counts as cancelled.
  const struct {
    Ending ending;
    int error;
    QString told;  // the box the person is shown ("" none)
  } cases[] = {
      {Ending::EngineError, 7, promptText(17)}, {Ending::FullDisk, -ENOSPC, diskFullText()},
      {Ending::Refused, 22, promptText(17)},    {Ending::Cancelled, 0, QString()},
      {Ending::ClosedWindow, 0, QString()},
  };
  switchTo(5);
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.ending));
    // Each case saves into a numbered folder of its own, because every round makes the same file
    // names and the dialog would refuse names that are already taken.
    const QString where = folder + "/" + QString::number(n++);
    ASSERT_TRUE(QDir().mkpath(where));
    answers.clear();
    const std::size_t startsBefore = count("multimedia.encode_start");
    const std::size_t stopsBefore = count("multimedia.encode_stop");
    ControllerReport report;
    QObject context;
    report.watch(client->multiSaveController(), &context);
    Segments s("/v/walk.mp4", {{0, 1'000'000}, {1'000'000, 2'000'000}, {2'000'000, 3'000'000}});
    MultiSaveController* save = startMultiSave(client, &s.param, where);
    ASSERT_NE(save, nullptr);
    ASSERT_TRUE(pump_until([&] { return engine.encoding(); }));
    writeBytes(where + "/walk.mp4_1.mp4", 5);
    // Set while the first file is still being encoded, so it is the start of the second that is
    // refused. Set any earlier, it would have hit the first.
    if (c.ending == Ending::Refused) engine.refuse_next_encode(c.error);
    engine.finish_encode();
    // Brings the second file halfway: 500'000 of 1'000'000 is "50%". A refused start has no second
    // file and no encode to report on, so that case skips this.
    if (c.ending != Ending::Refused) {
      ASSERT_TRUE(pump_until([&] { return save->current() == 1 && engine.encoding(); }));
      writeBytes(where + "/walk.mp4_2.mp4", 3);
      engine.encode_progress(500'000);
      ASSERT_TRUE(pump_until(
          [&] { return save->progressWindow()->jobs()[1].percent_label->text() == "50%"; }));
    }
    switch (c.ending) {
      case Ending::EngineError:
      case Ending::FullDisk: engine.finish_encode(c.error); break;
      case Ending::Cancelled: save->progressWindow()->cancelButton()->click(); break;
      case Ending::ClosedWindow: save->progressWindow()->clickClose(); break;
      // Nothing to do: the refusal armed above ends the save as soon as the second file is tried.
      case Ending::Refused: break;
    }
    ASSERT_TRUE(pump_until([&] { return !save->busy(); }));
    settle();
    EXPECT_EQ(save->progressWindow(), nullptr);
    // The controller's list agrees with the disk and the table: it holds finished files and drops
    // the one that was broken off.
    EXPECT_EQ(save->savedPaths(), QStringList{where + "/walk.mp4_1.mp4"});
    const auto rows = rowsIn(5, where);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].file_name, L"walk.mp4_1");
    EXPECT_EQ(rows[0].file_size, 5);
    EXPECT_TRUE(pathExists(where + "/walk.mp4_1.mp4"));
    EXPECT_FALSE(pathExists(where + "/walk.mp4_2.mp4"));
    EXPECT_FALSE(pathExists(where + "/walk.mp4_3.mp4"));
    // The first and the second file each ask for a start, and a refused request counts as well. A
    // third would mean that the save went on after its end.
    EXPECT_EQ(count("multimedia.encode_start") - startsBefore, 2u);
    // Every ending that leaves the engine tells it to stop.
    EXPECT_EQ(count("multimedia.encode_stop") - stopsBefore, 1u);
    EXPECT_TRUE(report.saved.empty());
    // An ending with a box is a fault and is told through failed with its error; the others are
    // told through cancelled. Each case therefore gives exactly one of the two.
    const bool fault = !c.told.isEmpty();
    EXPECT_EQ(report.failed, fault ? std::vector<int>{c.error} : std::vector<int>{});
    EXPECT_EQ(report.cancelled, fault ? 0 : 1);
    EXPECT_EQ(answers.texts().contains(promptText(17)), c.told == promptText(17));
    EXPECT_EQ(answers.texts().contains(diskFullText()), c.told == diskFullText());
    EXPECT_EQ(report.deepestLoop, 0);
    EXPECT_FALSE(client->isSaveCompletedVisible());
    // A full disk gives back the folder offered before; the folder stays
    // offered after any other ending.
    EXPECT_EQ(lastStored(L"path_user_data_save_Clipsplit"),
              c.ending == Ending::FullDisk ? folder : where);
  }
}

// A row the database refuses keeps its file and the save goes on; the
// person is told once, when the save has ended (no box over the running
// progress window).
TEST_F(Save, MultiSaveToldOfARefusedRowOnceAtTheEnd) {
  switchTo(5);
  rowsOf(5);  // makes the database
  // Refuses the row of the first file by its name, so the second can show that the save carries on
  // and still writes rows.
  execSql(
      "CREATE TRIGGER refuse_test BEFORE INSERT ON clipconnect_video WHEN NEW.file_name = "
      "'walk.mp4_1' BEGIN SELECT RAISE(ABORT, 'refused'); END");
  ControllerReport report;
  report.watch(client->multiSaveController(), client);
  Segments s("/v/walk.mp4", {{0, 1'000'000}, {1'000'000, 2'000'000}});
  MultiSaveController* save = startMultiSave(client, &s.param, folder);
  ASSERT_NE(save, nullptr);
  // Forgets what was shown while starting, so that the count at the end covers the encoding and
  // what follows it.
  answers.clear();
  ASSERT_TRUE(pump_until([&] { return engine.encoding(); }));
  writeBytes(folder + "/walk.mp4_1.mp4", 5);
  engine.finish_encode();
  // The second file is being encoded, so the first one's row has already been refused. The check
  // after this shows that the refusal is held back until the end.
  ASSERT_TRUE(pump_until([&] { return save->current() == 1 && engine.encoding(); }));
  settle();
  EXPECT_FALSE(answers.texts().contains(worksRowFailedText()));
  writeBytes(folder + "/walk.mp4_2.mp4", 6);
  engine.finish_encode();
  ASSERT_TRUE(pump_until([&] { return !save->busy(); }));
  settle();
  execSql("DROP TRIGGER refuse_test");
  EXPECT_EQ(answers.texts().count(worksRowFailedText()), 1);
  const auto rows = rowsIn(5, folder);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].file_name, L"walk.mp4_2");
  EXPECT_TRUE(pathExists(folder + "/walk.mp4_1.mp4"));
  ASSERT_EQ(report.saved.size(), 1u);
  // Both files were made and both are reported, although only one has a row. The list follows the
  // files and not the table.
  EXPECT_EQ(report.saved[0].file_paths.size(), 2);
  EXPECT_EQ(report.deepestLoop, 0);
}

TEST_F(Save, MultiSaveDialogCancelledMakesNothing) {
  switchTo(5);
  ControllerReport report;
  report.watch(client->multiSaveController(), client);
  Segments s("/v/walk.mp4", {{0, 1'000'000}});
  client->responseOperationContainerCmd(GuiCmdSaveClips, &s.param);
  MultiSaveController* save = client->multiSaveController();
  ASSERT_NE(save->dialog(), nullptr);
  // The controller counts as busy from the moment it asks, so a second save cannot begin while the
  // dialog is open.
  EXPECT_EQ(save->state(), MultiSaveController::State::Asking);
  save->dialog()->findChild<QPushButton*>("btncancel_QMultipleSavedlg")->click();
  ASSERT_TRUE(pump_until([&] { return !save->busy(); }));
  EXPECT_EQ(report.cancelled, 1);
  EXPECT_EQ(save->dialog(), nullptr);
  EXPECT_EQ(count("multimedia.encode_start"), 0u);
  // A folder is stored when a save begins. Cancelling the dialog must not change what is offered
  // next time.
  EXPECT_TRUE(storedConfig().empty());
}

TEST_F(Save, DeletingEveryRowClosesTheDialog) {
  Segments s("/v/x.mp4", {{0, 1}, {1, 2}});
  QMultipleSavedlg dialog(frame.get(), 5);
  ASSERT_TRUE(dialog.setClips(&s.param));
  dialog.show();
  dialog.rows()[0]->remove->click();
  EXPECT_EQ(dialog.rowCount(), 1);
  // The remaining row was the second and is now numbered 1, so numbers follow the position and not
  // the original segment.
  EXPECT_EQ(dialog.rows()[0]->number->text(), "1");
  EXPECT_EQ(dialog.countLabel()->text(), "共1个视频");
  // With the last row gone there is nothing left to save, so the dialog closes itself as if it had
  // been cancelled.
  dialog.rows()[0]->remove->click();
  EXPECT_EQ(dialog.rowCount(), 0);
  EXPECT_EQ(dialog.result(), QDialog::Rejected);
  EXPECT_FALSE(dialog.isVisible());
}

// A disk with no room left is named as the reason (the multiple save's is
// in its table of endings); nothing half-written stays and no row is
// written.
TEST_F(Save, AFullDiskIsToldAsSuchAndLeavesNothingHalfWritten) {
  // An exceeded quota is told with the same words as a full disk, since for the person both mean
  // that there is no room in that folder.
  for (const int error : {-ENOSPC, -EDQUOT}) {
    SCOPED_TRACE(error);
    answers.clear();
    const QString path = folder + "/full.mp4";
    const auto completed = saveThroughClient(1, [&](QPhotoSaveWnd* dialog) {
      dialog->nameEdit()->setText("full");
      QTimer::singleShot(0, [&] {
        writeBytes(path, 50);
        engine.finish_encode(error);
      });
      dialog->clickSave();
    });
    EXPECT_TRUE(completed.empty());
    EXPECT_TRUE(rowsIn(1, folder).empty());
    EXPECT_FALSE(pathExists(path));
    EXPECT_TRUE(answers.texts().contains(diskFullText()));
    EXPECT_FALSE(answers.texts().contains(promptText(17)));
  }
}

// ----- the clip-results dialog -----

TEST_F(Save, ClipResultsSaveEachSegmentIntoClipVideo) {
  const int before = bo::common::CStat::instance().value("mev-gui-cut-video", 1);
  QClipSaveDlg dialog(frame.get(), {{0, 0, 4'000'000}, {0, 4'000'000, 10'000'000}});
  // The dialog does not follow the engine by itself in this test; progress and finish marks reach
  // it through this connection. It has to be made before clickOk, which waits for the files.
  QObject::connect(client->saveController()->notices(), &EncodeNotices::progress, &dialog,
                   &QClipSaveDlg::responseSaveProgress);
  EXPECT_EQ(dialog.folderEdit()->text(), folder);
  ASSERT_EQ(dialog.nameEdits().size(), 2);
  EXPECT_EQ(dialog.nameEdits()[1]->text(), "我的剪切视频_202612131205_2");
  int middle = -1;
  // clickOk returns when the files are done, so the engine's part has to run while it waits. Each
  // finish is followed by settling, which lets the dialog take it in and go on to the next
  // segment.
  QTimer::singleShot(0, [&] {
    writeBytes(folder + "/我的剪切视频_202612131205_1.mp4", 40);
    engine.finish_encode();
    settle();
    middle = dialog.progressWindow()->value();
    engine.encode_progress(3'000'000);
    settle();
    writeBytes(folder + "/我的剪切视频_202612131205_2.mp4", 60);
    engine.finish_encode();
  });
  dialog.clickOk();
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
  // The total is 4'000'000 + 6'000'000 = 10'000'000, and the first segment makes up 4'000'000 of
  // it. That is 400 of 1000 when the first file is done and the second has not moved yet.
  EXPECT_EQ(middle, 400);
  const auto rows = rowsIn(3, folder);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].file_size, 40);
  EXPECT_EQ(rows[0].file_duration, 4'000'000);
  EXPECT_EQ(rows[1].file_size, 60);
  // The second segment runs from 4'000'000 to 10'000'000, so its length is 6'000'000 and not its
  // end position.
  EXPECT_EQ(rows[1].file_duration, 6'000'000);
  EXPECT_EQ(count("multimedia.encode_start"), 2u);
  // Two files were written but the use is counted once, as one save.
  EXPECT_EQ(bo::common::CStat::instance().value("mev-gui-cut-video", 1), before + 1);
}

// The cut screen's saves take back a folder whose disk ran out of room as
// the other saves do.
TEST_F(Save, ClipResultsGiveBackTheFolderOfferedBeforeWhenTheDiskRunsFull) {
  const QString other = freshFolder("other");
  setFolderChooser([&](QWidget*, const QString&, const QString&) { return other; });
  QClipSaveDlg dialog(frame.get(), {{0, 0, 4'000'000}, {0, 4'000'000, 10'000'000}});
  QObject::connect(client->saveController()->notices(), &EncodeNotices::progress, &dialog,
                   &QClipSaveDlg::responseSaveProgress);
  // Failures come through a signal of their own, apart from the finish mark, so this second
  // connection is needed. Without it the dialog would not hear that the encode has failed.
  QObject::connect(client->saveController()->notices(), &EncodeNotices::failed, &dialog,
                   &QClipSaveDlg::responseSaveFailed);
  dialog.clickBrowser();
  ASSERT_EQ(dialog.folderEdit()->text(), other);
  QTimer::singleShot(0, [&] {
    writeBytes(other + "/我的剪切视频_202612131205_1.mp4", 40);
    engine.finish_encode(-ENOSPC);
  });
  dialog.clickOk();
  // A save that failed must not look accepted to the caller, who would otherwise take the segments
  // as saved.
  EXPECT_EQ(dialog.result(), QDialog::Rejected);
  EXPECT_TRUE(answers.texts().contains(diskFullText()));
  // The chosen folder was stored when the save began, and giving back stores again. The last value
  // is what the next dialog will offer.
  EXPECT_EQ(lastStored(L"path_user_data_save_split"), folder);
}

TEST_F(Save, ClipResultsRefuseBadFoldersAndNamesWithPrompts) {
  writeBytes(folder + "/taken.mp4", 1);
  // This dialog answers with prompt boxes and not with a bubble, mostly by number. The folder is
  // looked at before the names, and a name repeated within the dialog gets another prompt than one
  // already on disk.
  const struct {
    QString folder;
    QStringList names;
    QString prompt;
  } cases[] = {
      {"", {"a", "b"}, promptText(7)},
      {folder + "/missing", {"a", "b"}, promptText(14)},
      {folder, {" ", "b"}, promptText(11)},
      {folder, {"a", "a"}, promptText(13)},
      {folder, {"a", "taken"}, promptText(16)},
      {folder, {"a", "x:y"}, saveNameProblemText(SaveNameProblem::RefusedCharacter)},
  };
  for (const auto& c : cases) {
    answers.clear();
    QClipSaveDlg dialog(frame.get(), {{0, 0, 1}, {0, 1, 2}});
    dialog.folderEdit()->setText(c.folder);
    for (int i = 0; i < 2; ++i) dialog.nameEdits()[i]->setText(c.names[i]);
    dialog.clickOk();
    // Checking stops at the first problem. Two boxes would mean that a later check ran on input
    // already refused.
    ASSERT_EQ(answers.texts().size(), 1) << c.prompt.toStdString();
    EXPECT_EQ(answers.texts()[0], c.prompt);
  }
  EXPECT_EQ(count("multimedia.encode_start"), 0u);
}

// ----- the save-completed window -----

TEST_F(Save, SaveCompletedButtonsPerFeature) {
  QMvSaveCompletedWnd window(frame.get());
  // Keeps the command and the bare pointer that came with it. The tests read the data after click
  // has returned, so it has to outlive the signal.
  std::vector<std::pair<int, void*>> sent;
  QObject::connect(&window, &QMvSaveCompletedWnd::notifyClientOperation, &window,
                   [&](GuiCmd cmd, void* data) { sent.emplace_back(cmd, data); });
  SaveCompletedParam one;
  one.file_path = "/w/a.mp4";
  one.save_mode = 1;
  // reuse and second say which of the two reuse buttons is offered after a single file. Feature 2
  // has the second one alone, and feature 4 has neither.
  const struct {
    int feature;
    bool reuse;
    bool second;
  } cases[] = {
      {1, true, false}, {2, false, true}, {3, true, false}, {4, false, false}, {5, true, false}};
  for (const auto& c : cases) {
    window.setFeature(c.feature);
    window.setSavedWork(one);
    EXPECT_EQ(window.reuseButton()->isVisibleTo(&window), c.reuse) << c.feature;
    EXPECT_EQ(window.secondReuseButton()->isVisibleTo(&window), c.second) << c.feature;
  }
  // Feature 2: the second reuse button hands the file to cut-and-join.
  window.setFeature(2);
  window.setSavedWork(one);
  sent.clear();
  window.secondReuseButton()->click();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].first, GuiCmdToCutJoin);
  // Open folder carries the path as a QString.
  sent.clear();
  window.openFolderButton()->click();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].first, GuiCmdOpenFolder);
  EXPECT_EQ(*static_cast<QString*>(sent[0].second), "/w/a.mp4");
  // Upload: 29, then 28 with the record marked as from the upload button.
  sent.clear();
  window.uploadButton()->click();
  // The order counts: the command to make another comes first and the upload follows it. The
  // record travels with the second command, which is why the flag is read from sent[1].
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].first, GuiCmdMakeAnother);
  EXPECT_EQ(sent[1].first, GuiCmdUpload);
  EXPECT_TRUE(static_cast<SaveCompletedParam*>(sent[1].second)->from_upload_button);
  sent.clear();
  window.firstSiteButton()->click();
  // Both buttons send the same kind of record. The flag set by the upload button must be cleared
  // again for the site button, or the receiver could not tell them apart.
  EXPECT_FALSE(static_cast<SaveCompletedParam*>(sent[1].second)->from_upload_button);
}

TEST_F(Save, SaveCompletedAfterSeveralFilesHidesReuseAndSpacesButtons) {
  QMvSaveCompletedWnd window(frame.get());
  SaveCompletedParam several;
  // Mode -1 marks a save of several files. Feature 5 offers a reuse button after a single file, so
  // its absence here comes from the mode and not from the feature.
  several.save_mode = -1;
  several.file_paths = QStringList{"/w/a_1.mp4", "/w/a_2.mp4"};
  window.setFeature(5);
  window.setSavedWork(several);
  EXPECT_FALSE(window.reuseButton()->isVisibleTo(&window));
  EXPECT_FALSE(window.secondReuseButton()->isVisibleTo(&window));
  // QRect::right is the last column inside the button, x + width - 1. A difference of 73 therefore
  // leaves 72 free columns: with a right edge of 149 the next button starts at 222.
  EXPECT_EQ(window.openFolderButton()->x() - window.editAgainButton()->geometry().right(), 73);
  EXPECT_EQ(window.makeAgainButton()->x() - window.openFolderButton()->geometry().right(), 73);
}

}  // namespace
}  // namespace editing_test
