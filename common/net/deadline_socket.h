#pragma once
// A blocking IPv4 TCP connection for protocols written by hand on a socket
// (raw HTTP of the upload gateways). Connecting, sending and every receive
// wait at most a time-out, measured with poll(); another thread may shut
// the connection down, which ends any wait at once.
//
// The waits are poll() based on purpose: SO_RCVTIMEO under Boost's blocking
// reads does not bound them (Boost 1.74 polls again without a limit after
// EAGAIN).

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>

namespace bo::net {

class Deadline_Socket {
 public:
  Deadline_Socket() = default;
  ~Deadline_Socket();
  Deadline_Socket(const Deadline_Socket&) = delete;
  Deadline_Socket& operator=(const Deadline_Socket&) = delete;

  // Connects to a dotted IPv4 address. 0, or an errno value: EINVAL for an
  // address that is not dotted IPv4, ETIMEDOUT when the time ran out,
  // ESHUTDOWN when shut_down() came first. A connection already open is
  // closed first.
  int connect_ipv4(const std::string& dotted, uint16_t port, int timeout_ms);

  // Sends every byte; 0, or an errno value (ETIMEDOUT when no byte could
  // leave within the time-out, ENOTCONN without a connection).
  int send_all(const void* data, std::size_t length, int timeout_ms);

  // Bytes received (> 0), 0 when the peer closed the connection, or minus
  // an errno value (-ETIMEDOUT when nothing came within the time-out).
  long receive_some(void* buffer, std::size_t size, int timeout_ms);

  // Ends every wait of the connection now and makes every later connect,
  // send and receive of this object fail; safe from any thread.
  void shut_down();
  // Closes the connection (on the thread that uses it).
  void close();
  bool is_open() const;

 private:
  // Waits for events on the descriptor; 1 ready, 0 time-out, -errno.
  int wait(short events, int timeout_ms);

  mutable std::mutex lock_;  // fd_ against shut_down() from other threads
  int fd_ = -1;
  bool shut_ = false;
};

}  // namespace bo::net
