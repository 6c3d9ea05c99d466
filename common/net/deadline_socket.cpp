#include "common/net/deadline_socket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

namespace bo::net {
namespace {

using Clock = std::chrono::steady_clock;

int left_ms(Clock::time_point deadline) {
  const auto left =
      std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left > 0 ? static_cast<int>(left) : 0;
}

}  // namespace

Deadline_Socket::~Deadline_Socket() { close(); }

bool Deadline_Socket::is_open() const {
  std::lock_guard<std::mutex> guard(lock_);
  return fd_ >= 0;
}

void Deadline_Socket::shut_down() {
  std::lock_guard<std::mutex> guard(lock_);
  shut_ = true;
  if (fd_ >= 0) ::shutdown(fd_, SHUT_RDWR);
}

void Deadline_Socket::close() {
  std::lock_guard<std::mutex> guard(lock_);
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

int Deadline_Socket::wait(short events, int timeout_ms) {
  int fd;
  {
    std::lock_guard<std::mutex> guard(lock_);
    if (shut_) return -ESHUTDOWN;
    fd = fd_;
  }
  if (fd < 0) return -ENOTCONN;
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms > 0 ? timeout_ms : 0);
  for (;;) {
    pollfd p{fd, events, 0};
    const int r = ::poll(&p, 1, left_ms(deadline));
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) return -errno;
    if (r == 0) return 0;
    {
      std::lock_guard<std::mutex> guard(lock_);
      if (shut_) return -ESHUTDOWN;
    }
    return 1;
  }
}

int Deadline_Socket::connect_ipv4(const std::string& dotted, uint16_t port, int timeout_ms) {
  close();
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  if (::inet_pton(AF_INET, dotted.c_str(), &addr.sin_addr) != 1) return EINVAL;
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return errno;
  {
    std::lock_guard<std::mutex> guard(lock_);
    if (shut_) {
      ::close(fd);
      return ESHUTDOWN;
    }
    fd_ = fd;
  }
  int one = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) return 0;
  if (errno != EINPROGRESS) {
    const int err = errno;
    close();
    return err;
  }
  const int ready = wait(POLLOUT, timeout_ms);
  if (ready <= 0) {
    close();
    return ready == 0 ? ETIMEDOUT : -ready;
  }
  int err = 0;
  socklen_t len = sizeof err;
  if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0) err = errno;
  if (err != 0) close();
  return err;
}

int Deadline_Socket::send_all(const void* data, std::size_t length, int timeout_ms) {
  const char* p = static_cast<const char*>(data);
  while (length > 0) {
    const int ready = wait(POLLOUT, timeout_ms);
    if (ready < 0) return -ready;
    if (ready == 0) return ETIMEDOUT;
    int fd;
    {
      std::lock_guard<std::mutex> guard(lock_);
      fd = fd_;
    }
    const ssize_t n = ::send(fd, p, length, MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) continue;
      return errno;
    }
    p += n;
    length -= static_cast<std::size_t>(n);
  }
  return 0;
}

long Deadline_Socket::receive_some(void* buffer, std::size_t size, int timeout_ms) {
  for (;;) {
    const int ready = wait(POLLIN, timeout_ms);
    if (ready < 0) return ready;
    if (ready == 0) return -ETIMEDOUT;
    int fd;
    {
      std::lock_guard<std::mutex> guard(lock_);
      fd = fd_;
    }
    const ssize_t n = ::recv(fd, buffer, size, 0);
    if (n >= 0) return static_cast<long>(n);
    if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) continue;
    return -errno;
  }
}

}  // namespace bo::net
