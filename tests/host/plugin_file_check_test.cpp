/*
 * Checks the test that a plug-in file must pass as a whole ELF object of this machine. The answer
 * is a reason in words, and an empty one means that nothing is wrong. elf_object_fault works
 * through a reader and a size, so garbled headers can be tried on copies of one real module held
 * in memory; plugin_file_fault does the same check for a path. The small helpers read and change
 * single header fields by their byte offset.
 */
#include "host/sm/plugin_file_check.h"

#include <gtest/gtest.h>

#include <elf.h>

#include <cstddef>
#include <cstring>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/test_env.h"

namespace {

using mev::sm::elf_object_fault;
using mev::sm::plugin_file_fault;

// Reads from bytes held in memory.
mev::sm::File_Reader reader_of(const std::string& bytes) {
  // The reader refers to the string and does not copy it, so the string must outlive the reader.
  return [&bytes](uint64_t offset, void* into, std::size_t count) {
    // Compares without adding offset and count, because the sum can wrap: an offset of 2^64 - 1
    // plus 64 bytes would come out as 63 and seem to fit. A read past the end gives false, so a
    // check that tried one would report the wrong reason.
    if (offset > bytes.size() || count > bytes.size() - offset) return false;
    std::memcpy(into, bytes.data() + offset, count);
    return true;
  };
}

// Copies the bytes out because an offset in the file need not be aligned for T. The caller sees to
// it that the whole value lies inside the string.
template <typename T>
T field_at(const std::string& bytes, uint64_t offset) {
  T value{};
  std::memcpy(&value, bytes.data() + offset, sizeof value);
  return value;
}

// Overwrites in place and does not make the string longer, so the field must already be there.
template <typename T>
void put_at(std::string& bytes, uint64_t offset, const T& value) {
  std::memcpy(bytes.data() + offset, &value, sizeof value);
}

Elf64_Ehdr header_of(const std::string& bytes) { return field_at<Elf64_Ehdr>(bytes, 0); }

// The offset of the program header of the file's last loadable segment.
uint64_t last_load_at(const std::string& bytes) {
  // The result stays 0 if there is no loadable segment. No program header can start at 0, as the
  // ELF header lies there.
  const Elf64_Ehdr header = header_of(bytes);
  uint64_t found = 0;
  for (uint64_t i = 0; i < header.e_phnum; ++i) {
    const uint64_t at = header.e_phoff + i * sizeof(Elf64_Phdr);
    if (field_at<Elf64_Phdr>(bytes, at).p_type == PT_LOAD) found = at;
  }
  return found;
}

// Every plug-in file the build makes is taken whole, from the window
// module's 20-odd MiB to the small test modules.
TEST(PluginFileCheck, EveryBuiltPluginIsAWholeObject) {
  std::istringstream files(ARO_PLUGIN_FILES);
  int checked = 0;
  for (std::string file; std::getline(files, file, ':'); ++checked)
    EXPECT_EQ(plugin_file_fault(file), "") << file;
  // Without the count, an empty list of files would pass, since the loop would check nothing.
  EXPECT_EQ(checked, 8);
}

// Headers that name more than the file holds, or another machine's object,
// are refused with what is wrong; a file is never read past its end.
TEST(PluginFileCheck, GarbledOrShortHeadersAreRefusedWithTheirReason) {
  const std::string whole = aro::test::read_file(ARO_TEST_MODULE);
  ASSERT_GT(whole.size(), 8192u);
  const Elf64_Ehdr header = header_of(whole);
  // The linker puts the section header table at the file's end.
  ASSERT_EQ(header.e_shoff + header.e_shnum * sizeof(Elf64_Shdr), whole.size());
  const std::string size = std::to_string(whole.size());
  const std::string foreign = "the file is not an object of this machine";
  const std::string past = "its headers point past the end of any file";

  const struct {
    const char* label;
    std::function<void(std::string&)> change;
    std::string fault;  // the start of the reason; "" a whole object
  } cases[] = {
      {"whole", [](std::string&) {}, ""},
      {"text", [](std::string& b) { b = "#!/bin/sh\nexit 0\n"; }, "the file is not an ELF object"},
      {"three bytes of the magic", [](std::string& b) { b.resize(3); },
       "the file is cut short: 3 of 64 bytes"},
      {"32-bit", [](std::string& b) { b[EI_CLASS] = ELFCLASS32; }, foreign + " (ELF class 1"},
      {"big-endian", [](std::string& b) { b[EI_DATA] = ELFDATA2MSB; }, foreign},
      {"another machine",
       [](std::string& b) { put_at<uint16_t>(b, offsetof(Elf64_Ehdr, e_machine), EM_RISCV); },
       foreign},
      {"program headers of another size",
       [](std::string& b) { put_at<uint16_t>(b, offsetof(Elf64_Ehdr, e_phentsize), 32); },
       "its program headers are of 32 bytes, not 56"},
      {"program headers past the end",
       [&](std::string& b) { put_at<uint64_t>(b, offsetof(Elf64_Ehdr, e_phoff), whole.size()); },
       "the file is cut short: " + size + " of "},
      {"program headers past any file",
       [](std::string& b) { put_at<uint64_t>(b, offsetof(Elf64_Ehdr, e_phoff), ~uint64_t{0}); },
       past},
      {"a segment one byte past the end",
       [&](std::string& b) {
         const uint64_t at = last_load_at(b);
         const uint64_t offset = field_at<uint64_t>(b, at + offsetof(Elf64_Phdr, p_offset));
         // Makes the segment end at size + 1. In a file of 16000 bytes with the segment at 12288,
         // the length becomes 3713 and the end 16001.
         put_at<uint64_t>(b, at + offsetof(Elf64_Phdr, p_filesz), whole.size() + 1 - offset);
       },
       "the file is cut short: " + size + " of " + std::to_string(whole.size() + 1) + " bytes"},
      {"a segment past any file",
       [](std::string& b) {
         // Added to a nonzero offset, this length wraps round to offset - 1, which a plain
         // comparison with the file size would accept.
         put_at<uint64_t>(b, last_load_at(b) + offsetof(Elf64_Phdr, p_filesz), ~uint64_t{0});
       },
       past},
      {"section headers past the end",
       [&](std::string& b) { put_at<uint64_t>(b, offsetof(Elf64_Ehdr, e_shoff), whole.size()); },
       "the file is cut short: " + size + " of "},
      {"the number of sections in the first section header",
       [&](std::string& b) {
         // In ELF, a section count of 0 together with a section table means that the real count is
         // in sh_size of the first section header. With the true number moved there, the object is
         // still whole.
         put_at<uint16_t>(b, offsetof(Elf64_Ehdr, e_shnum), 0);
         put_at<uint64_t>(b, header.e_shoff + offsetof(Elf64_Shdr, sh_size), header.e_shnum);
       },
       ""},
      {"too many sections in the first section header",
       [&](std::string& b) {
         put_at<uint16_t>(b, offsetof(Elf64_Ehdr, e_shnum), 0);
         put_at<uint64_t>(b, header.e_shoff + offsetof(Elf64_Shdr, sh_size), header.e_shnum + 1);
       },
       "the file is cut short: " + size + " of " + std::to_string(whole.size() + 64) + " bytes"},
      {"the first section header past the end",
       [&](std::string& b) {
         put_at<uint16_t>(b, offsetof(Elf64_Ehdr, e_shnum), 0);
         // Half of the 64-byte header lies inside the file, so it needs 32 bytes more than there
         // are. This has to be found before sh_size is read from it.
         put_at<uint64_t>(b, offsetof(Elf64_Ehdr, e_shoff), whole.size() - 32);
       },
       "the file is cut short: " + size + " of " + std::to_string(whole.size() + 32) + " bytes"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // Each case changes a fresh copy, so no change carries over into the next one.
    std::string bytes = whole;
    c.change(bytes);
    const std::string fault = elf_object_fault(reader_of(bytes), bytes.size());
    if (c.fault.empty()) {
      EXPECT_EQ(fault, "");
    } else {
      // Compares just the start of the reason, as some cases leave out a number that depends on
      // the module. A reason shorter than expected counts as different.
      EXPECT_EQ(fault.compare(0, c.fault.size(), c.fault), 0) << fault;
    }
  }
}

TEST(PluginFileCheck, AFileThatCannotBeReadIsRefused) {
  const std::string whole = aro::test::read_file(ARO_TEST_MODULE);
  // The size is right but each read fails, which must be reported as unreadable and not as a file
  // cut short.
  const mev::sm::File_Reader failing = [](uint64_t, void*, std::size_t) { return false; };
  EXPECT_EQ(elf_object_fault(failing, whole.size()), "the file could not be read");
  EXPECT_EQ(plugin_file_fault("/nonexistent/mev_x.so"),
            "the file cannot be opened: No such file or directory");
}

}  // namespace
