// Reads the input as a buffer of statistics records (as the detector reads
// back what the modules appended, and as it keeps the records of a failed
// report): never beyond the input, and every record read writes back to
// exactly the bytes it came from.

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "common/io/memory_buffer.h"
#include "common/stat/stat_record.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // An exact-size copy, so any read past the end is caught.
  std::vector<char> input(data, data + size);
  std::vector<bo::common::Stat_Record> records;
  const bool whole = bo::common::read_stat_records(input.data(), input.size(), &records);

  Memory_Buffer rewritten;
  for (const auto& r : records) {
    // A count other than 1 reads back as it was; written again it is 1.
    if (r.count != 1) return 0;
    if (!bo::common::append_stat_record(&rewritten, r.name, r.line)) std::abort();
  }
  const std::string again = rewritten.str();
  if (again.size() > size) std::abort();
  if (again != std::string(input.data(), again.size())) std::abort();
  if (whole && again.size() != size) std::abort();
  return 0;
}
