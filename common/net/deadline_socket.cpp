/*
 * Runs TCP exchanges on a non-blocking socket under deadlines that move on with progress, and
 * reads HTTP answers of known length from it. Sending and receiving try the system call first and
 * go to wait when it would block. lock_ guards the descriptor and the shut flag, so another thread
 * may shut the socket down while its user is in a poll. start_exchange sets the deadline that
 * later calls push on, and read_http_answer feeds what it receives to Http_Answer_Reader until
 * that settles on a status.
 */
#include "common/net/deadline_socket.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <linux/sockios.h>
#include <poll.h>
#include <strings.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <chrono>
#include <optional>

namespace bo::net {
namespace {

using Clock = std::chrono::steady_clock;

// How long a wait goes without asking the interruption test, or looking
// whether the peer took sent bytes.
constexpr int k_look_slice_ms = 100;

constexpr const char* k_head_end = "\r\n\r\n";

int left_ms(Clock::time_point deadline) {
  const auto left =
      std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left > 0 ? static_cast<int>(left) : 0;
}

// The value of the Content-Length header (name in any case); false when
// there is none or it is not a plain decimal number.
bool content_length_of(const std::string& head, uint64_t& out) {
  static const std::string name = "content-length:";
  std::size_t line = 0;
  while (line < head.size()) {
    std::size_t end = head.find("\r\n", line);
    if (end == std::string::npos) end = head.size();
    if (end - line >= name.size() &&
        strncasecmp(head.data() + line, name.c_str(), name.size()) == 0) {
      std::size_t i = line + name.size();
      while (i < end && (head[i] == ' ' || head[i] == '\t')) ++i;
      if (i == end) return false;
      uint64_t value = 0;
      for (; i < end && head[i] >= '0' && head[i] <= '9'; ++i) {
        // Stops while value * 10 + 9 still fits into 64 bits, so a longer number is refused
        // instead of wrapping round.
        if (value > (UINT64_MAX - 9) / 10) return false;
        value = value * 10 + static_cast<uint64_t>(head[i] - '0');
      }
      while (i < end && (head[i] == ' ' || head[i] == '\t')) ++i;
      if (i != end) return false;
      out = value;
      return true;
    }
    line = end + 2;
  }
  return false;
}

}  // namespace

Deadline_Socket::~Deadline_Socket() { close(); }

bool Deadline_Socket::is_open() const {
  std::lock_guard<std::mutex> guard(lock_);
  return fd_ >= 0;
}

// Shuts the connection down but leaves the descriptor open: a poll in another thread wakes, and
// the number cannot be reused for something else while that thread still holds it. Once shut_ is
// set, connect_one and usable_fd answer ESHUTDOWN, and close does not clear it.
void Deadline_Socket::shut_down() {
  std::lock_guard<std::mutex> guard(lock_);
  shut_ = true;
  if (fd_ >= 0) ::shutdown(fd_, SHUT_RDWR);
}

void Deadline_Socket::close() {
  std::lock_guard<std::mutex> guard(lock_);
  if (fd_ >= 0) {
    // An exchange given up (a stop, a log-out, a pause) leaves its bytes
    // unsent: the kernel would still send all it holds of them (megabytes,
    // a slow line's many seconds) after a plain close. A reset drops them.
    if (shut_ || abandoned_) {
      const linger reset{1, 0};
      ::setsockopt(fd_, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
    }
    ::close(fd_);
  }
  fd_ = -1;
  abandoned_ = false;
}

// Gives the descriptor or a negative errno, a shut-down before a missing connection. The number is
// used after the lock is released, so close must not run in another thread during a send, receive
// or wait.
int Deadline_Socket::usable_fd() const {
  std::lock_guard<std::mutex> guard(lock_);
  if (shut_) return -ESHUTDOWN;
  return fd_ >= 0 ? fd_ : -ENOTCONN;
}

void Deadline_Socket::start_exchange(int timeout_ms) {
  exchange_ms_ = std::max(timeout_ms, 0);
  last_progress_ = Clock::now();
  answer_began_ = {};
  answer_early_ = false;
  exchange_end_ = last_progress_ + std::chrono::milliseconds(exchange_ms_);
  mark_motion(last_progress_);
}

void Deadline_Socket::progressed(bool sending) {
  last_progress_ = Clock::now();
  // The deadline limits silence, not the whole exchange: with 10000 ms, progress 7000 ms after the
  // start moves the end to 17000 ms.
  if (exchange_ms_ >= 0) exchange_end_ = last_progress_ + std::chrono::milliseconds(exchange_ms_);
  if (sending) mark_motion(last_progress_);
}

// The mark holds milliseconds of the steady clock, so a reader must compare it with that clock and
// not with the time of day.
void Deadline_Socket::mark_motion(std::chrono::steady_clock::time_point now) {
  if (motion_mark_ == nullptr) return;
  motion_mark_->store(
      std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count());
}

bool Deadline_Socket::peer_took_bytes(int fd) {
  int pending = 0;
  if (::ioctl(fd, SIOCOUTQ, &pending) != 0) return false;
  // A smaller queue than at the last look means the peer acknowledged bytes: from 5000 to 3000
  // gives true, and a second look at 3000 gives false. The new count becomes the base either way.
  const bool took = pending < unacked_;
  unacked_ = pending;
  return took;
}

// Waits for events under two limits, the call's own time-out and the end of the exchange,
// whichever comes first. Gives 0 when the caller should try its call again, else a positive errno
// such as ECANCELED or ETIMEDOUT.
int Deadline_Socket::wait(int fd, short events, int timeout_ms) {
  const auto wait_for = std::chrono::milliseconds(std::max(timeout_ms, 0));
  auto call_end = Clock::now() + wait_for;
  for (;;) {
    // Bytes that left the send queue reached the peer: the line is slow,
    // not dead, though nothing new could be written or read. Looked at
    // first, so that the interruption test sees what is still on its way.
    if (unacked_ > 0 && peer_took_bytes(fd)) {
      progressed();
      call_end = Clock::now() + wait_for;
    }
    if (interrupted()) {
      // Makes close drop the unsent bytes with a reset.
      abandoned_ = true;
      return ECANCELED;
    }
    int slice = left_ms(std::min(call_end, exchange_end_));
    if (slice == 0) return ETIMEDOUT;
    if (interrupted_ || unacked_ > 0) slice = std::min(slice, k_look_slice_ms);
    pollfd p{fd, events, 0};
    const int r = ::poll(&p, 1, slice);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) return errno;
    if (r == 0) continue;
    // A shut-down wakes the poll; errors and hang-ups are reported by the
    // call that follows.
    const int now = usable_fd();
    return now < 0 ? -now : 0;
  }
}

int Deadline_Socket::connect_one(const std::string& address, uint16_t port, int timeout_ms) {
  sockaddr_storage storage{};
  socklen_t length = 0;
  auto* v4 = reinterpret_cast<sockaddr_in*>(&storage);
  auto* v6 = reinterpret_cast<sockaddr_in6*>(&storage);
  if (::inet_pton(AF_INET, address.c_str(), &v4->sin_addr) == 1) {
    v4->sin_family = AF_INET;
    v4->sin_port = htons(port);
    length = sizeof *v4;
  } else if (::inet_pton(AF_INET6, address.c_str(), &v6->sin6_addr) == 1) {
    v6->sin6_family = AF_INET6;
    v6->sin6_port = htons(port);
    length = sizeof *v6;
  } else {
    return EINVAL;
  }
  const int fd = ::socket(storage.ss_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return errno;
  {
    // The test and the store share one lock, so a shut-down is either seen here or finds the
    // descriptor in fd_.
    std::lock_guard<std::mutex> guard(lock_);
    if (shut_) {
      ::close(fd);
      return ESHUTDOWN;
    }
    fd_ = fd;
  }
  int one = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&storage), length) == 0) return 0;
  if (errno != EINPROGRESS) {
    const int err = errno;
    close();
    return err;
  }
  int err = wait(fd, POLLOUT, timeout_ms);
  if (err == 0) {
    // The socket turns writable when the attempt fails as well; SO_ERROR tells which of the two it
    // was.
    socklen_t len = sizeof err;
    if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0) err = errno;
  }
  if (err != 0) close();
  return err;
}

int Deadline_Socket::connect(const std::vector<std::string>& addresses, uint16_t port,
                             int timeout_ms) {
  close();
  connected_address_.clear();
  start_exchange(timeout_ms);
  int err = EINVAL;
  // Three addresses and 9000 ms give the first 3000; if it is refused at once, the second may take
  // 4500.
  for (std::size_t i = 0; i < addresses.size(); ++i) {
    // Each address left has its share of the time left, so that one that
    // never answers leaves the others theirs; the last one has it all.
    const int share_ms = left_ms(exchange_end_) / static_cast<int>(addresses.size() - i);
    err = connect_one(addresses[i], port, share_ms);
    if (err == 0) {
      connected_address_ = addresses[i];
      return 0;
    }
    // A stop or a shut-down ends the attempt; anything else tries the next.
    if (err == ECANCELED || err == ESHUTDOWN) return err;
  }
  return err;
}

// Hands over every byte or gives a positive errno; the bytes sent before a failure are not
// reported, so a caller cannot tell where it broke off. Each wait gets the full timeout_ms anew.
int Deadline_Socket::send_all(const void* data, std::size_t length, int timeout_ms) {
  const char* p = static_cast<const char*>(data);
  while (length > 0) {
    const int fd = usable_fd();
    if (fd < 0) return -fd;
    // Bytes to read before the last of these are handed over can be no
    // answer the peer gave having them.
    int waiting = 0;
    if (!put_back_.empty() ||
        (!answer_early_ && ::ioctl(fd, FIONREAD, &waiting) == 0 && waiting > 0)) {
      answer_early_ = true;
    }
    // MSG_NOSIGNAL makes a connection closed by the peer an EPIPE here instead of a signal that
    // ends the process.
    const ssize_t n = ::send(fd, p, length, MSG_NOSIGNAL);
    if (n > 0) {
      p += n;
      length -= static_cast<std::size_t>(n);
      progressed();
      // Called for the new queue count it stores, the base for the looks in wait; progress is
      // noted already.
      peer_took_bytes(fd);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) return errno;
    if (const int err = wait(fd, POLLOUT, timeout_ms)) return err;
  }
  return 0;
}

// Gives the count read, 0 when the peer has closed its side, or a negative errno. Bytes put back
// come first, without touching the socket or the deadline.
long Deadline_Socket::receive_some(void* buffer, std::size_t size, int timeout_ms) {
  if (!put_back_.empty() && size > 0) {
    const std::size_t n = std::min(size, put_back_.size());
    std::memcpy(buffer, put_back_.data(), n);
    put_back_.erase(0, n);
    if (answer_began_ == Clock::time_point{}) answer_began_ = Clock::now();
    return static_cast<long>(n);
  }
  for (;;) {
    const int fd = usable_fd();
    if (fd < 0) return fd;
    const ssize_t n = ::recv(fd, buffer, size, 0);
    if (n > 0) {
      progressed(false);
      if (answer_began_ == Clock::time_point{}) {
        answer_began_ = last_progress_;
        // Bytes still in the send queue mean the peer began its answer before acknowledging the
        // whole request.
        int queued = 0;
        if (::ioctl(fd, SIOCOUTQ, &queued) == 0 && queued > 0) answer_early_ = true;
      }
    }
    if (n >= 0) return static_cast<long>(n);
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) return -errno;
    if (const int err = wait(fd, POLLIN, timeout_ms)) return -err;
  }
}

int Deadline_Socket::wait_readable(Clock::time_point until) {
  const int fd = usable_fd();
  if (fd < 0) return -fd;
  if (!put_back_.empty()) return 0;
  // wait stops at the earlier limit, so an exchange end left from before would cut a longer wait
  // short.
  exchange_end_ = std::max(exchange_end_, until);
  return wait(fd, POLLIN, left_ms(until));
}

// Collects the head, then as many body bytes as Content-Length names. Once a status other than
// NEED_MORE is set, further data is ignored.
Http_Answer_Reader::Status Http_Answer_Reader::feed(const char* data, std::size_t length) {
  if (status_ != NEED_MORE) return status_;
  std::size_t used = 0;
  if (!head_done_) {
    const std::size_t before = head_.size();
    head_.append(data, length);
    // The end may straddle two pieces: look from a little before the new bytes.
    const std::size_t from = before >= 3 ? before - 3 : 0;
    const auto end = head_.find(k_head_end, from);
    if (end == std::string::npos) {
      if (head_.size() > MAX_HEAD_BYTES) status_ = TOO_LARGE;
      return status_;
    }
    if (end + 4 > MAX_HEAD_BYTES) return status_ = TOO_LARGE;
    head_done_ = true;
    // Counts the new bytes that belong to the head: with 100 held, 60 new and the end found at
    // 118, 122 - 100 = 22 are head and 38 go on to the body.
    used = end + 4 - before;
    head_.resize(end + 4);
    // An answer without a usable length, a chunked one for example, is refused here, as the body's
    // end is found by count alone.
    if (!content_length_of(head_, content_length_)) return status_ = NO_CONTENT_LENGTH;
    if (content_length_ > MAX_BODY_BYTES) return status_ = TOO_LARGE;
    body_.reserve(static_cast<std::size_t>(content_length_));
  }
  const std::size_t want = static_cast<std::size_t>(content_length_) - body_.size();
  const std::size_t take = std::min(want, length - used);
  body_.append(data + used, take);
  if (body_.size() == content_length_) {
    status_ = COMPLETE;
    rest_.assign(data + used + take, length - used - take);
  }
  return status_;
}

std::string Http_Answer_Reader::head() const {
  return head_done_ ? head_.substr(0, head_.size() - 4) : std::string();
}

Http_Answer read_http_answer(Deadline_Socket& socket, int timeout_ms, std::size_t read_bytes) {
  using Status = Http_Answer::Status;
  Http_Answer answer;
  Http_Answer_Reader reader;
  std::string block(std::max<std::size_t>(read_bytes, 1), '\0');
  // One deadline for the whole answer once it began: a fresh time-out per
  // read would let a byte every few seconds hold the reader for good.
  std::optional<Clock::time_point> deadline;
  while (reader.status() == Http_Answer_Reader::NEED_MORE) {
    // Past the deadline the wait is 0: bytes already there are still read, but finding none gives
    // ETIMEDOUT.
    const int wait_ms = deadline ? left_ms(*deadline) : std::max(timeout_ms, 0);
    const long n = socket.receive_some(block.data(), block.size(), wait_ms);
    if (n == -ECANCELED) {
      answer.status = Status::interrupted;
      answer.error = ECANCELED;
      return answer;
    }
    if (n <= 0) {
      answer.status = reader.head_complete() ? Status::body_failed : Status::head_failed;
      answer.error = static_cast<int>(-n);
      return answer;
    }
    answer.began = true;
    if (!deadline) deadline = Clock::now() + std::chrono::milliseconds(std::max(timeout_ms, 0));
    reader.feed(block.data(), static_cast<std::size_t>(n));
  }
  answer.early = socket.answer_came_early();
  if (reader.status() == Http_Answer_Reader::COMPLETE && !reader.rest().empty()) {
    answer.surplus = true;
    // The surplus goes back for the next receive_some; until it is read, send_all counts an answer
    // as early.
    socket.put_back(reader.rest());
  }
  switch (reader.status()) {
    case Http_Answer_Reader::NO_CONTENT_LENGTH: answer.status = Status::no_length; break;
    case Http_Answer_Reader::TOO_LARGE: answer.status = Status::too_large; break;
    default:
      answer.status = Status::ok;
      answer.head = reader.head();
      answer.body = reader.body();
      break;
  }
  return answer;
}

int64_t http_content_length(const std::string& head) {
  uint64_t value = 0;
  if (!content_length_of(head, value) || value > static_cast<uint64_t>(INT64_MAX)) return -1;
  return static_cast<int64_t>(value);
}

int http_status_code(const std::string& head) {
  if (head.compare(0, 5, "HTTP/") != 0) return 0;
  const std::size_t space = head.find(' ');
  if (space == std::string::npos || space > head.find("\r\n")) return 0;
  int code = 0;
  const char* first = head.data() + space + 1;
  // In "HTTP/1.1 404 Not Found" the space is at 8, so positions 9 to 11 are read; a head that ends
  // sooner leaves fewer digits and falls below 100.
  const char* last = head.data() + std::min(head.size(), space + 4);
  const auto [ptr, ec] = std::from_chars(first, last, code);
  if (ec != std::errc() || ptr != last || code < 100 || code > 999) return 0;
  return code;
}

// Splits at the last colon and fills host and port just on success, so a failed call leaves them
// as they were. Port 0, a value above 65535 or text after the digits is refused.
bool split_host_port(const std::string& text, std::string& host, uint16_t& port,
                     uint16_t default_port) {
  const std::size_t colon = text.rfind(':');
  if (colon == std::string::npos) {
    if (text.empty()) return false;
    host = text;
    port = default_port;
    return true;
  }
  const std::string name = text.substr(0, colon);
  const std::string digits = text.substr(colon + 1);
  unsigned value = 0;
  const auto [ptr, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (name.empty() || digits.empty() || ec != std::errc() || ptr != digits.data() + digits.size() ||
      value == 0 || value > 65535) {
    return false;
  }
  host = name;
  port = static_cast<uint16_t>(value);
  return true;
}

std::string authority(const std::string& host, uint16_t port, uint16_t default_port) {
  // The brackets keep an IPv6 address's colons apart from the port's: "::1" with port 8080 and
  // default 80 gives "[::1]:8080".
  const std::string name = host.find(':') == std::string::npos ? host : "[" + host + "]";
  return port == default_port ? name : name + ":" + std::to_string(port);
}

}  // namespace bo::net
