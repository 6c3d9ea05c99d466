/*
 * Checks the counters that CStat keeps in named arrays and the binary records it writes from them.
 * The tests increase counters, collect them into a memory buffer and read the records back with
 * records_of(). CStat is a single shared instance, so each test clears it first.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/io/memory_buffer.h"
#include "common/io/memory_io.h"
#include "common/stat/cstat.h"

namespace {

using bo::common::CStat;

struct Record {
  std::string name;
  uint32_t count = 0;
  std::string line;
};

// Reads the records after skip bytes, checking their marks.
std::vector<Record> records_of(Memory_Buffer& buffer, std::size_t skip) {
  std::vector<Record> out;
  bo::common::Memory_Io io(&buffer);
  io.seek(int64_t(skip), SEEK_SET);
  while (io.tell() < io.size()) {
    EXPECT_EQ(io.read_u8(), 0x4B);
    EXPECT_EQ(io.read_u8(), 0x4C);
    Record r;
    r.name = io.read_string();
    r.count = io.read_u32();
    r.line = io.read_string();
    out.push_back(r);
  }
  return out;
}

// Counters {0, 2} give the version, a tab, 0, a tab, 2 and a final zero byte. That byte belongs to
// the string's length, so it is added as a one-character string; an empty literal would add
// nothing.
std::string line_of(const std::vector<int>& counters) {
  std::string line = "2.0.1.1200";
  for (int c : counters) line += "\t" + std::to_string(c);
  return line + std::string(1, '\0');
}

// Reading the last index and the one after it pins each array's length: 0 inside, -1 outside. The
// names mix "mev-gui" and "mev_gui" and must match exactly.
TEST(EngineStat, HasTheSevenFilterArraysAllZero) {
  struct Array {
    const char* name;
    int counters;
  };
  const Array arrays[] = {
      {"mev-gui-tmp-filter-theme", 12},    {"mev-gui-tmp-filter-color", 12},
      {"mev-gui-tmp-filter-border", 12},   {"mev-gui-tmp-filter-music", 10},
      {"mev_gui-tmp-filter-subtitle", 48}, {"mev_gui-tmp-filter-animation", 12},
      {"mev_gui-tmp-filter-sound", 12},
  };
  CStat& stat = CStat::instance();
  stat.clear();
  for (const Array& a : arrays) {
    SCOPED_TRACE(a.name);
    EXPECT_EQ(stat.value(a.name, 0), 0);
    EXPECT_EQ(stat.value(a.name, a.counters - 1), 0);
    EXPECT_EQ(stat.value(a.name, a.counters), -1);
  }
  // Untouched counters add no record.
  Memory_Buffer buffer;
  EXPECT_EQ(stat.collect(&buffer), 0);
  EXPECT_EQ(buffer.length(), 0u);
}

// Sound is counted first, yet theme comes out first, because "-" sorts before "_" in the names.
// The index 12 and the unknown name are ignored and leave no record.
TEST(EngineStat, CollectAppendsOneRecordPerCountingArrayInNameOrder) {
  CStat& stat = CStat::instance();
  stat.clear();
  stat.increase("mev_gui-tmp-filter-sound", 2);
  stat.increase("mev_gui-tmp-filter-sound", 2);
  stat.increase("mev-gui-tmp-filter-theme", 11);
  stat.increase("mev-gui-tmp-filter-theme", 12);  // outside the array
  stat.increase("mev-gui-tmp-filter-unknown", 0);

  Memory_Buffer buffer;
  const std::string before = "earlier records";
  buffer.append(before.data(), uint32_t(before.size()));
  ASSERT_EQ(stat.collect(&buffer), 0);
  EXPECT_EQ(buffer.str().substr(0, before.size()), before);

  std::vector<int> theme(12, 0), sound(12, 0);
  theme[11] = 1;
  sound[2] = 2;
  auto records = records_of(buffer, before.size());
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].name, "mev-gui-tmp-filter-theme");
  EXPECT_EQ(records[0].count, 1u);
  EXPECT_EQ(records[0].line, line_of(theme));
  EXPECT_EQ(records[1].name, "mev_gui-tmp-filter-sound");
  EXPECT_EQ(records[1].line, line_of(sound));

  // Collected counters start again from zero.
  Memory_Buffer again;
  ASSERT_EQ(stat.collect(&again), 0);
  EXPECT_EQ(again.length(), 0u);
  EXPECT_EQ(stat.value("mev_gui-tmp-filter-sound", 2), 0);
}

}  // namespace
