#pragma once
// What the name guard (name_lookups.h) shares between the files that stand
// in for the C library's look-up calls: how a name is judged, the test's
// private names, and the calls of the C library itself.

#include <dlfcn.h>

#include <string>
#include <vector>

namespace aro::test::guard {

enum class Verdict {
  real,            // an address, or a "localhost" name: the C library answers
  never_resolves,  // a name under ".invalid": answered at once, no such name
  never_answered,  // a name under "no-answer.invalid": never answered at all
  private_name,    // a name of the test's own (Private_Name)
  outside,         // any other name: refused and remembered
};

Verdict judge(const char* name);

// Whether name is a "localhost" one (the loopback address).
bool local_name(const std::string& name);

// The loopback address a "localhost" name stands for, in family (AF_INET6
// gives "::1", anything else "127.0.0.1"); any other node unchanged.
const char* loopback_for(const char* node, int family);
// Whether the address (a sockaddr's or hostent's bytes) is a loopback one.
bool loopback_bytes(int family, const void* bytes);

// The addresses of a private name, in its order; empty for any other.
std::vector<std::string> private_addresses(const std::string& name);

// Remembers a name (or an address looked up in reverse) that a look-up
// would have taken outside this machine: the test process fails.
void remember_outside(const std::string& name);

// A look-up of a never answered name began, and one ended (given up, or
// ended by its caller): unanswered_lookups() counts those under way.
void unanswered_began(const void* lookup);
void unanswered_ended(const void* lookup);

// Holds the calling thread for good, holding nothing, as a name server that
// never answers would (a cancellation point, so a thread can be cancelled).
[[noreturn]] void hold_for_good();

// The name server that every c-ares channel of this process asks
// ("127.0.0.1:port"), started at the first call: it answers as judge()
// says, and never leaves the machine (name_server_stand_in.cpp).
const std::string& stand_in_server();

// The C library's definition of a call this guard stands in for.
template <typename Call>
Call real(const char* name) {
  return reinterpret_cast<Call>(::dlsym(RTLD_NEXT, name));
}

}  // namespace aro::test::guard
