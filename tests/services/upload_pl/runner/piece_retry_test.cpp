// A piece whose POST fails in transport or on a server error is sent again
// after a pause; an answer refusing the piece fails the task at once.

#include <gtest/gtest.h>

#include <cerrno>

#include "tests/services/upload_pl/support/upl_fixture.h"
#include "tests/support/test_env.h"

namespace aro::test::upl {
namespace {

struct Passing_Fault {
  const char* name;
  const char* fault;  // the value of site2.fault.piece
  // A time-out shorter than the stall, when the case stalls.
  const char* io_timeout_ms;
  // The gateway never kept the piece, so it must come again (a gateway
  // that kept it says so when asked, and the piece is not sent twice).
  bool sent_again;
};

std::ostream& operator<<(std::ostream& out, const Passing_Fault& c) { return out << c.name; }

class PieceRetry : public Upload_Fixture, public ::testing::WithParamInterface<Passing_Fault> {
 protected:
  int upload_with(const std::string& fault, uint64_t pieces, unsigned seed) {
    sim().set_value("site2.fault.piece", fault);
    file = make_file("retried.mp4", pieces * 262144 - 100, seed);
    return add(file);
  }
  int number(const std::string& key) { return std::stoi(sim().value(key, "0")); }

  std::filesystem::path file;
};

TEST_P(PieceRetry, OneFailureIsSentAgainAndTheUploadFinishesWhole) {
  const Passing_Fault& c = GetParam();
  if (c.io_timeout_ms) use_settings({{"upload_io_timeout_ms", c.io_timeout_ms}});
  const int id = upload_with(c.fault, 4, 51);
  ASSERT_TRUE(pulse_until_state(id, 2));
  const std::string item = item_id_of(id);
  EXPECT_EQ(sha256_of(sim().value("site2.file." + item)), sha256_of(file));
  if (c.sent_again) {
    EXPECT_GE(number("site2.resent." + item), 1);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Faults, PieceRetry,
    ::testing::Values(
        Passing_Fault{"dropped_midway", "kind=drop;times=1", nullptr, true},
        Passing_Fault{"dropped_after_its_body", "kind=dropanswer;times=1", nullptr, true},
        Passing_Fault{"server_error", "kind=status500;times=1", nullptr, true},
        Passing_Fault{"stalled_past_the_time_out", "kind=delay;delay=1500;times=1", "600", false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(PieceRetry, ATrickledControlAnswerEndsItsCallWithinTheTimeOut) {
  use_settings({{"upload_io_timeout_ms", "600"}, {"upload_give_up_ms", "600"}});
  // The library form fails; the socket form's answer trickles.
  sim().set_value("site2.fault.upreq.lib", "kind=status500");
  sim().set_value("site2.fault.upreq.raw", "kind=trickle;delay=200");
  const int id = add(make_file("trickled.mp4", 262144, 55));
  ASSERT_TRUE(pulse_until_state(id, 3, std::chrono::seconds(10)));
  Entry e;
  ASSERT_TRUE(latest_update(id, &e));
  EXPECT_EQ(e["error_code"], std::to_string(302800000 + ETIMEDOUT));
}

TEST_F(PieceRetry, AnAnswerRefusingThePieceFailsTheTaskAtOnce) {
  const int id = upload_with(
      "kind=body;times=1;body={\"result\":\"error\",\"error\":\"bmd5 does not match\"}", 4, 52);
  ASSERT_TRUE(pulse_until_state(id, 3));
  Entry e;
  ASSERT_TRUE(latest_update(id, &e));
  EXPECT_EQ(e["error_code"], "303043000");
  EXPECT_EQ(number("site2.resent." + item_id_of(id)), 0);
}

TEST_F(PieceRetry, AServerThatKeepsFailingEndsTheTaskWhenTheWaitIsOver) {
  // No exchange waits beyond the give-up time: one long enough that a busy
  // machine's slow answer is not cut, so the last failure is the server's.
  use_settings({{"upload_give_up_ms", "3000"}});
  const int id = upload_with("kind=status500", 2, 53);
  ASSERT_TRUE(pulse_until_state(id, 3));
  Entry e;
  ASSERT_TRUE(latest_update(id, &e));
  EXPECT_EQ(e["error_code"], "303042000");
  EXPECT_GE(number("site2.resent." + item_id_of(id)), 1);
}

TEST_F(PieceRetry, AStopDuringThePauseEndsTheRunStoppedAndTheUploadResumes) {
  use_settings({{"upload_retry_pause_ms", "60000"}});
  const int id = upload_with("kind=status500", 1, 54);
  const std::string item_key = "site2.resent.";
  // The server keeps failing the piece: after the try at once the pauses
  // grow, and the run spends its time waiting in them.
  ASSERT_TRUE(pulse_while_not([&] {
    const std::string item = item_id_of(id);
    return !item.empty() && number(item_key + item) >= 4;
  }));
  command("stop", L"{\"all\":\"1\"}");
  ASSERT_TRUE(pulse_until_state(id, 4, std::chrono::seconds(5)));
  sim().set_value("site2.fault.piece", "");
  command("start", L"{\"all\":\"1\"}");
  ASSERT_TRUE(pulse_until_state(id, 2));
  EXPECT_EQ(sha256_of(sim().value("site2.file." + item_id_of(id))), sha256_of(file));
}

}  // namespace
}  // namespace aro::test::upl
