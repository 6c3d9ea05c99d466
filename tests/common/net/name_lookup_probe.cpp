// A program the tests start that looks up each name it is given, as the
// children of the tests do: built with the tests' name guard. The first
// argument may name the C library's call to use ("--call=gethostbyname");
// getaddrinfo by default; "ares_getaddrinfo" is c-ares' own, and
// "resolve_addresses" the program's look-up (which prints each address
// found on a line of its own, indented, after the name's). The calls that
// look an address up in reverse take addresses. Prints "<name>: found" or
// "<name>: not found" a line.

#include <arpa/inet.h>
#include <arpa/nameser.h>
#include <ares.h>
#include <netdb.h>
#include <poll.h>
#include <netinet/in.h>
#include <resolv.h>
#include <signal.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "common/net/name_lookup.h"

namespace {

// Asks for both families, so an address of either one counts as found. The result list is freed
// here, and the error code alone decides.
bool by_getaddrinfo(const char* name) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  const int error = ::getaddrinfo(name, nullptr, &hints, &found);
  if (found) ::freeaddrinfo(found);
  return error == 0;
}

// GAI_WAIT makes the asynchronous call block until the request is done. Its own return value
// covers just the handling of the list; whether the name resolved is read from gai_error.
bool by_getaddrinfo_a(const char* name) {
  gaicb request{};
  request.ar_name = name;
  gaicb* list[1] = {&request};
  if (::getaddrinfo_a(GAI_WAIT, list, 1, nullptr) != 0) return false;
  const bool found = ::gai_error(&request) == 0;
  if (request.ar_result) ::freeaddrinfo(request.ar_result);
  return found;
}

// The call can return 0 with a null result when the name has no entry, so both are checked. The
// entry's data lives in the local buffer, which is why only a yes or no leaves the function.
bool by_gethostbyname_r(const char* name) {
  hostent entry{};
  hostent* result = nullptr;
  char buffer[2048];
  int error = 0;
  return ::gethostbyname_r(name, &entry, buffer, sizeof buffer, &result, &error) == 0 && result;
}

// Asks for IPv6 addresses only, so a name known just by IPv4 counts as not found.
bool by_gethostbyname2_r(const char* name) {
  hostent entry{};
  hostent* result = nullptr;
  char buffer[2048];
  int error = 0;
  return ::gethostbyname2_r(name, AF_INET6, &entry, buffer, sizeof buffer, &result, &error) == 0 &&
         result;
}

// An address's bytes and family; false when text is none.
bool address_bytes(const char* text, in6_addr& bytes, int& family) {
  // An in6_addr has room for either family: IPv4 fills the first 4 of its 16 bytes, so callers
  // must pass the length that fits the family. They use neither output when this returns false.
  family = AF_INET;
  if (::inet_pton(AF_INET, text, &bytes) == 1) return true;
  family = AF_INET6;
  return ::inet_pton(AF_INET6, text, &bytes) == 1;
}

bool by_gethostbyaddr(const char* text) {
  in6_addr bytes{};
  int family = 0;
  if (!address_bytes(text, bytes, family)) return false;
  return ::gethostbyaddr(&bytes, family == AF_INET ? 4 : 16, family) != nullptr;
}

bool by_gethostbyaddr_r(const char* text) {
  in6_addr bytes{};
  int family = 0;
  if (!address_bytes(text, bytes, family)) return false;
  hostent entry{};
  hostent* result = nullptr;
  char buffer[2048];
  int error = 0;
  return ::gethostbyaddr_r(&bytes, family == AF_INET ? 4 : 16, family, &entry, buffer,
                           sizeof buffer, &result, &error) == 0 &&
         result;
}

bool by_getnameinfo(const char* text) {
  sockaddr_in6 v6{};
  sockaddr_in v4{};
  // Starts out pointing at the IPv4 address; the IPv6 branch moves both pointer and length, which
  // must change together.
  const sockaddr* address = reinterpret_cast<const sockaddr*>(&v4);
  socklen_t length = sizeof v4;
  if (::inet_pton(AF_INET, text, &v4.sin_addr) == 1) {
    v4.sin_family = AF_INET;
  } else if (::inet_pton(AF_INET6, text, &v6.sin6_addr) == 1) {
    v6.sin6_family = AF_INET6;
    address = reinterpret_cast<const sockaddr*>(&v6);
    length = sizeof v6;
  } else {
    return false;
  }
  // NI_NAMEREQD makes an address without a name an error. Without it the call would succeed with
  // the address as text, and the probe would print "found".
  char host[NI_MAXHOST];
  return ::getnameinfo(address, length, host, sizeof host, nullptr, 0, NI_NAMEREQD) == 0;
}

// The resolver's calls: a question for the name's address.
bool by_resolver(const std::string& call, const char* name) {
  // Each call gives the reply's length, or a negative number on failure, and the reply's content
  // is not looked at.
  unsigned char answer[NS_PACKETSZ];
  if (call == "res_query") return ::res_query(name, ns_c_in, ns_t_a, answer, sizeof answer) >= 0;
  if (call == "res_search") return ::res_search(name, ns_c_in, ns_t_a, answer, sizeof answer) >= 0;
  if (call == "res_querydomain")
    return ::res_querydomain(name, nullptr, ns_c_in, ns_t_a, answer, sizeof answer) >= 0;
  unsigned char question[NS_PACKETSZ];
  // Built ahead because the two send calls take a finished question instead of a name. A failure
  // here gives -1, hence their checks that asked is above zero.
  const int asked = ::res_mkquery(ns_o_query, name, ns_c_in, ns_t_a, nullptr, 0, nullptr, question,
                                  sizeof question);
  if (call == "res_send")
    return asked > 0 && ::res_send(question, asked, answer, sizeof answer) >= 0;
  // The res_n calls work on a state of the caller's, opened here and closed before the return.
  // Since got starts at -1, a call name matching none of them is reported as not found.
  struct __res_state state {};
  if (::res_ninit(&state) != 0) return false;
  int got = -1;
  if (call == "res_nquery")
    got = ::res_nquery(&state, name, ns_c_in, ns_t_a, answer, sizeof answer);
  if (call == "res_nsearch")
    got = ::res_nsearch(&state, name, ns_c_in, ns_t_a, answer, sizeof answer);
  if (call == "res_nquerydomain")
    got = ::res_nquerydomain(&state, name, nullptr, ns_c_in, ns_t_a, answer, sizeof answer);
  if (call == "res_nsend" && asked > 0)
    got = ::res_nsend(&state, question, asked, answer, sizeof answer);
  ::res_nclose(&state);
  return got >= 0;
}

// c-ares' own look-up on a channel of its own, waited for ten seconds at
// most.
bool by_ares_getaddrinfo(const char* name) {
  ares_channel channel = nullptr;
  if (::ares_library_init(ARES_LIB_INIT_ALL) != ARES_SUCCESS ||
      ::ares_init(&channel) != ARES_SUCCESS)
    return false;
  // Marks a look-up still pending: c-ares' status codes start at 0, so the callback's value cannot
  // be mistaken for it. The callback writes here through its void pointer, because a lambda with
  // captures would not convert to a C function.
  int status = -1;
  ares_addrinfo_hints hints{};
  hints.ai_family = AF_UNSPEC;
  ::ares_getaddrinfo(
      channel, name, nullptr, &hints,
      [](void* arg, int got, int, ares_addrinfo* result) {
        *static_cast<int*>(arg) = got;
        // The callback owns the result and must free it.
        if (result) ::ares_freeaddrinfo(result);
      },
      &status);
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (status == -1 && std::chrono::steady_clock::now() < end) {
    ares_socket_t sockets[ARES_GETSOCK_MAXNUM];
    // The mask tells which of the returned sockets c-ares wants to read from; just those are
    // handed to poll.
    const int mask = ::ares_getsock(channel, sockets, ARES_GETSOCK_MAXNUM);
    pollfd watched[ARES_GETSOCK_MAXNUM];
    nfds_t count = 0;
    for (int i = 0; i < ARES_GETSOCK_MAXNUM; ++i)
      if (ARES_GETSOCK_READABLE(mask, i)) watched[count++] = pollfd{sockets[i], POLLIN, 0};
    // Nothing ready within 50 ms, or an error: calling c-ares without a socket lets it handle its
    // own time-outs and retries. With no sockets to watch, poll simply waits, so the loop does not
    // spin.
    if (::poll(watched, count, 50) <= 0) {
      ::ares_process_fd(channel, ARES_SOCKET_BAD, ARES_SOCKET_BAD);
      continue;
    }
    // Errors and hang-ups are passed on as well as data, so that c-ares can drop a broken socket.
    for (nfds_t i = 0; i < count; ++i)
      if (watched[i].revents) ::ares_process_fd(channel, watched[i].fd, ARES_SOCKET_BAD);
  }
  ::ares_destroy(channel);
  // If the ten seconds ran out, destroying the channel has already run the callback with an error
  // status, so this is false. It also means that status must outlive the channel.
  return status == ARES_SUCCESS;
}

// Prints the "found" line itself because the addresses must follow it; a failure is left for main
// to print.
bool by_resolve_addresses(const char* name) {
  const std::vector<std::string> found = bo::net::resolve_addresses(name, 10000);
  if (found.empty()) return false;
  std::printf("%s: found\n", name);
  for (const std::string& address : found) std::printf("  %s\n", address.c_str());
  return true;
}

}  // namespace

// Maps the call's name to a function, then runs it for each remaining argument. The exit code is 0
// even when names are not found, so a caller must read the output; 2 means an unknown call.
int main(int argc, char** argv) {
  std::map<std::string, std::function<bool(const char*)>> calls = {
      {"getaddrinfo", by_getaddrinfo},
      {"getaddrinfo_a", by_getaddrinfo_a},
      {"ares_getaddrinfo", by_ares_getaddrinfo},
      {"gethostbyname", [](const char* name) { return ::gethostbyname(name) != nullptr; }},
      {"gethostbyname2",
       [](const char* name) { return ::gethostbyname2(name, AF_INET6) != nullptr; }},
      {"gethostbyname_r", by_gethostbyname_r},
      {"gethostbyname2_r", by_gethostbyname2_r},
      {"gethostbyaddr", by_gethostbyaddr},
      {"gethostbyaddr_r", by_gethostbyaddr_r},
      {"getnameinfo", by_getnameinfo},
      {"resolve_addresses", by_resolve_addresses},
  };
  for (const char* resolver : {"res_query", "res_search", "res_querydomain", "res_send",
                               "res_nquery", "res_nsearch", "res_nquerydomain", "res_nsend"}) {
    // The key doubles as the selector in by_resolver. It is copied into the lambda as a string, so
    // the stored function owns its text.
    calls[resolver] = [call = std::string(resolver)](const char* name) {
      return by_resolver(call, name);
    };
  }
  std::string call = "getaddrinfo";
  int first = 1;
  if (argc > 1 && std::strncmp(argv[1], "--call=", 7) == 0) {
    // Skips the seven characters of the prefix: "--call=getnameinfo" leaves "getnameinfo", and the
    // names then start at argument 2.
    call = argv[1] + 7;
    first = 2;
  }
  const auto known = calls.find(call);
  if (known == calls.end()) {
    std::fprintf(stderr, "name_lookup_probe: no call %s\n", call.c_str());
    return 2;
  }
  for (int i = first; i < argc; ++i) {
    const bool found = known->second(argv[i]);
    // The program's look-up says what it found itself.
    if (found && call == "resolve_addresses") continue;
    std::printf("%s: %s\n", argv[i], found ? "found" : "not found");
  }
  return 0;
}
