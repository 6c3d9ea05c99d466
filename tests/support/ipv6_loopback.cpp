/*
 * Sets up loopback servers that tests can reach, or be refused by, over either IP family. A relay
 * runs one acceptor thread, which opens an IPv4 connection for each client it takes and starts two
 * pump threads, one for each direction. The descriptors and pumps are shared under a lock and live
 * until the destructor, which stops the acceptor before it ends the pumps. Server_Name combines a
 * relay, a refusing port or both with a private name that lists their addresses in order.
 */
#include "tests/support/ipv6_loopback.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace aro::test {
namespace {

// A socket bound to the loopback address of family at port; -1 on failure
// (errno set).
int bound_socket(int family, uint16_t port) {
  const int fd = ::socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  sockaddr_storage storage{};
  socklen_t length = 0;
  if (family == AF_INET6) {
    auto* a = reinterpret_cast<sockaddr_in6*>(&storage);
    a->sin6_family = AF_INET6;
    a->sin6_addr = in6addr_loopback;
    a->sin6_port = htons(port);
    length = sizeof *a;
  } else {
    auto* a = reinterpret_cast<sockaddr_in*>(&storage);
    a->sin_family = AF_INET;
    a->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a->sin_port = htons(port);
    length = sizeof *a;
  }
  if (::bind(fd, reinterpret_cast<sockaddr*>(&storage), length) != 0) {
    // close may overwrite errno, and callers report the reason bind failed.
    const int error = errno;
    ::close(fd);
    errno = error;
    return -1;
  }
  return fd;
}

// Asks the kernel which port a socket got, needed after binding to port 0; gives 0 on failure.
uint16_t port_of(int fd) {
  sockaddr_storage storage{};
  socklen_t length = sizeof storage;
  if (::getsockname(fd, reinterpret_cast<sockaddr*>(&storage), &length) != 0) return 0;
  if (storage.ss_family == AF_INET6)
    return ntohs(reinterpret_cast<sockaddr_in6*>(&storage)->sin6_port);
  return ntohs(reinterpret_cast<sockaddr_in*>(&storage)->sin_port);
}

std::string failed(const char* step) { return std::string(step) + ": " + std::strerror(errno); }

}  // namespace

std::string ipv6_loopback_missing() {
  const int listener = bound_socket(AF_INET6, 0);
  if (listener < 0) return "IPv6 loopback (::1) cannot be bound here, " + failed("bind");
  std::string why;
  const int client = ::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in6 to{};
  to.sin6_family = AF_INET6;
  to.sin6_addr = in6addr_loopback;
  to.sin6_port = htons(port_of(listener));
  if (::listen(listener, 1) != 0) {
    why = failed("listen");
  } else if (client < 0) {
    // Nobody calls accept: the kernel completes the handshake into the listener's backlog, so
    // connect can succeed from this one thread.
    why = failed("socket");
  } else if (::connect(client, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
    why = failed("connect");
  }
  if (client >= 0) ::close(client);
  ::close(listener);
  return why.empty() ? why : "IPv6 loopback (::1) does not work here, " + why;
}

Refusing_Port::Refusing_Port(int family, uint16_t port) {
  fd_ = bound_socket(family, port);
  if (fd_ >= 0) port_ = port_of(fd_);
}

Refusing_Port::~Refusing_Port() {
  if (fd_ >= 0) ::close(fd_);
}

Ipv6_Relay::Ipv6_Relay(uint16_t target_port, uint16_t port) : target_port_(target_port) {
  listen_fd_ = bound_socket(AF_INET6, port);
  if (listen_fd_ < 0) return;
  // Failure of either call sets the listener back to -1, which makes ok() false and leaves the
  // acceptor unstarted.
  if (::listen(listen_fd_, 16) != 0 || ::pipe2(wake_fds_, O_CLOEXEC) != 0) {
    ::close(listen_fd_);
    listen_fd_ = -1;
    return;
  }
  port_ = port_of(listen_fd_);
  // Started last, because the loop reads the listener and the pipe at once and without the lock.
  acceptor_ = std::thread([this] { accept_loop(); });
}

Ipv6_Relay::~Ipv6_Relay() {
  if (acceptor_.joinable()) {
    // The byte makes the pipe readable and so ends a poll that has no timeout. Joining the
    // acceptor first means that no connection or pump can be added during the steps below.
    [[maybe_unused]] const ssize_t n = ::write(wake_fds_[1], "x", 1);
    acceptor_.join();
  }
  std::vector<std::thread> pumps;
  {
    std::lock_guard<std::mutex> guard(lock_);
    // shutdown wakes a pump blocked in recv or send but keeps the descriptor number taken. Closing
    // here could let the number be reused while a pump still works on it, so close waits until the
    // pumps are joined.
    for (const int fd : fds_) ::shutdown(fd, SHUT_RDWR);
    pumps.swap(pumps_);
  }
  for (std::thread& t : pumps) t.join();
  for (const int fd : fds_) ::close(fd);
  for (const int fd : wake_fds_)
    if (fd >= 0) ::close(fd);
  if (listen_fd_ >= 0) ::close(listen_fd_);
}

void Ipv6_Relay::accept_loop() {
  for (;;) {
    pollfd waits[2] = {{listen_fd_, POLLIN, 0}, {wake_fds_[0], POLLIN, 0}};
    if (::poll(waits, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    // Looked at before the listener, so a request to stop wins over a client that is waiting.
    if (waits[1].revents) return;
    const int client = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) continue;
    // Counted before the target is tried, so a client that the target refuses counts too.
    ++connections_;
    const int server = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    to.sin_port = htons(target_port_);
    if (server < 0 || ::connect(server, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
      // The server refused: so does the relay (a reset).
      const linger hard{1, 0};
      ::setsockopt(client, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
      ::close(client);
      if (server >= 0) ::close(server);
      continue;
    }
    std::lock_guard<std::mutex> guard(lock_);
    // Both descriptors stay open until the relay is destroyed, even after their pumps have
    // returned.
    fds_.push_back(client);
    fds_.push_back(server);
    pumps_.emplace_back([client, server] { pump(client, server); });
    pumps_.emplace_back([client, server] { pump(server, client); });
  }
}

void Ipv6_Relay::pump(int from, int to) {
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::recv(from, buffer, sizeof buffer, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n == 0) {
      // An end passes on as an end: the other way may still carry bytes.
      ::shutdown(to, SHUT_WR);
      return;
    }
    if (n < 0) break;
    // send may take only part: of 65536 bytes, a first send of 40000 leaves 25536 to go from
    // offset 40000. MSG_NOSIGNAL turns a closed peer into an error here instead of a SIGPIPE that
    // would end the test process.
    for (ssize_t sent = 0; sent < n;) {
      const ssize_t m = ::send(to, buffer + sent, static_cast<std::size_t>(n - sent), MSG_NOSIGNAL);
      if (m < 0 && errno == EINTR) continue;
      if (m <= 0) {
        ::shutdown(from, SHUT_RDWR);
        ::shutdown(to, SHUT_RDWR);
        return;
      }
      sent += m;
    }
  }
  // A reset or an error ends both ways.
  ::shutdown(from, SHUT_RDWR);
  ::shutdown(to, SHUT_RDWR);
}

const char* describe(Known_By known_by) {
  switch (known_by) {
    case Known_By::ipv6_only: return "known by IPv6 only";
    case Known_By::ipv6_refusing_then_ipv4: return "IPv6 refuses, IPv4 takes it";
    case Known_By::ipv4_refusing_then_ipv6: return "IPv4 refuses, IPv6 takes it";
  }
  return "";
}

Server_Name::Server_Name(const std::string& name, uint16_t port, Known_By known_by) {
  std::vector<std::string> addresses;
  port_ = port;
  switch (known_by) {
    case Known_By::ipv6_only:
      relay_ = std::make_unique<Ipv6_Relay>(port, port);
      ok_ = relay_->ok();
      addresses = {"::1"};
      break;
    case Known_By::ipv6_refusing_then_ipv4:
      refusing_ = std::make_unique<Refusing_Port>(AF_INET6, port);
      ok_ = refusing_->ok();
      addresses = {"::1", "127.0.0.1"};
      break;
    case Known_By::ipv4_refusing_then_ipv6:
      // 127.0.0.1 refuses at a port the relay on [::1] found free; another
      // program may hold it on 127.0.0.1, then the next free one is tried.
      for (int attempt = 0; attempt < 20 && !ok_; ++attempt) {
        // The new relay is built before the assignment destroys the previous one, so the port that
        // failed is still held and a different one is found.
        relay_ = std::make_unique<Ipv6_Relay>(port);
        if (!relay_->ok()) break;
        refusing_ = std::make_unique<Refusing_Port>(AF_INET, relay_->port());
        ok_ = refusing_->ok();
      }
      if (ok_) port_ = relay_->port();
      addresses = {"127.0.0.1", "::1"};
      break;
  }
  // Made after the listeners; as the last member it is also destroyed first, before the ports it
  // leads to are given up.
  name_ = std::make_unique<Private_Name>(name, addresses);
}

}  // namespace aro::test
