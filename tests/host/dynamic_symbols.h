#pragma once
// Reads the symbols a shared object defines in its dynamic symbol table:
// what the dynamic loader can see of it, whatever their binding.

#include <filesystem>
#include <string>
#include <vector>

namespace aro::test {

// Names of the defined entries of the .dynsym section of a 64-bit ELF file,
// in table order. Throws std::runtime_error when the file is not one.
std::vector<std::string> defined_dynamic_symbols(const std::filesystem::path& file);

}  // namespace aro::test
