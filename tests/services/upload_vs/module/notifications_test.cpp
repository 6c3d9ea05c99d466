// What the service tells the window layer on its own, and when it keeps
// quiet.

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "tests/services/upload_vs/common/upload_vs_fixture.h"
#include "tests/support/test_env.h"

namespace aro::test {
namespace {

using sitesim::Fault;
using sitesim::Peer;

class UploadVsNotifications : public Upload_Vs_Fixture {};

// Whether a progress packet reports the task with that status.
bool reports(const std::string& text, const std::string& id, const std::string& status) {
  Command_Packet p;
  Command_Packet::parse_text(text, p);
  for (const auto& e : p.lists["states"].entries) {
    if (e.value("id") == id && e.value("status") == status) return true;
  }
  return false;
}

TEST_F(UploadVsNotifications, NothingIsSentUntilTheWindowLayerHasSpoken) {
  login(3);
  harness().clear();
  login(1);
  write_file(task_folder() / "uploading.xml", "<task><item id='1' errorcode='100'/></task>");
  Memory_Buffer reply;
  // The same request through "internal.interaction" does not link.
  const std::string text = packet("upload.getuploadlist");
  Memory_Buffer in;
  in.append(text.data(), static_cast<uint32_t>(text.size()));
  harness().send("internal.interaction", reinterpret_cast<std::intptr_t>(&in),
                 reinterpret_cast<std::intptr_t>(&reply));
  harness().send("internal.pulse");
  EXPECT_EQ(harness().count("service-name.gui.upload-vs"), 0u);
  send_packet(packet("upload.getuploadlist"));
  EXPECT_GE(harness().count("service-name.gui.upload-vs"), 1u);
  // Receivers that do not exist are not addressed.
  EXPECT_EQ(harness().count("service-name.cal.send"), 0u);
  EXPECT_EQ(harness().count("service-name.interaction.upload.updateupload"), 0u);
}

TEST_F(UploadVsNotifications, ProgressPacketsFollowATaskToItsEnd) {
  const auto file = make_file("a.bin", 200000);
  const std::string id = add_one(file.string());
  ASSERT_FALSE(id.empty());
  ASSERT_TRUE(wait_status(id, "9"));
  // Once the list is empty: one packet with no states and "livecount" 0,
  // then silence.
  ASSERT_TRUE(pulse_until([&] {
    const auto packets = packets_named("upload.updateupload");
    Command_Packet last;
    Command_Packet::parse_text(packets.back(), last);
    return last.lists["states"].entries.empty() && last.items["livecount"].text == "0";
  }));
  const std::size_t sent = packets_named("upload.updateupload").size();
  for (int i = 0; i < 5; ++i) harness().send("internal.pulse");
  EXPECT_EQ(packets_named("upload.updateupload").size(), sent);
  // The commit came with the task's ids.
  const auto commits = packets_named("upload.commit");
  ASSERT_EQ(commits.size(), 1u);
  Command_Packet c;
  Command_Packet::parse_text(commits[0], c);
  ASSERT_EQ(c.lists["states"].entries.size(), 1u);
  EXPECT_EQ(c.lists["states"].entries[0].value("id"), id);
  EXPECT_EQ(c.lists["states"].entries[0].value("commit"), "1");
  EXPECT_FALSE(c.lists["states"].entries[0].value("vid").empty());
  // The "done" report names the video.
  for (const auto& s : reported_states()) {
    if (s.value("status") != "9") continue;
    EXPECT_EQ(s.value("videoid"), s.value("vid"));
    EXPECT_EQ(s.value("progress"), "1000");
  }
}

TEST_F(UploadVsNotifications, AFinishedTaskIsLastReportedDoneWhileAPulseIsStillSending) {
  // A slow commit keeps the task in its final phase ("99") long enough for
  // a pulse to report it there.
  Fault slow;
  slow.delay_ms = 500;
  slow.times = 1;
  set_fault(Peer::site1, "/v2/uploads/commit.json", slow);
  const std::string id = add_one(make_file("a.bin", 200000).string());
  ASSERT_FALSE(id.empty());
  const std::string listed = "id='" + id + "'";
  // The list is written soon after the start.
  ASSERT_TRUE(
      wait_for([&] { return read_task_file("uploading.xml").find(listed) != std::string::npos; }));

  // The pulse thread's packet with "99" is held on its way to the window
  // layer until the worker that finished the task has let it go (it leaves
  // the uploading file after its final report).
  std::atomic<bool> held{false};
  std::atomic<bool> let_go{false};
  std::thread::id pulser;
  struct Restore {
    ~Restore() { harness().answer("service-name.gui.upload-vs", Plugin_Harness::Answer{}); }
  } restore;
  std::thread pulses([&] {
    pulser = std::this_thread::get_id();
    harness().answer("service-name.gui.upload-vs", [&](const Recorded_Message& m) {
      if (m.thread != pulser || held || !reports(m.bytes, id, "99")) return 0;
      held = true;
      let_go = wait_for(
          [&] { return read_task_file("uploading.xml").find(listed) == std::string::npos; },
          std::chrono::seconds(20));
      return 0;
    });
    pulse_until([&] { return held.load(); });
  });
  pulses.join();
  ASSERT_TRUE(held);
  ASSERT_TRUE(let_go);
  // The held packet went out before the final one, not after it.
  EXPECT_EQ(last_status(id), "9");
}

TEST_F(UploadVsNotifications, APausedTaskIsReportedOncePerStatus) {
  Fault f;
  f.delay_ms = 500;
  set_fault(Peer::site1, "/v2/uploads/create.json", f);
  const std::string id = add_one(make_file("a.bin", 100).string());
  send_packet(packet("upload.pauseupload", "<all>0</all><taskid><item>" + id + "</item></taskid>"));
  ASSERT_TRUE(wait_status(id, "5"));
  for (int i = 0; i < 5; ++i) harness().send("internal.pulse");
  int reports = 0;
  for (const auto& s : reported_states())
    reports += s.value("id") == id && s.value("status") == "5";
  EXPECT_EQ(reports, 1);
}

// The digest's figure is shown while it is made; a task that has its
// digest and waits for an upload server it cannot reach reports the part of
// the file the server holds (none), not a finished digest's 1000.
TEST_F(UploadVsNotifications, ATaskWaitingAfterItsDigestReportsTheBytesTheServerHolds) {
  sim().set_value("site1_upload_server_uri", "nowhere.invalid");
  const std::string id = add_one(make_file("w.bin", 300000).string());
  ASSERT_FALSE(id.empty());
  const auto waits = [&] {
    for (const auto& s : reported_states())
      if (s.value("id") == id && s.value("waiting") == "1") return true;
    return false;
  };
  ASSERT_TRUE(pulse_until(waits));
  for (const auto& s : reported_states()) {
    if (s.value("id") != id || s.value("waiting") != "1") continue;
    EXPECT_EQ(s.value("progress"), "0") << "status " << s.value("status");
  }
  send_packet(packet("upload.removeupload", "<all>1</all>"));
}

}  // namespace
}  // namespace aro::test
