// A file's way to the site: created, sent in slices by parallel workers,
// checked and committed; instant uploads, pauses, removal and the limits
// of the scheduler.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>

#include "common/fs/digest.h"
#include "common/io/memory_buffer.h"
#include "common/text/url_escape.h"
#include "tests/services/upload_vs/common/upload_vs_fixture.h"
#include "tests/support/test_env.h"

namespace aro::test {
namespace {

using sitesim::Fault;
using sitesim::Peer;

// Adds two things to the shared fixture: a way to change the scheduler's upload limit while the
// service runs, and a count of the requests one path of the site received. The tests steer the
// service with window packets and judge it from three sides: the states it reports, the site's
// journal of requests, and the site's store of assembled files.
class UploadFlow : public Upload_Vs_Fixture {
 protected:
  // One test lowers the limit to one, so three is put back after each test; others count on three
  // tasks running at once. This comes before the base class tears down because the message still
  // goes through the harness.
  void TearDown() override {
    put_max_count(3);
    Upload_Vs_Fixture::TearDown();
  }
  // The message carries the address of a local buffer, which is gone when this method returns. The
  // receiver must therefore have finished reading it by the time send comes back.
  void put_max_count(int n) {
    const std::string xml =
        "<cf><param name='upload_max_count' value='" + std::to_string(n) + "'/></cf>";
    Memory_Buffer b;
    b.append(xml.data(), static_cast<uint32_t>(xml.size()));
    harness().send("internal.put-config", reinterpret_cast<std::intptr_t>(&b));
  }
  std::size_t count(const std::string& path) { return journal().count(Peer::site1, path); }
};

TEST_F(UploadFlow, ThreeWorkersSendTheFileAndItArrivesIdentical) {
  // Set before the task is added so the upload is cut by it: 1 MiB in slices of 65536 bytes makes
  // exactly 16, the number of slice requests expected below. With no duplicates allowed, each
  // slice goes out once.
  sim().set_value("site1_slice_bytes", "65536");
  const auto file = make_file("clip.mp4", 1 << 20);
  const std::string id = add_one(file.string());
  ASSERT_FALSE(id.empty());
  ASSERT_TRUE(wait_status(id, "9"));
  const auto record = only_upload();
  EXPECT_TRUE(record.committed);
  EXPECT_EQ(read_file(record.assembled_path), read_file(file));
  EXPECT_EQ(record.md5, bo::utils::file_md5_hex(file.string()));
  EXPECT_EQ(sitesim::site1::upload_store().cancels, 0);
  EXPECT_EQ(record.duplicates, 0);
  // Only a lower bound, one request for each of the three workers, while the number of slices sent
  // is exact.
  EXPECT_GE(count("/gupload/new_slice"), 3u);
  EXPECT_EQ(count("/gupload/upload_slice"), 16u);
  // Every slice went out as the gateway expects it.
  for (const auto& e : journal().find(Peer::site1, "/gupload/upload_slice")) {
    EXPECT_EQ(e.header("Agent"), "EBO/2.0.1.1200");
    EXPECT_EQ(e.header("Content-Type"), "application/x-www-form-urlencoded");
    // A search from position 0 that must match at 0 is a prefix test: the token comes first, then
    // the slice's task id, whose value is left open.
    EXPECT_EQ(e.query.rfind("upload_token=" + record.token + "&slice_task_id=", 0), 0u);
  }
  // Commit after the check, with the server's address.
  const auto commits = journal().find(Peer::site1, "/v2/uploads/commit.json");
  ASSERT_EQ(commits.size(), 1u);
  EXPECT_EQ(sitesim::form_value(commits[0].body, "upload_server_ip"), "127.0.0.1");
  EXPECT_EQ(sitesim::form_value(commits[0].body, "shareType"), "1");
  // The finished task leaves the list and its file once it was reported done.
  EXPECT_TRUE(
      wait_for([&] { return read_task_file("uploading.xml").find(id) == std::string::npos; }));
  bool completed = false;
  EXPECT_TRUE(wait_for([&] {
    // The value is whatever follows the last tab of the line, here "1" for an upload that
    // completed. If one batch holds several lines of this name, the last one decides.
    for (const auto& [name, line] : collect_stats()) {
      if (name == "mev-upload-vs-comp") completed = line.substr(line.rfind('\t') + 1) == "1";
    }
    return completed;
  }));
}

TEST_F(UploadFlow, TheCreateRequestCarriesEveryFieldEncoded) {
  // The space and the extra dot in the name are deliberate: the name has to be escaped in the
  // create request, and the extension sent to the gateway must be "mp4", what follows the last
  // dot, not "v1.mp4".
  const auto file = make_file("my clip.v1.mp4", 5000);
  send_packet(packet("upload.addupload",
                     "<videos><item file='" + xml_attr(file.string()) +
                         "' title='a b.c' description='x&amp;y' tags='' copyright='' "
                         "public='' pwd='p w' category='TV' album='A1' sync_pallo='1'/></videos>"));
  ASSERT_TRUE(journal().wait_count(Peer::site1, "/v2/uploads/create.json", 1));
  const auto e = journal().find(Peer::site1, "/v2/uploads/create.json")[0];
  const std::string md5 = bo::utils::file_md5_hex(file.string());
  // The whole body is compared as one string, so the order of the fields counts as well as their
  // values.
  EXPECT_EQ(e.body,
            "access_token=sim-access-token&client_id=9c41f07e6a5d1b32&title=a%20b%2Ec"
            "&tags=eBo&public_type=all&copyright_type=original&watch_password=p%20w"
            "&description=x%26y&file_md5=" +
                md5 + "&file_name=" + bo::utils::url_escape(file.string()) +
                "&file_size=5000&category=TV&playlist_id=A1&sync_pallo=1");
  ASSERT_TRUE(journal().wait_count(Peer::site1, "/gupload/create_file", 1));
  // Only what follows the first 161 characters is compared. A shorter body would make substr
  // throw, which fails the test too.
  EXPECT_EQ(journal().find(Peer::site1, "/gupload/create_file")[0].body.substr(161),
            "&file_size=5000&ext=mp4&slice_length=512");
}

TEST_F(UploadFlow, AFileTheSiteHasIsCommittedWithoutSending) {
  const auto file = make_file("known.mp4", 300000);
  // The site must know the digest before the task is added, or the create request could be
  // answered as for a new file.
  sim().set_value("site1_known_md5", bo::utils::file_md5_hex(file.string()));
  const std::string id = add_one(file.string());
  ASSERT_TRUE(wait_status(id, "9"));
  EXPECT_EQ(count("/gupload/create_file"), 0u);
  EXPECT_EQ(count("/gupload/upload_slice"), 0u);
  const auto commits = journal().find(Peer::site1, "/v2/uploads/commit.json");
  ASSERT_EQ(commits.size(), 1u);
  // No gateway took part in an instant upload, so the commit names no server, unlike the commit of
  // a file that was sent.
  EXPECT_EQ(commits[0].body.find("upload_server_ip"), std::string::npos);
}

TEST_F(UploadFlow, ACreateAnswerWithoutTheInstantFieldStillSendsTheFile) {
  sim().set_value("site1_instant_field", "omit");
  const auto file = make_file("plain.mp4", 200000);
  const std::string id = add_one(file.string());
  ASSERT_TRUE(wait_status(id, "9"));
  EXPECT_GT(count("/gupload/upload_slice"), 0u);
  EXPECT_EQ(read_file(only_upload().assembled_path), read_file(file));
}

TEST_F(UploadFlow, ATaskPausedDuringItsLastSliceKeepsItsBytesAndResumes) {
  sim().set_value("site1_slice_bytes", "65536");
  Fault slow;
  slow.delay_ms = 300;
  set_fault(Peer::site1, "/gupload/upload_slice", slow);
  // 131172 bytes make three slices, the last of 100 bytes, one for each worker. Once three slice
  // requests are in the journal nothing is left to hand out, and the delay holds the answers back
  // while the pause arrives.
  const auto file = make_file("paused.mp4", 65536 * 2 + 100);
  const std::string id = add_one(file.string());
  ASSERT_TRUE(journal().wait_count(Peer::site1, "/gupload/upload_slice", 3));
  send_packet(packet("upload.pauseupload", "<all>0</all><taskid><item>" + id + "</item></taskid>"));
  ASSERT_TRUE(wait_status(id, "5"));
  // The list is written as the last worker lets go. The pause did not wait
  // for the slices' answers, but the gateway had the slices whole.
  EXPECT_TRUE(wait_for([&] {
    return read_task_file("uploading.xml").find("state='5'") != std::string::npos;
  })) << read_task_file("uploading.xml");
  // Every byte has to be at the gateway before the restart. Otherwise the resumed task would
  // rightly send a slice, and the count of zero below would fail.
  ASSERT_TRUE(wait_for([&] { return only_upload().received_bytes == 65536 * 2 + 100; }));
  clear_faults();
  journal().clear();
  send_packet(packet("upload.startupload", "<all>1</all>"));
  ASSERT_TRUE(wait_status(id, "9"));
  // It went on where it was: no new create, no slice sent again.
  EXPECT_EQ(count("/v2/uploads/create.json"), 0u);
  EXPECT_EQ(count("/gupload/upload_slice"), 0u);
  EXPECT_EQ(read_file(only_upload().assembled_path), read_file(file));
}

TEST_F(UploadFlow, AStoppedUploadResumesWithItsTokenAfterANewLogin) {
  sim().set_value("site1_slice_bytes", "32768");
  Fault slow;
  slow.delay_ms = 50;
  set_fault(Peer::site1, "/gupload/upload_slice", slow);
  // Twenty slices, stopped after about six, so that much of the file is still to be sent when the
  // upload resumes.
  const auto file = make_file("resumed.mp4", 32768 * 20);
  const std::string id = add_one(file.string());
  ASSERT_TRUE(journal().wait_count(Peer::site1, "/gupload/upload_slice", 6));
  harness().send("internal.stop");
  login(3);
  clear_faults();
  // From here the journal holds the resumed upload alone, which the checks for a missing create
  // request and for the first gateway request rely on.
  journal().clear();
  login(1);
  send_packet(packet("upload.getuploadlist"));
  send_packet(packet("upload.startupload", "<all>1</all>"));
  ASSERT_TRUE(wait_status(id, "9"));
  // No create request, no digest: the check comes first.
  EXPECT_EQ(count("/v2/uploads/create.json"), 0u);
  for (const auto& s : reported_states()) EXPECT_NE(s.value("status"), "0");
  const auto entries = journal().entries();
  // Requests to other paths may come earlier; what matters is that the first one to the gateway is
  // the check, ahead of any slice.
  const auto first_gateway = std::find_if(entries.begin(), entries.end(), [](const auto& e) {
    return e.path.rfind("/gupload/", 0) == 0;
  });
  ASSERT_NE(first_gateway, entries.end());
  EXPECT_EQ(first_gateway->path, "/gupload/check");
  const auto record = only_upload();
  EXPECT_EQ(read_file(record.assembled_path), read_file(file));
  // A slice in flight at the stop may be sent again, at most one for each of the three workers.
  EXPECT_LE(record.duplicates, 3);
}

TEST_F(UploadFlow, RemovingARunningTaskStopsItAndCancelsItsUpload) {
  sim().set_value("site1_slice_bytes", "32768");
  Fault slow;
  slow.delay_ms = 100;
  set_fault(Peer::site1, "/gupload/upload_slice", slow);
  const std::string id = add_one(make_file("removed.mp4", 32768 * 10).string());
  // Two of ten slow slices are under way, so the task is removed in the middle of its transfer.
  ASSERT_TRUE(journal().wait_count(Peer::site1, "/gupload/upload_slice", 2));
  send_packet(
      packet("upload.removeupload", "<all>0</all><taskid><item>" + id + "</item></taskid>"));
  ASSERT_TRUE(journal().wait_count(Peer::site1, "/v2/uploads/cancel.json", 1));
  const auto cancel = journal().find(Peer::site1, "/v2/uploads/cancel.json")[0];
  EXPECT_EQ(cancel.query_param("upload_token"), only_upload().token);
  // Read without waiting: the task has to be out of the file by the time the site sees the cancel
  // request.
  EXPECT_EQ(read_task_file("uploading.xml").find(id), std::string::npos);
}

TEST_F(UploadFlow, ATaskRemovedWhileItsDigestIsComputedIsRetired) {
  // 96 MiB keeps the digest busy long enough for the removal, sent right after the add, to arrive
  // before it is done.
  const auto file = make_file("big.bin", 96u << 20);
  // The result is dropped on purpose: it takes the lines gathered so far, so that the one awaited
  // below comes from this task. A removed task ends its line with "2", where a completed one has
  // "1".
  collect_stats();
  const std::string id = add_one(file.string());
  send_packet(
      packet("upload.removeupload", "<all>0</all><taskid><item>" + id + "</item></taskid>"));
  ASSERT_TRUE(pulse_until([&] {
    for (const auto& [name, line] : collect_stats()) {
      if (name == "mev-upload-vs-comp") return line.substr(line.rfind('\t') + 1) == "2";
    }
    return false;
  }));
  EXPECT_EQ(count("/v2/uploads/create.json"), 0u);
}

TEST_F(UploadFlow, TheUploadLimitStartsThreeAndLowersTheRest) {
  Fault held;
  // Holding the create answers for two seconds keeps the first three tasks running while the limit
  // is checked and then lowered.
  held.delay_ms = 2000;
  set_fault(Peer::site1, "/v2/uploads/create.json", held);
  std::vector<std::string> files;
  for (int i = 0; i < 5; ++i)
    files.push_back(make_file("f" + std::to_string(i), 1000 + i).string());
  // One request: every file is checked first, then offered in order.
  std::vector<std::string> ids;
  for (const auto& item : add(files)) ids.push_back(item.value("id"));
  ASSERT_EQ(ids.size(), 5u);
  ASSERT_TRUE(
      pulse_until([&] { return last_status(ids[3]) == "7" && last_status(ids[4]) == "7"; }));
  // Lowered to one: the last two running tasks go back to waiting.
  put_max_count(1);
  // Looks through all reported states rather than the latest, since a task sent back to waiting
  // may have moved on before the next look.
  auto ever = [&](const std::string& id, const std::string& status) {
    for (const auto& s : reported_states()) {
      if (s.value("id") == id && s.value("status") == status) return true;
    }
    return false;
  };
  ASSERT_TRUE(pulse_until([&] { return ever(ids[2], "99") && ever(ids[1], "99"); }));
  EXPECT_FALSE(ever(ids[0], "99"));
  clear_faults();
  // One at a time, every task ends.
  for (const auto& id : ids) EXPECT_TRUE(wait_status(id, "9", std::chrono::seconds(30))) << id;
}

// The window asks for the list (a log-in, a page opened) while uploads end:
// the file it is read from lags behind the list, and a task that ended
// must not come back from it and stay listed for good.
TEST_F(UploadFlow, UploadsThatEndWhileTheListIsReadAgainStayGone) {
  sim().set_value("site1_slice_bytes", "16384");
  Fault slow;
  slow.delay_ms = 5;
  set_fault(Peer::site1, "/gupload/upload_slice", slow);
  std::vector<std::string> paths;
  // Files of 4, 5 and 6 slices, so the tasks tend to end at different moments while the list is
  // being read.
  for (int i = 0; i < 3; ++i)
    paths.push_back(make_file("e" + std::to_string(i) + ".bin", 16384 * (4 + i), 60 + i).string());
  std::vector<std::string> ids;
  for (const auto& item : add(paths)) ids.push_back(item.value("id"));
  ASSERT_EQ(ids.size(), 3u);
  std::atomic<bool> stop{false};
  std::thread reader([&] {
    while (!stop) send_packet(packet("upload.getuploadlist"));
  });
  // A failure is noted here instead of asserted in the loop: a fatal assertion would leave the
  // test with the reader still joinable, and destroying such a thread ends the whole program. The
  // assertion follows the join.
  bool ended = true;
  for (const auto& id : ids) {
    if (wait_status(id, "9", std::chrono::seconds(30))) continue;
    ended = false;
    ADD_FAILURE() << id << " ends as " << last_status(id);
  }
  stop = true;
  reader.join();
  ASSERT_TRUE(ended);
  // Asked once more, the service lists none of them.
  const std::size_t before = packets_named("upload.syncuploadlist").size();
  send_packet(packet("upload.getuploadlist"));
  const auto lists = packets_named("upload.syncuploadlist");
  for (std::size_t i = before; i < lists.size(); ++i) {
    Command_Packet p;
    ASSERT_TRUE(Command_Packet::parse_text(lists[i], p));
    for (const auto& e : p.lists["uploading"].entries)
      EXPECT_EQ(std::find(ids.begin(), ids.end(), e.value("id")), ids.end()) << e.value("id");
  }
  EXPECT_TRUE(wait_for([&] {
    return read_task_file("uploading.xml").find("<item") == std::string::npos;
  })) << read_task_file("uploading.xml");
}

TEST_F(UploadFlow, StartsPausesAndFinishesFromManyThreadsAtOnce) {
  sim().set_value("site1_slice_bytes", "16384");
  Fault slow;
  slow.delay_ms = 5;
  set_fault(Peer::site1, "/gupload/upload_slice", slow);
  std::vector<std::filesystem::path> files;
  // Three run, two wait.
  for (int i = 0; i < 5; ++i) {
    // Sizes run from 49152 bytes (3 slices) to 114692 (7 slices and 4 bytes). As they all differ,
    // so do the digests, by which a committed upload is later matched to its file.
    files.push_back(make_file("c" + std::to_string(i) + ".bin", 16384 * (3 + i) + i, 40 + i));
  }
  std::vector<std::string> paths;
  for (const auto& f : files) paths.push_back(f.string());
  std::vector<std::string> ids;
  for (const auto& item : add(paths)) ids.push_back(item.value("id"));
  ASSERT_EQ(ids.size(), 5u);
  // While the uploads run and end, the window layer pauses and starts them
  // (all, or one by one), asks for them and the pulse reports them.
  std::atomic<bool> stop{false};
  std::vector<std::thread> threads;
  threads.emplace_back([&] {
    for (int i = 0; !stop; ++i) {
      send_packet(packet(i % 2 ? "upload.startupload" : "upload.pauseupload", "<all>1</all>"));
      std::this_thread::sleep_for(std::chrono::milliseconds(15));
    }
  });
  threads.emplace_back([&] {
    for (int i = 0; !stop; ++i) {
      // Five ids against a cycle of three actions means every task gets its turn to be paused:
      // steps 0, 3, 6, 9 and 12 pause the ids at 0, 3, 1, 4 and 2. The other steps start one.
      const std::string& id = ids[static_cast<std::size_t>(i) % ids.size()];
      send_packet(packet(i % 3 ? "upload.startupload" : "upload.pauseupload",
                         "<all>0</all><taskid><item>" + id + "</item></taskid>"));
      send_packet(packet("upload.get-taskinfo", "<id>" + id + "</id>"));
    }
  });
  threads.emplace_back([&] {
    while (!stop) {
      harness().send("internal.pulse");
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  stop = true;
  // The threads use the ids and the stop flag by reference, so they must be joined before the test
  // can leave; it also ensures that no late pause undoes the final start.
  for (auto& t : threads) t.join();
  // Then everything is started once more and every upload ends whole.
  send_packet(packet("upload.startupload", "<all>1</all>"));
  clear_faults();
  for (const auto& id : ids) {
    EXPECT_TRUE(wait_status(id, "9", std::chrono::seconds(30))) << id << " " << last_status(id);
  }
  EXPECT_TRUE(wait_for([&] {
    return read_task_file("uploading.xml").find("<item") == std::string::npos;
  })) << read_task_file("uploading.xml");
  const auto uploads = sitesim::site1::upload_store().all();
  std::size_t committed = 0;
  for (const auto& u : uploads) {
    // Records that never reached a commit are passed over; only committed ones must match a file.
    if (!u.committed) continue;
    ++committed;
    const auto it = std::find_if(files.begin(), files.end(), [&](const auto& f) {
      return bo::utils::file_md5_hex(f.string()) == u.md5;
    });
    ASSERT_NE(it, files.end());
    EXPECT_EQ(read_file(u.assembled_path), read_file(*it));
  }
  // A file committed a second time would raise this above five, and a lost one would lower it.
  EXPECT_EQ(committed, files.size());
  // Nothing runs any more, and the scheduler's count says so.
  std::string last_packet;
  // Only the newest progress packet is judged, and it is kept outside the lambda so that a failure
  // can print it.
  EXPECT_TRUE(pulse_until([&] {
    const auto packets = packets_named("upload.updateupload");
    if (!packets.empty()) last_packet = packets.back();
    return last_packet.find("<livecount>0</livecount>") != std::string::npos;
  })) << "the last progress packet: "
      << last_packet;
}

}  // namespace
}  // namespace aro::test
