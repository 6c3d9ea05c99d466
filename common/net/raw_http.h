#pragma once
// Hand-written HTTP over a plain IPv4 TCP connection, for the upload
// protocols whose peers expect exact request bytes. Every wait is bounded:
// connecting, each write and each read give up after their time-out, and
// an interruption test (checked at least every 100 ms) ends a wait early,
// so a thread blocked here can be stopped without closing its socket under
// it. Errors are errno values; ETIMEDOUT for a time-out, ECANCELED for an
// interruption.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

namespace bo::common::nal {

class Raw_Http_Connection {
 public:
  // True when the waiting thread should give up.
  using Interrupt = std::function<bool()>;

  Raw_Http_Connection() = default;
  ~Raw_Http_Connection();
  Raw_Http_Connection(const Raw_Http_Connection&) = delete;
  Raw_Http_Connection& operator=(const Raw_Http_Connection&) = delete;

  void set_interrupt(Interrupt interrupted) { interrupted_ = std::move(interrupted); }

  // A new socket; 0 or the errno of socket().
  int create();
  // setsockopt on the socket; 0 or errno.
  int set_option(int level, int name, int value);
  // Connects to a dotted IPv4 address; 0 or errno.
  int connect(const std::string& address, uint16_t port, int timeout_ms);
  // Writes every byte; 0 or errno (EPIPE when the peer went away).
  int send_all(const void* data, std::size_t length, int timeout_ms);
  // Bytes read (> 0), 0 when the peer closed, or minus errno.
  long receive_some(void* data, std::size_t size, int timeout_ms);
  // Wakes a blocked wait from another thread (the socket stays open).
  void shutdown();
  void close();
  bool is_open() const;

 private:
  // 0 when fd is ready for events, else errno.
  int wait(short events, int timeout_ms);
  bool interrupted() const { return interrupted_ && interrupted_(); }

  mutable std::mutex lock_;  // guards fd_ against a shutdown from another thread
  int fd_ = -1;
  Interrupt interrupted_;
};

struct Raw_Http_Limits {
  std::size_t read_chunk = 1023;       // bytes asked for by each read
  std::size_t max_head = 64 * 1024;    // a longer head is refused
  std::size_t max_body = 1024 * 1024;  // a longer announced body is refused
};

struct Raw_Http_Answer {
  enum class Status {
    ok,
    head_failed,  // the head did not arrive (error: errno, 0 when the peer closed)
    no_length,    // no usable Content-Length, or the head or body is too large
    body_failed,  // the body did not arrive whole (error as above)
    interrupted,  // the interruption test ended the read
  };
  Status status = Status::head_failed;
  int error = 0;
  std::string head;  // up to and without the blank line
  std::string body;
};

// Reads one answer: the head up to "\r\n\r\n", then as many body bytes as
// its Content-Length announces. timeout_ms bounds each read.
Raw_Http_Answer read_http_answer(Raw_Http_Connection& connection, int timeout_ms,
                                 const Raw_Http_Limits& limits = {});

// The Content-Length of a head (the name in any case); -1 when it is
// missing or not a plain decimal number.
int64_t http_content_length(const std::string& head);

// The first IPv4 address of host as dotted text (a dotted address is its
// own answer); empty when the lookup fails.
std::string resolve_ipv4(const std::string& host);

// "host" or "host:port"; false for an empty host or a port that is not a
// number from 1 to 65535.
bool split_host_port(const std::string& text, std::string& host, uint16_t& port,
                     uint16_t default_port);

}  // namespace bo::common::nal
