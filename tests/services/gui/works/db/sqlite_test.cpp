// The works database object: its tables, its counted connection and its
// statements, with values that would break or change an SQL text.

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "common/text/text_convert.h"
#include "services/gui/works/db/sqlite.h"
#include "services/gui/works/db/works_tables.h"
#include "tests/services/gui/works/db/works_db_fixture.h"

namespace works_test {
namespace {

// Runs the Sqlite singleton against a real Works.db in a folder private to the test, and checks
// the results through its own calls and, with Raw_Db, from a second connection. createWorksDb
// makes the file but leaves no connection open, so a test then opens one itself or holds a
// Sqlite::Session while its statements run. The singleton outlives a test, so opens and closes
// have to balance. A kind from 1 to 5 picks the table a statement works on, here 1 for photos_mv
// and 3 for clip_video.
constexpr int k_photos = 1;
constexpr int k_clips = 3;

using WorksDb = Works_Db_Test;

TEST_F(WorksDb, NewDatabaseHoldsExactlyTheFiveTablesInTheirFirstText) {
  Sqlite& db = Sqlite::instance();
  ASSERT_TRUE(db.createWorksDb(db_path()));
  EXPECT_FALSE(db.isOpen());
  EXPECT_NE(log_text().find("[INFO][create work db success,path] " + db_file().string()),
            std::string::npos);

  // Raw_Db does not create a missing file here, so a wrong path gives no names instead of a fresh,
  // empty database.
  Raw_Db raw(db_file());
  const std::vector<std::string> names =
      raw.column("SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name");
  EXPECT_EQ(names, (std::vector<std::string>{"clip_video", "clipconnect_video", "connect_video",
                                             "embelish_video", "photos_mv"}));
  for (const std::string& table : names) {
    const std::vector<std::string> sql =
        raw.column("SELECT sql FROM sqlite_master WHERE name = '" + table + "'");
    ASSERT_EQ(sql.size(), 1u) << table;
    std::string expected = first_version_table_text(table);
    // Stored from "CREATE" to the closing parenthesis.
    expected = expected.substr(expected.find("CREATE"));
    // The last piece ends in "));" and SQLite keeps no semicolon, so one character goes. The tabs
    // between the pieces stay, which makes the comparison exact down to white space.
    expected.pop_back();
    EXPECT_EQ(sql[0], expected) << table;
  }
  // WAL mode is recorded in the file itself, so this separate connection reports it too.
  EXPECT_EQ(raw.column("PRAGMA journal_mode"), std::vector<std::string>{"wal"});
  EXPECT_EQ(raw.column("PRAGMA user_version"), std::vector<std::string>{"0"});
}

TEST_F(WorksDb, HostileValuesRoundTripThroughEveryStatement) {
  // A double quote or "); would end a literal or a statement put together as text, the % signs
  // would act in a format string, and 4096 characters would overrun a small fixed buffer.
  const std::wstring cases[] = {
      L"say \"cheese\"", L"x\"); DROP TABLE clip_video;--", L"back\\slash",           L"%s%n%1",
      L"two\nlines",     L"party \U0001F389 \u65E5\u672C",  std::wstring(4096, L'n'),
  };
  Sqlite& db = Sqlite::instance();
  ASSERT_TRUE(db.createWorksDb(db_path()));
  Sqlite::Session session(db, db_path());
  ASSERT_TRUE(session.isOpen());
  for (const std::wstring& value : cases) {
    const std::string label = bo::common::to_utf8_string(value).substr(0, 40);
    WorksInfo work = make_work(value);
    // The leading single quote would open an SQL string literal; the delete below has to match
    // this same uuid.
    work.file_uuid = L"'" + value;
    work.file_format = value;
    work.file_date = value;
    ASSERT_TRUE(db.tryInsert(k_clips, work)) << label;

    std::vector<WorksInfo> rows;
    ASSERT_TRUE(db.rows(k_clips, &rows)) << label;
    // Each round deletes its own row at the end, so a second row here would be a leftover of the
    // round before.
    ASSERT_EQ(rows.size(), 1u) << label;
    EXPECT_EQ(rows[0], work) << label;

    // make_work sets state 0, which is also the answer for a path without a row. Only the 8 read
    // back after the update proves that the path was matched.
    EXPECT_EQ(db.selectInt(k_clips, work.file_path), 0) << label;
    EXPECT_TRUE(db.updateState(k_clips, work.file_path, 8)) << label;
    EXPECT_EQ(db.selectInt(k_clips, work.file_path), 8) << label;
    EXPECT_TRUE(db.deleteWork(k_clips, work.file_uuid)) << label;
    EXPECT_EQ(db.selectCount(k_clips), 0) << label;
    EXPECT_TRUE(db.tableExists(k_clips)) << label;
  }
  Raw_Db raw(db_file());
  EXPECT_EQ(raw.column("PRAGMA integrity_check"), std::vector<std::string>{"ok"});
}

TEST_F(WorksDb, OpensAreCountedAndTheLastCloseCloses) {
  Sqlite& db = Sqlite::instance();
  ASSERT_TRUE(db.createWorksDb(db_path()));
  const std::wstring other = (saved() / "Other.db").wstring();

  EXPECT_TRUE(db.open(db_path()));
  // Already open: false, and the statements still run on that connection.
  EXPECT_FALSE(db.open(other));
  EXPECT_TRUE(db.tryInsert(k_photos, make_work(L"a")));
  // The refused open was counted as well, so this close takes the count from 2 to 1 and the
  // connection stays.
  db.close();
  EXPECT_TRUE(db.isOpen());
  EXPECT_TRUE(db.tryInsert(k_photos, make_work(L"b")));
  db.close();
  EXPECT_FALSE(db.isOpen());
  // The path given to the second open was ignored, not opened or created.
  EXPECT_FALSE(std::filesystem::exists(saved() / "Other.db"));

  // Closed: nothing is written, and the plain insert says so in the log.
  EXPECT_FALSE(db.tryInsert(k_photos, make_work(L"c")));
  db.insert(k_photos, make_work(L"d"));
  EXPECT_NE(log_text().find("[Sqlite::insert]m_isOpen  = false\n"), std::string::npos);
  // Without a connection the count is 0, although the file holds the rows a and b.
  EXPECT_EQ(db.selectCount(k_photos), 0);
  // A close too many changes nothing for the next user.
  db.close();
  Sqlite::Session session(db, db_path());
  // Two rows mean that a and b were stored, that c and d were not, and that the session reached
  // Works.db after the surplus close.
  EXPECT_EQ(db.selectCount(k_photos), 2);
}

TEST_F(WorksDb, FailedOpenStillCountsSoItsCloseLeavesOthersOpen) {
  Sqlite& db = Sqlite::instance();
  ASSERT_TRUE(db.createWorksDb(db_path()));
  const std::wstring unreachable = (saved() / "missing" / "Works.db").wstring();
  // SQLite creates a missing file but not a missing folder, so this open must fail. It still
  // counts as one, and the next open, which succeeds, makes two.
  EXPECT_FALSE(db.open(unreachable));
  EXPECT_TRUE(db.open(db_path()));
  db.close();  // the failed one's
  EXPECT_TRUE(db.isOpen());
  db.close();
  EXPECT_FALSE(db.isOpen());
}

TEST_F(WorksDb, AStoredUuidInAnyLetterCaseIsRefusedAndTheRowKept) {
  Sqlite& db = Sqlite::instance();
  ASSERT_TRUE(db.createWorksDb(db_path()));
  Sqlite::Session session(db, db_path());
  WorksInfo first = make_work(L"first");
  first.file_uuid = L"6f9619ff-8b86-d011-b42d-00c04fc964ff";
  ASSERT_TRUE(db.tryInsert(k_photos, first));
  WorksInfo second = make_work(L"second");
  second.file_uuid = L"6F9619FF-8B86-D011-B42D-00C04FC964FF";
  // The primary key is declared COLLATE NOCASE, so the capital letters make this the same key as
  // the first row's.
  EXPECT_FALSE(db.tryInsert(k_photos, second));

  std::vector<WorksInfo> rows;
  ASSERT_TRUE(db.rows(k_photos, &rows));
  ASSERT_EQ(rows.size(), 1u);
  // Equality with the first work shows that the refused insert neither replaced nor altered the
  // row.
  EXPECT_EQ(rows[0], first);
  // Deleting by uuid ignores the case as well.
  EXPECT_TRUE(db.deleteWork(k_photos, second.file_uuid));
  EXPECT_EQ(db.selectCount(k_photos), 0);
}

TEST_F(WorksDb, RowsComeNewestFirstAndKeepEveryColumn) {
  Sqlite& db = Sqlite::instance();
  ASSERT_TRUE(db.createWorksDb(db_path()));
  Sqlite::Session session(db, db_path());
  // Year, month, day and time are zero-padded, so comparing the dates as text also orders them in
  // time. Newest first gives 2024 10:00 (w3), 2024 00:00 (w1), 2023 (w0), 2014 (w2).
  const std::wstring dates[] = {L"2023/12/31 23:59", L"2024/01/01 00:00", L"2014/05/06 07:08",
                                L"2024/01/01 10:00"};
  for (int i = 0; i < 4; ++i) {
    WorksInfo work = make_work(L"w" + std::to_wstring(i), dates[i]);
    // A work of three hours: more than 32 bits of microseconds.
    work.file_duration = 10'800'000'000LL + i;
    work.file_size = 5'000'000'000LL;
    // This is 2^53 + 1, the first whole number a double cannot hold; a detour through floating
    // point would return it changed.
    work.item_id = 9'007'199'254'740'993LL;
    work.file_state = 2;
    work.file_id = -7;
    ASSERT_TRUE(db.tryInsert(k_clips, work));
  }
  std::vector<WorksInfo> rows;
  ASSERT_TRUE(db.rows(k_clips, &rows));
  std::vector<std::wstring> order;
  for (const WorksInfo& w : rows) order.push_back(w.file_name);
  EXPECT_EQ(order, (std::vector<std::wstring>{L"w3", L"w1", L"w0", L"w2"}));
  // The first row is w3, made with i = 3, hence the 3 at the end.
  EXPECT_EQ(rows[0].file_duration, 10'800'000'003LL);
  EXPECT_EQ(rows[0].file_size, 5'000'000'000LL);
  EXPECT_EQ(rows[0].item_id, 9'007'199'254'740'993LL);
  EXPECT_EQ(rows[0].file_state, 2);
  EXPECT_EQ(rows[0].file_id, -7);
  EXPECT_EQ(db.selectCount(k_clips), 4);
  // The numbers are stored as numbers, the texts as texts.
  Raw_Db raw(db_file());
  // DISTINCT folds the four rows into one only if their types agree, so a single result speaks for
  // all of them.
  EXPECT_EQ(raw.column("SELECT DISTINCT typeof(file_duration) || typeof(file_id) || "
                       "typeof(file_path) FROM clip_video"),
            std::vector<std::string>{"integerintegertext"});
}

TEST_F(WorksDb, StateOfAPathWithoutARowIsZero) {
  Sqlite& db = Sqlite::instance();
  ASSERT_TRUE(db.createWorksDb(db_path()));
  Sqlite::Session session(db, db_path());
  WorksInfo work = make_work(L"Case");
  // The state must not be 0, or a found row would look like a missing one.
  work.file_state = 5;
  ASSERT_TRUE(db.tryInsert(k_photos, work));
  EXPECT_EQ(db.selectInt(k_photos, work.file_path), 5);
  // Paths compare exactly.
  std::wstring other_case = work.file_path;
  std::transform(other_case.begin(), other_case.end(), other_case.begin(), ::towlower);
  EXPECT_EQ(db.selectInt(k_photos, other_case), 0);
  EXPECT_EQ(db.selectInt(k_photos, L"/no/such.mp4"), 0);
  // The path is stored under kind 1 only, so the lookup in the table of kind 2 finds nothing.
  EXPECT_EQ(db.selectInt(2, work.file_path), 0);
}

TEST_F(WorksDb, KindsOutsideTheFiveTouchNothing) {
  Sqlite& db = Sqlite::instance();
  ASSERT_TRUE(db.createWorksDb(db_path()));
  Sqlite::Session session(db, db_path());
  // 0 and 6 are the direct neighbours of the valid range 1 to 5.
  for (int kind : {0, 6, -1, 100}) {
    EXPECT_EQ(works_db::table_of_kind(kind), nullptr) << kind;
    EXPECT_FALSE(db.tryInsert(kind, make_work(L"x"))) << kind;
    EXPECT_FALSE(db.createTable(kind)) << kind;
    EXPECT_FALSE(db.tableExists(kind)) << kind;
    std::vector<WorksInfo> rows;
    EXPECT_FALSE(db.rows(kind, &rows)) << kind;
    EXPECT_EQ(db.selectCount(kind), 0) << kind;
  }
  EXPECT_EQ(works_db::kind_of_table("clip_video"), 3);
  // The whole name has to match; a valid name at the end of a longer text gives 0, the value for
  // no kind.
  EXPECT_EQ(works_db::kind_of_table("clip_video; DROP TABLE photos_mv"), 0);
}

TEST_F(WorksDb, MissingTableIsMadeOnRequest) {
  Sqlite& db = Sqlite::instance();
  ASSERT_TRUE(db.createWorksDb(db_path()));
  {
    Raw_Db raw(db_file());
    ASSERT_TRUE(raw.exec("DROP TABLE connect_video"));
  }
  Sqlite::Session session(db, db_path());
  EXPECT_FALSE(db.tableExists(4));
  EXPECT_FALSE(db.tryInsert(4, make_work(L"early")));
  EXPECT_TRUE(db.createTable(4));
  EXPECT_TRUE(db.tableExists(4));
  EXPECT_TRUE(db.tryInsert(4, make_work(L"late")));
  // Creating a table that exists succeeds and keeps its contents: the count is 1 for "late", as
  // "early" was refused.
  EXPECT_TRUE(db.createTable(4));
  EXPECT_EQ(db.selectCount(4), 1);
}

TEST_F(WorksDb, CreateInAFolderThatDoesNotExistFailsAndSaysSo) {
  const std::filesystem::path file = saved() / "no" / "such" / "Works.db";
  EXPECT_FALSE(Sqlite::instance().createWorksDb(file.wstring()));
  EXPECT_FALSE(Sqlite::instance().isOpen());
  EXPECT_NE(log_text().find("[INFO][create work db failed,path] " + file.string()),
            std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(file));
}

TEST_F(WorksDb, OpenWorksDbWithoutAPathMakesTheFileInTheSavedFolder) {
  Sqlite& db = Sqlite::instance();
  EXPECT_EQ(Sqlite::worksDbPath(), db_path());
  ASSERT_TRUE(db.openWorksDb());
  EXPECT_TRUE(std::filesystem::is_regular_file(db_file()));
  // The mask takes in the set-id and sticky bits too, so the folder's mode must be exactly 0700.
  EXPECT_EQ(std::filesystem::status(saved()).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_all);
  for (int kind = 1; kind <= 5; ++kind) EXPECT_TRUE(db.tableExists(kind)) << kind;
  EXPECT_FALSE(db.importFinished());
  // openWorksDb, unlike createWorksDb, leaves its connection open, and one close ends it.
  db.close();
  EXPECT_FALSE(db.isOpen());
}

TEST_F(WorksDb, ATransactionRolledBackLeavesNothing) {
  Sqlite& db = Sqlite::instance();
  ASSERT_TRUE(db.createWorksDb(db_path()));
  Sqlite::Session session(db, db_path());
  {
    Sqlite::Transaction transaction(db);
    ASSERT_TRUE(transaction.active());
    EXPECT_TRUE(db.tryInsert(k_photos, make_work(L"gone")));
    // The import mark is written inside the transaction, so it vanishes together with the row when
    // the scope ends without a commit. Works and mark can therefore never disagree.
    EXPECT_TRUE(db.setImportFinished());
  }
  EXPECT_EQ(db.selectCount(k_photos), 0);
  EXPECT_FALSE(db.importFinished());
  {
    // A second transaction can start only if the first one was really ended by its destructor.
    Sqlite::Transaction transaction(db);
    EXPECT_TRUE(db.tryInsert(k_photos, make_work(L"kept")));
    EXPECT_TRUE(db.setImportFinished());
    EXPECT_TRUE(transaction.commit());
  }
  EXPECT_EQ(db.selectCount(k_photos), 1);
  EXPECT_TRUE(db.importFinished());
}

}  // namespace
}  // namespace works_test
