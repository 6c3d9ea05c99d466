#include "services/upload_pl/gateway/piece_answers.h"

namespace mev::svc::upload_pl {

Piece_Answers::Ticket Piece_Answers::left() {
  std::lock_guard<std::mutex> guard(lock_);
  Ticket ticket;
  ticket.left = Clock::now();
  ticket.answered = answered_;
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

}  // namespace mev::svc::upload_pl
