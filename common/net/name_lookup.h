#pragma once
// Looking up the addresses of a host name, bounded: the look-up runs on the
// caller's own thread through c-ares (its own channel, read from the
// machine's resolver settings and hosts file, asking the name servers
// itself), and the caller waits for it at most a time-out, giving up at once
// when its interruption test says so (a stop). A look-up given up is ended
// then and there: no thread, socket or memory of it outlives the call.

#include <functional>
#include <string>
#include <vector>

namespace bo::net {

inline constexpr int DEFAULT_LOOKUP_MS = 20000;

// Every address of host, IPv6 and IPv4 alike, as text (dotted IPv4, or
// IPv6 as inet_ntop writes it, without brackets), each once and in the
// order of preference of the destination address rules (a family this
// machine has no route for comes last); an address literal is its own
// answer. Empty when the look-up fails, with *error (when given) an EAI_
// value of getaddrinfo (negative), ETIMEDOUT when timeout_ms passed first,
// or ECANCELED when interrupted() (asked every 100 ms) gave up.
std::vector<std::string> resolve_addresses(const std::string& host,
                                           int timeout_ms = DEFAULT_LOOKUP_MS,
                                           const std::function<bool()>& interrupted = {},
                                           int* error = nullptr);

}  // namespace bo::net
