#pragma once
// The machine's network adapters as the address monitor and the peer id
// need them: one record per interface with its hardware address and its
// first IPv4 address (getifaddrs).

#include <string>
#include <vector>

namespace bo::platform {

struct Network_Adapter {
  // Adapter type numbers as the reports know them.
  enum Type : unsigned {
    OTHER = 1,
    ETHERNET = 6,
    FDDI = 15,
    PPP = 23,
    LOOPBACK = 24,
    SLIP = 28,
    WIRELESS = 71,
  };

  std::string name;         // interface name ("eth0")
  std::string description;  // there is no driver description: the interface name
  unsigned type = OTHER;
  unsigned char mac[6] = {};
  // The first IPv4 address and its mask, dotted; "0.0.0.0" when the
  // interface has none or its link is not up and running.
  std::string address = "0.0.0.0";
  std::string mask = "0.0.0.0";
};

// The adapters in the system's order (by interface index). False, with out
// empty, when the list cannot be read.
bool read_network_adapters(std::vector<Network_Adapter>* out);

}  // namespace bo::platform
