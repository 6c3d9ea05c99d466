// The "upload_pl.*" commands: what they create, select, announce, answer
// and save.

#include <gtest/gtest.h>

#include "common/text/text_convert.h"
#include "tests/services/upload_pl/support/upl_fixture.h"
#include "tests/support/test_env.h"

namespace aro::test::upl {
namespace {

using bo::common::to_wide;

class Commands : public Upload_Fixture {
 protected:
  // Tasks added here stay in their first run: their pieces crawl.
  void SetUp() override {
    // The delay is set before a test adds its first task, so no piece gets through at full speed.
    Upload_Fixture::SetUp();
    sim().set_value("site2.fault.piece", "kind=delay;delay=5000");
  }

  // Numbers are written as quoted strings, as the commands expect them. A works_file_id of 0
  // leaves the task id to be drawn, and the path is inserted unescaped.
  std::wstring task_json(const std::filesystem::path& file, int works_file_id = 0,
                         int sort_id = 0) {
    return L"{\"file_name\":\"" + to_wide(file.string()) + L"\",\"sort_id\":\"" +
           std::to_wstring(sort_id) + L"\",\"works_file_id\":\"" + std::to_wstring(works_file_id) +
           L"\",\"info_title\":\"t\",\"file_uuid\":\"u\",\"ft_type\":\"2\"}";
  }
  // Looks at the latest announcement only; the result is empty both when nothing was announced and
  // when the last message listed no tasks.
  std::vector<Entry> created() const {
    const auto messages = sent_to("gui.upload.create_new_task");
    return messages.empty() ? std::vector<Entry>{} : entries_of(messages.back().payload);
  }
  // "noop" names no known command, and such a command makes the service save its lists at once, so
  // the file read next is up to date.
  std::vector<Entry> saved_tasks() {
    command("noop");
    return entries_of(to_wide(read_task_file("uploading")));
  }
};

TEST_F(Commands, AddCreatesTasksAndAnnouncesThem) {
  const auto file = make_file("a.mp4", 1000, 1);
  command("add", L"{\"tasks\":[" + task_json(file, 42, 3) + L"]}");
  const auto tasks = created();
  ASSERT_EQ(tasks.size(), 1u);
  EXPECT_EQ(tasks[0].at("id"), "42");
  EXPECT_EQ(tasks[0].at("state"), "0");
  EXPECT_EQ(tasks[0].at("file_name"), file.string());
  EXPECT_EQ(tasks[0].at("info_title"), "t");
  EXPECT_EQ(tasks[0].at("sort_id"), "3");
  EXPECT_EQ(tasks[0].at("file_size"), "1000");
  EXPECT_EQ(tasks[0].at("ft_type"), "2");
  EXPECT_EQ(tasks[0].at("file_uuid"), "u");
}

TEST_F(Commands, AddSkipsKnownEmptyAndMissingFilesButStillAnnounces) {
  const auto file = make_file("b.mp4", 1000, 2);
  command("add", L"{\"tasks\":[" + task_json(file) + L"]}");
  ASSERT_EQ(created().size(), 1u);
  // Each entry is skipped for its own reason: the first file is already listed, the second does
  // not exist, the third has an empty name.
  command("add", L"{\"tasks\":[" + task_json(file) + L"," +
                     task_json(std::filesystem::path("/nonexistent/x.mp4")) +
                     L",{\"file_name\":\"\"}]}");
  const auto messages = sent_to("gui.upload.create_new_task");
  ASSERT_EQ(messages.size(), 2u);
  // The second announcement is sent although its list is empty.
  EXPECT_EQ(value_of(messages[1].payload, "tasks"), "");
  EXPECT_EQ(saved_tasks().size(), 1u);
}

TEST_F(Commands, AddWithAPayloadThatIsNotJsonDoesNothing) {
  // The array is cut off, so the payload cannot be parsed; unlike an add whose entries are all
  // skipped, this one is not even announced.
  command("add", L"{\"tasks\":[");
  EXPECT_TRUE(sent_to("gui.upload.create_new_task").empty());
}

TEST_F(Commands, TaskIdsComeFromTheWorkOrAreDrawnUnique) {
  // The first task takes 77 from its work; the second asks for 77 as well but finds it in use, and
  // the third gives 0, so both of those ids are drawn.
  command("add", L"{\"tasks\":[" + task_json(make_file("c.mp4", 10, 3), 77) + L"," +
                     task_json(make_file("d.mp4", 10, 4), 77) + L"," +
                     task_json(make_file("e.mp4", 10, 5), 0) + L"]}");
  const auto tasks = created();
  ASSERT_EQ(tasks.size(), 3u);
  EXPECT_EQ(tasks[0].at("id"), "77");
  for (int i : {1, 2}) {
    const long long id = std::stoll(tasks[i].at("id"));
    EXPECT_NE(id, 77);
    EXPECT_GE(id, 1);
    EXPECT_LE(id, 2147418111);
  }
}

TEST_F(Commands, StopWithoutAllOrIdsChangesNothingAndAllStopsEvery) {
  const int a = add(make_file("f.mp4", 262144, 6));
  const int b = add(make_file("g.mp4", 262144, 7));
  ASSERT_TRUE(pulse_until_state(a, 1));
  ASSERT_TRUE(pulse_until_state(b, 1));
  // With "all" at 0 and no "taskids" nothing is selected, so both tasks must go on running (state
  // 1) until the second stop moves them to state 4.
  command("stop", L"{\"all\":\"0\"}");
  pulse();
  Entry e;
  ASSERT_TRUE(latest_update(a, &e));
  EXPECT_EQ(e["state"], "1");
  command("stop", L"{\"all\":\"1\"}");
  EXPECT_TRUE(pulse_until_state(a, 4));
  EXPECT_TRUE(pulse_until_state(b, 4));
}

TEST_F(Commands, DeleteAnnouncesExactlyTheIdsFoundAndAllAnnouncesNothing) {
  const int a = add(make_file("h.mp4", 100, 8));
  add(make_file("i.mp4", 100, 9));
  // One id exists and 999 does not; the announcement must list the first alone.
  command("delete", L"{\"all\":\"0\",\"taskids\":[{\"id\":\"" + std::to_wstring(a) +
                        L"\"},{\"id\":\"999\"}]}");
  auto announced = sent_to("gui.upload.delete_uploading_task");
  ASSERT_EQ(announced.size(), 1u);
  const auto ids = entries_of(announced[0].payload, "taskids");
  ASSERT_EQ(ids.size(), 1u);
  EXPECT_EQ(ids[0].at("id"), std::to_string(a));

  // When no id is found the message is still sent, with an empty "taskids".
  command("delete", L"{\"all\":\"0\",\"taskids\":[{\"id\":\"999\"}]}");
  announced = sent_to("gui.upload.delete_uploading_task");
  ASSERT_EQ(announced.size(), 2u);
  EXPECT_EQ(value_of(announced[1].payload, "taskids"), "");

  command("delete", L"{\"all\":\"1\"}");
  // Still two: deleting all removes the tasks without a message of its own, which the empty saved
  // list confirms.
  EXPECT_EQ(sent_to("gui.upload.delete_uploading_task").size(), 2u);
  EXPECT_TRUE(saved_tasks().empty());
}

TEST_F(Commands, SortChangesTheOrderOfStarts) {
  // A limit of one has to be in force before the blocker is added, so that it holds the only slot
  // while the other two are queued and sorted.
  h.send("internal.put-config", 0, 0, 0,
         reinterpret_cast<std::intptr_t>(L"{\"upload_max_count\":\"1\"}"));
  const int blocker = add(make_file("j.mp4", 262144, 10));
  ASSERT_TRUE(pulse_until_state(blocker, 1));
  command("add", L"{\"tasks\":[" + task_json(make_file("k.mp4", 100, 11), 501, 5) + L"," +
                     task_json(make_file("l.mp4", 100, 12), 502, 6) + L"]}");
  // Task 501 has sort id 5 and 502 has 6, so 501 would go first; giving 502 the sort id 1 turns
  // that round.
  command("sort", L"{\"tasks\":[{\"id\":\"502\",\"sort_id\":\"1\"}]}");
  const auto tasks = saved_tasks();
  ASSERT_EQ(tasks.size(), 3u);
  for (const auto& t : tasks) {
    // Looked up by id, so the check does not depend on the order of the saved list.
    if (t.at("id") == "502") {
      EXPECT_EQ(t.at("sort_id"), "1");
    }
  }
  // The slot the blocker leaves goes to the task now sorted first.
  command("delete",
          L"{\"all\":\"0\",\"taskids\":[{\"id\":\"" + std::to_wstring(blocker) + L"\"}]}");
  ASSERT_TRUE(pulse_until_state(502, 1));
  Entry e;
  // Passes whether or not 501 has been reported. Without an update e stays empty, and its state ""
  // also counts as not running.
  ASSERT_TRUE(latest_update(501, &e) || true);
  EXPECT_NE(e["state"], "1");
}

TEST_F(Commands, IdleTasksOfOneSortIdStartOneAPass) {
  // Replaces the fixture's delay of 5000: this test needs the first run to end, yet to last long
  // enough for the second task to be seen waiting.
  sim().set_value("site2.fault.piece", "kind=delay;delay=400");
  command("add", L"{\"tasks\":[" + task_json(make_file("m.mp4", 262144, 13), 601, 9) + L"," +
                     task_json(make_file("n.mp4", 262144, 14), 602, 9) + L"]}");
  ASSERT_TRUE(pulse_until_state(601, 1));
  Entry e;
  ASSERT_TRUE(latest_update(602, &e) || true);
  EXPECT_NE(e["state"], "1");
  // The second starts once the first run has ended.
  ASSERT_TRUE(pulse_until_state(601, 2));
  EXPECT_TRUE(pulse_until_state(602, 2));
}

TEST_F(Commands, CheckExistUploadLooksAtTheTaskFileNames) {
  const auto file = make_file("o.mp4", 100, 15);
  add(file);
  auto ask = [&](const std::wstring& payload) {
    return value_of(command("check_exist_upload", payload), "is_exist");
  };
  EXPECT_EQ(ask(L"{\"file_path\":\"" + to_wide(file.string()) + L"\"}"), "true");
  EXPECT_EQ(ask(L"{\"file_path\":\"/other.mp4\"}"), "false");
  // A payload that cannot be parsed still gets an answer, "false".
  EXPECT_EQ(ask(L"not json"), "false");
}

TEST_F(Commands, UnknownUploadCommandSavesAndOtherNamesDoNothing) {
  command("nothing_known");
  // An empty list is written as a file with an empty "tasks" array, not left out.
  EXPECT_EQ(read_task_file("uploading"), "{\"tasks\":[]}");
  // Removed so that any save caused by the next message would show as a new file.
  std::filesystem::remove(task_folder() / "uploading");
  Memory_Buffer reply(nullptr, 1024, 1);
  // Sent directly, because the name has to lie outside the "upload_pl." family: such a message
  // must neither save the lists nor write to the reply buffer.
  h.send("internal.json", 0, reinterpret_cast<std::intptr_t>(&reply),
         reinterpret_cast<std::intptr_t>("other.add"), reinterpret_cast<std::intptr_t>(L"{}"));
  EXPECT_FALSE(std::filesystem::exists(task_folder() / "uploading"));
  EXPECT_EQ(reply.length(), 0u);
}

}  // namespace
}  // namespace aro::test::upl
