#pragma once
// The machine's peer identity: the 20-byte peer id, how a new one is made,
// and the install information kept under the accelerator's registry key.

#include <cstdint>
#include <vector>

#include "common/platform/network_adapters.h"
#include "common/version/version.h"

namespace bo::utils {

struct Install_Info {
  uint8_t peer_id[20] = {};
  Version version;
  int64_t install_time = 0;  // seconds since 1970
  int64_t upgrade_time = 0;
};

// Decodes hex digit pairs (either case) into out. -1 for an odd length,
// more than 40 digits or a character that is not a hex digit (then out is
// left as it was); otherwise the number of bytes written.
int hex_to_bytes(const char* text, uint8_t out[20]);

// Copies min(strlen(src), max) bytes to dst, writes two NULs after them and
// turns every "|" among the copied bytes into a NUL (a "|" list becomes a
// list of texts ended by an empty one). dst must hold max + 2 bytes.
// Returns the count copied.
int peer_text_copy(int max, char* dst, const char* src);

// Makes a new peer id: byte 0 is 16, bytes 6 to 13 the time in seconds
// (big-endian), bytes 14 to 19 the hardware address of an adapter, or 0xFF,
// four random bytes, 0xFF when there is none. Always true.
bool generate_peer_id(uint8_t out[20]);
// The same from a given adapter list and time.
bool generate_peer_id(uint8_t out[20], const std::vector<bo::platform::Network_Adapter>& adapters,
                      int64_t now);

// The hardware address of the first adapter that passes the filters
// (bo::utils::Adapter_Filter bits). The count of adapters walked: positive
// when an address was copied, negative when none was, 0 when the list
// cannot be read. `length` is not used.
int first_adapter_mac(uint8_t out[6], int length, unsigned filters);
// The same over a given adapter list.
int first_adapter_mac_from(const std::vector<bo::platform::Network_Adapter>& adapters,
                           uint8_t out[6], unsigned filters);

// Install information under "Software\Vesto\eBoAcc". Reading leaves what
// is missing as the caller prepared it (install and upgrade read as 0 when
// absent); both always answer 0. The times are stored as 32-bit values and
// read back as unsigned ones, which holds until 2106.
int read_install_info(Install_Info& info);
int write_install_info(const Install_Info& info);

// The shared block is created owner-only; there is no integrity label to
// set. Kept so that callers read as before; does nothing.
void label_peer_block_low_integrity();

}  // namespace bo::utils
