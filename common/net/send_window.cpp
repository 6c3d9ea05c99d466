#include "common/net/send_window.h"

#include <algorithm>

namespace bo::net {

Send_Window::Send_Window(unsigned most) : most_(std::max(most, 1u)), limit_(most_) {}

bool Send_Window::enter(const std::function<bool()>& stop) {
  std::unique_lock<std::mutex> guard(lock_);
  const uint64_t ticket = next_ticket_++;
  waiting_.push_back(ticket);
  for (;;) {
    if (waiting_.front() == ticket && in_use_ < limit_) break;
    if (stop && stop()) {
      waiting_.erase(std::find(waiting_.begin(), waiting_.end(), ticket));
      // The one behind may be first now.
      changed_.notify_all();
      return false;
    }
    changed_.wait_for(guard, std::chrono::milliseconds(100));
  }
  waiting_.pop_front();
  ++in_use_;
  // A place may be left for the next in line too.
  if (!waiting_.empty() && in_use_ < limit_) changed_.notify_all();
  return true;
}

void Send_Window::leave() {
  {
    std::lock_guard<std::mutex> guard(lock_);
    if (in_use_ > 0) --in_use_;
  }
  changed_.notify_all();
}

void Send_Window::cut(Clock::time_point now) {
  std::lock_guard<std::mutex> guard(lock_);
  limit_ = 1;
  arrived_in_a_row_ = 0;
  held_since_ = now;
  back_ = false;
}

void Send_Window::arrived(Clock::time_point now) {
  {
    std::lock_guard<std::mutex> guard(lock_);
    if (limit_ >= most_) return;
    // The line holds from when it came back, not from the cut: a line down
    // for as long as it is up would otherwise grow as soon as it is back,
    // and lose every send on its way at the next drop.
    if (!back_) {
      back_ = true;
      held_since_ = now;
    }
    if (++arrived_in_a_row_ < GROW_AFTER || now - held_since_ < HOLD) return;
    arrived_in_a_row_ = 0;
    held_since_ = now;
    ++limit_;
  }
  changed_.notify_all();
}

void Send_Window::wake_all() { changed_.notify_all(); }

void Send_Window::reset() {
  {
    std::lock_guard<std::mutex> guard(lock_);
    limit_ = most_;
    arrived_in_a_row_ = 0;
    back_ = true;
  }
  changed_.notify_all();
}

unsigned Send_Window::limit() const {
  std::lock_guard<std::mutex> guard(lock_);
  return limit_;
}

}  // namespace bo::net
