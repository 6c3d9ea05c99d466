// The item update (the title, description and tags the site shows) goes
// beside the upload: the pieces and the finish do not need its answer, so
// a site that takes the update and never answers holds nothing up, and
// the update still lands when the site answers later.

#include <gtest/gtest.h>

#include "tests/services/upload_pl/support/upl_fixture.h"
#include "tests/support/test_env.h"

namespace aro::test::upl {
namespace {

class ItemUpdate : public Upload_Fixture {
 protected:
  std::size_t updates_asked() {
    return sim()
        .journal()
        .find(sitesim::Peer::site2, "/my/programs/service/updateItem.html")
        .size();
  }
};

TEST_F(ItemUpdate, AnUpdateTheSiteDoesNotAnswerHoldsUpNeitherThePiecesNorTheFinish) {
  sim().set_value("site2.update_item", "hold");
  const auto file = make_file("held_update.mp4", 3 * 262144 + 11, 91);
  const int id = add(file, L"beside");
  ASSERT_TRUE(pulse_until_state(id, 2));
  const std::string item = item_id_of(id);
  EXPECT_EQ(sha256_of(sim().value("site2.file." + item)), sha256_of(file));
  // The update was asked and is still unanswered.
  EXPECT_GE(updates_asked(), 1u);
  EXPECT_EQ(sim().value("site2.item." + item + ".title"), "");

  // Answered late, it still lands.
  sim().set_value("site2.update_item", "");
  EXPECT_TRUE(
      pulse_while_not([&] { return sim().value("site2.item." + item + ".title") == "beside"; }));
}

TEST_F(ItemUpdate, AnUpdateTheSiteRefusesIsNoReasonToFailTheUpload) {
  sim().set_fault(sitesim::Peer::site2, "/my/programs/service/updateItem.html", [] {
    sitesim::Fault f;
    f.status = 500;
    return f;
  }());
  const auto file = make_file("refused_update.mp4", 2 * 262144, 92);
  const int id = add(file, L"refused");
  ASSERT_TRUE(pulse_until_state(id, 2));
  EXPECT_EQ(sha256_of(sim().value("site2.file." + item_id_of(id))), sha256_of(file));
  EXPECT_GE(updates_asked(), 1u);
}

}  // namespace
}  // namespace aro::test::upl
