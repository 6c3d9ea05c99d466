/*
 * Lists the symbols an ELF file defines for the dynamic loader by reading the whole file into
 * memory and walking its section headers. Each dynamic symbol section leads to its linked string
 * table, where the names lie. Structures are fetched through read_at, so a truncated file ends in
 * an exception; a file that cannot be opened gives no bytes and fails at the first read.
 */
#include "tests/host/dynamic_symbols.h"

#include <elf.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace aro::test {

namespace {

template <typename T>
T read_at(const std::string& bytes, std::size_t offset) {
  // Testing offset first keeps the subtraction from wrapping around. With 100 bytes, offset 90 and
  // a 64-byte type, 10 < 64 throws.
  if (offset > bytes.size() || bytes.size() - offset < sizeof(T)) {
    throw std::runtime_error("dynamic_symbols: read past the end of the file");
  }
  T value;
  // Copied rather than cast, because the offset need not be aligned for T.
  std::memcpy(&value, bytes.data() + offset, sizeof(T));
  return value;
}

}  // namespace

std::vector<std::string> defined_dynamic_symbols(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const auto header = read_at<Elf64_Ehdr>(bytes, 0);
  if (std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 || header.e_ident[EI_CLASS] != ELFCLASS64) {
    throw std::runtime_error("dynamic_symbols: not a 64-bit ELF file: " + file.string());
  }
  std::vector<std::string> names;
  for (std::size_t i = 0; i < header.e_shnum; ++i) {
    const auto section = read_at<Elf64_Shdr>(bytes, header.e_shoff + i * header.e_shentsize);
    if (section.sh_type != SHT_DYNSYM) {
      continue;
    }
    // sh_link of a symbol table is the section index of its string table.
    const auto strings =
        read_at<Elf64_Shdr>(bytes, header.e_shoff + section.sh_link * header.e_shentsize);
    // Entry 0 is the reserved null symbol.
    for (std::size_t at = sizeof(Elf64_Sym); at + sizeof(Elf64_Sym) <= section.sh_size;
         at += sizeof(Elf64_Sym)) {
      const auto symbol = read_at<Elf64_Sym>(bytes, section.sh_offset + at);
      if (symbol.st_shndx == SHN_UNDEF) {
        continue;
      }
      const std::size_t name_at = strings.sh_offset + symbol.st_name;
      if (name_at >= bytes.size()) {
        throw std::runtime_error("dynamic_symbols: symbol name past the end of the file");
      }
      // The string's own terminator bounds a name that runs to the end of the file.
      names.emplace_back(bytes.c_str() + name_at);
    }
  }
  return names;
}

}  // namespace aro::test
