// The socket GET's name look-up: bounded by the GET's time-out (a name that
// finds no address in time is a gateway out of reach, worth waiting for),
// and ended at once when its call is interrupted: the task dropped (a
// log-out, the module's end) or its state changed (a stop).

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <thread>

#include "services/upload_pl/gateway/gateway_calls.h"
#include "services/upload_pl/settings/site2_settings.h"
#include "services/upload_pl/task/uploading_task.h"
#include "tests/support/name_lookups.h"
#include "tests/support/scoped_settings.h"
#include "tests/support/test_env.h"

namespace mev::svc::upload_pl {
namespace {

using Clock = std::chrono::steady_clock;

class GatewayLookUp : public ::testing::Test {
 protected:
  void use(const std::string& io_timeout_ms) {
    settings_ = std::make_unique<aro::test::Scoped_Settings>(
        std::initializer_list<std::pair<std::string, std::string>>{
            {"site2_gateway", aro::test::never_answered_name("gateway")},
            {"upload_io_timeout_ms", io_timeout_ms}});
    reload_site2_settings();
  }
  void TearDown() override {
    settings_.reset();
    reload_site2_settings();
  }

  std::unique_ptr<aro::test::Scoped_Settings> settings_;
};

TEST_F(GatewayLookUp, ANameNeverAnsweredEndsWithTheGetsTimeOutAsAGatewayAway) {
  use("1500");
  UploadingTask task;
  task.state = k_all_sent;
  Gateway_Calls g(task);
  const auto start = Clock::now();
  EXPECT_EQ(g.raw_isfinish(), -1);
  const auto took = Clock::now() - start;
  EXPECT_GE(took, std::chrono::milliseconds(1400));
  EXPECT_LT(took, std::chrono::seconds(5));
  EXPECT_TRUE(g.transient());
  EXPECT_EQ(task.info.run_error.load(), 302600000 + EHOSTUNREACH);
}

TEST_F(GatewayLookUp, ADroppedTaskDoesNotWaitForTheResolver) {
  use("60000");
  UploadingTask task;
  task.state = k_all_sent;
  task.abort = true;
  Gateway_Calls g(task);
  const auto start = Clock::now();
  EXPECT_EQ(g.raw_isfinish(), -1);
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(2));
  EXPECT_FALSE(g.transient());
}

TEST_F(GatewayLookUp, AStopEndsTheLookUpUnderWay) {
  use("60000");
  UploadingTask task;
  task.state = k_uploading;
  Gateway_Calls g(task);
  const int waiting = aro::test::unanswered_lookups();
  bool under_way = false;
  Clock::time_point stopped;
  std::thread stopper([&] {
    // Once the call's look-up waits for its answer.
    under_way = aro::test::wait_for([&] { return aro::test::unanswered_lookups() > waiting; },
                                    std::chrono::seconds(30));
    stopped = Clock::now();
    task.request_stop();
  });
  EXPECT_EQ(g.raw_isfinish(), -1);
  const auto ended = Clock::now();
  stopper.join();
  ASSERT_TRUE(under_way) << "the call never looked the gateway's name up";
  // Ended by the stop, well before the GET's own bound would end it.
  EXPECT_GE(ended, stopped);
  EXPECT_LT(ended - stopped, std::chrono::milliseconds(site2_settings().get_timeout_ms / 2));
  EXPECT_FALSE(g.transient());
}

}  // namespace
}  // namespace mev::svc::upload_pl
