// The works loader: the works of one kind reach the receiving thread as
// copies stamped with their load, newest first, without works whose file
// has gone.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QObject>

#include <atomic>
#include <string>
#include <vector>

#include "services/gui/works/db/sqlite.h"
#include "services/gui/works/db/works_thread.h"
#include "tests/services/gui/works/db/works_db_fixture.h"
#include "tests/support/test_env.h"

namespace works_test {
namespace {

// Runs Worksthread against a real SQLite file and checks what its threadresult signal brings to
// the test's thread. The tests set up rows through Sqlite sessions or raw SQL, build a thread and
// a Receiver on it, call load(), then drain(), and only after that read the results. load()
// returns a number that also comes with the works of that run, which is how runs are told apart.
// The database handle is the one shared Sqlite::instance(), held open by a Session for its scope.
struct Result {
  WorksInfo work;
  quint64 load = 0;
};

// Collects the results that reach this (the test's) thread.
class Receiver {
 public:
  explicit Receiver(Worksthread& thread) : thread_(thread) {
    // With context_ as the receiver, signals emitted on the loader's thread are queued to the
    // thread that made context_. So results needs no lock, but grows only while events are
    // processed.
    QObject::connect(&thread, &Worksthread::threadresult, &context_,
                     [this](const WorksInfo& work, quint64 load) {
                       results.push_back({work, load});
                     });
  }
  // Waits for the run to end and takes what it sent.
  bool drain() {
    const bool ended = aro::test::wait_for([this] {
      QCoreApplication::processEvents();
      return thread_.isFinished();
    });
    // The run can post its last results after the events above were processed and before
    // isFinished() is asked; this second pass delivers them.
    QCoreApplication::processEvents();
    return ended;
  }
  std::vector<std::wstring> names(quint64 load) const {
    std::vector<std::wstring> out;
    for (const Result& r : results)
      if (r.load == load) out.push_back(r.work.file_name);
    return out;
  }

  // Grows over all runs of the thread and is not cleared by drain(), so a test with several loads
  // filters by number or counts the sum.
  std::vector<Result> results;

 private:
  Worksthread& thread_;
  // Declared last and so destroyed first, which cuts the connection before results goes away.
  QObject context_;
};

class WorksThreadTest : public Works_Db_Test {
 protected:
  void SetUp() override {
    Works_Db_Test::SetUp();
    // A fatal failure here keeps the test body from running on a missing database.
    ASSERT_TRUE(Sqlite::instance().createWorksDb(db_path()));
    files_ = home_ / "videos";
  }

  // A work whose file exists (unless told otherwise).
  WorksInfo add(int kind, const std::wstring& name, const std::wstring& date, bool file = true) {
    WorksInfo work = make_work(name, date, files_.wstring());
    // With file false only the row is written, which gives a work whose file has gone.
    if (file) touch(files_ / (std::filesystem::path(name).string() + ".mp4"));
    Sqlite::Session session(Sqlite::instance(), db_path());
    EXPECT_TRUE(Sqlite::instance().tryInsert(kind, work));
    return work;
  }

  // Many works of one kind in one transaction.
  void add_many(int kind, const std::wstring& prefix, int count) {
    Sqlite& db = Sqlite::instance();
    Sqlite::Session session(db, db_path());
    // Declared after the session, so it ends before the session does.
    Sqlite::Transaction transaction(db);
    for (int i = 0; i < count; ++i) {
      const std::wstring name = prefix + std::to_wstring(i);
      touch(files_ / (std::filesystem::path(name).string() + ".mp4"));
      EXPECT_TRUE(db.tryInsert(kind, make_work(name, L"2024/01/01 00:00", files_.wstring())));
    }
    EXPECT_TRUE(transaction.commit());
  }

  std::filesystem::path files_;
};

TEST_F(WorksThreadTest, LoadsNewestFirstWithoutWorksWhoseFileHasGone) {
  // Added out of date order, so neither insertion order nor its reverse gives the expected newest
  // (2024), middle (2020), old (2013).
  const WorksInfo old_one = add(1, L"old", L"2013/01/01 08:00");
  add(1, L"gone", L"2024/03/01 08:00", false);
  const WorksInfo newest = add(1, L"newest", L"2024/05/01 08:00");
  add(1, L"middle", L"2020/01/01 08:00");
  add(2, L"other kind", L"2024/06/01 08:00");

  Worksthread thread;
  Receiver receiver(thread);
  const quint64 load = thread.load(1);
  ASSERT_TRUE(receiver.drain());
  EXPECT_EQ(receiver.names(load), (std::vector<std::wstring>{L"newest", L"middle", L"old"}));
  ASSERT_EQ(receiver.results.size(), 3u);
  EXPECT_EQ(receiver.results.front().work, newest);
  EXPECT_EQ(receiver.results.back().work, old_one);
  // Three, not four: the work without a file is left out of the logged count too.
  EXPECT_NE(log_text().find("works count = 3\n"), std::string::npos);
  EXPECT_FALSE(Sqlite::instance().isOpen());
}

TEST_F(WorksThreadTest, FirstLoadOfAMissingTableMakesItAndShowsNothing) {
  {
    // The scope ends the raw connection before the loader starts.
    Raw_Db raw(db_file());
    ASSERT_TRUE(raw.exec("DROP TABLE connect_video"));
  }
  Worksthread thread;
  Receiver receiver(thread);
  thread.load(4);
  ASSERT_TRUE(receiver.drain());
  EXPECT_TRUE(receiver.results.empty());
  add(4, L"joined", L"2024/01/01 00:00");
  const quint64 second = thread.load(4);
  ASSERT_TRUE(receiver.drain());
  EXPECT_EQ(receiver.names(second), std::vector<std::wstring>{L"joined"});
}

TEST_F(WorksThreadTest, AWorkWithoutUuidGetsOneOnceAndKeepsIt) {
  touch(files_ / "blank.mp4");
  touch(files_ / "null.mp4");
  {
    Raw_Db raw(db_file());
    const std::string folder = files_.string();
    // Raw SQL stores both forms of a missing uuid, the empty string and NULL. The blank row is a
    // day newer, so it comes first in each run.
    ASSERT_TRUE(
        raw.exec("INSERT INTO clip_video VALUES('', 0, 'blank', 'mp4', '2024/01/02 00:00',"
                 " 16, 0, 0, 0, '" +
                 folder + "/blank.mp4')"));
    ASSERT_TRUE(
        raw.exec("INSERT INTO clip_video VALUES(NULL, 0, 'null', 'mp4', "
                 "'2024/01/01 00:00', 16, 0, 0, 0, '" +
                 folder + "/null.mp4')"));
  }
  Worksthread thread;
  Receiver receiver(thread);
  const quint64 first = thread.load(3);
  ASSERT_TRUE(receiver.drain());
  const quint64 second = thread.load(3);
  ASSERT_TRUE(receiver.drain());
  // Fatal on a mismatch, because indexes up to 3 are read below: 0 and 1 are the first run, 2 and
  // 3 the same works in the second.
  ASSERT_EQ(receiver.results.size(), 4u);
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(receiver.results[i].load, first);
    // The usual text form of a uuid: 32 hex digits and 4 hyphens.
    EXPECT_EQ(receiver.results[i].work.file_uuid.size(), 36u);
    EXPECT_EQ(receiver.results[i + 2].load, second);
    EXPECT_EQ(receiver.results[i + 2].work.file_uuid, receiver.results[i].work.file_uuid);
  }
  EXPECT_NE(receiver.results[0].work.file_uuid, receiver.results[1].work.file_uuid);

  // So the work can be removed by the uuid the page was given.
  {
    Sqlite::Session session(Sqlite::instance(), db_path());
    EXPECT_TRUE(Sqlite::instance().deleteWork(3, receiver.results[0].work.file_uuid));
  }
  const quint64 third = thread.load(3);
  ASSERT_TRUE(receiver.drain());
  EXPECT_EQ(receiver.names(third), std::vector<std::wstring>{L"null"});
}

TEST_F(WorksThreadTest, AStopEndsTheRunAfterTheWorkInHand) {
  // Far more works than the one expected, so a run that ignored the stop would show.
  add_many(5, L"w", 300);
  Worksthread thread;
  Receiver receiver(thread);
  QObject::connect(&thread, &Worksthread::threadresult, &thread,
                   [&](const WorksInfo&, quint64) { thread.stop(); });
  thread.load(5);
  ASSERT_TRUE(receiver.drain());
  EXPECT_EQ(receiver.results.size(), 1u);
}

TEST_F(WorksThreadTest, ResultsOfAnEarlierLoadCarryItsNumberAndAreToldApart) {
  add_many(1, L"photo", 50);
  add(2, L"embellished", L"2024/01/01 00:00");
  Worksthread thread;
  Receiver receiver(thread);
  const quint64 first = thread.load(1);
  // The page switches kinds before it has taken the first load's results.
  const quint64 second = thread.load(2);
  ASSERT_TRUE(receiver.drain());
  EXPECT_NE(first, second);
  EXPECT_EQ(thread.loadNumber(), second);
  // How many photos arrive depends on timing, even none; only the number on those that do is
  // checked.
  for (const Result& r : receiver.results) {
    // A search from position 0 can match only at the start: "photo7" gives 0, "embellished" gives
    // npos.
    const bool photo = r.work.file_name.rfind(L"photo", 0) == 0;
    EXPECT_EQ(r.load, photo ? first : second);
  }
  EXPECT_EQ(receiver.names(thread.loadNumber()), std::vector<std::wstring>{L"embellished"});
}

TEST_F(WorksThreadTest, WithoutADatabaseFileThereAreNoWorksAndNoFile) {
  // SetUp made the file, so it has to be removed first; the load must not create it again by
  // opening it.
  std::filesystem::remove(db_file());
  Worksthread thread;
  Receiver receiver(thread);
  thread.load(1);
  ASSERT_TRUE(receiver.drain());
  EXPECT_TRUE(receiver.results.empty());
  EXPECT_FALSE(std::filesystem::exists(db_file()));
  EXPECT_NE(log_text().find("file exist = 0\n"), std::string::npos);
}

// The save dialogs write on the UI thread while a loader reads: each save
// waits at most for one statement, and nothing is lost.
TEST_F(WorksThreadTest, SavesOnTheUiThreadWhileLoadersRun) {
  add_many(1, L"listed", 200);
  Worksthread photos;
  Worksthread clips;
  Receiver photo_receiver(photos);
  Receiver clip_receiver(clips);
  Sqlite& db = Sqlite::instance();
  // Counts on across the rounds, so names run from saved0 to saved39 without a repeat: 5 rounds of
  // 8 saves.
  int saved = 0;
  for (int round = 0; round < 5; ++round) {
    photos.load(1);
    clips.load(3);
    for (int i = 0; i < 8; ++i, ++saved) {
      Sqlite::Session session(db, db_path());
      WorksInfo work =
          make_work(L"saved" + std::to_wstring(saved), L"2024/02/01 00:00", files_.wstring());
      // The file is made before the row, so a clips run that meets the new row finds its file.
      touch(files_ / ("saved" + std::to_string(saved) + ".mp4"));
      db.insert(3, work);
    }
    ASSERT_TRUE(photo_receiver.drain());
    ASSERT_TRUE(clip_receiver.drain());
  }
  // The receiver holds the photos of all five rounds; the number picks out the last load's 200.
  EXPECT_EQ(photo_receiver.names(photos.loadNumber()).size(), 200u);
  // A fresh load, since the last round's clips run may have read the table before its final saves.
  const quint64 last = clips.load(3);
  ASSERT_TRUE(clip_receiver.drain());
  EXPECT_EQ(clip_receiver.names(last).size(), 40u);
  EXPECT_FALSE(db.isOpen());
}

}  // namespace
}  // namespace works_test
