/*
 * Computes from an ELF file's headers how many bytes the file must have and compares that with its
 * real size. plugin_file_fault opens the file and wraps it in a reader; elf_object_fault works
 * only through that reader and a given size, so it needs no file of its own. The largest end among
 * the headers, the two tables and the loadable segments decides. An empty text means no fault was
 * found.
 */
#include "host/sm/plugin_file_check.h"

#include <elf.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <vector>

namespace mev::sm {
namespace {

#if defined(__x86_64__)
// Compared with the e_machine field, so a plug-in has to match the architecture this host was
// built for.
constexpr uint16_t THIS_MACHINE = EM_X86_64;
#elif defined(__aarch64__)
constexpr uint16_t THIS_MACHINE = EM_AARCH64;
#else
#error "plug-in files are checked for x86-64 and AArch64 only"
#endif

const char* const PAST_ANY_FILE = "its headers point past the end of any file";

std::string cut_short(uint64_t file_size, uint64_t needed) {
  return "the file is cut short: " + std::to_string(file_size) + " of " + std::to_string(needed) +
         " bytes";
}

// The end of a table of count entries of entry_bytes at offset; false when
// it does not fit in 64 bits.
bool table_end(uint64_t offset, uint64_t count, uint64_t entry_bytes, uint64_t* end) {
  const uint64_t most = std::numeric_limits<uint64_t>::max();
  // Dividing the room left avoids the overflow that computing the product first could cause. For
  // 13 entries of 56 bytes at offset 64 the end is 792.
  if (entry_bytes != 0 && count > (most - offset) / entry_bytes) return false;
  *end = offset + count * entry_bytes;
  return true;
}

// The number of section headers; 0 with a section header table means the
// number is in the first section header's size.
bool section_count(const File_Reader& read, const Elf64_Ehdr& header, uint64_t file_size,
                   uint64_t* count, std::string* fault) {
  *count = header.e_shnum;
  // Without a section header table, or with a count other than 0, e_shnum is taken as it stands
  // and nothing more is read.
  if (header.e_shoff == 0 || header.e_shnum != 0) return true;
  uint64_t first_end = 0;
  if (!table_end(header.e_shoff, 1, sizeof(Elf64_Shdr), &first_end)) {
    *fault = PAST_ANY_FILE;
    return false;
  }
  if (first_end > file_size) {
    *fault = cut_short(file_size, first_end);
    return false;
  }
  Elf64_Shdr first{};
  if (!read(header.e_shoff, &first, sizeof first)) {
    *fault = "the file could not be read";
    return false;
  }
  *count = first.sh_size;
  return true;
}

}  // namespace

std::string elf_object_fault(const File_Reader& read, uint64_t file_size) {
  Elf64_Ehdr header{};
  // A file shorter than the header is read as far as it goes, and the rest of header stays zero.
  const std::size_t head_bytes =
      static_cast<std::size_t>(std::min<uint64_t>(file_size, sizeof header));
  if (head_bytes > 0 && !read(0, &header, head_bytes)) return "the file could not be read";
  // Only the bytes present are compared, so an empty file passes here and is reported below as 0
  // of 64 bytes, while a short text file is refused as not ELF.
  if (std::memcmp(header.e_ident, ELFMAG, std::min<std::size_t>(head_bytes, SELFMAG)) != 0)
    return "the file is not an ELF object";
  if (head_bytes < sizeof header) return cut_short(file_size, sizeof header);
  // Class and byte order have to match before the later fields mean anything, since they are read
  // through the 64-bit little-endian layout.
  if (header.e_ident[EI_CLASS] != ELFCLASS64 || header.e_ident[EI_DATA] != ELFDATA2LSB ||
      header.e_machine != THIS_MACHINE) {
    return "the file is not an object of this machine (ELF class " +
           std::to_string(header.e_ident[EI_CLASS]) + ", byte order " +
           std::to_string(header.e_ident[EI_DATA]) + ", machine " +
           std::to_string(header.e_machine) + ")";
  }
  if (header.e_phentsize != sizeof(Elf64_Phdr))
    return "its program headers are of " + std::to_string(header.e_phentsize) + " bytes, not " +
           std::to_string(sizeof(Elf64_Phdr));

  // Every end the headers name; the file must reach the farthest.
  uint64_t needed = sizeof header;
  uint64_t end = 0;
  if (!table_end(header.e_phoff, header.e_phnum, sizeof(Elf64_Phdr), &end)) return PAST_ANY_FILE;
  needed = std::max(needed, end);
  // Kept because end is reused below. A program header table that runs past the file is not read;
  // needed already exceeds the file size then, and the final comparison reports it.
  const bool program_headers_within = end <= file_size;

  uint64_t sections = 0;
  std::string fault;
  if (!section_count(read, header, file_size, &sections, &fault)) return fault;
  if (header.e_shoff != 0) {
    if (!table_end(header.e_shoff, sections, header.e_shentsize, &end)) return PAST_ANY_FILE;
    needed = std::max(needed, end);
  }

  // The loader takes e_phnum as it stands (at most 65,535 entries of 56
  // bytes), so the table is read whole.
  if (program_headers_within && header.e_phnum > 0) {
    std::vector<Elf64_Phdr> program(header.e_phnum);
    if (!read(header.e_phoff, program.data(), program.size() * sizeof(Elf64_Phdr)))
      return "the file could not be read";
    for (const Elf64_Phdr& segment : program) {
      if (segment.p_type != PT_LOAD) continue;
      // p_filesz counts, not p_memsz: memory beyond the file's bytes is zero-filled and needs
      // nothing from the file. A segment at 4096 with 1000 file bytes needs 5096.
      if (!table_end(segment.p_offset, 1, segment.p_filesz, &end)) return PAST_ANY_FILE;
      needed = std::max(needed, end);
    }
  }
  if (needed > file_size) return cut_short(file_size, needed);
  return {};
}

std::string plugin_file_fault(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::string("the file cannot be opened: ") + std::strerror(errno);
  struct stat st {};
  if (fstat(fd, &st) != 0 || st.st_size < 0) {
    // Saved first, because close may change errno before the message is built.
    const int error = errno;
    close(fd);
    return std::string("the file cannot be read: ") + std::strerror(error);
  }
  // pread may return fewer bytes than asked, so the loop goes on until all are there. The reader
  // borrows fd and must not be used after the close below.
  const File_Reader read = [fd](uint64_t offset, void* into, std::size_t bytes) {
    char* at = static_cast<char*>(into);
    while (bytes > 0) {
      // A larger offset would not fit in off_t and could turn negative in the cast.
      if (offset > static_cast<uint64_t>(std::numeric_limits<off_t>::max())) return false;
      const ssize_t got = pread(fd, at, bytes, static_cast<off_t>(offset));
      if (got < 0 && errno == EINTR) continue;
      // 0 means the end of the file came before all the bytes were read, which counts as a failed
      // read.
      if (got <= 0) return false;
      at += got;
      offset += static_cast<uint64_t>(got);
      bytes -= static_cast<std::size_t>(got);
    }
    return true;
  };
  std::string fault = elf_object_fault(read, static_cast<uint64_t>(st.st_size));
  close(fd);
  return fault;
}

}  // namespace mev::sm
