#pragma once
// A line the test switches: a TCP relay on 127.0.0.1 that carries every
// connection to a port of this machine while it is up, and while it is down
// resets every connection it carries and every one that comes, as a line
// that drops does to the connections through it. It may be slow too: the
// bytes towards the port cross it at a rate shared by every connection,
// and those that have not crossed when it drops are lost. Holding, it takes
// each request whole from its sender at once and passes the requests on
// one at a time, in the order they came whole, as a relay that buffers
// whole requests in front of a slow line does.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <list>
#include <mutex>
#include <string>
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
  // The bytes per second towards the port, of all connections together (0,
  // the default: as fast as they come).
  void set_rate(uint64_t bytes_per_second) { rate_ = bytes_per_second; }
  // Set before the first connection.
  void set_holding(bool holding) { holding_ = holding; }
  // A line that stops for good while it is silent: it takes connections
  // and carries no byte of them either way, and cuts none.
  void set_silent(bool silent) { silent_ = silent; }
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
  // Waits until bytes more fit the rate; false when the line went down
  // meanwhile.
  bool pace(std::size_t bytes);
  // Holding: takes what the client sent and passes on the requests that
  // came whole; false when the connection is over.
  bool hold_and_pass(Pair& p, std::string& held, const char* data, std::size_t length);
  // Passes bytes on at the rate; false when the line went down.
  bool pass(int fd, const char* data, std::size_t length);

  uint16_t target_port_;
  uint16_t port_ = 0;
  int listener_ = -1;
  int wake_[2] = {-1, -1};
  std::atomic<bool> up_{true};
  std::atomic<bool> silent_{false};
  std::atomic<bool> holding_{false};
  // The requests held whole take turns: the next to go, the next ticket.
  std::mutex turn_lock_;
  std::condition_variable turn_;
  uint64_t serving_ = 0;
  uint64_t tickets_ = 0;
  std::atomic<bool> ending_{false};
  std::atomic<int> cut_{0};
  std::atomic<uint64_t> rate_{0};
  std::mutex pace_lock_;
  std::chrono::steady_clock::time_point paced_until_{};
  std::mutex lock_;  // pairs_
  std::list<Pair> pairs_;
  std::thread acceptor_;
};

}  // namespace aro::test
