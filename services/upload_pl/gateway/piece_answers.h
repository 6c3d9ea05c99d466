#pragma once
// The answers a run's pieces are waiting for. A piece's bytes may leave this
// machine long before they reach the gateway: a relay on the way (a proxy, a
// router that takes whole requests) acknowledges them at once and passes
// them on at the speed of its own line, behind the pieces it holds already.
// So the wait for a piece's answer runs from when its last byte left, and
// goes on while the gateway answers the pieces that left before it (the
// line moves; this piece comes after them), and a piece whose crossing at
// the run's measured speed takes long is given that time besides.
//
// Shared by the piece threads of one run; safe from any thread.

#include <chrono>
#include <cstdint>
#include <mutex>

namespace mev::svc::upload_pl {

class Piece_Answers {
 public:
  using Clock = std::chrono::steady_clock;

  // One piece's wait, from when its last byte left.
  struct Ticket {
    Clock::time_point left;
    uint64_t answered = 0;  // answers of the run before it left
    int ahead = 0;          // pieces that left before it, not yet answered then
  };

  // The piece's last byte left: it waits for its answer from now.
  Ticket left();
  // Its wait ended: answered (the gateway answered it, whatever it said)
  // or not (cut off, given up).
  void ended(bool answered);

  // Answers of the run so far, and when the last one came.
  uint64_t answered() const;
  Clock::time_point last_answer() const;

 private:
  mutable std::mutex lock_;
  int waiting_ = 0;
  uint64_t answered_ = 0;
  Clock::time_point last_answer_{};
};

}  // namespace mev::svc::upload_pl
