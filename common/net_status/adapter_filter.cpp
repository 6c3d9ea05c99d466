/*
 * Tests one adapter against two hardware addresses that are refused whatever the filters say, then
 * against the rule of each filter bit that is set. The first rule that matches refuses it, so an
 * adapter passes only by matching none.
 */
#include "common/net_status/adapter_filter.h"

#include <cstring>

namespace bo::utils {
namespace {

const char* const SKIPPED_DESCRIPTIONS[] = {
    "Loopback",        "Bluetooth", "Virtual", "Pseudo",
    "VCD VNC Adapter", "P.P.P.o.E", "PPPoE",   "WAN (PPP/SLIP) Interface",
};

}  // namespace

bool adapter_passes(const bo::platform::Network_Adapter& adapter, unsigned filters) {
  using bo::platform::Network_Adapter;
  static const unsigned char zero_mac[6] = {0, 0, 0, 0, 0, 0};
  static const unsigned char ras_mac[6] = {0x80, 0x00, 0x60, 0x0F, 0xE8, 0x00};
  if (std::memcmp(adapter.mac, zero_mac, 6) == 0 || std::memcmp(adapter.mac, ras_mac, 6) == 0)
    return false;
  if (filters & SKIP_ADAPTER_TYPES) {
    switch (adapter.type) {
      case Network_Adapter::FDDI:
      case Network_Adapter::PPP:
      case Network_Adapter::LOOPBACK:
      case Network_Adapter::SLIP: return false;
      default: break;
    }
  }
  if (filters & SKIP_ADAPTER_DESCRIPTIONS) {
    for (const char* word : SKIPPED_DESCRIPTIONS) {
      // The word may stand anywhere, even inside another: "Pseudo" also refuses "PseudoPort 2".
      if (adapter.description.find(word) != std::string::npos) return false;
    }
  }
  if ((filters & SKIP_ADAPTERS_WITHOUT_ADDRESS) &&
      (adapter.address.empty() || adapter.address == "0.0.0.0")) {
    return false;
  }
  return true;
}

}  // namespace bo::utils
