#pragma once
// A line the test switches: a TCP relay on 127.0.0.1 that carries every
// connection to a port of this machine while it is up, and while it is down
// resets every connection it carries and every one that comes, as a line
// that drops does to the connections through it.

#include <atomic>
#include <cstdint>
#include <list>
#include <mutex>
#include <thread>

namespace aro::test {

class Flapping_Relay {
 public:
  explicit Flapping_Relay(uint16_t target_port);
  ~Flapping_Relay();
  Flapping_Relay(const Flapping_Relay&) = delete;
  Flapping_Relay& operator=(const Flapping_Relay&) = delete;

  // The relay's own port (0 when it could not listen).
  uint16_t port() const { return port_; }
  void set_up(bool up);
  bool up() const { return up_.load(); }
  // Connections cut by a drop so far.
  int cut() const { return cut_.load(); }

 private:
  struct Pair {
    int client = -1;
    int server = -1;
    std::thread pump;
    std::atomic<bool> done{false};
  };
  void accept_loop();
  void pump(Pair& pair);
  // Resets every connection carried now.
  void cut_all();
  void reap();

  uint16_t target_port_;
  uint16_t port_ = 0;
  int listener_ = -1;
  int wake_[2] = {-1, -1};
  std::atomic<bool> up_{true};
  std::atomic<bool> ending_{false};
  std::atomic<int> cut_{0};
  std::mutex lock_;  // pairs_
  std::list<Pair> pairs_;
  std::thread acceptor_;
};

}  // namespace aro::test
