// A file's way to the site: created, sent in slices by parallel workers,
// checked and committed; instant uploads, resumed uploads and pauses.

#include <gtest/gtest.h>

#include "tests/services/upload_vs/common/upload_vs_fixture.h"
#include "tests/support/test_env.h"

namespace aro::test {
namespace {

using sitesim::Peer;

class UploadFlow : public Upload_Vs_Fixture {};

TEST_F(UploadFlow, ThreeWorkersSendTheFileAndItArrivesIdentical) {
  sim().set_value("site1_slice_bytes", "65536");
  const auto file = make_file("clip.mp4", 1 << 20);
  const std::string id = add_one(file.string());
  ASSERT_FALSE(id.empty());
  ASSERT_TRUE(wait_status(id, "9"));
  const auto record = only_upload();
  EXPECT_TRUE(record.committed);
  EXPECT_EQ(read_file(record.assembled_path), read_file(file));
  EXPECT_EQ(sitesim::site1::upload_store().cancels, 0);
  EXPECT_EQ(record.duplicates, 0);
  EXPECT_GE(journal().count(Peer::site1, "/gupload/new_slice"), 3u);
  EXPECT_EQ(journal().count(Peer::site1, "/gupload/upload_slice"), 16u);
}

}  // namespace
}  // namespace aro::test
