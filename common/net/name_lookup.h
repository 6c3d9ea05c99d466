#pragma once
// Looking up the IPv4 address of a host name, bounded: the look-up runs in
// the C library's own thread (getaddrinfo_a), and the caller waits for it
// at most a time-out, giving up at once when its interruption test says so
// (a stop). A look-up given up is cancelled; one the C library is still
// working on is left to it and its memory freed when it is done.

#include <functional>
#include <string>

namespace bo::net {

inline constexpr int DEFAULT_LOOKUP_MS = 20000;

// The first IPv4 address of host as dotted text (a dotted address is its
// own answer); empty when the look-up fails, with *error (when given) an
// EAI_ value of getaddrinfo (negative), ETIMEDOUT when timeout_ms passed
// first, or ECANCELED when interrupted() (asked every 100 ms) gave up.
std::string resolve_ipv4(const std::string& host, int timeout_ms = DEFAULT_LOOKUP_MS,
                         const std::function<bool()>& interrupted = {}, int* error = nullptr);

}  // namespace bo::net
