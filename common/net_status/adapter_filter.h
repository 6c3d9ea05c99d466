#pragma once
// Which network adapters count: the rules shared by the address monitor's
// adapter list and the hardware address of the peer id.

#include "common/platform/network_adapters.h"

namespace bo::utils {

enum Adapter_Filter : unsigned {
  // Skips FDDI, PPP, loopback and SLIP adapters.
  SKIP_ADAPTER_TYPES = 1,
  // Skips descriptions naming loopback, Bluetooth, virtual, pseudo, VNC or
  // PPP adapters (case-sensitive).
  SKIP_ADAPTER_DESCRIPTIONS = 2,
  // Skips an adapter whose first address is 0.0.0.0.
  SKIP_ADAPTERS_WITHOUT_ADDRESS = 4,
};

// Whether the adapter passes the filters. The hardware addresses
// 00-00-00-00-00-00 and 80-00-60-0F-E8-00 never pass.
bool adapter_passes(const bo::platform::Network_Adapter& adapter, unsigned filters);

}  // namespace bo::utils
