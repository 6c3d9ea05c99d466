// Uploads through the real plug-in against the simulated gateway: the whole
// run, the digest shortcut, token expiry, stops and failures.

#include <gtest/gtest.h>

#include "tests/services/upload_pl/support/upl_fixture.h"
#include "tests/support/test_env.h"

namespace aro::test::upl {
namespace {

class UploadRun : public Upload_Fixture {};

TEST_F(UploadRun, SendsEveryPieceAndMovesTheTaskToTheUploadedList) {
  const auto file = make_file("clip.mp4", 5 * 262144 + 1234, 7);
  const int id = add(file);
  ASSERT_NE(id, 0);
  ASSERT_TRUE(pulse_until_state(id, 2));
  const std::string item = item_id_of(id);
  ASSERT_FALSE(item.empty());
  EXPECT_GT(std::stoull(item), 1ull << 32);
  EXPECT_EQ(sim().value("site2.finished." + item), "1");
  EXPECT_EQ(sim().value("site2.posts." + item), "6");
  EXPECT_LE(std::stoi(sim().value("site2.max_in_flight." + item)), 3);
  EXPECT_EQ(sha256_of(sim().value("site2.file." + item)), sha256_of(file));
  // The next pulse moves it.
  pulse();
  const std::string uploaded = read_task_file("uploaded");
  EXPECT_NE(uploaded.find("\"item_id\": \"" + item + "\""), std::string::npos) << uploaded;
  EXPECT_EQ(read_task_file("uploading"), "{\"tasks\":[]}");
}

}  // namespace
}  // namespace aro::test::upl
