/*
 * Makes a 20-byte peer id from an adapter address and the clock, and moves the install record
 * between the registry and Install_Info. The one-argument generate_peer_id gathers the adapters
 * and the time, then hands both to the three-argument form, which lays out the bytes. Registry
 * exceptions are swallowed and both registry functions answer 0 either way, so a caller can judge
 * a read just by the contents of the record.
 */
#include "common/peer/peer_identity.h"

#include <chrono>
#include <cstring>
#include <ctime>
#include <random>
#include <string>

#include "common/net_status/adapter_filter.h"
#include "common/platform/registry_store.h"
#include "common/text/hex_digit.h"
#include "common/text/text_convert.h"
#include "common/text/text_helpers.h"

namespace bo::utils {
namespace {

const wchar_t* const INSTALL_KEY = L"Software\\Vesto\\eBoAcc";

}  // namespace

// Digits go to a local buffer first, so a bad digit late in the text leaves out untouched. "0aFF"
// writes 0x0A and 0xFF and returns 2; an empty text returns 0.
int hex_to_bytes(const char* text, uint8_t out[20]) {
  if (!text) return -1;
  std::size_t length = std::strlen(text);
  if (length % 2 != 0 || length > 40) return -1;
  uint8_t bytes[20];
  for (std::size_t i = 0; i < length; i += 2) {
    int hi = hex_value(text[i]);
    int lo = hex_value(text[i + 1]);
    if (hi < 0 || lo < 0) return -1;
    bytes[i / 2] = static_cast<uint8_t>(hi << 4 | lo);
  }
  std::memcpy(out, bytes, length / 2);
  return static_cast<int>(length / 2);
}

// With max 5, "a|bcdef" becomes a, NUL, b, c, d and two more NULs, and the result is 5. A null src
// still writes the two NULs and returns 0.
int peer_text_copy(int max, char* dst, const char* src) {
  if (!dst || max < 0) return 0;
  std::size_t count =
      src ? std::min<std::size_t>(std::strlen(src), static_cast<std::size_t>(max)) : 0;
  for (std::size_t i = 0; i < count; ++i) dst[i] = src[i] == '|' ? '\0' : src[i];
  dst[count] = '\0';
  dst[count + 1] = '\0';
  return static_cast<int>(count);
}

// The walk goes on after a match, so the result's magnitude is the length of the list: three
// adapters give 3 or -3, an empty list 0.
int first_adapter_mac_from(const std::vector<bo::platform::Network_Adapter>& adapters,
                           uint8_t out[6], unsigned filters) {
  int walked = 0;
  bool found = false;
  for (const auto& adapter : adapters) {
    ++walked;
    if (found || !adapter_passes(adapter, filters)) continue;
    std::memcpy(out, adapter.mac, 6);
    found = true;
  }
  return found ? walked : -walked;
}

int first_adapter_mac(uint8_t out[6], int /*length*/, unsigned filters) {
  std::vector<bo::platform::Network_Adapter> adapters;
  try {
    if (!bo::platform::read_network_adapters(&adapters)) return 0;
  } catch (...) {
    return 0;
  }
  return first_adapter_mac_from(adapters, out, filters);
}

bool generate_peer_id(uint8_t out[20], const std::vector<bo::platform::Network_Adapter>& adapters,
                      int64_t now) {
  std::memset(out, 0, 20);
  bool found = false;
  // Each round drops one filter bit, so an adapter passing the stricter set is preferred to one
  // earlier in the list.
  for (unsigned filters : {7u, 3u, 1u, 0u}) {
    if (first_adapter_mac_from(adapters, out + 14, filters) > 0) {
      found = true;
      break;
    }
  }
  if (!found) {
    std::minstd_rand random(
        static_cast<uint32_t>(std::chrono::steady_clock::now().time_since_epoch().count()));
    out[14] = 0xFF;
    for (int i = 15; i <= 18; ++i) out[i] = static_cast<uint8_t>(random() & 0xFF);
    out[19] = 0xFF;
  }
  uint64_t t = static_cast<uint64_t>(now);
  // For a time of 0x65000000, bytes 6 to 9 are 0 and byte 10 is 0x65.
  for (int i = 0; i < 8; ++i) out[6 + i] = static_cast<uint8_t>(t >> (56 - 8 * i));
  out[0] = 16;
  return true;
}

bool generate_peer_id(uint8_t out[20]) {
  std::vector<bo::platform::Network_Adapter> adapters;
  try {
    bo::platform::read_network_adapters(&adapters);
  } catch (...) {
    // A list left half read by the exception is dropped; the empty one leads to the random
    // address.
    adapters.clear();
  }
  return generate_peer_id(out, adapters, static_cast<int64_t>(std::time(nullptr)));
}

int read_install_info(Install_Info& info) {
  try {
    RegEdit key(HKEY_CURRENT_USER, INSTALL_KEY);
    if (!key.is_open()) return 0;
    std::wstring text;
    if (key.read_string(L"version", text)) info.version.parse(bo::common::to_utf8_string(text));
    int install = 0;
    int upgrade = 0;
    key.read_dword(L"install", &install);
    key.read_dword(L"upgrade", &upgrade);
    // Going through uint32_t avoids sign extension: a stored 0x80000000 reads as 2147483648, not
    // as a negative time.
    info.install_time = static_cast<int64_t>(static_cast<uint32_t>(install));
    info.upgrade_time = static_cast<int64_t>(static_cast<uint32_t>(upgrade));
    if (key.read_string(L"peer_id", text)) {
      uint8_t bytes[20] = {};
      std::string hex = bo::common::to_utf8_string(text);
      int count = hex_decode(hex, bytes, sizeof bytes);
      // A shorter stored id replaces just the leading bytes; a count of 0 or less keeps the
      // caller's id.
      if (count > 0) std::memcpy(info.peer_id, bytes, static_cast<std::size_t>(count));
    }
  } catch (...) {
  }
  return 0;
}

int write_install_info(const Install_Info& info) {
  try {
    RegEdit key(HKEY_CURRENT_USER, INSTALL_KEY, true);
    if (!key.is_open()) return 0;
    key.write_string(L"peer_id", bo::common::to_wide(hex_encode(info.peer_id, 20)));
    key.write_string(L"version", bo::common::to_wide(info.version.to_string()));
    key.write_dword(L"install", static_cast<int>(static_cast<uint32_t>(info.install_time)));
    key.write_dword(L"upgrade", static_cast<int>(static_cast<uint32_t>(info.upgrade_time)));
  } catch (...) {
  }
  return 0;
}

void label_peer_block_low_integrity() {}

}  // namespace bo::utils
