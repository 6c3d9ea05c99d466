// What the window learns of a finished upload: the whole file as sent, and
// the site's review state, release date and duration without being asked;
// and an account without a second-site id, which uploads nothing.

#include <gtest/gtest.h>

#include "tests/services/upload_pl/support/upl_fixture.h"
#include "tests/support/test_env.h"

namespace aro::test::upl {
namespace {

class FinishedReport : public Upload_Fixture {
 protected:
  // Adds a file and waits, without a pulse, until the gateway finished it;
  // the item id.
  std::string upload_unwatched(int* id) {
    *id = add(make_file("done.mp4", 6 * 262144 + 99, 61));
    std::string item;
    EXPECT_TRUE(wait_for([&] {
      const auto finish = gateway_requests("/finish");
      if (finish.empty()) return false;
      item = finish.back().query_param("iid");
      return sim().value("site2.finished." + item) == "1";
    }));
    return item;
  }
};

TEST_F(FinishedReport, AFinishedUploadIsReportedAtAHundredPercent) {
  int id = 0;
  upload_unwatched(&id);
  // The pieces ended between two reports (here: before the first one).
  ASSERT_TRUE(pulse_until_state(id, 2));
  Entry e;
  ASSERT_TRUE(latest_update(id, &e));
  EXPECT_EQ(e["progress"], "100");
}

TEST_F(FinishedReport, TheSitesStateDateAndDurationFollowWithoutARefreshCommand) {
  int id = 0;
  const std::string item = upload_unwatched(&id);
  sim().set_value("site2.item." + item + ".duration", "6040");
  ASSERT_TRUE(pulse_until_state(id, 2));
  Entry uploaded;
  ASSERT_TRUE(pulse_while_not([&] {
    for (const auto& m : sent("service-name.gui.uploaded-refresh")) {
      for (const Entry& e : entries_of(m.payload)) {
        if (e.at("item_id") == item) uploaded = e;
      }
    }
    return !uploaded.empty();
  }));
  EXPECT_EQ(uploaded["item_state"], "12");
  EXPECT_EQ(uploaded["release_date"], "2024-01-02 03:04");
  EXPECT_EQ(uploaded["item_duration"], "6040");
  EXPECT_EQ(uploaded["item_url"].empty(), false);
}

TEST_F(FinishedReport, AnAccountWithoutASecondSiteIdUploadsNothingAndGetsNoFolder) {
  // The user service writes "0" for a first-site account not bound to a
  // second-site one.
  log_out();
  uid = "0";
  log_in();
  const int id = add(make_file("nobody.mp4", 262144, 62));
  ASSERT_TRUE(pulse_until_state(id, 3));
  Entry e;
  ASSERT_TRUE(latest_update(id, &e));
  EXPECT_EQ(e["error_code"], "303014000");
  EXPECT_TRUE(gateway_requests("/mps3/upreq").empty());
  command("noop");
  EXPECT_FALSE(std::filesystem::exists(task_folder()));
}

}  // namespace
}  // namespace aro::test::upl
