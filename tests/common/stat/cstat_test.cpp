/*
 * Exercises named arrays of counters that several threads may increase while another collects
 * them. An accepted increase adds one to a cell, and a collection appends one record for each
 * array with counts to a buffer, then starts the counters again from zero. Expected bytes are
 * built by hand where the exact layout matters; elsewhere the records are read back into names and
 * numbers. The last test runs both operations at once and compares the totals.
 */
#include "common/stat/cstat.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "common/io/memory_buffer.h"
#include "common/io/memory_io.h"
#include "common/stat/stat_tables.h"

using bo::common::CStat;

namespace {

std::string bytes(const Memory_Buffer& buffer) { return buffer.str(); }

// The most significant byte comes first: 17, the length of "mev-gui-tmp-works", becomes 00 00 00
// 11 in hexadecimal.
std::string be32(uint32_t v) {
  return std::string{static_cast<char>(v >> 24), static_cast<char>(v >> 16),
                     static_cast<char>(v >> 8), static_cast<char>(v)};
}

// The layout is two marks, the name with its length in front, a line count that is 1 here, and the
// line with its length in front.
std::string record(const std::string& name, const std::string& line) {
  return "KL" + be32(name.size()) + name + be32(1) + be32(line.size()) + line;
}

struct Parsed {
  std::string name;
  std::vector<long> counters;
};

// Reads records back; fails the test on anything malformed.
std::vector<Parsed> parse(Memory_Buffer& buffer) {
  std::vector<Parsed> out;
  bo::common::Memory_Io io(&buffer);
  while (io.tell() < io.size()) {
    EXPECT_EQ(io.read_u8(), 0x4B);
    EXPECT_EQ(io.read_u8(), 0x4C);
    Parsed p;
    p.name = io.read_string();
    EXPECT_EQ(io.read_u32(), 1u);
    std::string line = io.read_string();
    // The closing NUL is counted in the line's length, so it is checked and removed before the
    // text is split at its tabs.
    EXPECT_EQ(line.back(), '\0');
    line.pop_back();
    size_t pos = line.find('\t');
    EXPECT_EQ(line.substr(0, pos), "2.0.1.1200");
    while (pos != std::string::npos) {
      // pos is the tab before the current counter. In "2.0.1.1200\t3\t0" it is 10 and next is 12,
      // which gives "3". For the last counter next is npos, and substr cuts the oversized length
      // at the end of the line.
      const size_t next = line.find('\t', pos + 1);
      p.counters.push_back(std::stol(line.substr(pos + 1, next - pos - 1)));
      pos = next;
    }
    out.push_back(p);
  }
  return out;
}

}  // namespace

TEST(CStat, RecordBytesAreExactAndCountersStartAgain) {
  CStat stat(bo::common::gui_stat_arrays());
  stat.increase("mev-gui-tmp-works", 0);
  stat.increase("mev-gui-tmp-works", 5);
  Memory_Buffer buffer;
  EXPECT_EQ(stat.collect(&buffer), 0);
  // The length is spelled out because a plain literal would lose its closing NUL: 10 characters of
  // version, six counters of two characters each with their tab, and the NUL make 23.
  const std::string line("2.0.1.1200\t1\t0\t0\t0\t0\t1\0", 23);
  EXPECT_EQ(bytes(buffer), record("mev-gui-tmp-works", line));

  // Everything was zeroed: a second collection appends nothing.
  EXPECT_EQ(stat.value("mev-gui-tmp-works", 0), 0);
  EXPECT_EQ(stat.collect(&buffer), 0);
  EXPECT_EQ(bytes(buffer), record("mev-gui-tmp-works", line));
}

TEST(CStat, CounterLineEndsWithTheNulItCounts) {
  const std::string line = CStat::counter_line({3, 0, 1});
  EXPECT_EQ(line, std::string("2.0.1.1200\t3\t0\t1\0", 17));
  EXPECT_EQ(CStat::counter_line({-2}), std::string("2.0.1.1200\t-2\0", 14));
}

TEST(CStat, IgnoredIncreasesLeaveTheBufferAsItWas) {
  struct Case {
    const char* name;
    int index;
  };
  // Index 6 is the first one past the six counters of "mev-gui-login". The names differ from real
  // ones by an extra letter or by case only, so the lookup has to match exactly.
  const Case cases[] = {
      {"mev-gui-login", 6},
      {"mev-gui-login", -1},
      {"mev-gui-logins", 0},
      {"", 0},
      {"mev-gui-tmp-enhance-video", 18},
      {"MEV-GUI-LOGIN", 0},
  };
  CStat stat(bo::common::gui_stat_arrays());
  Memory_Buffer buffer;
  buffer.append("prefix", 6);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.index));
    stat.increase(c.name, c.index);
    stat.collect(&buffer);
    EXPECT_EQ(bytes(buffer), "prefix");
  }
}

TEST(CStat, RecordsFollowNameOrderAfterExistingContent) {
  CStat stat(bo::common::gui_stat_arrays());
  // The increases run against name order, so the sorted records below cannot come from the order
  // of the calls.
  stat.increase("mev-gui-login", 5);
  stat.increase("mev-gui-enhance-video", 1);
  stat.increase("mev-gui-cut-video", 0);
  stat.increase("mev-gui-cut-video", 0);
  Memory_Buffer buffer;
  buffer.append("x", 1);
  stat.collect(&buffer);
  buffer.begin += 1;  // past the earlier content
  const auto records = parse(buffer);
  ASSERT_EQ(records.size(), 3u);
  EXPECT_EQ(records[0].name, "mev-gui-cut-video");
  EXPECT_EQ(records[0].counters, (std::vector<long>{2, 0}));
  EXPECT_EQ(records[1].name, "mev-gui-enhance-video");
  EXPECT_EQ(records[2].name, "mev-gui-login");
  EXPECT_EQ(records[2].counters, (std::vector<long>{0, 0, 0, 0, 0, 1}));
}

TEST(CStat, MultimediaTableKeepsItsSpellingAndSizes) {
  CStat stat(bo::common::multimedia_stat_arrays());
  // The array has 48 counters, so 47 is the last index that counts and 48 is dropped.
  stat.increase("mev_gui-tmp-filter-subtitle", 47);
  stat.increase("mev_gui-tmp-filter-subtitle", 48);
  stat.increase("mev-gui-tmp-filter-subtitle", 0);  // the hyphen spelling is not an array
  Memory_Buffer buffer;
  stat.collect(&buffer);
  const auto records = parse(buffer);
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].name, "mev_gui-tmp-filter-subtitle");
  ASSERT_EQ(records[0].counters.size(), 48u);
  EXPECT_EQ(records[0].counters[47], 1);
}

TEST(CStat, NoIncreaseIsLostWhileCollectionsRun) {
  CStat stat(bo::common::gui_stat_arrays());
  constexpr int kThreads = 4;
  constexpr int kIncreases = 20000;
  std::atomic<bool> done{false};
  // A plain long is enough: only the collector thread adds to it until the join, and only this
  // thread afterwards.
  long collected = 0;
  std::thread collector([&] {
    while (!done) {
      Memory_Buffer buffer;
      stat.collect(&buffer);
      for (const Parsed& p : parse(buffer))
        for (long c : p.counters) collected += c;
    }
  });
  std::vector<std::thread> workers;
  for (int t = 0; t < kThreads; ++t)
    workers.emplace_back([&stat, t] {
      // Each worker starts one index further on, so the threads keep meeting on the same 14
      // counters instead of each having its own.
      for (int i = 0; i < kIncreases; ++i) stat.increase("mev-gui-tmp-upload", (i + t) % 14);
    });
  for (auto& w : workers) w.join();
  done = true;
  collector.join();
  // Increases made after the collector's last round are still in the counters; without this
  // collection the sum would fall short of 4 * 20000 = 80000.
  Memory_Buffer rest;
  stat.collect(&rest);
  for (const Parsed& p : parse(rest))
    for (long c : p.counters) collected += c;
  EXPECT_EQ(collected, long{kThreads} * kIncreases);
}
