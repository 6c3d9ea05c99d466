// The plug-in in a process of its own: killed in the middle of an upload
// and started again, and fresh before it ever read the upload rules.

#include <gtest/gtest.h>

#include <csignal>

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
    bo::platform::Child_Start s;
    s.argv = {ARO_UPLOAD_VS_CHILD, ARO_UPLOAD_VS_PLUGIN, mode, user_id_, file};
    s.die_with_parent = true;
    return s;
  }
};

TEST_F(UploadRestart, AnUploadKilledMidwayResumesAndArrivesIdentical) {
  sim().set_value("site1_slice_bytes", "32768");
  Fault slow;
  slow.delay_ms = 100;
  set_fault(Peer::site1, "/gupload/upload_slice", slow);
  const auto file = make_file("killed.mp4", 32768 * 40 + 123);
  int pid = 0;
  ASSERT_EQ(bo::platform::start_child(child("upload", file.string()), &pid), 0);
  ASSERT_TRUE(
      journal().wait_count(Peer::site1, "/gupload/upload_slice", 8, std::chrono::seconds(30)));
  // The list with the upload's token is written soon after the slices began.
  ASSERT_TRUE(wait_for(
      [&] { return read_task_file("uploading.xml").find("token='") != std::string::npos; }));
  ASSERT_TRUE(bo::platform::kill_child(pid));
  int status = 0;
  ASSERT_EQ(bo::platform::wait_child(pid, 10000, &status), 1);
  EXPECT_EQ(status, 128 + SIGKILL);
  ASSERT_NE(read_task_file("uploading.xml").find("token='"), std::string::npos);

  clear_faults();
  journal().clear();
  send_packet(packet("upload.getuploadlist"));
  send_packet(packet("upload.startupload", "<all>1</all>"));
  ASSERT_TRUE(pulse_until([&] { return only_upload().committed; }, std::chrono::seconds(30)));
  const auto record = only_upload();
  EXPECT_EQ(read_file(record.assembled_path), read_file(file));
  // At most the slice each worker had in flight was sent twice.
  EXPECT_LE(record.duplicates, 3);
  EXPECT_EQ(journal().count(Peer::site1, "/v2/uploads/create.json"), 0u);
}

TEST_F(UploadRestart, BeforeTheUploadRulesAreKnownAnAddIsRefused) {
  sim().set_value("site1_spec_error", "1");
  const auto file = make_file("early.mp4", 1000);
  const auto out = bo::platform::run_captured(child("add-code", file.string()), 0, 60000, 4096);
  ASSERT_EQ(out.start_result, 0);
  EXPECT_EQ(out.exit_status, 0);
  EXPECT_EQ(out.output, "137");
}

}  // namespace
}  // namespace aro::test
