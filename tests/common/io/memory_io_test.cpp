/*
 * Checks Memory_Io, a stream that reads and writes a Memory_Buffer at a position counted from the
 * buffer's begin. Integers travel in big-endian order, and a string travels as a 32-bit length
 * followed by its bytes. The raw read and write report trouble through their return value, while
 * the typed calls built for single values throw Io_Exception. The stream changes the caller's
 * buffer directly, so the tests compare the buffer's content, capacity and closing NUL after the
 * calls.
 */
#include "common/io/memory_io.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "common/io/io_exception.h"
#include "common/io/memory_buffer.h"

namespace {

using bo::common::Io;
using bo::common::Io_Exception;
using bo::common::Memory_Io;

// Takes int values so that bytes above 0x7F can be listed without a cast at each place; zero bytes
// are kept as well.
std::string bytes(std::initializer_list<int> v) {
  std::string s;
  for (int b : v) s.push_back(static_cast<char>(b));
  return s;
}

TEST(MemoryIo, WritesIntegersAndStringsBigEndian) {
  const struct {
    const char* name;
    // Lambdas without captures convert to plain function pointers, which lets each row carry its
    // own call.
    void (*write)(Io&);
    std::string expected;
  } cases[] = {
      {"u8", [](Io& io) { io.write_u8(0xAB); }, bytes({0xAB})},
      {"u16", [](Io& io) { io.write_u16(0x0102); }, bytes({1, 2})},
      {"u32", [](Io& io) { io.write_u32(0x01020304); }, bytes({1, 2, 3, 4})},
      {"u64", [](Io& io) { io.write_u64(0x0102030405060708ull); }, bytes({1, 2, 3, 4, 5, 6, 7, 8})},
      {"string", [](Io& io) { io.write_string("ok"); }, bytes({0, 0, 0, 2, 'o', 'k'})},
      {"empty string", [](Io& io) { io.write_string(""); }, bytes({0, 0, 0, 0})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Memory_Buffer b;
    Memory_Io io(&b);
    c.write(io);
    EXPECT_EQ(b.str(), c.expected);
    // The NUL behind the content is not part of the length but must be there after each write.
    EXPECT_EQ(*b.end, '\0');
  }
}

TEST(MemoryIo, ReadsBackWhatItWrote) {
  Memory_Buffer b;
  {
    Memory_Io w(&b);
    w.write_u8(0xFE);
    w.write_u16(0xBEEF);
    w.write_u32(0xDEADBEEF);
    w.write_u64(0xFFFFFFFF00000001ull);
    // The length is given because the text holds a NUL; a reader that stopped there would return
    // only "a".
    w.write_string(std::string("a\0b", 3));
  }
  // A second stream on the same buffer starts at position 0, so it reads what the first one wrote.
  Memory_Io r(&b);
  EXPECT_EQ(r.read_u8(), 0xFE);
  EXPECT_EQ(r.read_u16(), 0xBEEF);
  EXPECT_EQ(r.read_u32(), 0xDEADBEEFu);
  EXPECT_EQ(r.read_u64(), 0xFFFFFFFF00000001ull);
  EXPECT_EQ(r.read_string(), std::string("a\0b", 3));
  EXPECT_TRUE(r.eof());
}

TEST(MemoryIo, ShortReadsThrowTheReadFailure) {
  // The string rows fail at different points: the length itself is cut, it asks for 5 bytes where
  // 2 are left, or it is 0xFFFFFFFF, which must neither wrap around nor be trusted as a size.
  const struct {
    const char* name;
    std::string content;
    void (*read)(Io&);
  } cases[] = {
      {"u32 with 3 left", bytes({1, 2, 3}), [](Io& io) { io.read_u32(); }},
      {"u64 with 7 left", bytes({1, 2, 3, 4, 5, 6, 7}), [](Io& io) { io.read_u64(); }},
      {"u8 at end", "", [](Io& io) { io.read_u8(); }},
      {"string longer than the rest", bytes({0, 0, 0, 5, 'a', 'b'}),
       [](Io& io) { io.read_string(); }},
      {"string with a huge length", bytes({0xFF, 0xFF, 0xFF, 0xFF, 'a'}),
       [](Io& io) { io.read_string(); }},
      {"string length cut", bytes({0, 0}), [](Io& io) { io.read_string(); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Memory_Buffer b;
    b.append(c.content.data(), c.content.size());
    Memory_Io io(&b);
    try {
      c.read(io);
      ADD_FAILURE() << "no exception";
    } catch (const std::exception& e) {  // caught as a standard exception
      EXPECT_NE(dynamic_cast<const Io_Exception*>(&e), nullptr);
      EXPECT_STREQ(e.what(), "IO Error:  Read Io failure");
    }
    // Even after a failed read the position must not lie beyond the content.
    EXPECT_LE(io.tell(), io.size());
  }
}

TEST(MemoryIo, ReadOnBufferWithoutBlockFailsAndReadPastEndGivesZero) {
  Memory_Buffer none;
  Memory_Io empty(&none);
  char c;
  // A buffer without a block is an error, -1, unlike the 0 that marks the end of existing content.
  EXPECT_EQ(empty.read(&c, 1), -1);
  EXPECT_THROW(empty.read_u8(), Io_Exception);

  Memory_Buffer b;
  b.append("xy", 2);
  Memory_Io io(&b);
  char two[4] = {};
  // Four bytes are asked for and two are left: the raw read hands over those two and does not
  // fail.
  EXPECT_EQ(io.read(two, 4), 2);
  EXPECT_EQ(io.read(two, 4), 0);
}

TEST(MemoryIo, SeekClampsToTheContentAndRefusesNegativeTargets) {
  // whence: 0 from the start, 1 from the end, 2 from the current position.
  const struct {
    int64_t start;
    int64_t offset;
    int whence;
    // The result is the new position, or -1 for a target before the start. Targets beyond the four
    // bytes stop at 4. From position 3, an offset of INT64_MAX would overflow a plain 64-bit sum,
    // yet it must still give 4.
    int64_t result;
    // A refused seek leaves the position alone: from 2, the offset -3 answers -1 and the position
    // stays 2.
    int64_t position;
  } cases[] = {
      {0, 10, 0, 4, 4},        {0, 2, 0, 2, 2},
      {0, 0, 1, 4, 4},         {0, -1, 1, 3, 3},
      {1, 2, 2, 3, 3},         {1, 100, 2, 4, 4},
      {2, -3, 0, -1, 2},       {2, -3, 2, -1, 2},
      {2, -5, 1, -1, 2},       {2, 0x100000001ll, 0, 4, 4},  // no wrap to 1 from the low 32 bits
      {3, INT64_MAX, 2, 4, 4}, {3, INT64_MIN, 2, -1, 3},
      {0, 1, 7, 1, 1},  // an unknown whence counts from the start
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.start << " " << c.offset << " " << c.whence);
    Memory_Buffer b;
    b.append("abcd", 4);
    Memory_Io io(&b);
    io.seek(c.start, 0);
    EXPECT_EQ(io.seek(c.offset, c.whence), c.result);
    EXPECT_EQ(io.tell(), c.position);
  }
}

TEST(MemoryIo, WriteGrowsToMultiplesOfTheGrowthStep) {
  const struct {
    int first;
    int second;
    // The capacity is content plus NUL, rounded up to a multiple of 1024: 1023 + 1 fits 1024, 1024
    // + 1 needs 2048, 1000 + 100 + 1 needs 2048 and 3000 + 1 needs 3072.
    uint32_t capacity;
  } cases[] = {
      {1, 0, 1024},      {1023, 0, 1024}, {1024, 0, 2048},  // room for the NUL after the content
      {1000, 100, 2048}, {3000, 0, 3072},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.first << "+" << c.second);
    Memory_Buffer b;
    Memory_Io io(&b);
    const std::string a(c.first, 'a'), z(c.second, 'z');
    EXPECT_EQ(io.write(a.data(), c.first), c.first);
    // In the rows with a second length of 0, the write returns 0 and must change nothing.
    EXPECT_EQ(io.write(z.data(), c.second), c.second);
    EXPECT_EQ(b.capacity, c.capacity);
    EXPECT_EQ(b.str(), a + z);
    EXPECT_EQ(*b.end, '\0');
  }
}

TEST(MemoryIo, WriteAfterConsumedBytesStaysInsideTheBlock) {
  // A reader moved begin forward; the positions count from begin, so a
  // write that fits the capacity only from data must compact first.
  Memory_Buffer b;
  Memory_Io(&b).write(std::string(1000, 'x').data(), 1000);  // capacity 1024
  // Ten bytes remain, starting at offset 990. Counted from data, the write below would need 990 +
  // 10 + 100 + 1 = 1101 bytes and overrun the 1024; after the shift it needs only 111.
  b.begin += 990;
  // The second argument true starts the stream at the end of the content instead of at 0.
  Memory_Io io(&b, true);
  EXPECT_EQ(io.tell(), 10);
  const std::string more(100, 'm');
  EXPECT_EQ(io.write(more.data(), 100), 100);
  EXPECT_EQ(b.begin, b.data);
  EXPECT_EQ(b.capacity, 1024u);
  EXPECT_EQ(b.str(), std::string(10, 'x') + more);
  EXPECT_EQ(*b.end, '\0');
}

TEST(MemoryIo, OverwriteInsideTheContentKeepsTheEnd) {
  Memory_Buffer b;
  b.append("abcdef", 6);
  Memory_Io io(&b);
  io.seek(1, 0);
  io.write("XY", 2);
  // The write covers positions 1 and 2 and ends before the old end, so "def" must survive; only a
  // write past the end extends the content.
  EXPECT_EQ(b.str(), "aXYdef");
  EXPECT_EQ(io.tell(), 3);
}

TEST(MemoryIo, AppendsAtTheEndOfAReplyBuffer) {
  Memory_Buffer b(nullptr, 2048, 1);
  b.append("KL", 2);
  // Starting at 0 would overwrite "KL" with the number.
  Memory_Io io(&b, true);
  io.write_u32(1);
  EXPECT_EQ(b.str(), bytes({'K', 'L', 0, 0, 0, 1}));
  EXPECT_EQ(b.capacity, 2048u);
}

TEST(MemoryIo, ReadOnlyStreamRefusesWrites) {
  Memory_Buffer b;
  b.append("abc", 3);
  Memory_Io io(&b);
  io.set_read_only(true);
  // The raw write answers -1 and truncate answers false, while the typed write below throws for
  // the same refusal.
  EXPECT_EQ(io.write("x", 1), -1);
  EXPECT_FALSE(io.truncate(0));
  try {
    io.write_u8(1);
    ADD_FAILURE() << "no exception";
  } catch (const Io_Exception& e) {
    EXPECT_STREQ(e.what(), "IO Error:  Write Io failure");
  }
  EXPECT_EQ(b.str(), "abc");
}

TEST(MemoryIo, TruncateEndsTheContentAtTheLoweredPosition) {
  const struct {
    int64_t position;
    // The position becomes the smaller of itself and n, and the content ends there. From position
    // 3, a truncate to 5 leaves "abc", not "abcde".
    int64_t n;
    std::string content;
    int64_t new_position;
  } cases[] = {
      {6, 2, "ab", 2},        {6, 0, "", 0},
      {6, 6, "abcdef", 6},    {3, 5, "abc", 3},  // the content always ends at the position
      {6, 4000, "abcdef", 6},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.position << " " << c.n);
    Memory_Buffer b;
    b.append("abcdef", 6);
    Memory_Io io(&b);
    io.seek(c.position, 0);
    EXPECT_TRUE(io.truncate(c.n));
    EXPECT_EQ(b.str(), c.content);
    EXPECT_EQ(io.tell(), c.new_position);
    EXPECT_EQ(*b.end, '\0');
    // The block must have room for n bytes and a NUL even when the content stays shorter: after
    // truncate(4000) the capacity exceeds 4000 although six bytes are in use.
    EXPECT_GT(b.capacity, static_cast<uint32_t>(c.n));
  }
  Memory_Buffer b;
  EXPECT_FALSE(Memory_Io(&b).truncate(-1));
}

}  // namespace
