/*
 * Speaks HTTP over a bare non-blocking IPv4 socket, with time-outs and interruption handled by
 * polling. A connection goes through create(), connect() and send_all(), then read_http_answer()
 * pulls the reply through receive_some(); when the socket isn't ready, these calls fall back on
 * wait(). The mutex guards the descriptor number alone and is released before polling or
 * transferring, so shutdown() can get in from another thread while a wait is under way. The free
 * functions turn text into what the connection needs: an address, a port, a body length.
 */
#include "common/net/raw_http.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstring>

namespace bo::common::nal {
namespace {

// Upper bound of one poll, and so roughly how long an interruption or a closed descriptor can go
// unnoticed in wait().
constexpr int k_slice_ms = 100;

using Clock = std::chrono::steady_clock;

// Milliseconds for the next poll: with 250 left it gives 100, with 40 left 40. Less than a whole
// millisecond truncates to 0, which wait() takes as expired.
int left_ms(Clock::time_point deadline) {
  const auto left =
      std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left <= 0 ? 0 : static_cast<int>(std::min<long long>(left, k_slice_ms));
}

bool ascii_iequal(const char* a, const char* b, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

}  // namespace

Raw_Http_Connection::~Raw_Http_Connection() { close(); }

// Returns 0 or an errno value. An earlier socket is closed first, so the object can be reused
// without leaking it. SOCK_NONBLOCK matters: a blocking socket would sit inside recv or send,
// where neither the time-out nor interrupted() is looked at.
int Raw_Http_Connection::create() {
  close();
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return errno;
  std::lock_guard<std::mutex> guard(lock_);
  fd_ = fd;
  return 0;
}

int Raw_Http_Connection::set_option(int level, int name, int value) {
  std::lock_guard<std::mutex> guard(lock_);
  if (fd_ < 0) return EBADF;
  return ::setsockopt(fd_, level, name, &value, sizeof(value)) == 0 ? 0 : errno;
}

bool Raw_Http_Connection::is_open() const {
  std::lock_guard<std::mutex> guard(lock_);
  return fd_ >= 0;
}

// Ends the traffic but keeps the descriptor open and its number reserved, so a thread polling it
// wakes up and then sees the end of the stream.
void Raw_Http_Connection::shutdown() {
  std::lock_guard<std::mutex> guard(lock_);
  if (fd_ >= 0) ::shutdown(fd_, SHUT_RDWR);
}

void Raw_Http_Connection::close() {
  std::lock_guard<std::mutex> guard(lock_);
  if (fd_ < 0) return;
  ::close(fd_);
  // The -1 makes a repeated close() do nothing, which create() and the destructor rely on.
  fd_ = -1;
}

// Returns 0 when the socket is ready, else an errno value. Interruption is tested before the
// deadline, so ECANCELED wins over ETIMEDOUT; a time-out of 0 or less gives ETIMEDOUT without
// polling. The descriptor is read afresh for each slice to notice a close().
int Raw_Http_Connection::wait(short events, int timeout_ms) {
  const auto deadline = Clock::now() + std::chrono::milliseconds(std::max(timeout_ms, 0));
  for (;;) {
    if (interrupted()) return ECANCELED;
    int fd;
    {
      std::lock_guard<std::mutex> guard(lock_);
      fd = fd_;
    }
    if (fd < 0) return EBADF;
    const int slice = left_ms(deadline);
    if (slice == 0) return ETIMEDOUT;
    pollfd p{fd, events, 0};
    const int r = ::poll(&p, 1, slice);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) return errno;
    // Errors and hang-ups are reported by the call that follows.
    if (r > 0) return 0;
  }
}

int Raw_Http_Connection::connect(const std::string& address, uint16_t port, int timeout_ms) {
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(port);
  if (::inet_pton(AF_INET, address.c_str(), &to.sin_addr) != 1) return EINVAL;
  int fd;
  {
    std::lock_guard<std::mutex> guard(lock_);
    fd = fd_;
  }
  if (fd < 0) return EBADF;
  if (::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof(to)) == 0) return 0;
  if (errno != EINPROGRESS) return errno;
  if (const int e = wait(POLLOUT, timeout_ms)) return e;
  // Writable only means the attempt has ended; SO_ERROR tells whether it succeeded (0) or why it
  // failed.
  int error = 0;
  socklen_t length = sizeof(error);
  if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0) return errno;
  return error;
}

// The time-out restarts at each wait, so it bounds a stall and not the whole send. On an error,
// part of the data may already have gone out.
int Raw_Http_Connection::send_all(const void* data, std::size_t length, int timeout_ms) {
  auto* p = static_cast<const char*>(data);
  while (length > 0) {
    int fd;
    {
      std::lock_guard<std::mutex> guard(lock_);
      fd = fd_;
    }
    if (fd < 0) return EBADF;
    // MSG_NOSIGNAL turns a connection closed by the peer into EPIPE instead of a SIGPIPE that
    // could end the process.
    const ssize_t n = ::send(fd, p, length, MSG_NOSIGNAL);
    if (n > 0) {
      p += n;
      length -= static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) return errno;
    if (const int e = wait(POLLOUT, timeout_ms)) return e;
  }
  return 0;
}

// Returns the bytes read, 0 when the peer closed its side, or a negated errno value, so one result
// carries all three.
long Raw_Http_Connection::receive_some(void* data, std::size_t size, int timeout_ms) {
  for (;;) {
    int fd;
    {
      std::lock_guard<std::mutex> guard(lock_);
      fd = fd_;
    }
    if (fd < 0) return -EBADF;
    const ssize_t n = ::recv(fd, data, size, 0);
    if (n >= 0) return static_cast<long>(n);
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) return -errno;
    if (const int e = wait(POLLIN, timeout_ms)) return -e;
  }
}

// The first matching header decides. The value must be digits only between optional blanks:
// "Content-Length: 12 " gives 12, while "12a", an empty value or an overflowing one gives -1, the
// same as no header.
int64_t http_content_length(const std::string& head) {
  static constexpr char name[] = "content-length:";
  constexpr std::size_t name_length = sizeof(name) - 1;
  std::size_t line = 0;
  while (line < head.size()) {
    std::size_t end = head.find("\r\n", line);
    if (end == std::string::npos) end = head.size();
    if (end - line >= name_length && ascii_iequal(head.data() + line, name, name_length)) {
      std::size_t v = line + name_length;
      while (v < end && (head[v] == ' ' || head[v] == '\t')) ++v;
      std::size_t e = end;
      while (e > v && (head[e - 1] == ' ' || head[e - 1] == '\t')) --e;
      int64_t value = -1;
      const auto [ptr, ec] = std::from_chars(head.data() + v, head.data() + e, value);
      if (v == e || ec != std::errc() || ptr != head.data() + e || value < 0) return -1;
      return value;
    }
    line = end + 2;
  }
  return -1;
}

Raw_Http_Answer read_http_answer(Raw_Http_Connection& connection, int timeout_ms,
                                 const Raw_Http_Limits& limits) {
  Raw_Http_Answer answer;
  std::string received;
  // At least one byte, because a zero-sized recv returns 0 and would pass for a closed connection.
  std::string chunk(std::max<std::size_t>(limits.read_chunk, 1), '\0');
  std::size_t head_end = std::string::npos;
  while (head_end == std::string::npos) {
    if (received.size() > limits.max_head) {
      answer.status = Raw_Http_Answer::Status::no_length;
      return answer;
    }
    const long n = connection.receive_some(chunk.data(), chunk.size(), timeout_ms);
    if (n == -ECANCELED) {
      answer.status = Raw_Http_Answer::Status::interrupted;
      return answer;
    }
    if (n <= 0) {
      answer.status = Raw_Http_Answer::Status::head_failed;
      // Stays 0 when the peer closed before the head was complete.
      answer.error = static_cast<int>(-n);
      return answer;
    }
    // Search from a little before the new bytes: the marker may span reads.
    const std::size_t from = received.size() >= 3 ? received.size() - 3 : 0;
    // With 10 bytes held, ending in CR LF CR, the search starts at 7 and finds the marker once the
    // LF arrives.
    received.append(chunk.data(), static_cast<std::size_t>(n));
    head_end = received.find("\r\n\r\n", from);
  }
  // The last read may have carried both the marker and the excess, so the limit is tested again
  // here.
  if (head_end > limits.max_head) {
    answer.status = Raw_Http_Answer::Status::no_length;
    return answer;
  }
  answer.head = received.substr(0, head_end);
  const int64_t length = http_content_length(answer.head);
  if (length < 0 || static_cast<uint64_t>(length) > limits.max_body) {
    answer.status = Raw_Http_Answer::Status::no_length;
    return answer;
  }
  // The 4 is the blank-line marker: a head of 100 bytes and a length of 20 need 124. Body bytes
  // that came along with the head already count, and any beyond the total are dropped.
  const std::size_t want = head_end + 4 + static_cast<std::size_t>(length);
  while (received.size() < want) {
    const long n = connection.receive_some(chunk.data(), chunk.size(), timeout_ms);
    if (n == -ECANCELED) {
      answer.status = Raw_Http_Answer::Status::interrupted;
      return answer;
    }
    if (n <= 0) {
      answer.status = Raw_Http_Answer::Status::body_failed;
      answer.error = static_cast<int>(-n);
      return answer;
    }
    received.append(chunk.data(), static_cast<std::size_t>(n));
  }
  answer.body = received.substr(head_end + 4, static_cast<std::size_t>(length));
  answer.status = Raw_Http_Answer::Status::ok;
  return answer;
}

// Gives the first IPv4 address found, or an empty string on failure. Unlike the connection's
// calls, getaddrinfo blocks with no time-out or interruption from here.
std::string resolve_ipv4(const std::string& host) {
  if (host.empty()) return {};
  in_addr literal{};
  if (::inet_pton(AF_INET, host.c_str(), &literal) == 1) return host;
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (::getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0 || !found) return {};
  std::string text;
  char buffer[INET_ADDRSTRLEN] = {};
  const auto* address = reinterpret_cast<const sockaddr_in*>(found->ai_addr);
  if (::inet_ntop(AF_INET, &address->sin_addr, buffer, sizeof(buffer))) text = buffer;
  ::freeaddrinfo(found);
  return text;
}

// Splits at the last colon; without one, the whole text is the host and default_port applies. On
// false, host and port are left unchanged. The range is tested before narrowing, since 65616 would
// otherwise wrap to port 80.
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

}  // namespace bo::common::nal
