#include "common/net/transfer_rate.h"

#include <algorithm>
#include <cmath>

namespace bo::net {
namespace {

// Lumps are at least BUNCH apart; a span of more than this many is long
// enough whatever their waits.
constexpr std::size_t MAX_SAMPLES = 256;

}  // namespace

void Transfer_Rate::acknowledged(uint64_t bytes, Clock::time_point now) {
  if (bytes == 0) return;
  std::lock_guard<std::mutex> guard(lock_);
  if (!samples_.empty()) {
    const Measure before = measure_locked(samples_.back().first);
    const Clock::duration usual = before.longest_wait;
    if (now - samples_.back().first > std::max<Clock::duration>(WINDOW, STOPPED * usual)) {
      // The transfer had stopped (an outage): what went before it is no
      // part of the figure after it. The first lump of the new run took
      // about as long as its bytes took before the stop (the longest wait
      // at most: with connections side by side a lump's own wait is
      // shorter than the longest, and lumps late on a busy machine make
      // the longest longer still).
      Clock::duration took = std::min<Clock::duration>(usual, HORIZON);
      if (before.bytes_per_second > 0) {
        took = std::min<Clock::duration>(
            took, std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(
                      static_cast<double>(bytes) / static_cast<double>(before.bytes_per_second))));
      }
      samples_.clear();
      started_ = now - took;
      // The line is the one it was: its waits are no shorter after the stop.
      line_wait_ = usual;
      has_start_ = true;
      pruned_ = false;
    }
  }
  if (!has_start_) {
    // No run was begun: the first lump counts from itself.
    started_ = now;
    has_start_ = true;
  }
  if (!samples_.empty() && now - lump_start_ < BUNCH) {
    samples_.back().first = now;
    samples_.back().second += bytes;
    return;
  }
  samples_.emplace_back(now, bytes);
  lump_start_ = now;
  // One sample older than what is kept stays: it is where a span begins.
  std::size_t old = 0;
  while (samples_.size() - old > MAX_SAMPLES ||
         (samples_.size() - old > 1 && samples_[old + 1].first <= now - KEPT)) {
    ++old;
  }
  if (old == 0) return;
  samples_.erase(samples_.begin(), samples_.begin() + static_cast<std::ptrdiff_t>(old));
  pruned_ = true;
}

int64_t Transfer_Rate::bytes_per_second(Clock::time_point now) const {
  std::lock_guard<std::mutex> guard(lock_);
  return measure_locked(now).bytes_per_second;
}

Transfer_Rate::Measure Transfer_Rate::measure_locked(Clock::time_point now) const {
  if (samples_.empty()) return {};
  const std::size_t newest = samples_.size() - 1;
  const Clock::time_point last = samples_[newest].first;
  // Back from the newest lump until the span is long enough; the bytes of
  // the lump it begins at went before the span. The longest wait between
  // two lumps of the span: connections that run side by side acknowledge
  // in clusters, with long waits between them.
  std::size_t first = 0;  // the first lump inside the span
  bool found = false;
  Clock::duration longest = line_wait_;
  for (std::size_t i = newest + 1; i-- > 0;) {
    const auto age = last - samples_[i].first;
    if (age >= SPAN_WAITS * longest && ((newest - i >= LUMPS && age >= WINDOW) || age >= HORIZON)) {
      first = i + 1;
      found = true;
      break;
    }
    if (i > 0) longest = std::max(longest, samples_[i].first - samples_[i - 1].first);
  }
  if (!found && pruned_) {
    // The run's beginning is gone: the span is what is kept.
    first = 1;
    found = newest > 0;
  }
  Clock::time_point begin{};
  if (found) {
    // A span that begins inside a cluster would count the rest of the
    // cluster, whose bytes went before the span: it reaches back to the
    // cluster before, whose last lump is where the bytes of the first one
    // inside began to go. (Cut forward instead, a span could end up short
    // to the last long wait, and one lump coming late would move it much.)
    while (first > 1 && samples_[first].first - samples_[first - 1].first < longest / 2) --first;
    begin = samples_[first - 1].first;
  } else {
    // A young run: from its beginning, at least a second (a first lump
    // that came at once is no burst).
    begin = has_start_ ? std::min(started_, samples_.front().first) : samples_.front().first;
    begin = std::min(begin, last - std::chrono::seconds(1));
    longest = std::max(longest, samples_.front().first - begin);
  }
  uint64_t bytes = 0;
  for (std::size_t i = first; i <= newest; ++i) bytes += samples_[i].second;
  const Clock::duration span = last - begin;
  // How late a lump may come: the longest wait also of the span's length
  // before it, so that a span that ends before its line's longest wait
  // comes round again does not take the next such wait for a stop.
  for (std::size_t i = first; i-- > 1 && samples_[i].first >= begin - span;)
    longest = std::max(longest, samples_[i].first - samples_[i - 1].first);
  // A young run knows its waits from a few lumps only: its longest so far
  // may be short of the line's by a late lump, so a lump is overdue only
  // half a wait after it.
  const Clock::duration due = found ? longest : longest + longest / 2;
  const auto quiet = now - last;
  // Four half-lives past the longest wait, a sixteenth is left: nothing.
  if (quiet > std::max<Clock::duration>(QUIET, std::min<Clock::duration>(2 * span, 5 * longest)))
    return {0, longest};
  const int64_t ms =
      std::max<int64_t>(1, std::chrono::duration_cast<std::chrono::milliseconds>(span).count());
  const int64_t rate = static_cast<int64_t>(bytes * 1000 / static_cast<uint64_t>(ms));
  if (quiet <= due) return {rate, longest};
  // The next lump is later than the longest wait so far: the line may have
  // stopped (a server that froze). The figure halves for every longest wait
  // (a second at least) it is late, so a stop shows within seconds and a
  // slow line's late lump barely moves it.
  const double late = std::chrono::duration<double>(quiet - due).count();
  const double half_life = std::max(std::chrono::duration<double>(longest).count(),
                                    std::chrono::duration<double>(DECAY_HALF_LIFE).count());
  return {static_cast<int64_t>(static_cast<double>(rate) * std::exp2(-late / half_life)), longest};
}

void Transfer_Rate::reset(Clock::time_point now) {
  std::lock_guard<std::mutex> guard(lock_);
  samples_.clear();
  samples_.shrink_to_fit();
  started_ = now;
  has_start_ = true;
  pruned_ = false;
  line_wait_ = {};
}

}  // namespace bo::net
