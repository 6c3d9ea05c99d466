/*
 * Keeps two sets of counts under one mutex: left() and ended() follow the pieces waiting for an
 * answer, while going(), gone() and took() gather the line's busy time and bytes into spans.
 * line_speed() divides the bytes of the last two spans by their busy time. A going() without its
 * gone() would leave the busy time running.
 */
#include "services/upload_pl/gateway/piece_answers.h"

#include <algorithm>

namespace mev::svc::upload_pl {

Piece_Answers::Ticket Piece_Answers::left() {
  std::lock_guard<std::mutex> guard(lock_);
  Ticket ticket;
  ticket.left = Clock::now();
  ticket.answered = answered_;
  // The count before this piece joins: with two pieces waiting, the new ticket gets ahead = 2.
  ticket.ahead = waiting_++;
  return ticket;
}

void Piece_Answers::ended(bool answered) {
  std::lock_guard<std::mutex> guard(lock_);
  if (waiting_ > 0) --waiting_;
  if (!answered) return;
  ++answered_;
  last_answer_ = Clock::now();
}

uint64_t Piece_Answers::answered() const {
  std::lock_guard<std::mutex> guard(lock_);
  return answered_;
}

Piece_Answers::Clock::time_point Piece_Answers::last_answer() const {
  std::lock_guard<std::mutex> guard(lock_);
  return last_answer_;
}

void Piece_Answers::going(Clock::time_point now) {
  std::lock_guard<std::mutex> guard(lock_);
  // Pieces side by side share one clock: going at 0 s and 2 s, gone at 5 s and 6 s, they make 6 s
  // busy, not 9.
  if (on_the_line_++ == 0) busy_since_ = now;
}

void Piece_Answers::gone(Clock::time_point now) {
  std::lock_guard<std::mutex> guard(lock_);
  if (on_the_line_ == 0) return;
  if (--on_the_line_ == 0) current_.busy += now - busy_since_;
}

void Piece_Answers::took(uint64_t bytes, Clock::duration answer_wait, Clock::time_point now) {
  std::lock_guard<std::mutex> guard(lock_);
  current_.bytes += bytes;
  ++taken_;
  // A ring of four: the fifth wait overwrites the first.
  answer_waits_[next_wait_++ % answer_waits_.size()] = std::max(answer_wait, Clock::duration{});
  if (++current_.answers < k_span_answers) return;
  // The closing span takes the time so far, and the clock restarts at now; otherwise gone() would
  // count that time again in the next span.
  if (on_the_line_ > 0) {
    current_.busy += now - busy_since_;
    busy_since_ = now;
  }
  earlier_ = current_;
  current_ = Span{};
}

int64_t Piece_Answers::line_speed(Clock::time_point now) const {
  std::lock_guard<std::mutex> guard(lock_);
  const Clock::duration busy =
      earlier_.busy + current_.busy + (on_the_line_ > 0 ? now - busy_since_ : Clock::duration{});
  const double seconds = std::chrono::duration<double>(busy).count();
  // Measured over as many answers as waits are kept: the first pieces
  // went side by side, and the first answer alone would tell a third of
  // the speed.
  if (taken_ < answer_waits_.size() || seconds <= 0) return 0;
  return static_cast<int64_t>(static_cast<double>(earlier_.bytes + current_.bytes) / seconds);
}

std::chrono::milliseconds Piece_Answers::answer_wait() const {
  std::lock_guard<std::mutex> guard(lock_);
  return std::chrono::duration_cast<std::chrono::milliseconds>(
      *std::max_element(answer_waits_.begin(), answer_waits_.end()));
}

}  // namespace mev::svc::upload_pl
