/*
 * Turns kernel notices about links and IPv4 addresses into a blocking wait that another thread can
 * cut short. The waiter polls two descriptors, an eventfd made in the constructor and a netlink
 * socket opened by the first wait. Messages are drained without being parsed, so the result says
 * that something changed but not what.
 */
#include "common/platform/netlink_monitor.h"

#include <errno.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>

namespace bo::platform {

Netlink_Monitor::Netlink_Monitor() { wake_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK); }

Netlink_Monitor::~Netlink_Monitor() {
  if (socket_ >= 0) ::close(socket_);
  if (wake_ >= 0) ::close(wake_);
}

int Netlink_Monitor::open() {
  if (socket_ >= 0) return 0;
  if (wake_ < 0) return EMFILE;
  int fd = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC | SOCK_NONBLOCK, NETLINK_ROUTE);
  if (fd < 0) return errno;
  sockaddr_nl address{};
  address.nl_family = AF_NETLINK;
  address.nl_groups = RTMGRP_IPV4_IFADDR | RTMGRP_LINK;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    // Saved first, since close may overwrite errno.
    int err = errno;
    ::close(fd);
    return err;
  }
  socket_ = fd;
  return 0;
}

int Netlink_Monitor::wait_for_change() {
  if (open() != 0) return -1;
  for (;;) {
    pollfd fds[2] = {{wake_, POLLIN, 0}, {socket_, POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    // The interrupt stays readable until reset(), so it wins every wait.
    if (fds[0].revents & POLLIN) return 0;
    if (!(fds[1].revents & (POLLIN | POLLERR))) continue;
    // One change usually comes as several messages; read them all. An
    // overrun (ENOBUFS) means changes were lost, which is a change too.
    char buffer[8192];
    // The socket is non-blocking: an empty queue ends this loop with EAGAIN instead of blocking.
    for (;;) {
      ssize_t got = ::recv(socket_, buffer, sizeof buffer, 0);
      if (got > 0) continue;
      if (got < 0 && (errno == ENOBUFS || errno == EINTR)) continue;
      break;
    }
    return 1;
  }
}

void Netlink_Monitor::interrupt() {
  uint64_t one = 1;
  ssize_t ignored = ::write(wake_, &one, sizeof one);
  (void)ignored;
}

void Netlink_Monitor::reset() {
  // One read returns the eventfd's counter to zero, so several interrupts are cleared together.
  uint64_t count = 0;
  ssize_t ignored = ::read(wake_, &count, sizeof count);
  (void)ignored;
}

}  // namespace bo::platform
