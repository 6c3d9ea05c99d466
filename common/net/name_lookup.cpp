#include "common/net/name_lookup.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <memory>
#include <mutex>
#include <vector>

namespace bo::net {
namespace {

using Clock = std::chrono::steady_clock;

constexpr int LOOK_SLICE_MS = 100;

// One request handed to the C library, and what it points at.
struct Pending {
  std::string name;
  addrinfo hints{};
  gaicb request{};
};

// Requests the C library was still working on when their caller gave up:
// they must outlive its work. Never destroyed, so that no exit frees one
// under the C library's thread.
struct Abandoned {
  std::mutex lock;
  std::vector<std::unique_ptr<Pending>> requests;
};

Abandoned& abandoned() {
  static auto* list = new Abandoned();
  return *list;
}

void release(Pending& p) {
  if (p.request.ar_result) ::freeaddrinfo(p.request.ar_result);
  p.request.ar_result = nullptr;
}

// Frees the abandoned requests the C library is done with.
void reap_abandoned() {
  Abandoned& a = abandoned();
  std::lock_guard<std::mutex> guard(a.lock);
  auto done = std::remove_if(a.requests.begin(), a.requests.end(), [](auto& p) {
    if (::gai_error(&p->request) == EAI_INPROGRESS) return false;
    release(*p);
    return true;
  });
  a.requests.erase(done, a.requests.end());
}

void give_up(std::unique_ptr<Pending> p) {
  const int rc = ::gai_cancel(&p->request);
  if (rc == EAI_NOTCANCELED) {
    Abandoned& a = abandoned();
    std::lock_guard<std::mutex> guard(a.lock);
    a.requests.push_back(std::move(p));
    return;
  }
  release(*p);
}

// Each address found once, in the order found: the C library sorts them
// by preference (a family this machine has no route for last).
std::vector<std::string> addresses_of(const addrinfo* found) {
  std::vector<std::string> texts;
  for (const addrinfo* at = found; at; at = at->ai_next) {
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
  reap_abandoned();

  auto p = std::make_unique<Pending>();
  p->name = host;
  p->hints.ai_family = AF_UNSPEC;
  p->hints.ai_socktype = SOCK_STREAM;
  p->request.ar_name = p->name.c_str();
  p->request.ar_request = &p->hints;
  gaicb* list[1] = {&p->request};
  sigevent none{};
  none.sigev_notify = SIGEV_NONE;
  if (const int rc = ::getaddrinfo_a(GAI_NOWAIT, list, 1, &none)) {
    err = rc;
    return {};
  }
  const auto deadline = Clock::now() + std::chrono::milliseconds(std::max(timeout_ms, 0));
  int rc;
  for (;;) {
    // The caller's limits are asked first, so that giving up never waits
    // on the look-up's luck.
    if (interrupted && interrupted()) {
      err = ECANCELED;
      give_up(std::move(p));
      return {};
    }
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) {
      err = ETIMEDOUT;
      give_up(std::move(p));
      return {};
    }
    rc = ::gai_error(&p->request);
    if (rc != EAI_INPROGRESS) break;
    const long ms = std::min<long>(left.count(), LOOK_SLICE_MS);
    const timespec slice{ms / 1000, (ms % 1000) * 1000000L};
    const gaicb* waiting[1] = {&p->request};
    ::gai_suspend(waiting, 1, &slice);
  }
  std::vector<std::string> found;
  if (rc == 0) {
    found = addresses_of(p->request.ar_result);
    if (found.empty()) err = EAI_NODATA;
  } else {
    err = rc;
  }
  release(*p);
  return found;
}

}  // namespace bo::net
