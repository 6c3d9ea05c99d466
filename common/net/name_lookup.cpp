#include "common/net/name_lookup.h"

#include <arpa/inet.h>
#include <ares.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <memory>

namespace bo::net {
namespace {

using Clock = std::chrono::steady_clock;

constexpr int LOOK_SLICE_MS = 100;

// c-ares' global state: set up once, for good (it is never torn down, so
// that no look-up still under way at exit finds it gone).
int library_status() {
  static const int status = ::ares_library_init(ARES_LIB_INIT_ALL);
  return status;
}

struct Channel_Closer {
  void operator()(ares_channeldata* channel) const { ::ares_destroy(channel); }
};
using Channel = std::unique_ptr<ares_channeldata, Channel_Closer>;

// Each address found once, in the order found: c-ares sorts them by the
// destination address rules (a family this machine has no route for last).
std::vector<std::string> addresses_of(const ares_addrinfo_node* found) {
  std::vector<std::string> texts;
  for (const ares_addrinfo_node* at = found; at; at = at->ai_next) {
    if (!at->ai_addr) continue;
    char text[INET6_ADDRSTRLEN] = {};
    const void* bytes = nullptr;
    if (at->ai_family == AF_INET) {
      bytes = &reinterpret_cast<const sockaddr_in*>(at->ai_addr)->sin_addr;
    } else if (at->ai_family == AF_INET6) {
      bytes = &reinterpret_cast<const sockaddr_in6*>(at->ai_addr)->sin6_addr;
    } else {
      continue;
    }
    if (!::inet_ntop(at->ai_family, bytes, text, sizeof text)) continue;
    if (std::find(texts.begin(), texts.end(), text) == texts.end()) texts.emplace_back(text);
  }
  return texts;
}

// What the look-up's callback left: it is called once, when the look-up
// ends, also when its channel is destroyed before.
struct Answer {
  bool done = false;
  int status = ARES_ENOTFOUND;
  std::vector<std::string> addresses;
};

void take_answer(void* arg, int status, int /*timeouts*/, ares_addrinfo* result) {
  Answer& answer = *static_cast<Answer*>(arg);
  answer.done = true;
  answer.status = status;
  if (!result) return;
  if (status == ARES_SUCCESS) answer.addresses = addresses_of(result->nodes);
  ::ares_freeaddrinfo(result);
}

// The getaddrinfo error a failed look-up stands for, as callers know them.
int eai_error(int status) {
  switch (status) {
    case ARES_ENOTFOUND:
    case ARES_ENONAME:
    case ARES_EBADNAME: return EAI_NONAME;
    case ARES_ENODATA: return EAI_NODATA;
    case ARES_ENOMEM: return EAI_MEMORY;
    // The name servers did not answer in their turn, or could not.
    case ARES_ETIMEOUT:
    case ARES_ECONNREFUSED:
    case ARES_ESERVFAIL:
    case ARES_EREFUSED: return EAI_AGAIN;
    case ARES_EFILE: return EAI_SYSTEM;
    default: return EAI_FAIL;
  }
}

// Waits at most slice_ms for the channel's sockets (or its next retry),
// and lets c-ares take what came.
void wait_and_process(ares_channel channel, long slice_ms) {
  ares_socket_t sockets[ARES_GETSOCK_MAXNUM];
  const int mask = ::ares_getsock(channel, sockets, ARES_GETSOCK_MAXNUM);
  pollfd watched[ARES_GETSOCK_MAXNUM];
  nfds_t count = 0;
  for (int i = 0; i < ARES_GETSOCK_MAXNUM; ++i) {
    short events = 0;
    if (ARES_GETSOCK_READABLE(mask, i)) events |= POLLIN;
    if (ARES_GETSOCK_WRITABLE(mask, i)) events |= POLLOUT;
    if (events) watched[count++] = pollfd{sockets[i], events, 0};
  }
  timeval most{slice_ms / 1000, (slice_ms % 1000) * 1000};
  timeval next{};
  const timeval* wait = ::ares_timeout(channel, &most, &next);
  const int wait_ms = static_cast<int>(wait->tv_sec * 1000 + (wait->tv_usec + 999) / 1000);
  if (::poll(watched, count, wait_ms) <= 0) {
    // Only the retries and time-outs of its queries are due.
    ::ares_process_fd(channel, ARES_SOCKET_BAD, ARES_SOCKET_BAD);
    return;
  }
  for (nfds_t i = 0; i < count; ++i) {
    const short got = watched[i].revents;
    if (!got) continue;
    ::ares_process_fd(channel, got & (POLLIN | POLLERR | POLLHUP) ? watched[i].fd : ARES_SOCKET_BAD,
                      got & (POLLOUT | POLLERR | POLLHUP) ? watched[i].fd : ARES_SOCKET_BAD);
  }
}

}  // namespace

std::vector<std::string> resolve_addresses(const std::string& host, int timeout_ms,
                                           const std::function<bool()>& interrupted, int* error) {
  int ignored = 0;
  int& err = error ? *error : ignored;
  err = 0;
  if (host.empty()) {
    err = EAI_NONAME;
    return {};
  }
  unsigned char literal[sizeof(in6_addr)];
  if (::inet_pton(AF_INET, host.c_str(), literal) == 1 ||
      ::inet_pton(AF_INET6, host.c_str(), literal) == 1) {
    return {host};
  }
  if (library_status() != ARES_SUCCESS) {
    err = EAI_SYSTEM;
    return {};
  }
  const auto deadline = Clock::now() + std::chrono::milliseconds(std::max(timeout_ms, 0));
  // Declared before the channel: destroying the channel ends a look-up
  // still under way, and its callback writes here.
  Answer answer;
  ares_channel made = nullptr;
  if (const int status = ::ares_init(&made); status != ARES_SUCCESS) {
    err = eai_error(status);
    return {};
  }
  const Channel channel(made);
  ares_addrinfo_hints hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  // The hosts file is the machine's, or the one c-ares' own CARES_HOSTS
  // names when set (another system's root, a test).
  hints.ai_flags = ARES_AI_ENVHOSTS;
  ::ares_getaddrinfo(channel.get(), host.c_str(), nullptr, &hints, take_answer, &answer);
  for (;;) {
    // The caller's limits are asked first, so that giving up never waits
    // on the look-up's luck.
    if (interrupted && interrupted()) {
      err = ECANCELED;
      return {};
    }
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) {
      err = ETIMEDOUT;
      return {};
    }
    if (answer.done) break;
    wait_and_process(channel.get(), std::min<long>(left.count(), LOOK_SLICE_MS));
  }
  if (answer.status != ARES_SUCCESS) {
    err = eai_error(answer.status);
    return {};
  }
  if (answer.addresses.empty()) err = EAI_NODATA;
  return answer.addresses;
}

}  // namespace bo::net
