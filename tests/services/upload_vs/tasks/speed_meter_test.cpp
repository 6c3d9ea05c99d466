// The speed of a task: what the gateway acknowledged over the last seconds.

#include "services/upload_vs/tasks/speed_meter.h"

#include <gtest/gtest.h>

namespace bo::svc::upload {
namespace {

using std::chrono::milliseconds;

TEST(SpeedMeter, CountsAcknowledgedBytesOverTheLastSecondsOnly) {
  Speed_Meter meter;
  const auto t0 = Speed_Meter::Clock::now();
  EXPECT_EQ(meter.bytes_per_second(t0), 0);
  meter.acknowledged(1 << 20, t0);
  // A young run counts at least a second: the first slice is no burst.
  EXPECT_EQ(meter.bytes_per_second(t0 + milliseconds(1)), 1 << 20);
  meter.acknowledged(1 << 20, t0 + milliseconds(2000));
  EXPECT_EQ(meter.bytes_per_second(t0 + milliseconds(2000)), 1 << 20);
  // The first slice has left the window; the second is spread over it.
  EXPECT_EQ(meter.bytes_per_second(t0 + milliseconds(4000)), (1 << 20) / 3);
  // Nothing acknowledged for a window: nothing moves.
  EXPECT_EQ(meter.bytes_per_second(t0 + milliseconds(5500)), 0);
  meter.acknowledged(1000, t0 + milliseconds(6000));
  meter.reset();
  EXPECT_EQ(meter.bytes_per_second(t0 + milliseconds(6000)), 0);
}

}  // namespace
}  // namespace bo::svc::upload
