#pragma once
// A run's wait for servers it cannot reach. Every request that gets no
// answer at all (refused, dropped or silent connection, a name that does
// not resolve) or a page of a server that cannot serve now (5xx, 429) puts
// the next attempt off by a pause that doubles from the first one up to a
// cap, or to what the server asked for (Retry-After); a request that gets
// an answer ends the wait and the pauses start over. When the failures
// have gone on for the give-up time with no progress between them (an
// answer, or a slice the upload server acknowledged), the run gives up. A
// name look-up that goes unanswered shows as a wait while it lasts. The
// timing is bo::net::Retry_Backoff; this adds the reason and the lock, as
// the wait is shared by the task's threads and read by the progress report.

#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>

#include "common/net/retry_backoff.h"

namespace bo::svc::upload {

class Gateway_Wait {
 public:
  using Clock = bo::net::Retry_Backoff::Clock;

  // The pauses (doubling up to the rule's cap) and the give-up time of the
  // coming run; no wait.
  void configure(int first_pause_ms, int give_up_ms);
  // A request made progress: no wait, and the give-up time starts over.
  void got_through();
  // A request got an answer that is no progress yet: no wait shown, the
  // pauses start over, the give-up time runs on.
  void answered();
  // The server asked not to be asked again for ms (Retry-After), in an
  // answer that failed for reason: no request of the task goes sooner,
  // whatever got through meanwhile, and the wait shows until then.
  void asked_to_wait(int64_t ms, const std::string& reason);
  // How long the server asked to be left alone still (0: no longer).
  std::chrono::milliseconds asked_left() const;
  // A request got no answer, for this reason. False when the failures
  // have lasted the give-up time: the run gives up. Several failures
  // before the next attempt is due count as one. line_moved_at: when
  // something (another task's slice) last got through on the line the
  // request was cut off from; when that came after the run's last
  // failure, and that failure is a while back, the line dropped and is
  // tried again at once. made_progress: the request made progress before
  // it was cut off (the next attempt comes after a short pause at most,
  // Retry_Backoff).
  bool failed(const std::string& reason, Clock::time_point line_moved_at = {},
              bool made_progress = false);
  // How long a run's last failure must be back for a line that moved since
  // to be tried again at once: no sooner, however busy the others are.
  static constexpr std::chrono::milliseconds LINE_MOVED_GAP{1000};
  // How long until the next attempt is due (0 when it is due, or when
  // there is no wait).
  std::chrono::milliseconds until_next() const;

  // A look-up of a server's name (which failing would give reason) began;
  // and it ended.
  void looking_up(const std::string& reason);
  void looked_up();
  // A look-up while the scope lasts.
  class Lookup {
   public:
    Lookup(Gateway_Wait& wait, const std::string& reason) : wait_(wait) {
      wait_.looking_up(reason);
    }
    ~Lookup() { wait_.looked_up(); }
    Lookup(const Lookup&) = delete;
    Lookup& operator=(const Lookup&) = delete;

   private:
    Gateway_Wait& wait_;
  };

  // A request of the run that has gone without progress (nothing sent,
  // acknowledged or received) or whose answer has been coming for this
  // long: the server took it and says nothing, or never ends its answer.
  static constexpr std::chrono::milliseconds STALL_SHOWN_AFTER{2000};
  // Whether a request so far is stalled at now: last_moved is when it last
  // moved, answer_began when its answer's first byte came (the epoch while
  // none has).
  static bool stalled_at(Clock::time_point now, Clock::time_point last_moved,
                         Clock::time_point answer_began);
  // A request began to stall (reason: what its failure would be), and one
  // stopped stalling (it moved, or ended). A stalled request shows as a
  // wait while it lasts, unless the run made progress meanwhile.
  void stall_began(const std::string& reason);
  void stall_ended();
  // One request's stall as it is shown: looked at while the request
  // waits, ended at the latest with the watch.
  class Stall_Watch {
   public:
    explicit Stall_Watch(Gateway_Wait& wait) : wait_(wait) {}
    ~Stall_Watch() { end(); }
    Stall_Watch(const Stall_Watch&) = delete;
    Stall_Watch& operator=(const Stall_Watch&) = delete;
    void look(Clock::time_point last_moved, Clock::time_point answer_began,
              const std::string& reason);
    void end();

   private:
    Gateway_Wait& wait_;
    bool shown_ = false;
  };

  struct View {
    bool waiting = false;
    std::string reason;        // of the last failure while waiting
    uint64_t retry_in_ms = 0;  // until the next attempt is due
  };
  View view() const;

 private:
  mutable std::mutex lock_;
  bo::net::Retry_Backoff backoff_;
  std::string reason_;
  std::string lookup_reason_;
  int stalls_ = 0;
  std::string stall_reason_;
  Clock::time_point through_at_{};  // the last progress
  Clock::time_point failed_at_{};   // the last failure
};

}  // namespace bo::svc::upload
