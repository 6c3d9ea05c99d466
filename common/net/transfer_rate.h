#pragma once
// How fast a transfer goes, from the bytes the far end acknowledged: the
// figure of an upload's speed column. Acknowledgements come in lumps (a
// slice, a piece) and, on a slow line, many seconds apart; the rate is
// taken between acknowledgements, over at least a few seconds, a few
// lumps and a few of the waits between them, so that neither the lumps,
// the wait for the next one nor a lump that comes late make it jump.
// While the next lump is overdue it falls, halving for every usual wait (a
// second at least) it is late, so a line that stopped shows within a few
// waits; after a long quiet it is zero. The lumps after a stop (an outage)
// make a new run, so the stop is never part of a figure. Safe from any
// thread.
//
//   Transfer_Rate rate;
//   rate.reset();                 // a run begins
//   rate.acknowledged(524288);    // a slice the server took
//   int64_t shown = rate.bytes_per_second();

#include <chrono>
#include <cstdint>
#include <mutex>
#include <utility>
#include <vector>

namespace bo::net {

class Transfer_Rate {
 public:
  using Clock = std::chrono::steady_clock;
  // The rate spans at least this long and this many acknowledgements...
  static constexpr std::chrono::milliseconds WINDOW{3000};
  static constexpr std::size_t LUMPS = 8;
  // ...but need reach back no further than this...
  static constexpr std::chrono::milliseconds HORIZON{30000};
  // ...as long as it spans this many of its longest waits between lumps: a
  // lump that comes late (a busy machine) moves an end of the span by up
  // to half a wait, which must be a small part of the span.
  static constexpr int SPAN_WAITS = 4;
  // Lumps are kept this long at most, the reach of the slowest line's span.
  static constexpr std::chrono::milliseconds KEPT{600000};
  // Nothing acknowledged for this long (or, if longer, twice the span or
  // five longest waits, whichever is shorter): 0.
  static constexpr std::chrono::milliseconds QUIET{10000};
  // An overdue figure halves at least this slowly.
  static constexpr std::chrono::milliseconds DECAY_HALF_LIFE{1000};
  // Acknowledgements this close together are one lump: connections that
  // run side by side finish their slices together, and each lump's bytes
  // were sent over the same while before it.
  static constexpr std::chrono::milliseconds BUNCH{250};
  // A wait this many times the longest one of the figure's span (and
  // longer than WINDOW) is a stop, an outage: the lumps after it make a
  // new run.
  static constexpr int STOPPED = 4;

  // The far end took bytes of the transfer.
  void acknowledged(uint64_t bytes, Clock::time_point now = Clock::now());
  // Bytes per second; 0 before the first acknowledgement of a run.
  int64_t bytes_per_second(Clock::time_point now = Clock::now()) const;
  // A new run begins at now: what was measured is forgotten, and the first
  // lump counts from here.
  void reset(Clock::time_point now = Clock::now());

 private:
  struct Measure {
    int64_t bytes_per_second = 0;
    // The longest wait between two lumps that the figure spans.
    Clock::duration longest_wait{};
  };
  Measure measure_locked(Clock::time_point now) const;

  mutable std::mutex lock_;
  // Few at a time (those of the horizon); empty, it costs no memory, which
  // matters to a list of thousands of idle tasks that each hold one.
  std::vector<std::pair<Clock::time_point, uint64_t>> samples_;
  Clock::time_point lump_start_{};  // the first acknowledgement of the newest lump
  Clock::time_point started_{};
  bool has_start_ = false;
  // Lumps of this run were dropped: it no longer begins at started_.
  bool pruned_ = false;
  // After a stop, the longest wait of the line before it: the least the
  // new run's figure reckons with.
  Clock::duration line_wait_{};
};

}  // namespace bo::net
