// The timing of a wait for an unreachable server, driven by time points
// passed in: the pauses double up to the cap, a success starts them over,
// failures before the next attempt is due count once, and the failures end
// in giving up after the give-up time with no success.

#include "common/net/retry_backoff.h"

#include <gtest/gtest.h>

#include <chrono>
#include <vector>

namespace bo::net {
namespace {

using Clock = Retry_Backoff::Clock;
using std::chrono::milliseconds;

// One event at at_ms from the start: a failure (with what failed() must
// answer and the pause to the next attempt it must leave, -1 for any) or a
// success.
struct Step {
  int at_ms;
  bool fails;
  bool goes_on;
  int next_in_ms;
};

struct Case {
  const char* name;
  int first_pause_ms;
  int give_up_ms;
  std::vector<Step> steps;
};

TEST(RetryBackoff, PausesFollowTheFailuresAndSuccesses) {
  const std::vector<Case> cases = {
      {"pauses double from the first one",
       100,
       600000,
       {{0, true, true, 100},
        {100, true, true, 200},
        {300, true, true, 400},
        {700, true, true, 800}}},
      {"pauses stop at the cap",
       10000,
       600000,
       {{0, true, true, 10000},
        {10000, true, true, 20000},
        {30000, true, true, 30000},
        {60000, true, true, 30000}}},
      {"a first pause above the cap is the cap", 90000, 600000, {{0, true, true, 30000}}},
      {"a success starts the pauses over",
       100,
       600000,
       {{0, true, true, 100},
        {100, true, true, 200},
        {300, false, true, 0},
        {310, true, true, 100}}},
      {"failures before the next attempt count once",
       100,
       600000,
       {{0, true, true, 100},
        {10, true, true, 90},
        {99, true, true, 1},
        {100, true, true, 200},
        {150, true, true, 150}}},
      {"the last attempt comes at the give-up time",
       400,
       1000,
       {{0, true, true, 400}, {400, true, true, 600}, {1000, true, false, -1}}},
      {"a success resets the give-up time",
       400,
       1000,
       {{0, true, true, 400},
        {400, true, true, 600},
        {999, false, true, 0},
        {1000, true, true, 400},
        {1400, true, true, 600},
        {2000, true, false, -1}}},
      {"no give-up time gives up at the first failure", 100, 0, {{0, true, false, -1}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Retry_Backoff backoff;
    backoff.configure(c.first_pause_ms, c.give_up_ms);
    const Clock::time_point start = Clock::now();
    for (const Step& s : c.steps) {
      SCOPED_TRACE(s.at_ms);
      const Clock::time_point now = start + milliseconds(s.at_ms);
      if (s.fails) {
        EXPECT_EQ(backoff.failed(now), s.goes_on);
        EXPECT_TRUE(backoff.waiting());
      } else {
        backoff.got_through();
        EXPECT_FALSE(backoff.waiting());
        EXPECT_EQ(backoff.next_attempt(), Clock::time_point{});
      }
      if (s.next_in_ms >= 0) {
        EXPECT_EQ(backoff.until_next(now), milliseconds(s.next_in_ms));
      }
    }
  }
}

TEST(RetryBackoff, ConfigureEndsAWaitAndTheTimeLeftNeverGoesBelowZero) {
  Retry_Backoff backoff;
  backoff.configure(100, 600000);
  const Clock::time_point start = Clock::now();
  ASSERT_TRUE(backoff.failed(start));
  EXPECT_EQ(backoff.next_attempt(), start + milliseconds(100));
  EXPECT_EQ(backoff.until_next(start + milliseconds(500)), milliseconds(0));
  backoff.configure(200, 600000);
  EXPECT_FALSE(backoff.waiting());
  EXPECT_EQ(backoff.until_next(start), milliseconds(0));
  ASSERT_TRUE(backoff.failed(start + milliseconds(500)));
  EXPECT_EQ(backoff.until_next(start + milliseconds(500)), milliseconds(200));
}

}  // namespace
}  // namespace bo::net
