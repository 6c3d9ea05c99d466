/*
 * Folds the flat list from getifaddrs, where an interface appears once per address, into one
 * record per interface name. A packet entry supplies hardware type and MAC, the first IPv4 entry
 * the address and mask. The records are then put in index order, and links that are not running
 * lose their address at the end.
 */
#include "common/platform/network_adapters.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <linux/if_packet.h>
#include <net/if.h>
#include <net/if_arp.h>
#include <netinet/in.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>

namespace bo::platform {
namespace {

// The loopback flag outranks the hardware type; a type not listed here becomes OTHER.
unsigned type_of(unsigned short hatype, unsigned flags) {
  if (flags & IFF_LOOPBACK) return Network_Adapter::LOOPBACK;
  switch (hatype) {
    case ARPHRD_ETHER: return Network_Adapter::ETHERNET;
    case ARPHRD_LOOPBACK: return Network_Adapter::LOOPBACK;
    case ARPHRD_PPP: return Network_Adapter::PPP;
    case ARPHRD_SLIP:
    case ARPHRD_CSLIP:
    case ARPHRD_SLIP6:
    case ARPHRD_CSLIP6: return Network_Adapter::SLIP;
    case ARPHRD_FDDI: return Network_Adapter::FDDI;
    case ARPHRD_IEEE80211:
    case ARPHRD_IEEE80211_PRISM:
    case ARPHRD_IEEE80211_RADIOTAP: return Network_Adapter::WIRELESS;
    default: return Network_Adapter::OTHER;
  }
}

std::string dotted(const sockaddr* sa) {
  if (!sa || sa->sa_family != AF_INET) return "0.0.0.0";
  char text[INET_ADDRSTRLEN] = {};
  const auto* in = reinterpret_cast<const sockaddr_in*>(sa);
  if (!inet_ntop(AF_INET, &in->sin_addr, text, sizeof text)) return "0.0.0.0";
  return text;
}

}  // namespace

bool read_network_adapters(std::vector<Network_Adapter>* out) {
  out->clear();
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return false;
  std::unique_ptr<ifaddrs, void (*)(ifaddrs*)> owner(list, freeifaddrs);

  struct Entry {
    Network_Adapter adapter;
    unsigned index = 0;
    bool has_address = false;
    bool running = false;
  };
  std::map<std::string, Entry> by_name;
  std::vector<std::string> order;
  for (ifaddrs* ifa = list; ifa; ifa = ifa->ifa_next) {
    if (!ifa->ifa_name) continue;
    // Creates the record at the first sight of a name and finds it again later: a packet entry and
    // two IPv4 entries for eth0 give one record, with the second IPv4 address ignored.
    auto [it, inserted] = by_name.try_emplace(ifa->ifa_name);
    Entry& e = it->second;
    if (inserted) {
      order.push_back(ifa->ifa_name);
      e.adapter.name = ifa->ifa_name;
      e.adapter.description = ifa->ifa_name;
      e.index = if_nametoindex(ifa->ifa_name);
      // Provisional: without a packet entry the type stays LOOPBACK or OTHER.
      e.adapter.type = type_of(0xFFFF, ifa->ifa_flags);
    }
    e.running = (ifa->ifa_flags & IFF_UP) && (ifa->ifa_flags & IFF_RUNNING);
    if (!ifa->ifa_addr) continue;
    if (ifa->ifa_addr->sa_family == AF_PACKET) {
      const auto* ll = reinterpret_cast<const sockaddr_ll*>(ifa->ifa_addr);
      e.adapter.type = type_of(ll->sll_hatype, ifa->ifa_flags);
      // A 20-byte hardware address is cut to its first six bytes; a shorter one leaves the rest
      // zero.
      std::memcpy(e.adapter.mac, ll->sll_addr,
                  std::min<std::size_t>(ll->sll_halen, sizeof e.adapter.mac));
    } else if (ifa->ifa_addr->sa_family == AF_INET && !e.has_address) {
      e.has_address = true;
      e.adapter.address = dotted(ifa->ifa_addr);
      e.adapter.mask = dotted(ifa->ifa_netmask);
    }
  }
  // Interfaces whose index lookup failed have index 0 and come first, in list order among
  // themselves.
  std::stable_sort(order.begin(), order.end(), [&](const std::string& a, const std::string& b) {
    return by_name[a].index < by_name[b].index;
  });
  for (const auto& name : order) {
    Entry& e = by_name[name];
    // A link that is down keeps its configured address but cannot carry
    // traffic: it counts as an adapter without an address.
    if (!e.running) {
      e.adapter.address = "0.0.0.0";
      e.adapter.mask = "0.0.0.0";
    }
    out->push_back(e.adapter);
  }
  return true;
}

}  // namespace bo::platform
