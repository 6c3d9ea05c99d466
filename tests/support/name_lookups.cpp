// Every test program resolves names through this guard (the program's own
// definitions come before the C library's for every library and module it
// loads): numeric addresses go to the C library, and so do "localhost"
// names, as the loopback address (a minimal machine's hosts file may not
// list them); a name under ".invalid" never resolves, on purpose, and is
// answered at once, while one under "no-answer.invalid" is never answered
// (a name server that reads and never replies); a private name of the test
// is answered with its addresses; any other name is refused without asking
// DNS and remembered, so a test that would reach a host outside this
// machine fails instead. This file has the rules and the getaddrinfo
// calls; host_entry_lookups.cpp, resolver_queries.cpp and cares_lookups.cpp
// (with name_server_stand_in.cpp) the others.

#include "tests/support/name_lookups.h"

#include "tests/support/name_guard.h"
#include "tests/support/started_name_lookups.h"

#include <arpa/inet.h>
#include <dlfcn.h>
#include <netdb.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace aro::test {
namespace {

std::mutex& lookups_lock() {
  static auto* lock = new std::mutex;
  return *lock;
}

// Never destroyed: threads may still resolve while the process ends.
std::set<std::string>& outside_names() {
  static auto* names = new std::set<std::string>;
  return *names;
}

// The test's private names and their addresses, under lookups_lock().
std::map<std::string, std::vector<std::string>>& private_names() {
  static auto* names = new std::map<std::string, std::vector<std::string>>;
  return *names;
}

bool numeric(const char* node) {
  unsigned char address[16];
  return ::inet_pton(AF_INET, node, address) == 1 || ::inet_pton(AF_INET6, node, address) == 1;
}

bool ends_with(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// What the real resolver may answer: nothing leaves the machine for these.
bool local(const std::string& name) {
  return name == "localhost" || ends_with(name, ".localhost") || name == "localhost.";
}

bool never_resolves(const std::string& name) {
  return ends_with(name, ".invalid") || ends_with(name, ".invalid.") || name == "invalid";
}

constexpr const char* NO_ANSWER_DOMAIN = "no-answer.invalid";

bool never_answered(const std::string& name) {
  const std::string domain = NO_ANSWER_DOMAIN;
  return name == domain || name == domain + "." || ends_with(name, "." + domain) ||
         ends_with(name, "." + domain + ".");
}

// The asynchronous look-ups of never answered names that nobody cancelled
// yet (the C library's requests, c-ares' look-ups), and the waits for them.
// Never destroyed: a thread may still wait while the process ends.
struct Unanswered {
  std::mutex lock;
  std::condition_variable cancelled;
  std::set<const void*> requests;
  int blocked = 0;  // callers held for good
};

Unanswered& unanswered() {
  static auto* pending = new Unanswered;
  return *pending;
}

}  // namespace

namespace guard {

// The other calls stand in files of their own: these references bring them
// along wherever this file goes, also out of the test support's archive
// (which leaves out a member nothing refers to).
extern const bool k_host_entry_calls;
extern const bool k_resolver_query_calls;
extern const bool k_cares_calls;
[[gnu::used]] const bool* const k_every_call[] = {&k_host_entry_calls, &k_resolver_query_calls,
                                                  &k_cares_calls};

Verdict judge(const char* node) {
  if (!node || numeric(node)) return Verdict::real;
  const std::string name = node;
  if (never_answered(name)) return Verdict::never_answered;
  if (never_resolves(name)) return Verdict::never_resolves;
  if (local(name)) return Verdict::real;
  {
    std::lock_guard<std::mutex> guard(lookups_lock());
    if (private_names().count(name)) return Verdict::private_name;
  }
  return Verdict::outside;
}

bool local_name(const std::string& name) { return local(name); }

const char* loopback_for(const char* node, int family) {
  if (!node || !local(node)) return node;
  return family == AF_INET6 ? "::1" : "127.0.0.1";
}

bool loopback_bytes(int family, const void* bytes) {
  if (family == AF_INET) {
    return (ntohl(static_cast<const in_addr*>(bytes)->s_addr) >> 24) == 127;
  }
  if (family != AF_INET6) return false;
  const auto* v6 = static_cast<const in6_addr*>(bytes);
  if (IN6_IS_ADDR_LOOPBACK(v6)) return true;
  return IN6_IS_ADDR_V4MAPPED(v6) && v6->s6_addr[12] == 127;
}

std::vector<std::string> private_addresses(const std::string& name) {
  std::lock_guard<std::mutex> guard(lookups_lock());
  const auto found = private_names().find(name);
  return found == private_names().end() ? std::vector<std::string>() : found->second;
}

void remember_outside(const std::string& name) {
  std::lock_guard<std::mutex> guard(lookups_lock());
  outside_names().insert(name);
  pass_on_name_lookup(name);
}

void unanswered_began(const void* lookup) {
  Unanswered& u = unanswered();
  std::lock_guard<std::mutex> guard(u.lock);
  u.requests.insert(lookup);
}

void unanswered_ended(const void* lookup) {
  Unanswered& u = unanswered();
  std::lock_guard<std::mutex> guard(u.lock);
  u.requests.erase(lookup);
}

void hold_for_good() {
  {
    Unanswered& u = unanswered();
    std::lock_guard<std::mutex> guard(u.lock);
    ++u.blocked;
  }
  // pause() is a cancellation point.
  for (;;) ::pause();
}

}  // namespace guard

std::string never_answered_name(const std::string& label) { return label + "." + NO_ANSWER_DOMAIN; }

int unanswered_lookups() {
  Unanswered& u = unanswered();
  std::lock_guard<std::mutex> guard(u.lock);
  return static_cast<int>(u.requests.size()) + u.blocked;
}

std::set<std::string> names_looked_up() {
  std::lock_guard<std::mutex> guard(lookups_lock());
  return outside_names();
}

int report_name_lookups(int rc) {
  const std::set<std::string> names = names_looked_up();
  if (names.empty()) return rc;
  std::fprintf(stderr,
               "The test looked up names outside this machine (point every server setting at "
               "127.0.0.1, or at a name under .invalid where a name that never resolves is "
               "meant):\n");
  for (const std::string& name : names) std::fprintf(stderr, "  %s\n", name.c_str());
  return rc != 0 ? rc : 1;
}

void forget_name_lookups() {
  std::lock_guard<std::mutex> guard(lookups_lock());
  outside_names().clear();
}

Private_Name::Private_Name(std::string name, std::vector<std::string> addresses)
    : name_(std::move(name)) {
  std::lock_guard<std::mutex> guard(lookups_lock());
  private_names()[name_] = std::move(addresses);
}

Private_Name::~Private_Name() {
  std::lock_guard<std::mutex> guard(lookups_lock());
  private_names().erase(name_);
}

}  // namespace aro::test

namespace {

using aro::test::guard::Verdict;

// A private name's addresses of the family hints ask for, as the C library
// gives an address's: one list, which freeaddrinfo() frees node by node.
int answer_private_name(const std::string& name, const char* service, const struct addrinfo* hints,
                        struct addrinfo** res) {
  using Real = int (*)(const char*, const char*, const struct addrinfo*, struct addrinfo**);
  static const Real real = aro::test::guard::real<Real>("getaddrinfo");
  if (!real) return EAI_SYSTEM;
  struct addrinfo numeric_hints = hints ? *hints : addrinfo{};
  // The addresses are loopback ones, which AI_ADDRCONFIG would not count.
  numeric_hints.ai_flags = (numeric_hints.ai_flags | AI_NUMERICHOST) & ~AI_ADDRCONFIG;
  struct addrinfo* first = nullptr;
  struct addrinfo** end = &first;
  for (const std::string& address : aro::test::guard::private_addresses(name)) {
    struct addrinfo* found = nullptr;
    if (real(address.c_str(), service, &numeric_hints, &found) != 0) continue;
    *end = found;
    while (*end) end = &(*end)->ai_next;
  }
  if (!first) return EAI_NONAME;
  *res = first;
  return 0;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) int getaddrinfo(const char* node,
                                                                  const char* service,
                                                                  const struct addrinfo* hints,
                                                                  struct addrinfo** res) {
  using Real = int (*)(const char*, const char*, const struct addrinfo*, struct addrinfo**);
  static const Real real = aro::test::guard::real<Real>("getaddrinfo");
  switch (aro::test::guard::judge(node)) {
    case Verdict::never_answered: aro::test::guard::hold_for_good();
    case Verdict::never_resolves: return EAI_NONAME;
    case Verdict::private_name: return answer_private_name(node, service, hints, res);
    case Verdict::outside: aro::test::guard::remember_outside(node); return EAI_NONAME;
    case Verdict::real: break;
  }
  if (!real) return EAI_SYSTEM;
  return real(aro::test::guard::loopback_for(node, hints ? hints->ai_family : AF_UNSPEC), service,
              hints, res);
}

namespace {

// ThreadSanitizer cannot follow the threads the C library starts for
// getaddrinfo_a (they are made inside it), and crashes in them: there every
// look-up is answered in the caller's thread.
#if defined(__SANITIZE_THREAD__)
constexpr bool ANSWER_EVERY_LOOKUP_HERE = true;
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
constexpr bool ANSWER_EVERY_LOOKUP_HERE = true;
#else
constexpr bool ANSWER_EVERY_LOOKUP_HERE = false;
#endif
#else
constexpr bool ANSWER_EVERY_LOOKUP_HERE = false;
#endif

bool guarded(const char* node) { return aro::test::guard::judge(node) != Verdict::real; }

}  // namespace

// The asynchronous look-up would reach DNS from the C library's own thread,
// past the getaddrinfo above: names that one refuses or answers at once are
// answered here, through it, before the call returns; the rest go on to the
// C library's.
extern "C" __attribute__((visibility("default"))) int getaddrinfo_a(int mode, struct gaicb* list[],
                                                                    int count,
                                                                    struct sigevent* notify) {
  using Real = int (*)(int, struct gaicb**, int, struct sigevent*);
  static const Real real = reinterpret_cast<Real>(::dlsym(RTLD_NEXT, "getaddrinfo_a"));
  bool here = ANSWER_EVERY_LOOKUP_HERE || !real;
  for (int i = 0; i < count && !here; ++i) here = list[i] && guarded(list[i]->ar_name);
  if (!here) {
    // The request names a literal that outlives the look-up.
    for (int i = 0; i < count; ++i)
      if (list[i])
        list[i]->ar_name = aro::test::guard::loopback_for(
            list[i]->ar_name, list[i]->ar_request ? list[i]->ar_request->ai_family : AF_UNSPEC);
    return real(mode, list, count, notify);
  }
  bool all_answered = true;
  for (int i = 0; i < count; ++i) {
    if (!list[i]) continue;
    list[i]->ar_result = nullptr;
    if (aro::test::guard::judge(list[i]->ar_name) == Verdict::never_answered) {
      // In progress until gai_cancel() below takes it back.
      aro::test::Unanswered& u = aro::test::unanswered();
      std::lock_guard<std::mutex> guard(u.lock);
      list[i]->__return = EAI_INPROGRESS;
      u.requests.insert(list[i]);
      all_answered = false;
      continue;
    }
    list[i]->__return = getaddrinfo(list[i]->ar_name, list[i]->ar_service, list[i]->ar_request,
                                    &list[i]->ar_result);
  }
  if (!all_answered && mode == GAI_WAIT) {
    // Waits, as the C library would, until every request is done: here
    // until another thread cancels the unanswered ones.
    aro::test::Unanswered& u = aro::test::unanswered();
    std::unique_lock<std::mutex> guard(u.lock);
    u.cancelled.wait(guard, [&] {
      for (int i = 0; i < count; ++i)
        if (list[i] && u.requests.count(list[i])) return false;
      return true;
    });
    return EAI_CANCELED;
  }
  // Done before the return: a caller that asked to be told is told now.
  if (all_answered && mode == GAI_NOWAIT && notify) {
    if (notify->sigev_notify == SIGEV_THREAD && notify->sigev_notify_function)
      notify->sigev_notify_function(notify->sigev_value);
    else if (notify->sigev_notify == SIGEV_SIGNAL)
      ::sigqueue(::getpid(), notify->sigev_signo, notify->sigev_value);
  }
  return 0;
}

// The C library knows nothing of the unanswered look-ups above: a wait for
// them is a wait until they are cancelled or the time is up, and only a
// cancel ends them. Every other request goes on to the C library.
extern "C" __attribute__((visibility("default"))) int gai_suspend(const struct gaicb* const list[],
                                                                  int count,
                                                                  const struct timespec* timeout) {
  using Real = int (*)(const struct gaicb* const[], int, const struct timespec*);
  static const Real real = reinterpret_cast<Real>(::dlsym(RTLD_NEXT, "gai_suspend"));
  aro::test::Unanswered& u = aro::test::unanswered();
  std::unique_lock<std::mutex> guard(u.lock);
  std::vector<const struct gaicb*> others;
  bool any_unanswered = false;
  for (int i = 0; i < count; ++i) {
    if (!list[i]) continue;
    if (u.requests.count(list[i])) {
      any_unanswered = true;
    } else if (list[i]->__return != EAI_INPROGRESS) {
      return 0;  // one is done already
    } else {
      others.push_back(list[i]);
    }
  }
  if (!any_unanswered || !others.empty()) {
    guard.unlock();
    if (!real) return EAI_SYSTEM;
    if (!any_unanswered) return real(list, count, timeout);
    // The unanswered ones never end by themselves: only the others can.
    return real(others.data(), static_cast<int>(others.size()), timeout);
  }
  const auto still_waiting = [&] {
    for (int i = 0; i < count; ++i)
      if (list[i] && !u.requests.count(list[i])) return false;
    return true;
  };
  if (!timeout) {
    u.cancelled.wait(guard, [&] { return !still_waiting(); });
    return 0;
  }
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(timeout->tv_sec) +
                     std::chrono::nanoseconds(timeout->tv_nsec);
  return u.cancelled.wait_until(guard, until, [&] { return !still_waiting(); }) ? 0 : EAI_AGAIN;
}

extern "C" __attribute__((visibility("default"))) int gai_cancel(struct gaicb* request) {
  using Real = int (*)(struct gaicb*);
  static const Real real = reinterpret_cast<Real>(::dlsym(RTLD_NEXT, "gai_cancel"));
  {
    aro::test::Unanswered& u = aro::test::unanswered();
    std::lock_guard<std::mutex> guard(u.lock);
    if (u.requests.erase(request)) {
      request->__return = EAI_CANCELED;
      u.cancelled.notify_all();
      return EAI_CANCELED;
    }
  }
  return real ? real(request) : EAI_ALLDONE;
}
