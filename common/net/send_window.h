#pragma once
// How many sends (slices, pieces) may be on their way at once over a line
// that drops. A send the line cut is lost whole when its protocol cannot
// resume it, so after a cut the sends go one at a time: each gets the
// whole line and so the best chance to arrive before the next drop, and a
// drop costs one send instead of all of them. Once the line has held for a
// while (GROW_AFTER sends arrived in a row, and HOLD passed since the first
// of them, when the line was back) one more may go at once, and so on up
// to the most, so a line that holds is soon used as before while one that
// keeps dropping stays at one, however long it stays down between its up
// times; a line that has never dropped is not held back at all. Senders
// wait for a place in the order they came.
//
// Shared by every sender of a service (its uploads share the person's
// line); safe from any thread.
//
//   Send_Window::Place place(window, [&] { return stopping(); });
//   if (!place) return;          // stopped while waiting
//   ... send; window.cut() or window.arrived() ...

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>

namespace bo::net {

class Send_Window {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr unsigned GROW_AFTER = 8;
  static constexpr std::chrono::seconds HOLD{10};

  // most: the most sends at once (the window of a line that holds).
  explicit Send_Window(unsigned most);
  Send_Window(const Send_Window&) = delete;
  Send_Window& operator=(const Send_Window&) = delete;

  // Waits for a place: true with one, false when stop() (asked at least
  // every 100 ms, and at every wake_all) said to give up first. stop() is
  // asked with the window's lock held: it reads flags, and takes no lock.
  bool enter(const std::function<bool()>& stop);
  // Gives a place back.
  void leave();
  // The line cut a send on its way: from now on one at a time.
  void cut(Clock::time_point now = Clock::now());
  // A send arrived.
  void arrived(Clock::time_point now = Clock::now());
  // Wakes the waiting senders, so that they ask their stop test now.
  void wake_all();
  // A new session: the line is taken to hold again (no cut so far).
  void reset();
  // The sends allowed at once now.
  unsigned limit() const;

  // A place taken for one send, given back at the end of the scope.
  class Place {
   public:
    Place(Send_Window& window, const std::function<bool()>& stop)
        : window_(window), held_(window.enter(stop)) {}
    ~Place() {
      if (held_) window_.leave();
    }
    Place(const Place&) = delete;
    Place& operator=(const Place&) = delete;
    explicit operator bool() const { return held_; }

   private:
    Send_Window& window_;
    bool held_;
  };

 private:
  const unsigned most_;
  mutable std::mutex lock_;
  std::condition_variable changed_;
  unsigned limit_;
  unsigned in_use_ = 0;
  unsigned arrived_in_a_row_ = 0;
  // The first arrival after the last cut, or the last growth.
  Clock::time_point held_since_{};
  bool back_ = true;  // a send arrived since the last cut
  uint64_t next_ticket_ = 0;
  std::deque<uint64_t> waiting_;  // tickets, in the order the senders came
};

}  // namespace bo::net
