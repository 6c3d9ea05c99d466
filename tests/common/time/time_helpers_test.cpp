/*
 * Checks the conversion of seconds to counter ticks, the nanosecond counter itself and the text of
 * a local time. The texts depend on the time zone, so a guard object sets the process-wide TZ for
 * one table row at a time.
 */
#include "common/time/time_helpers.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>

namespace {

// Runs the checks in a fixed time zone and restores the previous one.
class TimeZone {
 public:
  explicit TimeZone(const char* tz) {
    if (const char* old = std::getenv("TZ")) old_ = old, had_ = true;
    setenv("TZ", tz, 1);
    tzset();
  }
  ~TimeZone() {
    if (had_)
      setenv("TZ", old_.c_str(), 1);
    else
      unsetenv("TZ");
    tzset();
  }

 private:
  std::string old_;
  // Tells whether TZ existed at all, since the destructor either sets the old text again or
  // removes the variable.
  bool had_ = false;
};

TEST(TimeHelpers, SecondsToTicksAtAGivenFrequency) {
  const struct {
    int64_t seconds;
    uint64_t frequency;
    // Seconds times frequency, with 0 for a negative span and the largest value where the product
    // passes 64 bits.
    uint64_t ticks;
  } cases[] = {
      {604800, 10000000, 6048000000000ull},  // one week at 10 MHz
      {1, 1000000000, 1000000000ull},
      {0, 10000000, 0},
      {-5, 10000000, 0},
      {315360000, 1000000000, 315360000000000000ull},  // ten years in ns: no overflow
      {INT64_MAX, 1000000000, UINT64_MAX},             // saturates
  };
  for (const auto& c : cases)
    EXPECT_EQ(bo::utils::seconds_to_ticks(c.seconds, c.frequency), c.ticks) << c.seconds;
  // Without a frequency the counter's own is used, so 3 seconds are 3000000000 ticks.
  EXPECT_EQ(bo::utils::seconds_to_ticks(3), 3 * bo::common::counter_frequency());
}

TEST(TimeHelpers, CounterIsMonotonicNanoseconds) {
  EXPECT_EQ(bo::common::counter_frequency(), 1000000000ull);
  const uint64_t a = bo::common::query_performance_counter();
  const uint64_t b = bo::common::query_performance_counter();
  EXPECT_LE(a, b);
  EXPECT_GT(a, 0u);
}

TEST(TimeHelpers, TimeTextIsLocalTime) {
  const struct {
    // POSIX zones count westwards, so "CST-8" is 8 hours ahead of UTC and 22:13:20 becomes
    // 06:13:20 on the next day.
    const char* tz;
    int64_t t;
    const char* text;
  } cases[] = {
      {"UTC0", 0, "1970-01-01 00:00:00"},
      {"UTC0", 1700000000, "2023-11-14 22:13:20"},
      {"CST-8", 1700000000, "2023-11-15 06:13:20"},
      {"UTC0", -1, ""},
      {"UTC0", INT64_MAX, ""},
  };
  for (const auto& c : cases) {
    TimeZone zone(c.tz);
    EXPECT_EQ(bo::utils::time_text(c.t), c.text) << c.tz << " " << c.t;
  }
  EXPECT_EQ(bo::utils::time_text().size(), 19u);
}

}  // namespace
