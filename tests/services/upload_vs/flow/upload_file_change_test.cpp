// A file changed or removed while it is sent: the upload stops at its next
// slice with a reason that says so, instead of sending the rest and
// failing at the commit; a start sends the file as it is now, from the
// start.

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "tests/services/upload_vs/common/upload_vs_fixture.h"
#include "tests/support/test_env.h"

namespace aro::test {
namespace {

using sitesim::Fault;
using sitesim::Peer;

constexpr std::size_t SLICE_BYTES = 65536;
constexpr std::size_t FILE_BYTES = SLICE_BYTES * 40;

class UploadFileChange : public Upload_Vs_Fixture {
 protected:
  void SetUp() override {
    Upload_Vs_Fixture::SetUp();
    sim().set_value("site1_slice_bytes", std::to_string(SLICE_BYTES));
    // Slices a tenth of a second apart: the upload is well under way, and
    // far from its end, when the file changes.
    Fault slow;
    slow.delay_ms = 100;
    set_fault(Peer::site1, "/gupload/upload_slice", slow);
  }
  // The task's report once it ended ("9" or "11").
  Reported_State run_to_end(const std::string& id) {
    Reported_State last;
    pulse_until(
        [&] {
          for (const auto& s : reported_states()) {
            if (s.value("id") == id) last = s;
          }
          return last.value("status") == "9" || last.value("status") == "11";
        },
        std::chrono::seconds(40));
    return last;
  }
  void start(const std::string& id) {
    send_packet(
        packet("upload.startupload", "<all>0</all><taskid><item>" + id + "</item></taskid>"));
  }
  // Whether the site committed an upload of the file as it is now.
  static bool committed_whole(const std::filesystem::path& file) {
    bool whole = false;
    for (const auto& r : sitesim::site1::upload_store().all()) {
      if (r.committed) whole = read_file(r.assembled_path) == read_file(file);
    }
    return whole;
  }
  // Between the cases of a test: the tasks go, and the slices crawl again.
  void next_case() {
    send_packet(packet("upload.removeupload", "<all>1</all>"));
    Fault slow;
    slow.delay_ms = 100;
    set_fault(Peer::site1, "/gupload/upload_slice", slow);
  }
};

enum class Change { overwrite, truncate, remove };

TEST_F(UploadFileChange, AChangedOrRemovedFileStopsItsUploadAndAStartSendsItAsItIsNow) {
  struct Case {
    const char* name;
    Change change;
    const char* detail;
  } cases[] = {
      // 64 KiB written over its start: the same size, a time perhaps
      // within the same second.
      {"overwritten in place", Change::overwrite, "file_changed"},
      {"cut short", Change::truncate, "file_changed"},
      {"removed", Change::remove, "file_removed"},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sitesim::site1::upload_store().clear();
    journal().clear();
    ++n;
    const auto file = make_file("changing" + std::to_string(n) + ".bin", FILE_BYTES, n);
    const std::string id = add_one(file.string());
    ASSERT_FALSE(id.empty());
    ASSERT_TRUE(journal().wait_count(Peer::site1, "/gupload/upload_slice", 3));
    switch (c.change) {
      case Change::overwrite: {
        std::fstream out(file, std::ios::in | std::ios::out | std::ios::binary);
        const std::string other(SLICE_BYTES, 'x');
        out.write(other.data(), static_cast<std::streamsize>(other.size()));
        break;
      }
      case Change::truncate: std::filesystem::resize_file(file, FILE_BYTES / 2); break;
      case Change::remove: std::filesystem::remove(file); break;
    }
    const Reported_State failed = run_to_end(id);
    EXPECT_EQ(failed.value("status"), "11");
    EXPECT_EQ(failed.value("errorcode"), "114");
    // The window layer tells the reason by it.
    EXPECT_EQ(failed.value("reason"), c.detail);
    // Stopped at the next slice: not the whole file sent first.
    EXPECT_LT(only_upload().received_bytes, FILE_BYTES / 2);
    EXPECT_EQ(journal().count(Peer::site1, "/v2/uploads/commit.json"), 0u);

    // A start sends the file as it is now, whole, as a new upload (the
    // site's upload of the earlier file is cancelled); a file that is gone
    // fails again with the same reason.
    const int cancels = sitesim::site1::upload_store().cancels.load();
    clear_faults();
    start(id);
    const Reported_State again = run_to_end(id);
    if (c.change == Change::remove) {
      EXPECT_EQ(again.value("status"), "11");
      EXPECT_EQ(again.value("reason"), "file_removed");
      EXPECT_EQ(journal().count(Peer::site1, "/v2/uploads/create.json"), 1u);
    } else {
      EXPECT_EQ(again.value("status"), "9");
      EXPECT_EQ(journal().count(Peer::site1, "/v2/uploads/create.json"), 2u);
      EXPECT_GT(sitesim::site1::upload_store().cancels.load(), cancels);
      EXPECT_TRUE(committed_whole(file));
    }
    next_case();
  }
}

// A task that failed because its file went says so after a restart too:
// the task file keeps why, and the list the window is sent holds it.
TEST_F(UploadFileChange, TheReasonOfAFailureIsKeptOverARestart) {
  const auto file = make_file("gone.bin", FILE_BYTES, 30);
  const std::string id = add_one(file.string());
  ASSERT_FALSE(id.empty());
  ASSERT_TRUE(journal().wait_count(Peer::site1, "/gupload/upload_slice", 3));
  std::filesystem::remove(file);
  ASSERT_EQ(run_to_end(id).value("reason"), "file_removed");

  login(3);
  login(1);
  // The window asks for the list after a log-in.
  send_packet(packet("upload.getuploadlist"));
  std::string listed;
  ASSERT_TRUE(pulse_until([&] {
    for (const std::string& p : packets_named("upload.syncuploadlist")) {
      if (p.find(id) != std::string::npos) listed = p;
    }
    return !listed.empty();
  }));
  EXPECT_NE(listed.find("file_removed"), std::string::npos) << listed;
  EXPECT_NE(read_task_file("uploading.xml").find("reason='file_removed'"), std::string::npos);
}

// Bytes changed while the upload was paused, under the same size, time and
// inode, where slices went already or where they are still to go: the
// start uploads the file as it is now (a new upload under its new digest),
// neither the earlier bytes nor a mix the site refuses.
TEST_F(UploadFileChange, BytesChangedUnderTheSameStampAreUploadedAsTheyAreNowOnAStart) {
  const struct {
    const char* name;
    std::size_t offset;
  } cases[] = {{"where slices went", 0}, {"where slices are to go", FILE_BYTES / 2}};
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    sitesim::site1::upload_store().clear();
    journal().clear();
    ++n;
    const auto file = make_file("same_stamp" + std::to_string(n) + ".bin", FILE_BYTES, 40 + n);
    const std::string id = add_one(file.string());
    ASSERT_FALSE(id.empty());
    ASSERT_TRUE(journal().wait_count(Peer::site1, "/gupload/upload_slice", 3));
    send_packet(
        packet("upload.pauseupload", "<all>0</all><taskid><item>" + id + "</item></taskid>"));
    ASSERT_TRUE(wait_status(id, "5"));
    ASSERT_TRUE(overwrite_keeping_stamp(file, c.offset, std::string(SLICE_BYTES, 'y')));
    clear_faults();
    start(id);
    const Reported_State done = run_to_end(id);
    EXPECT_EQ(done.value("status"), "9") << done.value("reason");
    EXPECT_EQ(journal().count(Peer::site1, "/v2/uploads/create.json"), 2u);
    EXPECT_TRUE(committed_whole(file));
    next_case();
  }
}

// A file changed during its upload and then put back under its size and
// time: the start takes its digest again rather than trusting them, and
// the site never refuses a commit of a mix.
TEST_F(UploadFileChange, AStartAfterAChangedFileTakesItsDigestAgain) {
  const auto file = make_file("put_back.bin", FILE_BYTES, 50);
  struct stat first {};
  ASSERT_EQ(::stat(file.c_str(), &first), 0);
  const std::string id = add_one(file.string());
  ASSERT_FALSE(id.empty());
  ASSERT_TRUE(journal().wait_count(Peer::site1, "/gupload/upload_slice", 3));
  ASSERT_TRUE(overwrite_keeping_stamp(file, FILE_BYTES / 2, std::string(SLICE_BYTES, 'y')));
  // The same bytes again, the time another: the upload sees a change.
  const timespec later[2] = {first.st_atim, {first.st_mtim.tv_sec + 5, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), later, 0), 0);
  const Reported_State failed = run_to_end(id);
  ASSERT_EQ(failed.value("reason"), "file_changed");
  // The time put back as the upload first saw it.
  const timespec back[2] = {first.st_atim, first.st_mtim};
  ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), back, 0), 0);
  clear_faults();
  start(id);
  const Reported_State done = run_to_end(id);
  EXPECT_EQ(done.value("status"), "9") << done.value("reason");
  EXPECT_EQ(journal().count(Peer::site1, "/v2/uploads/create.json"), 2u);
  EXPECT_EQ(journal().count(Peer::site1, "/v2/uploads/commit.json"), 1u);
  // The new upload began at the start: the old one's slices were not sent
  // on first.
  EXPECT_LT(journal().count(Peer::site1, "/gupload/upload_slice"),
            FILE_BYTES / SLICE_BYTES * 3 / 2);
  EXPECT_TRUE(committed_whole(file));
}

}  // namespace
}  // namespace aro::test
