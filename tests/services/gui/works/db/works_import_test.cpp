// The one-time import of the older catalogues: list files, the oldest list
// files and the save folders, written in one transaction; and the duration
// request it makes of the multimedia engine.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QObject>

#include <atomic>
#include <chrono>
#include <regex>
#include <string>
#include <vector>

#include "common/io/memory_buffer.h"
#include "common/json/json_writer.h"
#include "common/text/text_convert.h"
#include "services/gui/core/host_link.h"
#include "services/gui/works/db/media_duration.h"
#include "services/gui/works/db/sqlite.h"
#include "services/gui/works/db/works_load_old_thread.h"
#include "tests/services/gui/works/db/works_db_fixture.h"
#include "tests/support/fake_multimedia.h"
#include "tests/support/plugin_harness.h"
#include "tests/support/test_env.h"

namespace works_test {
namespace {

namespace fs = std::filesystem;

// Runs WorksLoadOldthread against made-up catalogues and save folders, with a fake host answering
// its configuration and duration requests, and then reads the tables back. Files, lists and
// answers have to be in place before importOldWorks is called, which does the whole import on the
// calling thread; only one test starts the real thread. A .cfg list takes precedence over the save
// folders, and the import mark is written along with the works.
constexpr int64_t k_three_hours_us = 3LL * 3600 * 1000 * 1000;

// One entry of an older list file; values are texts, as its writer made them.
struct Entry {
  std::string path;
  std::string uuid;
  std::string name = "name";
  std::string duration = "5000000";
  std::string id = "1";
};

// Builds the text by joining, without escaping, so no value may contain a quote or a backslash.
// Numbers are written as quoted texts, which the import has to convert.
std::string list_json(const std::vector<Entry>& entries) {
  std::string text =
      "{\"works_count\":\"" + std::to_string(entries.size()) + "\",\"video_works\":[";
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const Entry& e = entries[i];
    if (i) text += ",";
    text +=
        "{\"file_path\":\"" + e.path + "\",\"file_id\":\"" + e.id + "\",\"file_name\":\"" + e.name +
        "\",\"file_format\":\"mp4\",\"create_date\":\"2015/06/07 08:09\","
        "\"file_size\":\"4096\",\"file_duration\":\"" +
        e.duration + "\",\"file_state\":\"0\",\"item_id\":\"77\",\"file_uuid\":\"" + e.uuid + "\"}";
  }
  return text + "]}";
}

class WorksImport : public Works_Db_Test {
 protected:
  void SetUp() override {
    // The base comes first because it sets home_, from which the save folders below are derived.
    Works_Db_Test::SetUp();
    host_link::set_host_entry(host_.host_entry());
    engine_.attach(host_);
    mv_folder_ = home_ / "Videos" / "mv";
    split_folder_ = home_ / "Videos" / "split";
    // These two folders feed different tables: files of the first are expected under kind 1, files
    // of the second under kind 3.
    answer_config(L"{\"path_user_data_save_mv\":\"" + mv_folder_.wstring() +
                  L"\",\"path_user_data_save_split\":\"" + split_folder_.wstring() + L"\"}");
    ASSERT_TRUE(Sqlite::instance().createWorksDb(db_path()));
  }
  void TearDown() override {
    // The entry belongs to host_, a member of this fixture, so it is taken back before the fixture
    // goes away.
    host_link::set_host_entry(nullptr);
    Works_Db_Test::TearDown();
  }

  void answer_config(const std::wstring& text) {
    host_.answer("service-name.basic.get-config", [text](const aro::test::Recorded_Message& m) {
      auto* reply = reinterpret_cast<Memory_Buffer*>(m.p2);
      // The reply is wide text with its terminating zero, and the size is in bytes: two characters
      // make 3 * 4 = 12 where wchar_t has four bytes.
      reply->append(text.c_str(), static_cast<uint32_t>((text.size() + 1) * sizeof(wchar_t)));
      return 0;
    });
  }

  std::vector<WorksInfo> stored(int kind) {
    // A session of its own, so this works whether or not the import left a connection open.
    Sqlite::Session session(Sqlite::instance(), db_path());
    std::vector<WorksInfo> rows;
    Sqlite::instance().rows(kind, &rows);
    return rows;
  }
  bool finished() {
    Sqlite::Session session(Sqlite::instance(), db_path());
    return Sqlite::instance().importFinished();
  }
  std::string file(const std::string& name) const { return (home_ / "files" / name).string(); }

  aro::test::Plugin_Harness host_;
  aro::test::Fake_Multimedia engine_;
  fs::path mv_folder_;
  fs::path split_folder_;
};

TEST_F(WorksImport, AListFileWithAMissingEntryImportsTheOthersAndIsThenDeleted) {
  touch(file("one.mp4"));
  touch(file("three.mp4"));
  touch(mv_folder_ / "not read.mp4");
  const std::string uuid = "0f8fad5b-d9cb-469f-a165-70867728950e";
  // The second file, two.mp4, is never created, so its entry must be dropped without spoiling the
  // other two. The first entry's duration is three hours, too large for 32 bits.
  aro::test::write_file(saved() / "photos_mv.cfg",
                        list_json({{file("one.mp4"), uuid, "one", "10800000000", "4"},
                                   {file("two.mp4"), "", "two"},
                                   {file("three.mp4"), "", "three"}}));
  WorksLoadOldthread import;
  ASSERT_TRUE(import.importOldWorks());

  const std::vector<WorksInfo> rows = stored(1);
  ASSERT_EQ(rows.size(), 2u);
  // Both works carry the same create_date, so their order is not settled by date; they are told
  // apart by name.
  const WorksInfo& one = rows[0].file_name == L"one" ? rows[0] : rows[1];
  const WorksInfo& three = rows[0].file_name == L"one" ? rows[1] : rows[0];
  EXPECT_EQ(one.file_uuid, bo::common::to_wide(uuid));
  EXPECT_EQ(one.file_id, 4);
  EXPECT_EQ(one.file_path, bo::common::to_wide(file("one.mp4")));
  EXPECT_EQ(one.file_format, L"mp4");
  EXPECT_EQ(one.file_date, L"2015/06/07 08:09");
  EXPECT_EQ(one.file_size, 4096);
  EXPECT_EQ(one.file_duration, k_three_hours_us);
  EXPECT_EQ(one.item_id, 77);
  // The entry had an empty uuid and was given a new one: 32 digits and 4 hyphens make 36
  // characters.
  EXPECT_EQ(three.file_uuid.size(), 36u);
  EXPECT_FALSE(fs::exists(saved() / "photos_mv.cfg"));
  EXPECT_TRUE(finished());
  // A list file was found, so the save folders are not read.
  EXPECT_TRUE(engine_.requests().empty());
  EXPECT_EQ(host_.count("service-name.basic.get-config"), 0u);
}

TEST_F(WorksImport, AListFileNotReadWholeIsKept) {
  // A list is deleted only if it was understood to the end. An empty file and an empty works array
  // count as understood, as they hold nothing that could be lost.
  const struct {
    const char* label;
    std::string content;
    bool deleted;
  } cases[] = {
      {"not JSON", "{\"video_works\":[{\"file_path\":", false},
      {"no works key", "{\"works\":[]}", false},
      {"works not a list", "{\"video_works\":{\"file_path\":\"/x\"}}", false},
      {"a list at the top", "[{\"file_path\":\"/x\"}]", false},
      {"nested too deep",
       "{\"video_works\":" + std::string(1100, '[') + std::string(1100, ']') + "}", false},
      {"empty file", "", true},
      {"no works", "{\"video_works\":[]}", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const fs::path list = saved() / "embelish_video.cfg";
    aro::test::write_file(list, c.content);
    // From the second round on the import mark is already set, yet the list is still handled: the
    // two deleted cases come last and do disappear.
    WorksLoadOldthread import;
    ASSERT_TRUE(import.importOldWorks());
    EXPECT_EQ(fs::exists(list), !c.deleted);
    if (!c.deleted) {
      // Kept means unchanged, byte for byte.
      EXPECT_EQ(aro::test::read_file(list), c.content);
    }
    EXPECT_TRUE(stored(2).empty());
    EXPECT_TRUE(finished());
  }
  // The log runs on through all rounds, so this shows that at least one of them was reported.
  EXPECT_NE(log_text().find("is not a works list; it is kept"), std::string::npos);
}

TEST_F(WorksImport, AListWhoseWorkIsRefusedIsKept) {
  touch(file("a.mp4"));
  touch(file("b.mp4"));
  const std::string uuid = "aaaaaaaa-bbbb-cccc-dddd-eeeeeeeeeeee";
  // Two works with one uuid: the second cannot be stored.
  aro::test::write_file(saved() / "clip_video.cfg",
                        list_json({{file("a.mp4"), uuid}, {file("b.mp4"), uuid}}));
  WorksLoadOldthread import;
  // A refused work does not fail the import. The first work is stored and the list stays, so the
  // second remains on record there.
  ASSERT_TRUE(import.importOldWorks());
  EXPECT_EQ(stored(3).size(), 1u);
  EXPECT_TRUE(fs::exists(saved() / "clip_video.cfg"));
}

TEST_F(WorksImport, SaveFoldersAreReadWhenThereIsNoListFile) {
  namespace chrono = std::chrono;
  const auto now = fs::file_time_type::clock::now();
  touch(mv_folder_ / "b.FLV", 300);
  touch(mv_folder_ / "a.mp4", 200);
  // Writing a file sets its time, so the times are put back afterwards. a.mp4 becomes the older of
  // the two, although it was created second.
  fs::last_write_time(mv_folder_ / "a.mp4", now - chrono::hours(2));
  fs::last_write_time(mv_folder_ / "b.FLV", now - chrono::hours(1));
  // From here to the link come the candidates to leave out: an empty file, another extension, a
  // name that is not UTF-8, a folder and a symbolic link. The exception is listed.mp4, which the
  // oldest list also names and which must appear only once.
  touch(mv_folder_ / "zero.mp4", 0);
  touch(mv_folder_ / "listed.mp4");
  touch(mv_folder_ / "notes.txt");
  touch(mv_folder_ / "\xff\xfe.mp4");
  fs::create_directories(mv_folder_ / "folder.mp4");
  fs::create_symlink(mv_folder_ / "a.mp4", mv_folder_ / "link.mp4");
  touch(split_folder_ / "cut.mp4");
  engine_.set_duration((mv_folder_ / "a.mp4").string(), k_three_hours_us);
  // The engine's -1 stands for a duration it cannot tell; the row is expected to hold 0 instead.
  engine_.set_duration((mv_folder_ / "b.FLV").string(), -1);
  // The oldest list of photo slide-shows names one file of the folder.
  const std::string oldest =
      list_json({{(mv_folder_ / "listed.mp4").string(), "", "from the list", "7", "9"}});
  // This list has no .cfg ending. It adds its works but, unlike a .cfg list, does not keep the
  // folders from being read.
  aro::test::write_file(saved() / "photos_mv", oldest);

  WorksLoadOldthread import;
  ASSERT_TRUE(import.importOldWorks());

  std::vector<std::wstring> names;
  for (const WorksInfo& w : import.gathered(1)) names.push_back(w.file_name);
  // The listed work comes first, then the folder's files from oldest to newest. Their names lose
  // the extension.
  EXPECT_EQ(names, (std::vector<std::wstring>{L"from the list", L"a", L"b"}));
  const std::vector<WorksInfo> rows = stored(1);
  ASSERT_EQ(rows.size(), 3u);
  const std::wregex date(LR"(\d{4}/\d{2}/\d{2} \d{2}:\d{2})");
  for (const WorksInfo& w : rows) {
    if (w.file_name == L"from the list") {
      EXPECT_EQ(w.file_id, 9);
      // The 7 comes from the list, so the engine's answer did not replace it.
      EXPECT_EQ(w.file_duration, 7);
      continue;
    }
    EXPECT_TRUE(std::regex_match(w.file_date, date)) << bo::common::to_utf8_string(w.file_date);
    EXPECT_EQ(w.file_id, 0);
    EXPECT_EQ(w.file_state, 0);
    EXPECT_EQ(w.item_id, 0);
    EXPECT_EQ(w.file_uuid.size(), 36u);
    if (w.file_name == L"a") {
      EXPECT_EQ(w.file_format, L"mp4");
      EXPECT_EQ(w.file_size, 200);
      EXPECT_EQ(w.file_duration, k_three_hours_us);
      EXPECT_EQ(w.file_path, (mv_folder_ / "a.mp4").wstring());
    } else {
      // The format is the extension as written, capitals included.
      EXPECT_EQ(w.file_format, L"FLV");
      EXPECT_EQ(w.file_duration, 0);  // the engine could not tell
    }
  }
  const std::vector<WorksInfo> cuts = stored(3);
  ASSERT_EQ(cuts.size(), 1u);
  // No duration was set for cut.mp4, so the fake engine gives its default.
  EXPECT_EQ(cuts[0].file_duration, aro::test::Fake_Multimedia::VIDEO_US);
  EXPECT_TRUE(stored(2).empty());
  EXPECT_TRUE(stored(4).empty());
  // The oldest list stays; the name that is not UTF-8 is left out and said.
  EXPECT_EQ(aro::test::read_file(saved() / "photos_mv"), oldest);
  EXPECT_NE(log_text().find("is not UTF-8; skipped"), std::string::npos);
  EXPECT_TRUE(finished());
}

TEST_F(WorksImport, AnImportRunAgainAddsNoWorkTwice) {
  touch(mv_folder_ / "a.mp4");
  touch(split_folder_ / "b.mp4");
  WorksLoadOldthread first;
  ASSERT_TRUE(first.importOldWorks());
  // The first run leaves the video files in place, so the second meets both again and has to
  // recognise them as already stored.
  WorksLoadOldthread second;
  ASSERT_TRUE(second.importOldWorks());
  EXPECT_EQ(stored(1).size(), 1u);
  EXPECT_EQ(stored(3).size(), 1u);
}

TEST_F(WorksImport, AStoppedImportWritesNothingAndRunsAgainLater) {
  touch(mv_folder_ / "a.mp4");
  touch(mv_folder_ / "b.mp4");
  WorksLoadOldthread stopped;
  // Replaces the engine's answer with one that stops the import from inside a duration request and
  // then replies normally. The stop thus falls in the middle of the gathering, before the
  // transaction.
  host_.answer("service-find.mev-json", [&](const aro::test::Recorded_Message& m) {
    stopped.stop();
    return engine_.handle(m.target, m.payload, reinterpret_cast<Memory_Buffer*>(m.p2));
  });
  EXPECT_FALSE(stopped.importOldWorks());
  EXPECT_TRUE(stored(1).empty());
  // The mark must stay unset, or the next start would take the unfinished import for a complete
  // one.
  EXPECT_FALSE(finished());

  // Puts the ordinary answer back, since the other one would go on calling stop on the first
  // object.
  engine_.attach(host_);
  WorksLoadOldthread again;
  ASSERT_TRUE(again.importOldWorks());
  EXPECT_EQ(stored(1).size(), 2u);
  EXPECT_TRUE(finished());
}

TEST_F(WorksImport, TheThreadReportsItsEndAfterTheSettleTimeUnlessStopped) {
  WorksLoadOldthread import;
  import.setSettleTime(std::chrono::milliseconds(0));
  QObject context;
  std::atomic<int> ends{0};
  // The context object lives in the test's thread, so the signal from the worker is queued and
  // arrives only while events are processed.
  QObject::connect(&import, &WorksLoadOldthread::notifythreadresult, &context, [&] { ++ends; });
  import.start();
  ASSERT_TRUE(aro::test::wait_for([&] {
    QCoreApplication::processEvents();
    return ends.load() == 1;
  }));
  // The signal can arrive before run has returned, and a QThread must not be destroyed while it is
  // running.
  ASSERT_TRUE(import.wait(10000));

  // A stop cuts the pause short, and the end is not reported.
  WorksLoadOldthread stopped;
  stopped.setSettleTime(std::chrono::hours(1));
  QObject::connect(&stopped, &WorksLoadOldthread::notifythreadresult, &context, [&] { ++ends; });
  stopped.start();
  // The stop may come before the new thread has begun to run and must still hold. If it did not
  // cut the hour's pause short, the wait of ten seconds would fail.
  stopped.stop();
  ASSERT_TRUE(stopped.wait(10000));
  // Delivers a signal that might have been queued, so the unchanged count of 1 is real evidence.
  QCoreApplication::processEvents();
  EXPECT_EQ(ends.load(), 1);
}

TEST_F(WorksImport, DurationRequestsKeepSixtyFourBits) {
  touch(file("long.mp4"));
  touch(file("odd.mp4"));
  // Three hours are 10,800,000,000 microseconds; cut to 32 bits they would come back as
  // 2,210,065,408.
  engine_.set_duration(file("long.mp4"), k_three_hours_us);
  engine_.set_duration(file("odd.mp4"), -1);
  const struct {
    const char* label;
    std::string path;
    int64_t expected;
  } cases[] = {
      {"three hours", file("long.mp4"), k_three_hours_us},
      {"cannot be told", file("odd.mp4"), -1},
      {"no such file", file("none.mp4"), 0},
      {"plain file", file("plain.mp4"), aro::test::Fake_Multimedia::VIDEO_US},
  };
  // plain.mp4 exists but has no duration set, so the default is expected, unlike none.mp4, which
  // is never created.
  touch(file("plain.mp4"));
  for (const auto& c : cases)
    EXPECT_EQ(requestMediaDuration(bo::common::to_wide(c.path)), c.expected) << c.label;
  const std::size_t asked = engine_.requests().size();
  // One request per case, the missing file included: its 0 does not come from skipping the engine,
  // while the empty path below is answered without asking.
  EXPECT_EQ(asked, 4u);
  EXPECT_EQ(engine_.requests()[0].name, "multimedia.get_media_info");
  EXPECT_EQ(requestMediaDuration(L""), 0);
  EXPECT_EQ(engine_.requests().size(), asked);
}

}  // namespace
}  // namespace works_test
