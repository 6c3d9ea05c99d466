#pragma once
// Looking up the IPv4 address of a host name.

#include <string>

namespace bo::net {

// The first IPv4 address of host as dotted text (a dotted address is its
// own answer); empty when the lookup fails.
std::string resolve_ipv4(const std::string& host);

}  // namespace bo::net
