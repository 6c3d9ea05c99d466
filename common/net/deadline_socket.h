#pragma once
// A blocking TCP connection (IPv4 or IPv6) for protocols written by hand on
// a socket (the raw HTTP of the upload gateways), and the reading of one
// HTTP answer from it. Connecting, sending and every receive wait at most a
// time-out, measured with poll(); another thread may shut the connection
// down, which ends any wait at once, and an optional interruption test
// (asked at least every 100 ms while waiting) ends a wait early without
// touching the socket.
//
// Besides the time-out of each call, one exchange (the connect, the request
// and its answer) may not go without progress for longer than its time-out.
// Progress is a byte sent or received, or sent bytes the peer acknowledged
// (the kernel's send queue shrinking while a wait looks, every 100 ms), so
// a slow line that keeps moving carries a large body, while a peer that
// stops reading or answering ends it. A connect begins an exchange;
// start_exchange() begins the next one on a connection that is kept alive.
// An answer, once its first byte came, is bounded as a whole by
// read_http_answer, so one trickled a byte at a time still ends.
//
// The waits are poll() based on purpose: SO_RCVTIMEO under Boost's blocking
// reads does not bound them (Boost 1.74 polls again without a limit after
// EAGAIN).

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "common/net/name_lookup.h"

namespace bo::net {

class Deadline_Socket {
 public:
  // True when the waiting thread should give up.
  using Interrupt = std::function<bool()>;

  Deadline_Socket() = default;
  ~Deadline_Socket();
  Deadline_Socket(const Deadline_Socket&) = delete;
  Deadline_Socket& operator=(const Deadline_Socket&) = delete;

  // Set before the connection is used; a wait it ends fails with ECANCELED.
  void set_interrupt(Interrupt interrupted) { interrupted_ = std::move(interrupted); }

  // Connects to the first of a host's addresses (IPv4 or IPv6 text, as
  // resolve_addresses gives them) that takes the connection, trying them in
  // turn, and begins an exchange that may go without progress for at most
  // timeout_ms. The connect itself takes at most timeout_ms, each address
  // tried at most its share of the time left. 0, or the errno value of the
  // last attempt: EINVAL for an address that is none (or no address),
  // ETIMEDOUT when the time ran out, ESHUTDOWN when shut_down() came first,
  // ECANCELED when the interruption test gave up (neither of the last two
  // tries another address). A connection already open is closed first.
  int connect(const std::vector<std::string>& addresses, uint16_t port, int timeout_ms);
  // The address the last connect reached; empty when it failed.
  const std::string& connected_address() const { return connected_address_; }

  // Begins the next exchange on an open connection: from now on no wait
  // lasts beyond timeout_ms after the last byte that moved, whatever the
  // time-outs of the calls.
  void start_exchange(int timeout_ms);
  // Where the connection notes when its exchange last moved towards the
  // peer (its start, a byte sent or taken by the peer), in steady-clock
  // milliseconds, for an owner that tells how long it has been kept
  // waiting. Null (the default): nowhere.
  void set_motion_mark(std::atomic<int64_t>* mark) { motion_mark_ = mark; }

  // Sends every byte; 0, or an errno value (ETIMEDOUT when no byte could
  // leave within the time-out, or the exchange went without progress for
  // its time-out; ENOTCONN without a connection, EPIPE when the peer went
  // away).
  int send_all(const void* data, std::size_t length, int timeout_ms);

  // Bytes received (> 0), 0 when the peer closed the connection, or minus
  // an errno value (-ETIMEDOUT when nothing came within the time-out or the
  // exchange went without progress for its time-out).
  long receive_some(void* buffer, std::size_t size, int timeout_ms);

  // Waits until bytes (or the peer's close) can be read, at most until
  // then, which the exchange's own time-out does not cut short (the peer
  // taking sent bytes still counts as progress): 0, or an errno value
  // (ETIMEDOUT, ECANCELED, ESHUTDOWN, ENOTCONN). For a caller that knows an
  // answer may come later than the exchange's time-out after the request
  // left.
  int wait_readable(std::chrono::steady_clock::time_point until);

  // Ends every wait of the connection now and makes every later connect,
  // send and receive of this object fail; safe from any thread.
  void shut_down();
  // Closes the connection (on the thread that uses it). After shut_down(),
  // an interrupted wait or abandon() the bytes still queued for the peer
  // are dropped (the peer sees a reset), so a given-up exchange stops
  // sending at once.
  void close();
  // The user gave the exchange up between two calls (on the thread that
  // uses the connection).
  void abandon() { abandoned_ = true; }
  bool is_open() const;
  // When the exchange last moved (its start, a byte sent or received, sent
  // bytes the peer acknowledged), and when the first byte of its answer
  // came (the epoch while none has): for the thread that uses the
  // connection, its interruption test included, to tell a peer that keeps
  // it waiting.
  std::chrono::steady_clock::time_point last_progress() const { return last_progress_; }
  std::chrono::steady_clock::time_point answer_began() const { return answer_began_; }
  // Whether the answer's first byte came before the request's last bytes
  // were handed over, or while they were still on their way to the peer
  // (written, not acknowledged): a peer
  // answers a request it has whole only after its last byte, so such an
  // answer is an early refusal, or no answer to it at all.
  bool answer_came_early() const { return answer_early_; }
  // Bytes received that belong to what comes next (after one answer, the
  // bytes of another): the next receives take them first.
  void put_back(std::string bytes) { put_back_ = std::move(bytes) + put_back_; }
  // The next bytes received begin another answer to the same request.
  void next_answer() {
    answer_began_ = {};
    answer_early_ = false;
  }
  // Sent bytes the peer had not acknowledged at the last look (a wait
  // looks every 100 ms while there are such).
  int unacknowledged() const { return unacked_; }

 private:
  // One attempt of connect(): 0 or an errno value.
  int connect_one(const std::string& address, uint16_t port, int timeout_ms);
  // The descriptor to use now, or minus ESHUTDOWN or ENOTCONN.
  int usable_fd() const;
  // Waits until fd is ready for events; 0, or an errno value.
  int wait(int fd, short events, int timeout_ms);
  // Bytes moved: the exchange may go on for its time-out from now.
  // sending: the bytes went towards the peer (the motion mark notes
  // those only: an answer that trickles in and does not end is no motion).
  void progressed(bool sending = true);
  void mark_motion(std::chrono::steady_clock::time_point now);
  // Whether the peer acknowledged bytes since the last look (the kernel's
  // send queue shrank); keeps the new size.
  bool peer_took_bytes(int fd);
  bool interrupted() const { return interrupted_ && interrupted_(); }

  mutable std::mutex lock_;  // fd_ and shut_ against shut_down() from other threads
  int fd_ = -1;
  bool shut_ = false;
  Interrupt interrupted_;
  std::string connected_address_;
  // Only the thread that uses the connection reads and writes these.
  std::chrono::steady_clock::time_point exchange_end_ =
      std::chrono::steady_clock::time_point::max();
  std::chrono::steady_clock::time_point last_progress_{};
  std::chrono::steady_clock::time_point answer_began_{};
  int exchange_ms_ = -1;    // the time an exchange may go without progress; -1: none begun
  int unacked_ = 0;         // bytes sent that the peer had not acknowledged at the last look
  bool abandoned_ = false;  // a wait was interrupted: the exchange was given up
  bool answer_early_ = false;
  std::string put_back_;  // received, not yet taken (put_back)
  std::atomic<int64_t>* motion_mark_ = nullptr;
};

// Collects one HTTP answer from the bytes of a connection as they arrive,
// taking what a hostile or broken server may send: the head is at most
// 64 KiB and the body at most 1 MiB.
class Http_Answer_Reader {
 public:
  static constexpr std::size_t MAX_HEAD_BYTES = 64 * 1024;
  static constexpr std::size_t MAX_BODY_BYTES = 1024 * 1024;

  enum Status {
    NEED_MORE,          // the answer is not complete yet
    COMPLETE,           // head() and body() hold the answer
    NO_CONTENT_LENGTH,  // the head ended without a usable Content-Length
    TOO_LARGE,          // the head or the announced body is larger than allowed
  };

  // Adds bytes that arrived; the status after them. Bytes beyond the body
  // are not part of the answer: they are kept in rest().
  Status feed(const char* data, std::size_t length);
  const std::string& rest() const { return rest_; }
  Status status() const { return status_; }
  bool head_complete() const { return head_done_; }
  // Up to and without the blank line.
  std::string head() const;
  const std::string& body() const { return body_; }

 private:
  Status status_ = NEED_MORE;
  std::string head_;
  std::string body_;
  std::string rest_;
  bool head_done_ = false;
  uint64_t content_length_ = 0;
};

struct Http_Answer {
  enum class Status {
    ok,
    head_failed,  // the head did not arrive (error: errno, 0 when the peer closed)
    no_length,    // the head has no usable Content-Length
    too_large,    // the head or the announced body is too large
    body_failed,  // the body did not arrive whole (error as above)
    interrupted,  // the interruption test ended the read (error: ECANCELED)
  };
  Status status = Status::head_failed;
  int error = 0;
  // A byte of the answer came: a read that failed later failed within an
  // answer (cut off, or not done within its time), not before one.
  bool began = false;
  // Its first byte came before the request's last byte had left
  // (Deadline_Socket::answer_came_early).
  bool early = false;
  // More bytes came after it (left on the socket for the next read): on a
  // connection that carries one request at a time, an answer nobody asked
  // for.
  bool surplus = false;
  std::string head;  // up to and without the blank line
  std::string body;
};

// Reads one answer: the head up to "\r\n\r\n", then as many body bytes as
// its Content-Length announces, in reads of at most read_bytes bytes. The
// wait for its first byte ends when nothing moves for timeout_ms (the
// request may still be on its way over a slow line); from that byte on,
// timeout_ms bounds the whole answer, so one that comes a byte at a time
// ends in ETIMEDOUT: answers are small, unlike the requests they answer.
// Bytes that came after the answer are put back on the socket for the next
// read (Http_Answer::surplus).
Http_Answer read_http_answer(Deadline_Socket& socket, int timeout_ms,
                             std::size_t read_bytes = 1023);

// The Content-Length of a head (the name in any case); -1 when it is
// missing or not a plain decimal number.
int64_t http_content_length(const std::string& head);

// The status code of a head's status line ("HTTP/<version> <code> ..."); 0
// when the line is not one.
int http_status_code(const std::string& head);

// "host" or "host:port"; false for an empty host or a port that is not a
// number from 1 to 65535.
bool split_host_port(const std::string& text, std::string& host, uint16_t& port,
                     uint16_t default_port);

// A host (a name or an address) and port as an address's authority and a
// Host header write them: an IPv6 address in brackets, ":port" left out when
// port is default_port.
std::string authority(const std::string& host, uint16_t port, uint16_t default_port);

}  // namespace bo::net
