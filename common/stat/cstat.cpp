/*
 * Counts events in named arrays of 32-bit counters and turns them into statistics records on
 * request. The lock guards the counter values, and collect() holds it from summing to zeroing, so
 * a concurrent increase() lands either in this report or in the next. A failed collection shows
 * only in the log, since collect() returns 0 either way.
 */
#include "common/stat/cstat.h"

#include <charconv>
#include <exception>

#include "common/io/io_exception.h"
#include "common/io/memory_buffer.h"
#include "common/io/memory_io.h"
#include "common/log/log_manager.h"
#include "common/stat/stat_record.h"

namespace bo::common {

namespace {
constexpr char kStatVersion[] = "2.0.1.1200";
}

CStat::CStat(const std::vector<Array>& arrays) {
  set_name("CStat");
  // A negative size gives an empty array; converted to the vector's unsigned size it would be
  // huge.
  for (const Array& array : arrays)
    arrays_[array.name] = std::vector<int32_t>(array.counters > 0 ? array.counters : 0, 0);
  clear();
}

CStat::~CStat() = default;

void CStat::increase(std::string name, int index) {
  // The map never changes after construction, so the lookup needs no lock.
  auto it = arrays_.find(name);
  if (it == arrays_.end()) return;
  // The cast turns a negative index into a large one (-1 becomes 4294967295), so one comparison
  // covers both ends.
  if (static_cast<unsigned>(index) >= it->second.size()) return;
  std::lock_guard<std::recursive_mutex> guard(lock_);
  int32_t& counter = it->second[index];
  // Adding as unsigned avoids signed overflow, which is undefined.
  counter = static_cast<int32_t>(static_cast<uint32_t>(counter) + 1u);
}

int CStat::clear() {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  for (auto& [name, counters] : arrays_) counters.assign(counters.size(), 0);
  return 0;
}

std::string CStat::counter_line(const std::vector<int32_t>& counters) {
  std::string line = kStatVersion;
  line += '\t';
  for (int32_t value : counters) {
    char digits[16];
    const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    line.append(digits, end);
    line += '\t';
  }
  // Counters {3, 0} give "2.0.1.1200", tab, 3, tab, 0, NUL. With no counters the tab after the
  // version is replaced.
  line.back() = '\0';
  return line;
}

int CStat::collect(Memory_Buffer* buffer) {
  if (!buffer) return 0;
  std::lock_guard<std::recursive_mutex> guard(lock_);
  // The records are built apart and appended at once, so a failure leaves
  // the caller's buffer as it was.
  Memory_Buffer records;
  try {
    Memory_Io io(&records, true);
    for (const auto& [name, counters] : arrays_) {
      int64_t sum = 0;
      for (int32_t value : counters) sum += value;
      if (sum == 0) continue;
      write_stat_record(io, name, counter_line(counters));
    }
  } catch (const std::exception& e) {
    bo_log(LM_ERROR, "CStat::collect: %s\n", e.what());
    return 0;
  }
  if (records.length() > 0 && buffer->append(records.begin, records.length()) == 0) {
    bo_log(LM_ERROR, "CStat::collect: %s\n", "the reply buffer cannot grow");
    return 0;
  }
  // Locks again on this thread, which the recursive mutex permits.
  clear();
  return 0;
}

int CStat::value(const std::string& name, int index) const {
  auto it = arrays_.find(name);
  if (it == arrays_.end() || static_cast<unsigned>(index) >= it->second.size()) return -1;
  std::lock_guard<std::recursive_mutex> guard(lock_);
  return it->second[index];
}

}  // namespace bo::common
