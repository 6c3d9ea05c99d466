// A file the gateway already has is not sent at all: the answer to the
// digest query comes before any piece goes out, also when the gateway could
// not be asked at first.

#include <gtest/gtest.h>

#include "common/fs/digest.h"
#include "tests/services/upload_pl/support/upl_fixture.h"
#include "tests/support/test_env.h"

namespace aro::test::upl {
namespace {

struct Instant_Case {
  const char* name;
  // The digest query's fault until both its forms have failed ("": none).
  const char* md5query_fault;
};

std::ostream& operator<<(std::ostream& out, const Instant_Case& c) { return out << c.name; }

class InstantUpload : public Upload_Fixture, public ::testing::WithParamInterface<Instant_Case> {
 protected:
  // The digest query's socket form, tried after its library form failed.
  std::size_t socket_digest_queries() const { return gateway_requests("/mps3/md5query").size(); }
  // The state the task ended in, "" while it runs.
  std::string end_state(int id) const {
    Entry e;
    if (!latest_update(id, &e)) return "";
    const std::string& s = e["state"];
    return s == "2" || s == "3" || s == "8" ? s : "";
  }
};

std::string lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

TEST_P(InstantUpload, AFileTheGatewayHasIsNotSent) {
  const Instant_Case& c = GetParam();
  // Large enough that hashing it takes a while: pieces that did not wait
  // for the answer would be on their way long before it.
  const uint64_t size = 24u << 20;
  const auto file = make_file("known.mp4", size, 29);
  sim().set_value("site2.known_md5", lower(bo::utils::file_md5_hex(file.string())));
  sim().set_value("site2.fault.md5query", c.md5query_fault);
  const uint64_t received_before = sim().raw_bytes_received(sitesim::Peer::site2);

  const int id = add(file);
  ASSERT_NE(id, 0);
  if (*c.md5query_fault != '\0') {
    ASSERT_TRUE(
        pulse_while_not([&] { return socket_digest_queries() >= 1 || !end_state(id).empty(); }));
    sim().set_value("site2.fault.md5query", "");
  }
  ASSERT_TRUE(pulse_while_not([&] { return !end_state(id).empty(); }, std::chrono::seconds(30)));
  EXPECT_EQ(end_state(id), "8");

  EXPECT_TRUE(gateway_requests("/upload").empty());
  // Only the calls' requests reached the gateway, none of the file's bytes.
  EXPECT_LT(sim().raw_bytes_received(sitesim::Peer::site2) - received_before, 64u * 1024);
  const auto finish = gateway_requests("/finish");
  ASSERT_FALSE(finish.empty());
  EXPECT_EQ(finish.back().query_param("mc"), "1");
}

INSTANTIATE_TEST_SUITE_P(DigestQuery, InstantUpload,
                         ::testing::Values(Instant_Case{"answered_at_once", ""},
                                           Instant_Case{"dropped_at_first", "kind=drop"},
                                           Instant_Case{"answered_500_at_first", "kind=status500"}),
                         [](const ::testing::TestParamInfo<Instant_Case>& info) {
                           return info.param.name;
                         });

}  // namespace
}  // namespace aro::test::upl
