#pragma once
// The blocking TCP client: sends one ready-made request (the bytes of an
// HTTP request) over a fresh connection and judges the first line of the
// answer; the log report reaches its server this way. The connection is
// always closed hard (reset) afterwards.

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/module/singleton.h"

namespace bo::common::nal {

// An IPv4 or IPv6 address and a port. A name that did not resolve gives an
// endpoint that is not valid, and a request to it fails without connecting.
struct Endpoint {
  bool valid = false;
  bool v6 = false;
  std::array<uint8_t, 16> address{};  // network order; IPv4 in the first 4 bytes
  uint16_t port = 0;
  // A name's further addresses (either family), tried in turn when the one
  // above does not take the connection.
  std::vector<Endpoint> alternatives;
};

class TCP : public bo::common::Singleton<TCP> {
 public:
  // The answer's first bytes examined: at most this many, then a NUL.
  static constexpr std::size_t answer_size = 1024;
  // Bounds connecting and writing when the request itself gives no time-out.
  static constexpr int default_io_timeout_ms = 10000;

  TCP();
  virtual ~TCP();
  TCP(const TCP&) = delete;
  TCP& operator=(const TCP&) = delete;

  // An address literal gives that address; an empty host the unspecified
  // address (which request refuses); a name is looked up (every address of
  // either family, bo::net::resolve_addresses: at most timeout_ms, given up
  // when interrupted() says so), and when that fails the endpoint is not
  // valid.
  static Endpoint make_endpoint(const std::string& host, uint16_t port,
                                int timeout_ms = default_io_timeout_ms,
                                const std::function<bool()>& interrupted = {});
  // "1.2.3.4:80" or "::1:80" (the address's usual text, ":" and the port).
  static std::string endpoint_text(const Endpoint& endpoint);

  // Connects to the endpoint's address, or else to its alternatives in turn
  // (each within its share of the time left for connecting), and sends.
  // 1 when the answer's status line is an HTTP status line with code 200;
  // 0 when timeout_ms <= 0 and every byte was written; -1 otherwise
  // (resolution, connection, write, time-out or another answer).
  int request(const Endpoint& endpoint, const char* bytes, std::size_t length, int timeout_ms);

  // Ends a request running on another thread soon (it returns -1); this
  // client then refuses every later request. Safe from any thread while the
  // object lives.
  void cancel();

  // The first bytes of the last answer (NUL-terminated).
  const char* answer() const { return answer_.data(); }

 protected:
  // Handlers of the answer read and the deadline; error is 0 or a system
  // error value.
  virtual void on_read(int error, std::size_t bytes);
  virtual void on_deadline(int error);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
  int result_ = -1;
  std::array<char, answer_size> answer_{};
  std::size_t answer_bytes_ = 0;
};

}  // namespace bo::common::nal
