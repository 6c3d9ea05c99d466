// The plug-in in a process of its own: killed in the middle of an upload
// and started again, and fresh before it ever read the upload rules.

#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>
#include <vector>

#include "common/platform/process.h"
#include "tests/services/upload_vs/common/upload_vs_fixture.h"
#include "tests/support/name_lookups.h"
#include "tests/support/test_env.h"

namespace aro::test {
namespace {

using sitesim::Fault;
using sitesim::Peer;

class UploadRestart : public Upload_Vs_Fixture {
 protected:
  // The plug-ins the tests start in processes of their own take the user's
  // task folder: this one lets go of it (one process at a time keeps it).
  void SetUp() override {
    Upload_Vs_Fixture::SetUp();
    login(3);
  }
  // The uploads the site has committed so far.
  static std::size_t committed_uploads() {
    std::size_t n = 0;
    for (const auto& u : sitesim::site1::upload_store().all()) n += u.committed;
    return n;
  }
  bo::platform::Child_Start child(const std::string& mode, const std::string& file) {
    return child(mode, std::vector<std::string>{file});
  }
  bo::platform::Child_Start child(const std::string& mode, const std::vector<std::string>& files) {
    bo::platform::Child_Start s;
    s.argv = {ARO_UPLOAD_VS_CHILD, ARO_UPLOAD_VS_PLUGIN, mode, user_id_};
    s.argv.insert(s.argv.end(), files.begin(), files.end());
    s.die_with_parent = true;
    return s;
  }
  // A child that uploads the file slowly, once slices have arrived and the
  // list holds what a resume needs: the upload's token and its server's
  // address. The list is written in the background, up to a second after
  // a change: the one on disk while the first slices go may still be the
  // one written before the create ("token=''"), and a kill then leaves a
  // task that creates another upload.
  bool start_slow_upload(const std::filesystem::path& file, int* pid) {
    sim().set_value("site1_slice_bytes", "32768");
    Fault slow;
    slow.delay_ms = 100;
    set_fault(Peer::site1, "/gupload/upload_slice", slow);
    if (bo::platform::start_child(child("upload", file.string()), pid) != 0) return false;
    return journal().wait_count(Peer::site1, "/gupload/upload_slice", 8,
                                std::chrono::seconds(30)) &&
           wait_for([&] {
             const std::string token = only_upload().token;
             const std::string list = read_task_file("uploading.xml");
             return !token.empty() && list.find("token='" + token + "'") != std::string::npos &&
                    list.find("sever='127.0.0.1'") != std::string::npos;
           });
  }
  // Items of the uploading file with this state and error code.
  int items_with(const std::string& state, const std::string& error) {
    const std::string text = read_task_file("uploading.xml");
    int n = 0;
    for (std::size_t at = 0; (at = text.find("<item ", at)) != std::string::npos; ++at) {
      const std::string item = text.substr(at, text.find("/>", at) - at);
      n += item.find(" state='" + state + "'") != std::string::npos &&
           item.find(" errorcode='" + error + "'") != std::string::npos;
    }
    return n;
  }
};

// A stand-in ffmpeg that notes its pid and never answers; the plug-in in
// the child reads these settings when it starts.
class UploadProbe : public UploadRestart {
 protected:
  void use_hanging_tool(int limit_ms) {
    tool_ = make_temp_subdir("hanging_ffmpeg");
    write_file(tool_ / "ffmpeg",
               "#!/bin/sh\necho $$ >> \"$(dirname \"$0\")/pids\"\nexec sleep 600\n");
    std::filesystem::permissions(tool_ / "ffmpeg", std::filesystem::perms::owner_all);
    use_settings(
        {{"ffmpeg_folder", tool_.string()}, {"upload_probe_timeout_ms", std::to_string(limit_ms)}});
  }
  std::vector<int> tool_pids() {
    std::vector<int> out;
    std::istringstream in(std::filesystem::exists(tool_ / "pids") ? read_file(tool_ / "pids") : "");
    for (int pid; in >> pid;) out.push_back(pid);
    return out;
  }
  std::vector<std::string> files(int n) {
    std::vector<std::string> out;
    for (int i = 0; i < n; ++i) {
      out.push_back(make_file("p" + std::to_string(i) + ".mp4", 5000, i).string());
    }
    return out;
  }
  std::filesystem::path tool_;
};

TEST_F(UploadProbe, NoUploadWaitsForItsProbe) {
  // Tools that hang far beyond the test: the files are uploaded all the
  // same, while a probe still runs.
  use_hanging_tool(600000);
  int pid = 0;
  ASSERT_EQ(bo::platform::start_child(child("upload", files(3)), &pid), 0);
  const bool committed =
      journal().wait_count(Peer::site1, "/v2/uploads/commit.json", 3, std::chrono::seconds(60));
  // A probe runs all the same, beside the uploads.
  const bool running = wait_for([&] {
    for (const int tool : tool_pids()) {
      if (::kill(tool, 0) == 0) return true;
    }
    return false;
  });
  ::kill(pid, SIGTERM);
  int status = 0;
  EXPECT_EQ(bo::platform::wait_child(pid, 20000, &status), 1);
  EXPECT_TRUE(committed) << read_task_file("uploading.xml");
  EXPECT_TRUE(running);
}

TEST_F(UploadProbe, ToolsPastTheirLimitAreEndedOneAfterAnother) {
  // A limit the tool's first line (its pid noted) is reached within, on
  // a busy machine too: a tool that stands still is ended, and the next
  // file's probe begins. The site refuses the uploads, so the tasks stay
  // listed (a task that has left the list is not probed).
  sim().set_value("site1_create_error", "120010999");
  use_hanging_tool(1000);
  int pid = 0;
  ASSERT_EQ(bo::platform::start_child(child("upload", files(3)), &pid), 0);
  const bool probed = wait_for([&] { return tool_pids().size() == 3; }, std::chrono::seconds(60));
  const std::vector<int> tools = tool_pids();
  // An ended tool is gone once it is reaped, which may take a moment.
  const bool ended = wait_for([&] {
    for (const int tool : tools) {
      if (::kill(tool, 0) == 0) return false;
    }
    return true;
  });
  ::kill(pid, SIGTERM);
  int status = 0;
  EXPECT_EQ(bo::platform::wait_child(pid, 20000, &status), 1);
  ASSERT_TRUE(probed) << read_task_file("uploading.xml");
  EXPECT_TRUE(ended);
  EXPECT_EQ(items_with("11", "114"), 0);
}

TEST_F(UploadProbe, AStopEndsTheProbesThatRun) {
  // Probes far longer than the test: the add answers all the same (the
  // child pulses only then), and a stop ends the tools.
  use_hanging_tool(600000);
  int pid = 0;
  ASSERT_EQ(bo::platform::start_child(child("upload", files(3)), &pid), 0);
  ASSERT_TRUE(wait_for([&] { return !tool_pids().empty(); }, std::chrono::seconds(20)));
  ASSERT_EQ(::kill(pid, SIGTERM), 0);
  int status = 0;
  ASSERT_EQ(bo::platform::wait_child(pid, 20000, &status), 1);
  EXPECT_EQ(status, 0);
  const std::vector<int> tools = tool_pids();
  EXPECT_TRUE(wait_for([&] {
    for (const int tool : tools) {
      if (::kill(tool, 0) == 0) return false;
    }
    return true;
  }));
  // The stopped tasks go on at the next start; none was refused.
  EXPECT_EQ(items_with("11", "114"), 0);
}

TEST_F(UploadRestart, AnUploadKilledMidwayResumesAndArrivesIdentical) {
  const auto file = make_file("killed.mp4", 32768 * 40 + 123);
  int pid = 0;
  ASSERT_TRUE(start_slow_upload(file, &pid));
  ASSERT_TRUE(bo::platform::kill_child(pid));
  int status = 0;
  ASSERT_EQ(bo::platform::wait_child(pid, 10000, &status), 1);
  EXPECT_EQ(status, 128 + SIGKILL);
  ASSERT_NE(read_task_file("uploading.xml").find("token='"), std::string::npos);

  clear_faults();
  journal().clear();
  login(1);
  send_packet(packet("upload.getuploadlist"));
  send_packet(packet("upload.startupload", "<all>1</all>"));
  ASSERT_TRUE(pulse_until([&] { return only_upload().committed; }, std::chrono::seconds(30)))
      << "uploads on the site: " << sitesim::site1::upload_store().all().size() << ", creates "
      << journal().count(Peer::site1, "/v2/uploads/create.json") << "; "
      << read_task_file("uploading.xml");
  const auto record = only_upload();
  EXPECT_EQ(read_file(record.assembled_path), read_file(file));
  // At most the slice each worker had in flight was sent twice.
  EXPECT_LE(record.duplicates, 3);
  EXPECT_EQ(journal().count(Peer::site1, "/v2/uploads/create.json"), 0u);
}

TEST_F(UploadRestart, TasksAddedBehindRunningOnesSurviveAKill) {
  // Three uploads run, slowly, for far longer than the test looks; two
  // more are added while they run and wait for their turn. They are on
  // disk soon, though no upload has ended to write the list: the list's
  // writer writes a change at most a pause of half a second after its last
  // write (or at once), and the write takes a moment: on disk within a
  // second, here with room for a busy machine. (The slow answers are no
  // time-out: nothing fails to write the list either.)
  constexpr auto kOnDiskWithin = std::chrono::milliseconds(500) + std::chrono::seconds(5);
  use_settings({{"upload_io_timeout_ms", "30000"}});
  sim().set_value("site1_slice_bytes", "32768");
  Fault slow;
  slow.delay_ms = 5000;
  set_fault(Peer::site1, "/gupload/upload_slice", slow);
  std::vector<std::string> files;
  for (int i = 0; i < 5; ++i) {
    files.push_back(make_file("k" + std::to_string(i) + ".mp4", 32768 * 24 + i, 60 + i).string());
  }
  std::vector<std::string> argv(files.begin(), files.begin() + 3);
  argv.push_back("+");
  argv.insert(argv.end(), files.begin() + 3, files.end());
  auto items_listed = [&] {
    const std::string text = read_task_file("uploading.xml");
    std::size_t items = 0;
    for (std::size_t at = 0; (at = text.find("<item ", at)) != std::string::npos; ++at) ++items;
    return items;
  };
  // Each file listed once: none lost, none twice.
  auto each_listed_once = [&] {
    const std::string text = read_task_file("uploading.xml");
    return items_listed() == files.size() &&
           std::all_of(files.begin(), files.end(), [&](const std::string& f) {
             const std::string item = "filename='" + f + "'";
             const std::size_t first = text.find(item);
             return first != std::string::npos && text.find(item, first + 1) == std::string::npos;
           });
  };
  // The child tells when its later add has been answered.
  const auto added = make_temp_subdir("added") / "added";
  int pid = 0;
  {
    const Env_Override tell("ARO_UPLOAD_CHILD_ADDED", added.string());
    ASSERT_EQ(bo::platform::start_child(child("upload", argv), &pid), 0);
  }
  // The three are sending (and listed, with their uploads) before the add.
  const bool running = wait_for(
      [&] {
        const auto uploads = sitesim::site1::upload_store().all();
        return uploads.size() == 3 &&
               std::all_of(uploads.begin(), uploads.end(),
                           [](const auto& u) { return u.received_bytes > 0; }) &&
               items_listed() == 3;
      },
      std::chrono::seconds(60));
  ASSERT_EQ(::kill(pid, running ? SIGUSR1 : SIGKILL), 0);
  ASSERT_TRUE(running) << read_task_file("uploading.xml");
  const bool answered =
      wait_for([&] { return std::filesystem::exists(added); }, std::chrono::seconds(60));
  const bool listed = answered && wait_for(each_listed_once, kOnDiskWithin);
  const std::size_t commits = journal().count(Peer::site1, "/v2/uploads/commit.json");
  ASSERT_TRUE(bo::platform::kill_child(pid));
  int status = 0;
  ASSERT_EQ(bo::platform::wait_child(pid, 10000, &status), 1);
  ASSERT_TRUE(answered) << "the later add was not answered";
  ASSERT_TRUE(listed) << read_task_file("uploading.xml");
  EXPECT_EQ(commits, 0u);

  // The gateway holds the slices the killed child had out until it has
  // answered their slow requests into the closed connections, and has "no
  // slice now" for them meanwhile. With the fast timing a worker's 100
  // waits last 4 s, less than those answers take, where a real client waits
  // 100 s: the child starts again once the gateway has let go of them.
  clear_faults();
  ASSERT_TRUE(wait_for(
      [] {
        for (const auto& u : sitesim::site1::upload_store().all()) {
          if (std::count(u.slice_state.begin(), u.slice_state.end(), 1) > 0) return false;
        }
        return true;
      },
      std::chrono::seconds(30)));

  // Started again, every task goes on and arrives whole.
  ASSERT_EQ(bo::platform::start_child(child("resume", "-"), &pid), 0);
  const bool all_committed =
      wait_for([&] { return committed_uploads() == files.size(); }, std::chrono::seconds(90));
  ::kill(pid, SIGTERM);
  EXPECT_EQ(bo::platform::wait_child(pid, 20000, &status), 1);
  ASSERT_TRUE(all_committed) << read_task_file("uploading.xml");
  // Each file arrived whole, once.
  std::map<std::string, int> arrived;
  for (const auto& u : sitesim::site1::upload_store().all()) {
    if (!u.committed) continue;
    const auto it = std::find_if(files.begin(), files.end(), [&](const std::string& f) {
      return read_file(u.assembled_path) == read_file(f);
    });
    EXPECT_NE(it, files.end()) << u.video_id;
    if (it != files.end()) ++arrived[*it];
  }
  for (const std::string& f : files) EXPECT_EQ(arrived[f], 1) << f;
}

TEST_F(UploadRestart, AnUploadStoppedMidwayGoesOnByItselfAtTheNextLogIn) {
  // Seconds of slices, more than a busy machine keeps the test from
  // looking; once it has looked, the gateway hands out no more until the
  // next start, so the stop always comes midway.
  const auto file = make_file("stopped.mp4", 32768 * 200 + 77, 7);
  int pid = 0;
  ASSERT_TRUE(start_slow_upload(file, &pid));
  sim().set_value("site1_gupload_hold", "1");
  // As at a SIGTERM of the program: the host stops the plug-in.
  ASSERT_EQ(::kill(pid, SIGTERM), 0);
  int status = 0;
  ASSERT_EQ(bo::platform::wait_child(pid, 20000, &status), 1);
  EXPECT_EQ(status, 0);
  ASSERT_FALSE(only_upload().committed);

  // Started again, the same account logs in; the window asks for the list
  // as it does after a log-in, and nobody presses start.
  clear_faults();
  sim().set_value("site1_gupload_hold", "0");
  journal().clear();
  ASSERT_EQ(bo::platform::start_child(child("resume", "-"), &pid), 0);
  const bool committed =
      wait_for([&] { return only_upload().committed; }, std::chrono::seconds(60));
  // Done, the task leaves the list, and the list its file.
  const std::string token = only_upload().token;
  EXPECT_TRUE(wait_for([&] {
    return read_task_file("uploading.xml").find("token='" + token + "'") == std::string::npos;
  }));
  ::kill(pid, SIGTERM);
  EXPECT_EQ(bo::platform::wait_child(pid, 20000, &status), 1);
  ASSERT_TRUE(committed) << read_task_file("uploading.xml");
  const auto record = only_upload();
  EXPECT_EQ(read_file(record.assembled_path), read_file(file));
  EXPECT_EQ(journal().count(Peer::site1, "/v2/uploads/create.json"), 0u);
}

// One process at a time keeps a user's tasks: while this one does, another
// (a second program on the same folder) refuses an add and says why, so
// nothing of the user's is sent twice; once this one lets go, it adds.
TEST_F(UploadRestart, ASecondProcessOnTheSameTasksAddsNothingAndSaysWhy) {
  login(1);
  const auto file = make_file("second.mp4", 1000);
  const auto refused = bo::platform::run_captured(child("add-code", file.string()), 0, 60000, 4096);
  EXPECT_EQ(refused.output, "141");
  login(3);
  const auto added = bo::platform::run_captured(child("add-code", file.string()), 0, 60000, 4096);
  EXPECT_EQ(added.output, "100");
}

// The log-in's request for the upload rules found no answer: an add is
// still taken (the task waits for the site like any other, and the site
// checks the size when the upload is made); a missing file is still not.
TEST_F(UploadRestart, BeforeTheUploadRulesAreKnownAnAddIsTaken) {
  sim().set_value("site1_spec_error", "1");
  const auto file = make_file("early.mp4", 1000);
  const struct {
    std::string file;
    const char* code;
  } cases[] = {{file.string(), "100"}, {file.string() + ".gone", "114"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    const auto out = bo::platform::run_captured(child("add-code", c.file), 0, 60000, 4096);
    ASSERT_EQ(out.start_result, 0);
    EXPECT_EQ(out.exit_status, 0);
    EXPECT_EQ(out.output, c.code);
  }
}

int setting_of_the_run(const char* name, int otherwise) {
  const char* text = std::getenv(name);
  return text && std::atoi(text) > 0 ? std::atoi(text) : otherwise;
}

// Tasks waiting on a site whose name does not resolve (as on a machine
// without a network: a name server that never answers, or one that says at
// once that there is no such name), in a program killed or stopped and
// started again and again while its look-ups run: no run crashes, each stop
// ends in order, every task is kept, the task list is the same byte for
// byte, and once the name is answered every file arrives whole.
// ARO_RESTART_TASKS and ARO_RESTARTS set how many (203 and 12 to soak it).
class UploadRestarts : public UploadRestart, public ::testing::WithParamInterface<bool> {};

TEST_P(UploadRestarts, TasksWaitingOnANameThatDoesNotResolveOutlastRestartsAndArriveWhole) {
  const bool never_answered = GetParam();
  const int task_count = setting_of_the_run("ARO_RESTART_TASKS", 12);
  const int restarts = setting_of_the_run("ARO_RESTARTS", 3);
  const std::string api = sim().settings().at("site1_api_base");
  std::string unresolved = api;
  unresolved.replace(unresolved.find("127.0.0.1"), 9,
                     never_answered ? never_answered_name("restart") : "restart.invalid");
  // Nothing gives a task up while the runs last.
  use_settings({{"site1_api_base", unresolved}, {"upload_give_up_ms", "3600000"}});
  std::vector<std::string> files;
  for (int i = 0; i < task_count; ++i) {
    files.push_back(make_file("r" + std::to_string(i) + ".mp4", 70000 + 997 * i, 200 + i).string());
  }
  const auto pulsed = make_temp_subdir("restarts") / "pulsed";
  const Env_Override tell("ARO_UPLOAD_CHILD_PULSED", pulsed.string());
  auto items_listed = [&] {
    const std::string text = read_task_file("uploading.xml");
    std::size_t items = 0;
    for (std::size_t at = 0; (at = text.find("<item ", at)) != std::string::npos; ++at) ++items;
    return items;
  };
  std::string first_saved;
  for (int run = 0; run < restarts; ++run) {
    SCOPED_TRACE("run " + std::to_string(run + 1));
    std::filesystem::remove(pulsed);
    // The first run adds the tasks; the others load them at the log-in.
    int pid = 0;
    ASSERT_EQ(
        bo::platform::start_child(run == 0 ? child("upload", files) : child("resume", "-"), &pid),
        0);
    // Its tasks listed and running a hundred pulses, each waiting on the
    // name.
    EXPECT_TRUE(wait_for(
        [&] {
          return std::filesystem::exists(pulsed) &&
                 items_listed() == static_cast<std::size_t>(task_count);
        },
        std::chrono::seconds(60)));
    // Still running: nothing crashed. Stopped in order after the first run
    // (which lists what it added), then killed and stopped by turns.
    int status = 0;
    EXPECT_EQ(bo::platform::wait_child(pid, 0, &status), 0) << "status " << status;
    const bool kill = run % 2 == 1;
    ::kill(pid, kill ? SIGKILL : SIGTERM);
    ASSERT_EQ(bo::platform::wait_child(pid, 60000, &status), 1);
    EXPECT_EQ(status, kill ? 128 + SIGKILL : 0);
    const std::string saved = read_task_file("uploading.xml");
    EXPECT_EQ(items_listed(), static_cast<std::size_t>(task_count));
    // Nothing of a task changes while its site's name goes unresolved. The
    // first run takes the digests (a running task is saved as "0" then);
    // the others reuse them and are saved as started, "1".
    if (run == 1) first_saved = saved;
    if (run >= 1) {
      EXPECT_EQ(saved, first_saved);
    }
  }

  // The name is answered again: the next start uploads every task.
  use_settings({{"site1_api_base", api}});
  int pid = 0;
  ASSERT_EQ(bo::platform::start_child(child("resume", "-"), &pid), 0);
  const bool all_committed =
      wait_for([&] { return committed_uploads() == files.size(); }, std::chrono::seconds(120));
  ::kill(pid, SIGTERM);
  int status = 0;
  EXPECT_EQ(bo::platform::wait_child(pid, 60000, &status), 1);
  ASSERT_TRUE(all_committed) << read_task_file("uploading.xml");
  std::map<std::string, int> arrived;
  for (const auto& u : sitesim::site1::upload_store().all()) {
    const auto it = std::find_if(files.begin(), files.end(), [&](const std::string& f) {
      return read_file(u.assembled_path) == read_file(f);
    });
    EXPECT_NE(it, files.end()) << u.video_id;
    if (it != files.end()) ++arrived[*it];
  }
  for (const std::string& f : files) EXPECT_EQ(arrived[f], 1) << f;
}

INSTANTIATE_TEST_SUITE_P(Names, UploadRestarts, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& name) {
                           return name.param ? "NeverAnswered" : "NoSuchName";
                         });

}  // namespace
}  // namespace aro::test
