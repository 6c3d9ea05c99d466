#pragma once
// Whether a plug-in file is a whole ELF object of this machine, checked
// before the dynamic loader maps it. The loader maps each loadable segment
// as the program headers say; a page past the end of a cut-short file is
// mapped all the same and raises SIGBUS when touched, so a file cut short
// by a failed copy or a full disk would end the start instead of being
// refused with its reason.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace mev::sm {

// Reads `bytes` bytes at `offset` of the file into `into`; false when they
// are not all there.
using File_Reader = std::function<bool(uint64_t offset, void* into, std::size_t bytes)>;

// Empty when the headers of a file of file_size bytes describe an ELF object
// of this machine whose headers, loadable segments and section header table
// lie within the file; otherwise why not ("the file is cut short: 4096 of
// 150632 bytes"). Reads the ELF header, the program header table and at most
// one section header.
std::string elf_object_fault(const File_Reader& read, uint64_t file_size);

// The same for the file at path, read with ordinary reads.
std::string plugin_file_fault(const std::string& path);

}  // namespace mev::sm
