#pragma once
// IPv6 loopback for the tests of servers known by IPv6: whether this
// machine has it, a port that refuses connections on either loopback
// address, a relay that takes connections on [::1] to a server on
// 127.0.0.1 (the simulator's), and a private name for such a server known
// by IPv6 only or by both families.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/name_lookups.h"

namespace aro::test {

// Empty when a socket can listen on [::1] and be reached there; else why
// not, for the test to skip with.
std::string ipv6_loopback_missing();

// A port on the loopback address of family (AF_INET or AF_INET6) that
// refuses every connection while the object lives (bound, never
// listening); port 0 takes a free one.
class Refusing_Port {
 public:
  explicit Refusing_Port(int family, uint16_t port = 0);
  ~Refusing_Port();
  Refusing_Port(const Refusing_Port&) = delete;
  Refusing_Port& operator=(const Refusing_Port&) = delete;
  bool ok() const { return fd_ >= 0; }
  uint16_t port() const { return port_; }

 private:
  int fd_ = -1;
  uint16_t port_ = 0;
};

// A listener on [::1]:port (0: a free one) that carries every connection
// it takes to 127.0.0.1:target_port and back, until either side ends it.
class Ipv6_Relay {
 public:
  explicit Ipv6_Relay(uint16_t target_port, uint16_t port = 0);
  // Ends every connection and joins every thread of the relay.
  ~Ipv6_Relay();
  Ipv6_Relay(const Ipv6_Relay&) = delete;
  Ipv6_Relay& operator=(const Ipv6_Relay&) = delete;
  bool ok() const { return listen_fd_ >= 0; }
  uint16_t port() const { return port_; }
  // Connections taken so far.
  int connections() const { return connections_.load(); }

 private:
  void accept_loop();
  // Copies what arrives on from to to, until from ends.
  static void pump(int from, int to);

  uint16_t target_port_;
  uint16_t port_ = 0;
  int listen_fd_ = -1;
  int wake_fds_[2] = {-1, -1};
  std::atomic<int> connections_{0};
  std::mutex lock_;  // fds_ and pumps_
  std::vector<int> fds_;
  std::vector<std::thread> pumps_;
  std::thread acceptor_;
};

// How a server on 127.0.0.1 is known by name in a test.
enum class Known_By {
  ipv6_only,                // ::1
  ipv6_refusing_then_ipv4,  // ::1 (refuses), 127.0.0.1
  ipv4_refusing_then_ipv6,  // 127.0.0.1 (refuses), ::1: at another port than the server's
};
inline constexpr Known_By k_every_way_known[] = {
    Known_By::ipv6_only, Known_By::ipv6_refusing_then_ipv4, Known_By::ipv4_refusing_then_ipv6};
const char* describe(Known_By known_by);

// A private name (name_lookups.h) for the server on 127.0.0.1:port, as
// known_by says, at port() (a relay on [::1] carries what IPv6 reaches to
// the server; an address refuses by a port bound there and never
// listening). Only the loopback addresses 127.0.0.1 and ::1 are used, so
// an IPv4 address that refuses is at a port of its own, and the name is
// known there. As long as the object lives.
class Server_Name {
 public:
  Server_Name(const std::string& name, uint16_t port, Known_By known_by);
  // The name and what it reaches are in place.
  bool ok() const { return ok_; }
  // The port at which the name reaches the server.
  uint16_t port() const { return port_; }
  // Connections that reached the server by IPv6.
  int by_ipv6() const { return relay_ ? relay_->connections() : 0; }

 private:
  bool ok_ = false;
  uint16_t port_ = 0;
  std::unique_ptr<Ipv6_Relay> relay_;
  std::unique_ptr<Refusing_Port> refusing_;
  std::unique_ptr<Private_Name> name_;
};

}  // namespace aro::test
