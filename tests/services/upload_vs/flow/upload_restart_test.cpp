// The plug-in in a process of its own: killed in the middle of an upload
// and started again, and fresh before it ever read the upload rules.

#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <sstream>
#include <vector>

#include "common/platform/process.h"
#include "tests/services/upload_vs/common/upload_vs_fixture.h"
#include "tests/support/test_env.h"

namespace aro::test {
namespace {

using sitesim::Fault;
using sitesim::Peer;

class UploadRestart : public Upload_Vs_Fixture {
 protected:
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

TEST_F(UploadProbe, FilesTheToolCannotMakeOutInTimeAreSentAsTheLowestClass) {
  // A limit the tool's first line (its pid noted) is reached within, on
  // a busy machine too.
  use_hanging_tool(2000);
  int pid = 0;
  ASSERT_EQ(bo::platform::start_child(child("upload", files(3)), &pid), 0);
  // Each probe is ended at its limit and its file goes on as "flv".
  const bool created =
      journal().wait_count(Peer::site1, "/v2/uploads/create.json", 3, std::chrono::seconds(60));
  const std::vector<int> tools = tool_pids();
  ::kill(pid, SIGTERM);
  int status = 0;
  EXPECT_EQ(bo::platform::wait_child(pid, 20000, &status), 1);
  ASSERT_TRUE(created) << read_task_file("uploading.xml");
  EXPECT_EQ(items_with("11", "114"), 0);
  EXPECT_EQ(tools.size(), 3u);
  // An ended tool is gone once it is reaped, which may take a moment.
  EXPECT_TRUE(wait_for([&] {
    for (const int tool : tools) {
      if (::kill(tool, 0) == 0) return false;
    }
    return true;
  }));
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
  // disk soon, though no upload has ended to write the list. (The slow
  // answers are no time-out: nothing fails to write the list either.)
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
  int pid = 0;
  ASSERT_EQ(bo::platform::start_child(child("upload", argv), &pid), 0);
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
  const bool listed =
      wait_for([&] { return items_listed() == files.size(); }, std::chrono::seconds(20));
  const std::size_t commits = journal().count(Peer::site1, "/v2/uploads/commit.json");
  ASSERT_TRUE(bo::platform::kill_child(pid));
  int status = 0;
  ASSERT_EQ(bo::platform::wait_child(pid, 10000, &status), 1);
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
  const bool all_committed = wait_for(
      [&] {
        std::size_t n = 0;
        for (const auto& u : sitesim::site1::upload_store().all()) n += u.committed;
        return n == files.size();
      },
      std::chrono::seconds(90));
  ::kill(pid, SIGTERM);
  EXPECT_EQ(bo::platform::wait_child(pid, 20000, &status), 1);
  ASSERT_TRUE(all_committed) << read_task_file("uploading.xml");
  for (const auto& u : sitesim::site1::upload_store().all()) {
    if (!u.committed) continue;
    const auto it = std::find_if(files.begin(), files.end(), [&](const std::string& f) {
      return read_file(u.assembled_path) == read_file(f);
    });
    EXPECT_NE(it, files.end()) << u.video_id;
  }
}

TEST_F(UploadRestart, AnUploadStoppedMidwayGoesOnByItselfAtTheNextLogIn) {
  const auto file = make_file("stopped.mp4", 32768 * 40 + 77, 7);
  int pid = 0;
  ASSERT_TRUE(start_slow_upload(file, &pid));
  // As at a SIGTERM of the program: the host stops the plug-in.
  ASSERT_EQ(::kill(pid, SIGTERM), 0);
  int status = 0;
  ASSERT_EQ(bo::platform::wait_child(pid, 20000, &status), 1);
  EXPECT_EQ(status, 0);
  ASSERT_FALSE(only_upload().committed);

  // Started again, the same account logs in; the window asks for the list
  // as it does after a log-in, and nobody presses start.
  clear_faults();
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

}  // namespace
}  // namespace aro::test
