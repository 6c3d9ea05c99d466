/*
 * Pins down the byte layout of a statistics record and the reader that takes records back out of a
 * block of bytes. The writer's output serves as the good input, and damaged copies of it must make
 * the reader return false.
 */
#include "common/stat/stat_record.h"

#include <gtest/gtest.h>

#include "common/io/memory_buffer.h"

namespace {

using bo::common::Stat_Record;

TEST(StatRecord, BytesAreMarksNameCountAndLineBigEndian) {
  Memory_Buffer buffer;
  ASSERT_TRUE(bo::common::append_stat_record(&buffer, "peer", "a\tb"));
  // The explicit length, 21 in all, keeps the NUL bytes inside the literal from ending the string
  // early.
  const std::string expected("KL\0\0\0\4peer\0\0\0\1\0\0\0\3a\tb", 2 + 4 + 4 + 4 + 4 + 3);
  EXPECT_EQ(buffer.str(), expected);
}

TEST(StatRecord, ReadsBackEveryRecordAndStopsAtTheFirstBadOne) {
  Memory_Buffer buffer;
  ASSERT_TRUE(bo::common::append_stat_record(&buffer, "user-online", "x"));
  ASSERT_TRUE(bo::common::append_stat_record(&buffer, "", ""));
  std::vector<Stat_Record> records;
  ASSERT_TRUE(bo::common::read_stat_records(buffer.begin, buffer.length(), &records));
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].name, "user-online");
  EXPECT_EQ(records[0].line, "x");
  EXPECT_EQ(records[1].count, 1u);

  struct Case {
    const char* what;
    std::string bytes;
  };
  const std::string good = buffer.str();
  // The cut at 8 bytes leaves the marks, the name length 11 and just two letters of the name.
  const Case bad[] = {
      {"wrong first mark", "XL" + good.substr(2)},
      {"cut inside the name", good.substr(0, 8)},
      {"length beyond the end", std::string("KL\xff\xff\xff\xff", 6)},
      {"a lone mark after a whole record", good + "K"},
  };
  for (const Case& c : bad) {
    records.clear();
    EXPECT_FALSE(bo::common::read_stat_records(c.bytes.data(), c.bytes.size(), &records)) << c.what;
  }
  // The list is cleared before each case, so this count belongs to the last one.
  EXPECT_EQ(records.size(), 2u);  // the whole records before the lone mark
}

}  // namespace
