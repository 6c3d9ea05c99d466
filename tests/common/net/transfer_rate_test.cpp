// The speed of a transfer from what the far end acknowledged: steady lines
// read steady figures whatever the size of the lumps, a stall falls to
// zero, a new run starts afresh.

#include "common/net/transfer_rate.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <string>
#include <vector>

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

// A steady line whose acknowledgements come late now and then (a busy
// machine: the far end or this side was not scheduled at once), some by up
// to half the usual wait: every figure read is within a fifth of the line.
// The line then stops: the figure falls to a fifth of it within a few
// waits, and to nothing. It moves again: the figure is the line's as soon
// as at the start.
struct Jittery_Line {
  double rate;
  uint64_t lump_bytes;
  int together;         // connections side by side: lumps in bunches
  double late;          // at most this share of the wait between lumps
  double stop_shows_s;  // after the last lump, the figure is a fifth at most
};

TEST(TransferRate, LateAcknowledgementsOfASteadyLineKeepItsFigureAndAStopStillShows) {
  const Jittery_Line lines[] = {
      {40000, 131072, 1, 0.5, 20.0},  // slices or pieces of 128 KiB: one every 3.3 s
      {40000, 131072, 1, 0.2, 20.0},
      {40000, 131072, 3, 0.5, 50.0},  // three connections in step: bunches every 10 s
      {40000, 16384, 1, 0.5, 8.0},    // a lump every 0.41 s
      {40000, 16384, 3, 0.5, 8.0},
      {300000, 524288, 3, 0.5, 25.0},  // a working line
      {20000, 524288, 1, 0.5, 150.0},  // a slow line: a slice every 26 s
  };
  for (const Jittery_Line& line : lines) {
    SCOPED_TRACE(std::to_string(line.rate) + " B/s, lumps of " + std::to_string(line.lump_bytes) +
                 " by " + std::to_string(line.together) + ", late by up to " +
                 std::to_string(line.late));
    Transfer_Rate rate;
    const auto t0 = Transfer_Rate::Clock::now();
    const auto at = [&](double s) { return seconds_after(t0, s); };
    rate.reset(t0);
    // A bunch every every_s, each of its lumps late by a share of that
    // following a fixed, uneven pattern.
    const double every_s = line.together * line.lump_bytes / line.rate;
    const double lateness[] = {0.0, 1.0, 0.1, 0.0, 0.6, 0.95, 0.0, 0.3, 0.0, 0.8, 0.2, 1.0};
    std::size_t k = 0;
    const auto arrival = [&](double nominal) {
      return nominal + every_s * line.late * lateness[k++ % std::size(lateness)];
    };
    const double settled = std::max(20.0, 6 * every_s);
    const double run_s = settled + std::max(60.0, 20 * every_s);
    // The lumps of a run from `from`, nominally every every_s; the figure
    // is read ten times a second from `check_from` on.
    const auto run = [&](double from, double until, double check_from) {
      std::vector<double> lumps;
      for (double s = from + every_s; s < until; s += every_s)
        for (int i = 0; i < line.together; ++i) lumps.push_back(arrival(s + 0.003 * i));
      std::sort(lumps.begin(), lumps.end());
      std::size_t next = 0;
      double last = from;
      for (double s = from; s < until; s += 0.1) {
        for (; next < lumps.size() && lumps[next] <= s; ++next) {
          rate.acknowledged(line.lump_bytes, at(lumps[next]));
          last = lumps[next];
        }
        if (s < check_from) continue;
        const double shown = static_cast<double>(rate.bytes_per_second(at(s)));
        EXPECT_NEAR(shown, line.rate, line.rate * 0.2) << "at " << s - from << " s of the run";
        if (std::abs(shown - line.rate) > line.rate * 0.2) return last;
      }
      return last;
    };
    const double last = run(0, run_s, settled);
    // The line stops.
    EXPECT_LE(static_cast<double>(rate.bytes_per_second(at(last + line.stop_shows_s))),
              line.rate * 0.2);
    const double gone = std::max(120.0, 10 * every_s);
    EXPECT_EQ(rate.bytes_per_second(at(last + gone)), 0);
    // It moves again: right within as long as at the start.
    const double back = last + gone;
    run(back, back + run_s, back + settled);
  }
}

// Right after a run begins (an outage ended), the figure rests on a lump
// or two; their next one coming late by up to half a wait (a busy machine)
// keeps it within a fifth of the line, and a stop still shows.
TEST(TransferRate, AYoungRunsLateLumpKeepsItsFigure) {
  const struct {
    double rate;
    uint64_t lump_bytes;
    int together;
  } lines[] = {
      {40000, 262144, 1},  // a piece every 6.6 s
      {40000, 131072, 1},
      {40000, 65536, 3},
      {300000, 524288, 1},
  };
  for (const auto& line : lines) {
    SCOPED_TRACE(std::to_string(line.rate) + " B/s, lumps of " + std::to_string(line.lump_bytes) +
                 " by " + std::to_string(line.together));
    const double every_s = line.together * line.lump_bytes / line.rate;
    for (const int lumps_on_time : {1, 2}) {
      Transfer_Rate rate;
      const auto t0 = Transfer_Rate::Clock::now();
      const auto at = [&](double s) { return seconds_after(t0, s); };
      rate.reset(t0);
      for (int k = 1; k <= lumps_on_time; ++k)
        for (int i = 0; i < line.together; ++i)
          rate.acknowledged(line.lump_bytes, at(k * every_s + 0.003 * i));
      // The next lump is half a wait late: until it comes, the figure holds.
      const double from = lumps_on_time * every_s;
      for (double s = from; s < from + 1.5 * every_s; s += every_s / 20)
        EXPECT_NEAR(static_cast<double>(rate.bytes_per_second(at(s))), line.rate, line.rate * 0.2)
            << lumps_on_time << " lumps, at " << s << " s";
      // It never comes: the figure falls to a fifth within a few waits.
      EXPECT_LE(static_cast<double>(rate.bytes_per_second(at(from + 5 * every_s))),
                line.rate * 0.2);
    }
  }
}

// Connections side by side, not in step, on a busy machine: lumps come
// unevenly, the longest wait well over the usual one. After an outage the
// first lump's figure is the line's, not its bytes over that longest wait.
TEST(TransferRate, TheFirstLumpAfterAnOutageOfUnevenLumpsReadsTheLine) {
  const double rate = 40000;
  const uint64_t lump = 65536;  // three connections: one every 1.64 s
  const double every_s = lump / rate;
  const double lateness[] = {0.0, 0.5, 0.1, 0.0, 0.3, 0.45, 0.0, 0.2};
  Transfer_Rate rate_of;
  const auto t0 = Transfer_Rate::Clock::now();
  const auto at = [&](double s) { return seconds_after(t0, s); };
  rate_of.reset(t0);
  std::size_t k = 0;
  double s = every_s;
  for (; s < 60; s += every_s) rate_of.acknowledged(lump, at(s + every_s * lateness[k++ % 8]));
  ASSERT_NEAR(static_cast<double>(rate_of.bytes_per_second(at(s))), rate, rate * 0.2);
  // Fifteen seconds away; the line moves again.
  const double back = s + 15;
  rate_of.acknowledged(lump, at(back + every_s));
  for (double t = back + every_s; t < back + 2 * every_s; t += 0.1)
    EXPECT_NEAR(static_cast<double>(rate_of.bytes_per_second(at(t))), rate, rate * 0.2)
        << "at " << t - back << " s after the return";
}

// Three connections on a 39 kB/s line, as seen at a site that went away:
// before, they finish their 16 KiB slices in step (three together every
// 1.26 s); back, they come one after another every 0.42 s, and after ten
// seconds two by two (0.82 s apart). From a few seconds after the return
// every figure read is within a fifth of the line: the line's waits were
// as long before the stop, so the first longer one is no sign of a stop.
TEST(TransferRate, AfterAnOutageConnectionsThatChangeStepKeepTheLinesFigure) {
  const double rate = 3 * 16384 / 1.259;
  Transfer_Rate rate_of;
  const auto t0 = Transfer_Rate::Clock::now();
  const auto at = [&](double s) { return seconds_after(t0, s); };
  rate_of.reset(t0);
  std::vector<double> lumps;
  double s = 1.259;
  for (; s < 60; s += 1.259)
    for (const double apart : {0.0, 0.019, 0.038}) lumps.push_back(s + apart);
  const double back = s + 15;
  for (s = back + 0.421; s < back + 10; s += 0.421) lumps.push_back(s);
  for (s += 0.4; s < back + 30; s += 0.839) {
    lumps.push_back(s);
    lumps.push_back(s + 0.019);
  }
  std::size_t next = 0;
  for (double t = 0; t < back + 30; t += 0.05) {
    for (; next < lumps.size() && lumps[next] <= t; ++next)
      rate_of.acknowledged(16384, at(lumps[next]));
    if (t < 20 || (t > 60 && t < back + 3)) continue;
    ASSERT_NEAR(static_cast<double>(rate_of.bytes_per_second(at(t))), rate, rate * 0.2)
        << "at " << (t < back ? t : t - back) << (t < back ? " s" : " s after the return");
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
