// The name guard (name_lookups.h) for c-ares, which asks name servers
// itself, past the C library: every channel made in a guarded process
// (ares_init, ares_init_options, ares_dup) asks the guard's stand-in name
// server on 127.0.0.1 (name_server_stand_in.cpp) and nothing else, whatever
// servers the machine's resolver settings or a later call name, and looks
// no name up with a search domain added. The hosts file is read as ever
// (the machine's, or the one CARES_HOSTS names): it asks nobody.
//
// ares_getaddrinfo is watched as well: a "localhost" name is looked up as
// the loopback address, as by the guard's getaddrinfo (a machine's hosts
// file may list either family, or none); a look-up of a never answered
// name counts in unanswered_lookups() until it ends (given up, or its
// channel destroyed); and a private name's addresses come in the name's
// own order.

#include <arpa/inet.h>
#include <ares.h>
#include <dlfcn.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/name_guard.h"

namespace aro::test::guard {
extern const bool k_cares_calls = true;
}  // namespace aro::test::guard

namespace {

using aro::test::guard::Verdict;

// c-ares' own definition of a call: past this guard, or in the library a
// plug-in loaded for itself (out of the program's global scope).
template <typename Call>
Call cares_call(const char* name) {
  if (const Call call = aro::test::guard::real<Call>(name)) return call;
  void* library = ::dlopen("libcares.so.2", RTLD_LAZY | RTLD_NOLOAD);
  return library ? reinterpret_cast<Call>(::dlsym(library, name)) : nullptr;
}

// Set while the guard sets a channel's servers itself: c-ares' own calls
// from one way of setting them to another are let through then.
thread_local bool setting_servers = false;

// Has channel ask the stand-in only.
int ask_the_stand_in(ares_channel channel) {
  using Real = int (*)(ares_channel, const char*);
  static const Real set_servers = cares_call<Real>("ares_set_servers_ports_csv");
  if (!set_servers) return ARES_ENOTINITIALIZED;
  setting_servers = true;
  const int status = set_servers(channel, aro::test::guard::stand_in_server().c_str());
  setting_servers = false;
  return status;
}

// One of c-ares' calls that set a channel's servers: the stand-in instead,
// unless the guard itself sets them.
template <typename... Args>
int set_servers(const char* call, ares_channel channel, Args... servers) {
  using Real = int (*)(ares_channel, Args...);
  if (!setting_servers) return ask_the_stand_in(channel);
  const Real real = cares_call<Real>(call);
  return real ? real(channel, servers...) : ARES_ENOTINITIALIZED;
}

// A look-up whose answer the guard looks at before its caller.
struct Watched {
  ares_addrinfo_callback callback;
  void* arg;
  std::string name;
  Verdict verdict;
};

std::string address_text(const ares_addrinfo_node* node) {
  char text[INET6_ADDRSTRLEN] = {};
  const void* bytes = nullptr;
  if (node->ai_family == AF_INET && node->ai_addr)
    bytes = &reinterpret_cast<const sockaddr_in*>(node->ai_addr)->sin_addr;
  if (node->ai_family == AF_INET6 && node->ai_addr)
    bytes = &reinterpret_cast<const sockaddr_in6*>(node->ai_addr)->sin6_addr;
  if (!bytes || !::inet_ntop(node->ai_family, bytes, text, sizeof text)) return {};
  return text;
}

// The nodes of a private name's answer in the order of its addresses
// (c-ares sorts them by the destination address rules).
void put_in_private_order(ares_addrinfo* result, const std::string& name) {
  const std::vector<std::string> order = aro::test::guard::private_addresses(name);
  std::vector<ares_addrinfo_node*> nodes;
  for (ares_addrinfo_node* n = result->nodes; n; n = n->ai_next) nodes.push_back(n);
  const auto rank = [&](const ares_addrinfo_node* n) {
    return std::find(order.begin(), order.end(), address_text(n)) - order.begin();
  };
  std::stable_sort(nodes.begin(), nodes.end(), [&](auto* a, auto* b) { return rank(a) < rank(b); });
  ares_addrinfo_node** link = &result->nodes;
  for (ares_addrinfo_node* n : nodes) {
    *link = n;
    link = &n->ai_next;
  }
  *link = nullptr;
}

void watched_answer(void* arg, int status, int timeouts, ares_addrinfo* result) {
  const std::unique_ptr<Watched> watched(static_cast<Watched*>(arg));
  if (watched->verdict == Verdict::never_answered)
    aro::test::guard::unanswered_ended(watched.get());
  if (watched->verdict == Verdict::private_name && status == ARES_SUCCESS && result)
    put_in_private_order(result, watched->name);
  watched->callback(watched->arg, status, timeouts, result);
}

}  // namespace

extern "C" __attribute__((visibility("default"))) int ares_init_options(
    ares_channel* channel, struct ares_options* options, int optmask) {
  using Real = int (*)(ares_channel*, struct ares_options*, int);
  static const Real real = cares_call<Real>("ares_init_options");
  if (!real) return ARES_ENOTINITIALIZED;
  ares_options guarded = options ? *options : ares_options{};
  int mask = options ? optmask : 0;
  // The stand-in is set below, after the channel reads its settings.
  mask &= ~ARES_OPT_SERVERS;
  guarded.domains = nullptr;
  guarded.ndomains = 0;
  mask |= ARES_OPT_DOMAINS;
  const int status = real(channel, &guarded, mask);
  if (status != ARES_SUCCESS) return status;
  const int pointed = ask_the_stand_in(*channel);
  if (pointed != ARES_SUCCESS) {
    using Destroy = void (*)(ares_channel);
    static const Destroy destroy = cares_call<Destroy>("ares_destroy");
    if (destroy) destroy(*channel);
    *channel = nullptr;
  }
  return pointed;
}

extern "C" __attribute__((visibility("default"))) int ares_init(ares_channel* channel) {
  return ares_init_options(channel, nullptr, 0);
}

extern "C" __attribute__((visibility("default"))) int ares_dup(ares_channel* to,
                                                               ares_channel from) {
  using Real = int (*)(ares_channel*, ares_channel);
  static const Real real = cares_call<Real>("ares_dup");
  if (!real) return ARES_ENOTINITIALIZED;
  const int status = real(to, from);
  return status == ARES_SUCCESS ? ask_the_stand_in(*to) : status;
}

// Whatever servers a caller names, the stand-in stays the only one.
extern "C" __attribute__((visibility("default"))) int ares_set_servers_ports_csv(
    ares_channel channel, const char* servers) {
  return set_servers("ares_set_servers_ports_csv", channel, servers);
}
extern "C" __attribute__((visibility("default"))) int ares_set_servers_csv(ares_channel channel,
                                                                           const char* servers) {
  return set_servers("ares_set_servers_csv", channel, servers);
}
extern "C" __attribute__((visibility("default"))) int ares_set_servers(
    ares_channel channel, struct ares_addr_node* servers) {
  return set_servers("ares_set_servers", channel, servers);
}
extern "C" __attribute__((visibility("default"))) int ares_set_servers_ports(
    ares_channel channel, struct ares_addr_port_node* servers) {
  return set_servers("ares_set_servers_ports", channel, servers);
}

extern "C" __attribute__((visibility("default"))) void ares_getaddrinfo(
    ares_channel channel, const char* node, const char* service,
    const struct ares_addrinfo_hints* hints, ares_addrinfo_callback callback, void* arg) {
  using Real = void (*)(ares_channel, const char*, const char*, const struct ares_addrinfo_hints*,
                        ares_addrinfo_callback, void*);
  static const Real real = cares_call<Real>("ares_getaddrinfo");
  if (!real) {
    callback(arg, ARES_ENOTINITIALIZED, 0, nullptr);
    return;
  }
  const Verdict verdict = aro::test::guard::judge(node);
  if (verdict != Verdict::never_answered && verdict != Verdict::private_name) {
    real(channel, aro::test::guard::loopback_for(node, hints ? hints->ai_family : AF_UNSPEC),
         service, hints, callback, arg);
    return;
  }
  auto watched = std::make_unique<Watched>(Watched{callback, arg, node, verdict});
  if (verdict == Verdict::never_answered) aro::test::guard::unanswered_began(watched.get());
  real(channel, node, service, hints, watched_answer, watched.release());
}
