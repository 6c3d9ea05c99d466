// The task files through the plug-in: what is written, what a restart reads
// back, and damaged files, which load what is whole and are kept aside.

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "common/text/text_convert.h"
#include "tests/services/upload_pl/support/upl_fixture.h"
#include "tests/support/test_env.h"

namespace aro::test::upl {
namespace {

using bo::common::to_wide;

class TaskFiles : public Upload_Fixture {
 protected:
  void reload() {
    log_out();
    log_in();
    h.clear();
    command("load_old_tasks");
  }
};

// The list keeps the order the tasks were added in, over a restart too,
// whatever their ids: the window lists them as they stood.
TEST_F(TaskFiles, TheListKeepsItsOrderOverARestart) {
  // The pieces crawl: the tasks are stopped part way.
  sim().set_value("site2.fault.piece", "kind=delay;delay=5000");
  std::vector<int> added;
  for (const int64_t works_id : {30, 10, 20}) {
    added.push_back(add(make_file("order" + std::to_string(works_id) + ".mp4", 1000, 70),
                        L"t" + std::to_wstring(works_id), 0, works_id));
  }
  command("stop", L"{\"all\":\"1\"}");
  for (const int id : added) ASSERT_TRUE(pulse_until_state(id, 4));
  command("noop");
  reload();
  const auto loaded = sent("service-name.gui.uploading-load");
  ASSERT_EQ(loaded.size(), 1u);
  std::vector<int> listed;
  for (const Entry& e : entries_of(loaded[0].payload)) listed.push_back(std::stoi(e.at("id")));
  EXPECT_EQ(listed, added);
}

TEST_F(TaskFiles, RoundTripKeepsTheTaskWithoutItsPasswordAndWithAnEmojiTitle) {
  // Two pieces arrive at once, the others crawl: the task is stopped with
  // a bitmap half done.
  sim().set_value("site2.fault.piece", "kind=delay;delay=5000");
  sim().set_value("site2.fault.piece.raw", "kind=delay;delay=1;times=2");
  const std::wstring title = L"smile \U0001F600 \u4E2D";
  const int id = add(make_file("round.mp4", 4 * 262144, 81), title);
  ASSERT_TRUE(pulse_until(id, [](const Entry& e) { return !e.at("item_id").empty(); }));
  const std::string item = item_id_of(id);
  ASSERT_TRUE(wait_for([&] { return sim().value("site2.received." + item) == "2"; }));
  command("stop", L"{\"all\":\"1\"}");
  ASSERT_TRUE(pulse_until_state(id, 4));
  command("noop");
  const std::string text = read_task_file("uploading");
  EXPECT_EQ(text.find("info_password"), std::string::npos);
  EXPECT_EQ(text.find("\"pw\""), std::string::npos);
  EXPECT_NE(text.find("\\uD83D\\uDE00"), std::string::npos) << text;
  const auto saved = entries_of(to_wide(text));
  ASSERT_EQ(saved.size(), 1u);
  const std::string bitmap = saved[0].at("piece_bitmap");
  EXPECT_EQ(bitmap.size(), 4u);
  EXPECT_EQ(std::count(bitmap.begin(), bitmap.end(), '1'), 2) << bitmap;

  reload();
  const auto loaded = sent("service-name.gui.uploading-load");
  ASSERT_EQ(loaded.size(), 1u);
  const auto tasks = entries_of(loaded[0].payload);
  ASSERT_EQ(tasks.size(), 1u);
  EXPECT_EQ(tasks[0].at("id"), std::to_string(id));
  EXPECT_EQ(tasks[0].at("state"), "4");
  EXPECT_EQ(to_wide(tasks[0].at("info_title")), title);
  EXPECT_NE(tasks[0].at("token"), "");
  // A stopped task waits for the user.
  EXPECT_EQ(gateway_requests("/mps3/upreq").size(), 1u);
  // Written again, the task is the same; only "progress" may differ: it is
  // counted while a task uploads, and the reload counts it from the bitmap.
  command("noop");
  auto again = entries_of(to_wide(read_task_file("uploading")));
  ASSERT_EQ(again.size(), 1u);
  Entry before = saved[0];
  EXPECT_EQ(again[0].at("progress"), "50");
  before.erase("progress");
  again[0].erase("progress");
  EXPECT_EQ(again[0], before);
}

TEST_F(TaskFiles, RunningStatesAreReadBackIdleOrStopped) {
  std::string text = aro::test::read_file(std::filesystem::path(ARO_UPL_CORPUS) / "uploading_good");
  // 101 saved while a stop was asked for, 102 while uploading.
  text.replace(text.find("\"state\": \"4\""), 12, "\"state\": \"6\"");
  text.replace(text.find("\"state\": \"4\""), 12, "\"state\": \"1\"");
  write_file(task_folder() / "uploading", text);
  command("load_old_tasks");
  command("noop");
  const auto saved = entries_of(to_wide(read_task_file("uploading")));
  ASSERT_EQ(saved.size(), 2u);
  EXPECT_EQ(saved[0].at("state"), "4");
  // The idle one was started at once and failed: its file does not exist.
  EXPECT_EQ(saved[1].at("state"), "3");
  EXPECT_EQ(saved[1].at("error_code"), "301700001");
}

TEST_F(TaskFiles, LoadingAgainKeepsTheTasksOfTheListAndAddsThoseOfTheFile) {
  sim().set_value("site2.fault.piece", "kind=delay;delay=5000");
  const int id = add(make_file("kept.mp4", 2 * 262144, 82));
  ASSERT_TRUE(pulse_until_state(id, 1));
  // Its digest and the gateway's answer to its upload request (the token)
  // are saved: the run keeps the list as it is until it ends.
  ASSERT_TRUE(pulse_while_not([&] {
    command("noop");
    const auto saved = entries_of(to_wide(read_task_file("uploading")));
    return saved.size() == 1 && saved[0].at("md5").size() == 32 && !saved[0].at("token").empty();
  }));
  // The file is written as another program would write it. A load writes
  // what memory holds before it reads, and each of the run's two threads
  // marks the list just after its value shows in it: such a mark can still
  // write the list over the file once. A file written over is written and
  // loaded again; loading the same file twice adds nothing twice.
  const std::string other =
      aro::test::read_file(std::filesystem::path(ARO_UPL_CORPUS) / "uploading_good");
  std::vector<Entry> saved;
  ASSERT_TRUE(pulse_while_not([&] {
    write_file(task_folder() / "uploading", other);
    command("load_old_tasks");
    command("noop");
    saved = entries_of(to_wide(read_task_file("uploading")));
    return saved.size() == 3;
  })) << saved.size()
      << " tasks in the file:\n"
      << read_task_file("uploading");
  // In the list's order: the task it held, then those the file added.
  EXPECT_EQ(saved[0].at("id"), std::to_string(id));
  EXPECT_EQ(saved[1].at("id"), "101");
  EXPECT_EQ(saved[2].at("id"), "102");
  // The running task was not started again: one upload request.
  EXPECT_EQ(gateway_requests("/mps3/upreq").size(), 1u);
  h.send("internal.fini");
  EXPECT_EQ(entries_of(to_wide(read_task_file("uploading"))).size(), 3u);
}

struct Corpus_Case {
  std::string file;
  std::size_t entries;
  bool damaged;
};

std::vector<Corpus_Case> corpus_cases() {
  std::vector<Corpus_Case> cases;
  std::ifstream in(std::filesystem::path(ARO_UPL_CORPUS) / "expected.txt");
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    Corpus_Case c;
    std::string damaged;
    fields >> c.file >> c.entries >> damaged;
    c.damaged = damaged == "yes";
    cases.push_back(c);
  }
  return cases;
}

class DamagedFiles : public TaskFiles, public ::testing::WithParamInterface<Corpus_Case> {};

TEST_P(DamagedFiles, LoadWhatIsWholeAndKeepTheFileAside) {
  const Corpus_Case& c = GetParam();
  const bool uploading = c.file.rfind("uploading", 0) == 0;
  const std::string name = uploading ? "uploading" : "uploaded";
  const std::string original = aro::test::read_file(std::filesystem::path(ARO_UPL_CORPUS) / c.file);
  write_file(task_folder() / name, original);
  command("load_old_tasks");
  const auto loaded =
      sent(uploading ? "service-name.gui.uploading-load" : "service-name.gui.uploaded-load");
  if (c.entries == 0) {
    EXPECT_TRUE(loaded.empty());
  } else {
    ASSERT_EQ(loaded.size(), 1u);
    EXPECT_EQ(entries_of(loaded[0].payload).size(), c.entries);
  }
  const auto aside = task_folder() / (name + ".damaged");
  EXPECT_EQ(std::filesystem::exists(aside), c.damaged);
  if (c.damaged) {
    EXPECT_EQ(aro::test::read_file(aside), original);
    // What was read is written again, whole.
    if (c.entries > 0) {
      EXPECT_EQ(entries_of(to_wide(read_task_file(name))).size(), c.entries);
    }
    // A second damaged file never replaces the first one kept.
    write_file(task_folder() / name, original);
    command("load_old_tasks");
    EXPECT_EQ(aro::test::read_file(aside), original);
    EXPECT_TRUE(std::filesystem::exists(task_folder() / (name + ".damaged.1")));
  } else {
    EXPECT_EQ(read_task_file(name), original);
  }
}

INSTANTIATE_TEST_SUITE_P(Corpus, DamagedFiles, ::testing::ValuesIn(corpus_cases()),
                         [](const auto& info) { return info.param.file; });

TEST_F(TaskFiles, AFileOverTheSizeLimitIsKeptAsideAndLeavesTheListAlone) {
  const auto path = task_folder() / "uploading";
  std::filesystem::create_directories(task_folder());
  {
    std::ofstream out(path);
    out << "{\"tasks\":[]}";
  }
  std::filesystem::resize_file(path, (64u << 20) + 1);
  command("load_old_tasks");
  EXPECT_TRUE(sent("service-name.gui.uploading-load").empty());
  EXPECT_TRUE(std::filesystem::exists(task_folder() / "uploading.damaged"));
}

TEST_F(TaskFiles, AnEntryOfSizeMinusOneIsNotListedAndTheFileIsKeptAside) {
  std::string text = aro::test::read_file(std::filesystem::path(ARO_UPL_CORPUS) / "uploading_good");
  const std::string size = "\"file_size\": \"1048576\"";
  ASSERT_NE(text.find(size), std::string::npos);
  text.replace(text.find(size), size.size(), "\"file_size\": \"-1\"");
  write_file(task_folder() / "uploading", text);
  command("load_old_tasks");
  const auto loaded = sent("service-name.gui.uploading-load");
  ASSERT_EQ(loaded.size(), 1u);
  const auto tasks = entries_of(loaded[0].payload);
  ASSERT_EQ(tasks.size(), 1u);
  EXPECT_EQ(tasks[0].at("id"), "102");
  EXPECT_NE(tasks[0].at("file_size"), "-1");
  EXPECT_EQ(aro::test::read_file(task_folder() / "uploading.damaged"), text);
}

TEST_F(TaskFiles, TheSizeLimitIsTheDeploymentsSetting) {
  const std::string text =
      aro::test::read_file(std::filesystem::path(ARO_UPL_CORPUS) / "uploading_good");
  use_settings({{"upload_task_file_max_bytes", std::to_string(text.size() - 1)}});
  write_file(task_folder() / "uploading", text);
  command("load_old_tasks");
  EXPECT_TRUE(sent("service-name.gui.uploading-load").empty());
  EXPECT_EQ(aro::test::read_file(task_folder() / "uploading.damaged"), text);
  // At the limit it is read.
  use_settings({{"upload_task_file_max_bytes", std::to_string(text.size())}});
  write_file(task_folder() / "uploading", text);
  command("load_old_tasks");
  ASSERT_EQ(sent("service-name.gui.uploading-load").size(), 1u);
  EXPECT_EQ(entries_of(sent("service-name.gui.uploading-load")[0].payload).size(), 2u);
}

TEST_F(TaskFiles, AUserIdThatIsNoFolderNameGetsNoTaskFiles) {
  uid = "../evil";
  log_in();
  add(make_file("evil.mp4", 100, 83));
  command("noop");
  EXPECT_FALSE(std::filesystem::exists(task_folder().parent_path() / "evil"));
  EXPECT_FALSE(std::filesystem::exists(task_folder()));
}

}  // namespace
}  // namespace aro::test::upl
