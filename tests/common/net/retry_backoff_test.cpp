// The timing of a wait for an unreachable server, driven by time points
// passed in: the pauses double up to the cap, a success starts them over
// (the first try after it at once), failures before the next attempt is
// due count once, and the failures end in giving up after the give-up time
// with no success.

#include "common/net/retry_backoff.h"

#include <gtest/gtest.h>

#include <chrono>
#include <vector>

namespace bo::net {
namespace {

using Clock = Retry_Backoff::Clock;
using std::chrono::milliseconds;
using std::chrono::seconds;

// One event at at_ms from the start: a failure (with what failed() must
// answer and the pause to the next attempt it must leave, -1 for any; of
// a try that made progress when made_progress) or a success.
struct Step {
  int at_ms;
  bool fails;
  bool goes_on;
  int next_in_ms;
  bool made_progress = false;
};

struct Case {
  const char* name;
  int first_pause_ms;
  int give_up_ms;
  std::vector<Step> steps;
  int max_pause_ms = Retry_Backoff::MAX_PAUSE_MS;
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
      {"a success starts the pauses over, the first try again at once",
       100,
       600000,
       {{0, true, true, 100},
        {100, true, true, 200},
        {300, false, true, 0},
        {310, true, true, 0},
        {311, true, true, 100},
        {411, true, true, 200}}},
      {"right after a success: at once, then short pauses up to the cap",
       1000,
       600000,
       {{0, false, true, 0},
        {10, true, true, 0},
        {11, true, true, Retry_Backoff::QUICK_PAUSE_MS},
        {111, true, true, 200},
        {311, true, true, 400},
        {711, true, true, 800},
        {1511, true, true, 1500},
        {3011, true, true, 1500}},
       Retry_Backoff::CAPPED_PAUSE_MS},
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
        {1000, true, true, 0},
        {1010, true, true, 100},
        {1110, true, true, 200},
        {1310, true, true, 400},
        {1710, true, true, 290},
        {2000, true, false, -1}}},
      {"no give-up time gives up at the first failure", 100, 0, {{0, true, false, -1}}},
      {"a try that made progress is tried again after a short pause, whatever came before",
       1000,
       600000,
       {{0, true, true, 1000},
        {1000, true, true, 1500},
        {2500, true, true, Retry_Backoff::QUICK_PAUSE_MS, true},
        {2600, true, true, 200},
        {2800, true, true, Retry_Backoff::QUICK_PAUSE_MS, true},
        {2900, true, true, Retry_Backoff::QUICK_PAUSE_MS, true},
        {3000, true, true, 200}},
       Retry_Backoff::CAPPED_PAUSE_MS},
      {"a try that made progress, failing within a long pause, cuts it short",
       1000,
       600000,
       {{0, true, true, 1000},
        {1000, true, true, 1500},
        {1200, true, true, Retry_Backoff::QUICK_PAUSE_MS, true},
        {1250, true, true, 50}},
       Retry_Backoff::CAPPED_PAUSE_MS},
      {"a try that made progress puts off no attempt due sooner",
       1000,
       600000,
       {{0, true, true, 1000}, {1000, true, true, 1500}, {2450, true, true, 50, true}},
       Retry_Backoff::CAPPED_PAUSE_MS},
      {"a pause shorter than the quick one stays as it is",
       40,
       600000,
       {{0, true, true, 40, true}, {40, true, true, 40, true}, {80, true, true, 80}}},
      {"tries that made progress give up at the give-up time all the same",
       1000,
       1000,
       {{0, true, true, Retry_Backoff::QUICK_PAUSE_MS, true},
        {500, true, true, Retry_Backoff::QUICK_PAUSE_MS, true},
        {950, true, true, 50, true},
        {1000, true, false, -1, true}},
       Retry_Backoff::CAPPED_PAUSE_MS},
      {"the pauses stop at a second and a half unless told otherwise",
       1000,
       600000,
       {{0, true, true, 1000}, {1000, true, true, 1500}, {2500, true, true, 1500}},
       Retry_Backoff::CAPPED_PAUSE_MS},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Retry_Backoff backoff;
    backoff.configure(c.first_pause_ms, c.give_up_ms, c.max_pause_ms);
    const Clock::time_point start = Clock::now();
    for (const Step& s : c.steps) {
      SCOPED_TRACE(s.at_ms);
      const Clock::time_point now = start + milliseconds(s.at_ms);
      if (s.fails) {
        EXPECT_EQ(backoff.failed(now, s.made_progress), s.goes_on);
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

TEST(RetryBackoff, ALineThatMovedMeanwhileIsTriedAgainAtOnceButTheGiveUpTimeRunsOn) {
  Retry_Backoff backoff;
  backoff.configure(1000, 5000);
  const Clock::time_point start = Clock::now();
  ASSERT_TRUE(backoff.failed(start));
  EXPECT_EQ(backoff.until_next(start), milliseconds(1000));
  // Another transfer got through on the line: the next failure is a drop.
  backoff.moved();
  ASSERT_TRUE(backoff.failed(start + milliseconds(1000)));
  EXPECT_EQ(backoff.until_next(start + milliseconds(1000)), milliseconds(0));
  ASSERT_TRUE(backoff.failed(start + milliseconds(1001)));
  EXPECT_EQ(backoff.until_next(start + milliseconds(1001)),
            milliseconds(Retry_Backoff::QUICK_PAUSE_MS));
  // Nothing of this run got through: it gives up at its time all the same.
  backoff.moved();
  EXPECT_FALSE(backoff.failed(start + milliseconds(5000)));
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

TEST(RetryBackoff, TheDefaultCapIsTheCappedPause) {
  Retry_Backoff backoff;
  backoff.configure(1000, 600000);
  const Clock::time_point start = Clock::now();
  ASSERT_TRUE(backoff.failed(start));
  ASSERT_TRUE(backoff.failed(start + milliseconds(1000)));
  ASSERT_TRUE(backoff.failed(start + milliseconds(2500)));
  EXPECT_EQ(backoff.until_next(start + milliseconds(2500)),
            milliseconds(Retry_Backoff::CAPPED_PAUSE_MS));
}

TEST(RetryBackoff, APauseTheServerAskedForIsKeptUpToTheGiveUpTime) {
  Retry_Backoff backoff;
  backoff.configure(100, 10000);
  const Clock::time_point start = Clock::now();
  // Longer than the pause: the server's, shown at once.
  backoff.asked_to_wait(start, 3000);
  EXPECT_TRUE(backoff.shows_wait(start));
  EXPECT_EQ(backoff.until_next(start), milliseconds(3000));
  ASSERT_TRUE(backoff.failed(start + milliseconds(10)));
  EXPECT_EQ(backoff.until_next(start + milliseconds(10)), milliseconds(2990));
  // A success meanwhile does not end what was asked for.
  backoff.got_through();
  EXPECT_EQ(backoff.asked_left(start + milliseconds(1000)), milliseconds(2000));
  EXPECT_TRUE(backoff.shows_wait(start + milliseconds(1000)));
  // Once over: the pauses again, the first at once after the success.
  EXPECT_FALSE(backoff.shows_wait(start + milliseconds(3000)));
  ASSERT_TRUE(backoff.failed(start + milliseconds(3000)));
  EXPECT_EQ(backoff.until_next(start + milliseconds(3000)), milliseconds(0));
  // A failure before the next attempt, with a longer ask, puts it off.
  backoff.asked_to_wait(start + milliseconds(3050), 2000);
  ASSERT_TRUE(backoff.failed(start + milliseconds(3050)));
  EXPECT_EQ(backoff.until_next(start + milliseconds(3050)), milliseconds(2000));
  // Nor does a try that made progress shorten it.
  ASSERT_TRUE(backoff.failed(start + milliseconds(3100), true));
  EXPECT_EQ(backoff.until_next(start + milliseconds(3100)), milliseconds(1950));
  // Never beyond the give-up time, where the last attempt comes.
  backoff.asked_to_wait(start + milliseconds(5050), 3600000);
  ASSERT_TRUE(backoff.failed(start + milliseconds(5050)));
  EXPECT_EQ(backoff.next_attempt(), start + milliseconds(13000));
  EXPECT_FALSE(backoff.failed(start + milliseconds(13000)));
}

TEST(RetryBackoff, TheGiveUpTimeRunsFromTheFirstFailedCall) {
  Retry_Backoff backoff;
  backoff.configure(100, 1000);
  const Clock::time_point start = Clock::now();
  // The calls of a long attempt fail one after another: no wait yet.
  backoff.failing(start);
  EXPECT_FALSE(backoff.waiting());
  backoff.failing(start + milliseconds(600));
  // The attempt ends failed after the give-up time, counted from its
  // first failed call.
  EXPECT_FALSE(backoff.failed(start + milliseconds(1200)));
  // A success starts it over.
  backoff.got_through();
  backoff.failing(start + milliseconds(2000));
  EXPECT_TRUE(backoff.failed(start + milliseconds(2500)));
  EXPECT_FALSE(backoff.failed(start + milliseconds(3000)));
}

TEST(RetryBackoff, ALookUpUnansweredForAMomentShowsAsAWait) {
  Retry_Backoff backoff;
  backoff.configure(100, 600000);
  const Clock::time_point start = Clock::now();
  backoff.looking_up(start);
  EXPECT_FALSE(backoff.shows_wait(start));
  EXPECT_FALSE(backoff.shows_wait(start + Retry_Backoff::LOOKUP_SHOWN_AFTER - milliseconds(1)));
  EXPECT_TRUE(backoff.shows_wait(start + Retry_Backoff::LOOKUP_SHOWN_AFTER));
  // Only shown: no attempt is put off by it.
  EXPECT_FALSE(backoff.waiting());
  EXPECT_EQ(backoff.until_next(start + seconds(1)), milliseconds(0));
  backoff.looked_up();
  EXPECT_FALSE(backoff.shows_wait(start + seconds(1)));
}

}  // namespace
}  // namespace bo::net
