#pragma once
// The 31-bit ELF (PJW) string hash. Bytes count as signed 8-bit numbers, so
// texts beyond ASCII hash as they did where the hash was first used.

#include <string>

namespace bo::utils {

// Hash of the NUL-terminated text; 0 for null or empty.
int elf_hash(const char* text);
// Hash of the text up to its first NUL.
int elf_hash(const std::string& text);

}  // namespace bo::utils
