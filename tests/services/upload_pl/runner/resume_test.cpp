// An upload whose process ends in the middle resumes after a restart: the
// task file brings the task back, the gateway's bitmap tells which pieces
// it lacks, and only the pieces that were in flight go again. Killed, the
// process leaves the file its last save wrote; stopped (SIGTERM), it
// writes the task as it stood, and the next log-in loads it by itself.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "common/text/text_convert.h"
#include "tests/services/upload_pl/support/upl_fixture.h"
#include "tests/support/name_lookups.h"
#include "tests/support/test_env.h"

extern char** environ;

namespace aro::test::upl {
namespace {

class Resume : public Upload_Fixture {
 protected:
  static constexpr int k_pieces = 48;
  static constexpr int k_task_id = 77;

  void SetUp() override {
    Upload_Fixture::SetUp();
    sim().set_value("site2.piece_size", "65536");
    sim().set_value("site2.fault.piece", "kind=delay;delay=40");
    file = make_file("resume.mp4", k_pieces * 65536 - 100, 53);
  }

  // The child uploads the file as this test's user until it is sent sig,
  // once a good part of the pieces is on the gateway; false when it did
  // not get that far or did not end as the signal ends it.
  bool upload_in_a_child_until(int sig) {
    const std::string child = ARO_UPL_CHILD;
    std::vector<std::string> args = {child, plugin_file(), uid, file.string()};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawn(&pid, child.c_str(), nullptr, nullptr, argv.data(), environ) != 0) {
      return false;
    }
    const bool under_way = wait_for([&] { return gateway_requests("/upload").size() >= 12; },
                                    std::chrono::seconds(30));
    ::kill(pid, sig);
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (!under_way) return false;
    return sig == SIGKILL ? WIFSIGNALED(status) : WIFEXITED(status) && WEXITSTATUS(status) == 0;
  }

  // The upload of the child's task is finished, whole, with one upload
  // request and at most the pieces in flight sent twice.
  void expect_finished_once(const std::string& item) {
    ASSERT_TRUE(pulse_until_state(k_task_id, 2));
    EXPECT_EQ(item_id_of(k_task_id), item);
    EXPECT_EQ(gateway_requests("/mps3/upreq").size(), 1u);
    EXPECT_EQ(sim().value("site2.finished." + item), "1");
    EXPECT_LE(std::stoi(sim().value("site2.resent." + item)), 3);
    EXPECT_EQ(sha256_of(sim().value("site2.file." + item)), sha256_of(file));
  }

  std::string unfinished_item() {
    const std::string item = gateway_requests("/upload").front().query_param("iid");
    EXPECT_NE(sim().value("site2.finished." + item), "1");
    EXPECT_LT(std::stoi(sim().value("site2.posts." + item)), k_pieces);
    return item;
  }

  std::filesystem::path file;
};

TEST_F(Resume, KilledProcessResumesAndSendsAtMostThreePiecesTwice) {
  ASSERT_TRUE(upload_in_a_child_until(SIGKILL));
  const std::string item = unfinished_item();

  sim().set_value("site2.fault.piece", "");
  command("load_old_tasks");
  ASSERT_EQ(sent("service-name.gui.uploading-load").size(), 1u);
  expect_finished_once(item);
}

TEST_F(Resume, AnUploadStoppedBySigtermIsLoadedShownAndResumedAtTheNextLogIn) {
  ASSERT_TRUE(upload_in_a_child_until(SIGTERM));
  const std::string item = unfinished_item();
  const auto saved = entries_of(bo::common::to_wide(read_task_file("uploading")));
  ASSERT_EQ(saved.size(), 1u);
  EXPECT_EQ(saved[0].at("id"), std::to_string(k_task_id));
  EXPECT_EQ(saved[0].at("state"), "0");

  // The program starts again and the user logs in; the window asks for
  // nothing.
  sim().set_value("site2.fault.piece", "");
  log_out();
  h.clear();
  log_in();
  const auto loaded = sent("service-name.gui.uploading-load");
  ASSERT_EQ(loaded.size(), 1u);
  const auto tasks = entries_of(loaded[0].payload);
  ASSERT_EQ(tasks.size(), 1u);
  EXPECT_EQ(tasks[0].at("id"), std::to_string(k_task_id));
  EXPECT_EQ(tasks[0].at("info_title"), "resumed");
  expect_finished_once(item);
}

int setting_of_the_run(const char* name, int otherwise) {
  const char* text = std::getenv(name);
  return text && std::atoi(text) > 0 ? std::atoi(text) : otherwise;
}

// Tasks that wait on a gateway whose name is never answered, in a program
// stopped and started again and again: each run ends in order, every task
// is kept, and once the name is answered every file arrives whole.
// ARO_RESTART_TASKS and ARO_RESTARTS set how many (203 and 12 to soak it).
TEST_F(Resume, TasksWaitingOnANameNeverAnsweredOutlastRestartsAndArriveWhole) {
  const int task_count = setting_of_the_run("ARO_RESTART_TASKS", 12);
  const int restarts = setting_of_the_run("ARO_RESTARTS", 3);
  sim().set_value("site2.fault.piece", "");
  const std::string gateway = sim().settings().at("site2_gateway");
  use_settings(
      {{"site2_gateway", never_answered_name("restart") + gateway.substr(gateway.find(':'))}});
  std::vector<std::string> files;
  for (int i = 0; i < task_count; ++i)
    files.push_back(make_file("r" + std::to_string(i) + ".mp4", 70000 + 997 * i, 200 + i).string());
  const auto said = make_temp_subdir("restarts") / "child.out";
  for (int run = 0; run < restarts; ++run) {
    SCOPED_TRACE("run " + std::to_string(run + 1));
    const std::string child = ARO_UPL_CHILD;
    std::vector<std::string> args = {child, plugin_file(), uid};
    // The first run adds the tasks; the others load them at the log-in.
    if (run == 0) args.insert(args.end(), files.begin(), files.end());
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t out;
    posix_spawn_file_actions_init(&out);
    posix_spawn_file_actions_addopen(&out, 1, said.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = 0;
    ASSERT_EQ(posix_spawn(&pid, child.c_str(), &out, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&out);
    // Logged in, its tasks running, each looking the name up.
    EXPECT_TRUE(wait_for(
        [&] {
          std::stringstream text;
          text << std::ifstream(said).rdbuf();
          return text.str().find("adding") != std::string::npos &&
                 entries_of(bo::common::to_wide(read_task_file("uploading"))).size() ==
                     static_cast<std::size_t>(task_count);
        },
        std::chrono::seconds(60)));
    ::kill(pid, SIGTERM);
    int status = 0;
    ::waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    EXPECT_EQ(entries_of(bo::common::to_wide(read_task_file("uploading"))).size(),
              static_cast<std::size_t>(task_count));
  }

  // The name is answered again: the next log-in uploads every task.
  use_settings({{"site2_gateway", gateway}});
  log_out();
  h.clear();
  log_in();
  const auto saved = entries_of(bo::common::to_wide(read_task_file("uploading")));
  ASSERT_EQ(saved.size(), static_cast<std::size_t>(task_count));
  for (const Entry& task : saved) {
    const int id = std::stoi(task.at("id"));
    ASSERT_TRUE(pulse_until_state(id, 2, std::chrono::seconds(120))) << task.at("file_name");
    EXPECT_EQ(sha256_of(sim().value("site2.file." + item_id_of(id))),
              sha256_of(task.at("file_name")));
  }
}

}  // namespace
}  // namespace aro::test::upl
