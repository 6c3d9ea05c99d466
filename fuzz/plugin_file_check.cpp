// Feeds arbitrary bytes as a plug-in file to the check made before the
// dynamic loader maps it. The check must never read past the file's end,
// and a file it takes must hold its program header table and every
// loadable segment whole (what the loader maps).
#include <elf.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "host/sm/plugin_file_check.h"

namespace {

// The end of bytes at offset, or abort when it does not fit in 64 bits
// although the check took the file.
uint64_t end_of(uint64_t offset, uint64_t bytes) {
  uint64_t end = 0;
  if (__builtin_add_overflow(offset, bytes, &end)) std::abort();
  return end;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return 0;
  const mev::sm::File_Reader read = [data, size](uint64_t offset, void* into, std::size_t bytes) {
    if (offset > size || bytes > size - offset) std::abort();
    std::memcpy(into, data + offset, bytes);
    return true;
  };
  if (!mev::sm::elf_object_fault(read, size).empty()) return 0;

  Elf64_Ehdr header{};
  if (size < sizeof header) std::abort();
  std::memcpy(&header, data, sizeof header);
  if (header.e_phentsize != sizeof(Elf64_Phdr)) std::abort();
  if (end_of(header.e_phoff, uint64_t{header.e_phnum} * sizeof(Elf64_Phdr)) > size) std::abort();
  for (uint64_t i = 0; i < header.e_phnum; ++i) {
    Elf64_Phdr segment{};
    std::memcpy(&segment, data + header.e_phoff + i * sizeof segment, sizeof segment);
    if (segment.p_type == PT_LOAD && end_of(segment.p_offset, segment.p_filesz) > size)
      std::abort();
  }
  if (header.e_shoff != 0 && header.e_shnum != 0 &&
      end_of(header.e_shoff, uint64_t{header.e_shnum} * header.e_shentsize) > size)
    std::abort();
  return 0;
}
