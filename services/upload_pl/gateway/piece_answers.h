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
// It also measures the line for pieces_at_once: how fast it carries the
// pieces while any is on its way (so no wait between attempts, nor for the
// file's digest, is part of it), and how long the gateway's answer takes
// after it took a piece's bytes.
//
// Shared by the piece threads of one run; safe from any thread.

#include <array>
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

  // A piece's first byte goes; it is off the line again at gone().
  void going(Clock::time_point now = Clock::now());
  void gone(Clock::time_point now = Clock::now());
  // The gateway took a piece of bytes and answered answer_wait after it
  // had them.
  void took(uint64_t bytes, Clock::duration answer_wait, Clock::time_point now = Clock::now());
  // Bytes per second while pieces were on their way over the last eight
  // answers or more (0 before four), and the longest of the last four
  // answer waits.
  int64_t line_speed(Clock::time_point now = Clock::now()) const;
  std::chrono::milliseconds answer_wait() const;

 private:
  mutable std::mutex lock_;
  int waiting_ = 0;
  uint64_t answered_ = 0;
  Clock::time_point last_answer_{};
  // The line's speed is of the last two spans of eight answers, so that a
  // line that changed (another network after a drop) soon shows.
  struct Span {
    Clock::duration busy{};
    uint64_t bytes = 0;
    std::size_t answers = 0;
  };
  static constexpr std::size_t k_span_answers = 8;
  int on_the_line_ = 0;
  Clock::time_point busy_since_{};
  Span earlier_;
  Span current_;
  std::size_t taken_ = 0;
  std::array<Clock::duration, 4> answer_waits_{};
  std::size_t next_wait_ = 0;
};

}  // namespace mev::svc::upload_pl
