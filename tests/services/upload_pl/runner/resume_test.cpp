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
#include <filesystem>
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

  // A child that uploads the file as this test's user; 0 when it could
  // not start.
  pid_t start_child() {
    const std::string child = ARO_UPL_CHILD;
    std::vector<std::string> args = {child, plugin_file(), uid, file.string()};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    return posix_spawn(&pid, child.c_str(), nullptr, nullptr, argv.data(), environ) == 0 ? pid : 0;
  }

  // The child uploads the file as this test's user until it is sent sig,
  // once a good part of the pieces is on the gateway; false when it did
  // not get that far or did not end as the signal ends it.
  bool upload_in_a_child_until(int sig) {
    // The child takes the user's task folder: this plug-in lets go of it
    // (one process at a time keeps it).
    log_out();
    const pid_t pid = start_child();
    if (pid == 0) return false;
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

  // The program starts again and the user logs in (the window asks for
  // nothing): the one task of the list the window is told.
  Entry loaded_at_the_next_log_in() {
    log_out();
    h.clear();
    log_in();
    const auto loaded = sent("service-name.gui.uploading-load");
    EXPECT_EQ(loaded.size(), 1u);
    const auto tasks = loaded.empty() ? std::vector<Entry>{} : entries_of(loaded[0].payload);
    EXPECT_EQ(tasks.size(), 1u);
    return tasks.empty() ? Entry{} : tasks[0];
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
  log_in();
  h.clear();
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

  sim().set_value("site2.fault.piece", "");
  Entry task = loaded_at_the_next_log_in();
  EXPECT_EQ(task["id"], std::to_string(k_task_id));
  EXPECT_EQ(task["info_title"], "resumed");
  expect_finished_once(item);
}

// A task that failed shows the progress of the pieces the gateway took,
// the same after a restart as before it: pieces that landed after the
// last report while it uploaded count in the report of its failure too.
TEST_F(Resume, AFailedTaskShowsTheSameProgressAfterARestart) {
  sim().set_value("site2.fault.piece", "kind=delay;delay=300");
  const int id = add(file, L"removed");
  ASSERT_TRUE(pulse_while_not([&] { return gateway_requests("/upload").size() >= 6; }));
  const std::string item = gateway_requests("/upload").front().query_param("iid");
  std::filesystem::remove(file);
  // The pieces on their way land; no report is made meanwhile.
  ASSERT_TRUE(wait_for([&] {
    const std::string posts = sim().value("site2.posts." + item, "0");
    return sim().value("site2.received." + item, "-") == posts;
  }));
  ASSERT_TRUE(pulse_until_state(id, 3));
  Entry failed;
  ASSERT_TRUE(latest_update(id, &failed));
  EXPECT_EQ(failed["error_code"], "301700001");

  Entry task = loaded_at_the_next_log_in();
  ASSERT_FALSE(task["progress"].empty());
  EXPECT_NEAR(std::stod(task["progress"]), std::stod(failed["progress"]), 0.01);
  EXPECT_GT(std::stod(failed["progress"]), 0);
}

// Two processes on one account's tasks would each send their pieces: the
// one that came second takes none of them, adds none and says why, and
// the first finishes its upload alone, each piece sent once.
TEST_F(Resume, ASecondProcessOnTheSameTasksSendsNothing) {
  log_out();
  const pid_t pid = start_child();
  ASSERT_NE(pid, 0);
  ASSERT_TRUE(
      wait_for([&] { return gateway_requests("/upload").size() >= 3; }, std::chrono::seconds(30)));
  // The child's task is in the task file by now: its pieces went.
  h.clear();
  log_in();
  EXPECT_TRUE(sent("service-name.gui.uploading-load").empty());
  const std::wstring refused =
      command("add", L"{\"tasks\":[{\"file_name\":\"" +
                         bo::common::to_wide(make_file("second.mp4", 65536, 54).string()) +
                         L"\",\"info_title\":\"second\"}]}");
  EXPECT_EQ(value_of(refused, "refused"), "folder_in_use");
  EXPECT_TRUE(sent_to("gui.upload.create_new_task").empty() ||
              entries_of(sent_to("gui.upload.create_new_task").back().payload).empty());
  sim().set_value("site2.fault.piece", "");
  const std::string item = gateway_requests("/upload").front().query_param("iid");
  const bool finished = wait_for([&] { return sim().value("site2.finished." + item) == "1"; },
                                 std::chrono::seconds(60));
  ::kill(pid, SIGTERM);
  int status = 0;
  ::waitpid(pid, &status, 0);
  ASSERT_TRUE(finished);
  EXPECT_EQ(gateway_requests("/mps3/upreq").size(), 1u);
  EXPECT_LE(std::stoi(sim().value("site2.resent." + item, "0")), 3);
  EXPECT_EQ(sha256_of(sim().value("site2.file." + item)), sha256_of(file));
}

int setting_of_the_run(const char* name, int otherwise) {
  const char* text = std::getenv(name);
  return text && std::atoi(text) > 0 ? std::atoi(text) : otherwise;
}

// Tasks that wait on a gateway whose name does not resolve (as on a
// machine without a network: a name server that never answers, or one that
// says at once that there is no such name), in a program killed or stopped
// and started again and again while its look-ups run: no run crashes, each
// stop ends in order, every task is kept, the task file is the same byte for
// byte, and once the name is answered every file arrives whole.
// ARO_RESTART_TASKS and ARO_RESTARTS set how many (203 and 12 to soak it).
class Restarts : public Resume, public ::testing::WithParamInterface<bool> {};

TEST_P(Restarts, TasksWaitingOnANameThatDoesNotResolveOutlastRestartsAndArriveWhole) {
  const bool never_answered = GetParam();
  const int task_count = setting_of_the_run("ARO_RESTART_TASKS", 12);
  const int restarts = setting_of_the_run("ARO_RESTARTS", 3);
  sim().set_value("site2.fault.piece", "");
  const std::string gateway = sim().settings().at("site2_gateway");
  const std::string name = never_answered ? never_answered_name("restart") : "restart.invalid";
  use_settings({{"site2_gateway", name + gateway.substr(gateway.find(':'))}});
  std::vector<std::string> files;
  for (int i = 0; i < task_count; ++i)
    files.push_back(make_file("r" + std::to_string(i) + ".mp4", 70000 + 997 * i, 200 + i).string());
  const auto said = make_temp_subdir("restarts") / "child.out";
  const auto child_said = [&] {
    std::stringstream text;
    text << std::ifstream(said).rdbuf();
    return text.str();
  };
  std::string first_saved;
  // Each child takes the user's task folder: this plug-in lets go of it.
  log_out();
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
    // Logged in, its tasks saved and running a hundred pulses, each
    // looking the name up.
    EXPECT_TRUE(wait_for(
        [&] {
          return child_said().find("pulsed 100") != std::string::npos &&
                 entries_of(bo::common::to_wide(read_task_file("uploading"))).size() ==
                     static_cast<std::size_t>(task_count);
        },
        std::chrono::seconds(60)));
    // Still running: nothing crashed. Stopped in order after the first run
    // (which saves what it added), then killed and stopped by turns.
    int status = 0;
    EXPECT_EQ(::waitpid(pid, &status, WNOHANG), 0) << "status " << status;
    const bool kill = run % 2 == 1;
    ::kill(pid, kill ? SIGKILL : SIGTERM);
    ::waitpid(pid, &status, 0);
    if (kill) {
      EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "status " << status;
    } else {
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    }
    const std::string saved = read_task_file("uploading");
    EXPECT_EQ(entries_of(bo::common::to_wide(saved)).size(), static_cast<std::size_t>(task_count));
    // Nothing of a task changes while its name goes unresolved.
    if (run == 0) first_saved = saved;
    EXPECT_EQ(saved, first_saved);
  }

  // The name is answered again: the next log-in uploads every task.
  use_settings({{"site2_gateway", gateway}});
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

INSTANTIATE_TEST_SUITE_P(Names, Restarts, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& name) {
                           return name.param ? "NeverAnswered" : "NoSuchName";
                         });

}  // namespace
}  // namespace aro::test::upl
