#pragma once
// One statistics record as the detector's log report carries it: marks 'K'
// 'L', the name as a stream string, a big-endian count (always 1) and the
// line as a stream string. Records follow each other with nothing between.

#include <cstdint>
#include <string>
#include <vector>

struct Memory_Buffer;

namespace bo::common {

class Io;

struct Stat_Record {
  std::string name;
  uint32_t count = 1;
  std::string line;
};

inline constexpr uint8_t k_stat_mark1 = 0x4B;
inline constexpr uint8_t k_stat_mark2 = 0x4C;

// Writes one record at the stream's position; throws Io_Exception as the
// stream does.
void write_stat_record(Io& io, const std::string& name, const std::string& line);

// Appends one record at the end of buffer; false (buffer unchanged) when it
// cannot grow.
bool append_stat_record(Memory_Buffer* buffer, const std::string& name, const std::string& line);

// Reads records from data until its end. False at the first record that
// does not start with the marks or is cut short; the records before it are
// in out.
bool read_stat_records(const char* data, size_t size, std::vector<Stat_Record>* out);

}  // namespace bo::common
