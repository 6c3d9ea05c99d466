// The speed of a transfer from what the far end acknowledged: steady lines
// read steady figures whatever the size of the lumps, a stall falls to
// zero, a new run starts afresh.

#include "common/net/transfer_rate.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace bo::net {
namespace {

using std::chrono::milliseconds;

// The time s seconds after t0.
Transfer_Rate::Clock::time_point seconds_after(Transfer_Rate::Clock::time_point t0, double s) {
  return t0 + std::chrono::duration_cast<Transfer_Rate::Clock::duration>(
                  std::chrono::duration<double>(s));
}

// A steady line: lumps of lump_bytes acknowledged at rate bytes per
// second; `together` connections run side by side, so their lumps come in
// bunches of that many, `apart` seconds apart within a bunch. Every figure
// read after the first quarter minute is within `within` of the rate.
struct Line {
  double rate;
  uint64_t lump_bytes;
  int together;
  double within;
  double apart = 0.003;
};

TEST(TransferRate, SteadyLinesReadSteadyFiguresWhateverTheLumps) {
  const Line lines[] = {
      {20000, 524288, 1, 0.10},    // a slow line, first-site slices: one every 26 s
      {20000, 262144, 1, 0.10},    // second-site pieces
      {304000, 524288, 1, 0.15},   // a working line: a slice every 1.7 s
      {300000, 262144, 1, 0.15},   // one connection
      {5000000, 524288, 1, 0.15},  // loopback-fast
      {1500, 65536, 1, 0.10},      // a trickle
      {40000, 131072, 3, 0.10},    // three connections in step: bunches every 10 s
      {300000, 524288, 3, 0.15},
      // Connections that drift apart: lumps come in clusters a second
      // wide, then nothing for eight seconds.
      {40000, 131072, 3, 0.15, 1.0},
  };
  for (const Line& line : lines) {
    SCOPED_TRACE(std::to_string(line.rate) + " B/s, lumps of " + std::to_string(line.lump_bytes) +
                 " by " + std::to_string(line.together));
    Transfer_Rate rate;
    const auto t0 = Transfer_Rate::Clock::now();
    rate.reset(t0);
    const double every_s = line.together * line.lump_bytes / line.rate;  // between bunches
    const auto at = [&](double s) { return seconds_after(t0, s); };
    double next = every_s;
    const double end = std::max(240.0, 40 * every_s);
    for (double s = 0; s < end; s += every_s / 7) {
      while (next <= s) {
        for (int i = 0; i < line.together; ++i)
          rate.acknowledged(line.lump_bytes, at(next + line.apart * i));
        next += every_s;
      }
      if (s < std::max(15.0, 3 * every_s)) continue;
      const double shown = static_cast<double>(rate.bytes_per_second(at(s)));
      ASSERT_NEAR(shown, line.rate, line.rate * line.within) << "at " << s << " s";
    }
  }
}

// After a drop the sends go one at a time, then two: the lumps come
// evenly, then in pairs twice as far apart. Lumps that come closer than
// half the longest wait are no cluster to cut the span at: the figure
// read as each lump arrives through the change is the line's.
TEST(TransferRate, LumpsThatComeInPairsAfterSinglesReadTheLine) {
  const double rate = 40000;
  const uint64_t lump = 16384;  // one every 0.41 s
  for (const double apart : {0.1, 0.2}) {
    SCOPED_TRACE("a pair's lumps " + std::to_string(apart) + " s apart");
    Transfer_Rate rate_of;
    const auto t0 = Transfer_Rate::Clock::now();
    const auto at = [&](double s) { return seconds_after(t0, s); };
    rate_of.reset(t0);
    const double single_s = lump / rate;
    double s = single_s;
    for (; s < 20; s += single_s) rate_of.acknowledged(lump, at(s));
    // Two at a time: each pair took twice a single's time.
    const double pairs_from = s - single_s;
    for (double pair = pairs_from + 2 * single_s; pair < pairs_from + 20; pair += 2 * single_s) {
      for (const double t : {pair, pair + apart}) {
        rate_of.acknowledged(lump, at(t));
        ASSERT_NEAR(static_cast<double>(rate_of.bytes_per_second(at(t))), rate, rate * 0.15)
            << "at " << t - pairs_from << " s into the pairs";
      }
    }
  }
}

TEST(TransferRate, AStallFallsAndEndsAtZero) {
  Transfer_Rate rate;
  const auto t0 = Transfer_Rate::Clock::now();
  rate.reset(t0);
  for (int i = 1; i <= 20; ++i) rate.acknowledged(100000, t0 + milliseconds(500 * i));
  const auto last = t0 + milliseconds(10000);
  EXPECT_NEAR(rate.bytes_per_second(last), 200000, 20000);
  // Overdue: the wait counts.
  const int64_t overdue = rate.bytes_per_second(last + milliseconds(6000));
  EXPECT_LT(overdue, 150000);
  EXPECT_GT(overdue, 0);
  EXPECT_EQ(rate.bytes_per_second(last + Transfer_Rate::QUIET + milliseconds(1)), 0);
}

// A server that stops taking bytes (it froze) shows in the figure within
// seconds: a fast line reads a fifth of its speed at most four seconds
// after its last lump, a line of a slice every 1.7 s after seven. A slow
// line's lump that is a little late barely moves it.
TEST(TransferRate, AFreezeShowsWithinSecondsAndALateLumpOfASlowLineDoesNot) {
  const struct {
    Line line;
    double quiet_s;    // since the last lump
    double low, high;  // of the line's rate
  } cases[] = {
      {{1500000, 524288, 3, 0}, 4.0, 0.0, 0.2},  // three connections, megabytes a second
      {{2000000, 262144, 1, 0}, 4.0, 0.0, 0.2},
      {{300000, 524288, 1, 0}, 7.0, 0.0, 0.2},  // a slice every 1.7 s
      {{20000, 524288, 1, 0}, 28.0, 0.8, 1.1},  // a slice every 26 s, two seconds late
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.line.rate) + " B/s, " + std::to_string(c.quiet_s) + " s quiet");
    Transfer_Rate rate;
    const auto t0 = Transfer_Rate::Clock::now();
    rate.reset(t0);
    const auto at = [&](double s) { return seconds_after(t0, s); };
    const double every_s = c.line.together * c.line.lump_bytes / c.line.rate;
    double last = 0;
    for (double s = every_s; s < std::max(60.0, 6 * every_s); s += every_s) {
      for (int i = 0; i < c.line.together; ++i) rate.acknowledged(c.line.lump_bytes, at(s));
      last = s;
    }
    ASSERT_NEAR(static_cast<double>(rate.bytes_per_second(at(last))), c.line.rate,
                c.line.rate * 0.15);
    const double shown = static_cast<double>(rate.bytes_per_second(at(last + c.quiet_s)));
    EXPECT_GE(shown, c.line.rate * c.low);
    EXPECT_LE(shown, c.line.rate * c.high);
  }
}

// The site goes away for a while and comes back: once the line moves
// again, the figure is the line's within a few seconds, not the bytes
// since the return spread over the outage.
TEST(TransferRate, AnOutageIsNoPartOfTheFigureAfterIt) {
  const double rate = 40000;
  const uint64_t lump = 32768;  // one every 0.82 s
  for (const double outage_s : {5.0, 12.0, 20.0, 60.0}) {
    SCOPED_TRACE(std::to_string(outage_s) + " s away");
    Transfer_Rate rate_of;
    const auto t0 = Transfer_Rate::Clock::now();
    const auto at = [&](double s) { return seconds_after(t0, s); };
    rate_of.reset(t0);
    const double every_s = lump / rate;
    double s = every_s;
    for (; s < 60; s += every_s) rate_of.acknowledged(lump, at(s));
    // The line moves again: its first lump took one lump's time.
    const double back = s + outage_s;
    double next = back + every_s;
    for (double t = back; t < back + 30; t += every_s / 5) {
      while (next <= t) {
        rate_of.acknowledged(lump, at(next));
        next += every_s;
      }
      if (t < back + 3) continue;
      ASSERT_NEAR(static_cast<double>(rate_of.bytes_per_second(at(t))), rate, rate * 0.15)
          << "at " << t - back << " s after the return";
    }
  }
}

TEST(TransferRate, ANewRunCountsFromItsStartAndNothingBeforeItsFirstLump) {
  Transfer_Rate rate;
  const auto t0 = Transfer_Rate::Clock::now();
  EXPECT_EQ(rate.bytes_per_second(t0), 0);
  rate.acknowledged(1 << 20, t0);
  // Without a start, a first lump that came at once is no burst: a second.
  EXPECT_EQ(rate.bytes_per_second(t0 + milliseconds(1)), 1 << 20);
  rate.reset(t0 + milliseconds(1000));
  EXPECT_EQ(rate.bytes_per_second(t0 + milliseconds(1000)), 0);
  // The first lump of the run took the four seconds since its start.
  rate.acknowledged(400000, t0 + milliseconds(5000));
  EXPECT_EQ(rate.bytes_per_second(t0 + milliseconds(5000)), 100000);
  rate.acknowledged(0, t0 + milliseconds(5500));
  EXPECT_EQ(rate.bytes_per_second(t0 + milliseconds(5500)), 100000);
}

}  // namespace
}  // namespace bo::net
