/*
 * Writes statistics records and parses them back. write_stat_record() sets the field order and
 * read_stat_records() repeats it, so a layout change must be made in both.
 */
#include "common/stat/stat_record.h"

#include "common/io/io_exception.h"
#include "common/io/memory_buffer.h"
#include "common/io/memory_io.h"

namespace bo::common {

void write_stat_record(Io& io, const std::string& name, const std::string& line) {
  io.write_u8(k_stat_mark1);
  io.write_u8(k_stat_mark2);
  io.write_string(name);
  io.write_u32(1);
  io.write_string(line);
}

bool append_stat_record(Memory_Buffer* buffer, const std::string& name, const std::string& line) {
  if (!buffer) return false;
  // Built apart so that an exception midway leaves no partial record in the caller's buffer.
  Memory_Buffer record;
  try {
    Memory_Io io(&record, true);
    write_stat_record(io, name, line);
  } catch (const Io_Exception&) {
    return false;
  }
  return buffer->append(record.begin, record.length()) == record.length();
}

bool read_stat_records(const char* data, size_t size, std::vector<Stat_Record>* out) {
  if (size > UINT32_MAX - 1) return false;
  Memory_Buffer copy;
  if (size > 0 && copy.append(data, static_cast<uint32_t>(size)) != size) return false;
  Memory_Io io(&copy);
  io.set_read_only(true);
  try {
    while (io.tell() < io.size()) {
      if (io.read_u8() != k_stat_mark1 || io.read_u8() != k_stat_mark2) return false;
      Stat_Record r;
      r.name = io.read_string();
      r.count = io.read_u32();
      r.line = io.read_string();
      // Reached once the last field is read, so a record cut short is never added. With a null out
      // the loop just checks the format.
      if (out) out->push_back(std::move(r));
    }
  } catch (const Io_Exception&) {
    return false;
  }
  return true;
}

}  // namespace bo::common
