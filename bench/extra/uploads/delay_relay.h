#pragma once
// A TCP relay on 127.0.0.1 that hands every byte on to a target port on the
// same host a fixed delay after it arrived, in both directions: a line of
// that one-way latency for the benchmarks, without touching the machine's
// network settings. Each direction of a connection holds at most a window
// of bytes on their way (as a TCP window would), so a sender cannot run
// ahead of the line by more than that.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace upload_bench {

class Delay_Relay {
 public:
  Delay_Relay(uint16_t target_port, std::chrono::milliseconds one_way,
              std::size_t window_bytes = 4u << 20);
  ~Delay_Relay();
  Delay_Relay(const Delay_Relay&) = delete;
  Delay_Relay& operator=(const Delay_Relay&) = delete;

  // Listens on an ephemeral port; false when it cannot.
  bool start();
  uint16_t port() const { return port_; }
  // Closes the listener and every connection, and joins the threads.
  void stop();

 private:
  struct Pipe;
  void accept_loop();

  const uint16_t target_port_;
  const std::chrono::milliseconds one_way_;
  const std::size_t window_bytes_;
  int listener_ = -1;
  uint16_t port_ = 0;
  std::thread acceptor_;
  std::mutex lock_;
  std::vector<std::unique_ptr<Pipe>> pipes_;
  bool stopping_ = false;
};

}  // namespace upload_bench
