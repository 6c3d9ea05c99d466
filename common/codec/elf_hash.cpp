#include "common/codec/elf_hash.h"

#include <cstdint>

namespace bo::utils {

int elf_hash(const char* text) {
  if (!text) return 0;
  // Unsigned arithmetic: the same values as the signed original, without
  // its overflow.
  uint32_t h = 0;
  for (const char* p = text; *p; ++p) {
    const uint32_t c = static_cast<uint32_t>(static_cast<int32_t>(static_cast<signed char>(*p)));
    h = (h << 4) + c;
    const uint32_t g = h & 0xF0000000u;
    if (g != 0) {
      h ^= g >> 24;
      h &= ~g;
    }
  }
  return static_cast<int>(h & 0x7FFFFFFFu);
}

int elf_hash(const std::string& text) { return elf_hash(text.c_str()); }

}  // namespace bo::utils
