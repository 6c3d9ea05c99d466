/*
 * Pins down how Memory_Buffer keeps its bytes: data is the block, begin and end enclose the unread
 * content, and a NUL follows it within the capacity. A reader consumes bytes by moving begin, and
 * a later append or reserve may shift the rest back to the front of the block. The owns flag
 * decides whether release frees the block or leaves it to the caller. The tests read and move
 * these fields directly.
 */
#include "common/io/memory_buffer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

bool all_zero(const char* p, uint32_t n) {
  for (uint32_t i = 0; i < n; ++i)
    if (p[i] != 0) return false;
  return true;
}

TEST(MemoryBuffer, AppendGrowsToExactlyContentPlusNul) {
  const struct {
    std::vector<std::string> pieces;
    // Growth adds no reserve: "a" needs 2 bytes, "bc" raises that to 4 and "defg" to 8, which is
    // seven characters and the NUL. Even an empty append allocates one byte for the NUL.
    uint32_t capacity;
    std::string content;
  } cases[] = {
      {{"abc"}, 4, "abc"},
      {{"ab", "c"}, 4, "abc"},  // the first block of 3 is full after "ab"+NUL
      {{"a", "bc", "defg"}, 8, "abcdefg"},
      {{""}, 1, ""},
  };
  for (const auto& c : cases) {
    Memory_Buffer b;
    for (const auto& p : c.pieces) EXPECT_EQ(b.append(p.data(), p.size()), p.size());
    EXPECT_EQ(b.capacity, c.capacity) << c.content;
    EXPECT_EQ(b.str(), c.content);
    EXPECT_EQ(*b.end, '\0');
    EXPECT_EQ(b.owns, 1);
  }
}

TEST(MemoryBuffer, ReplyBufferIsZeroFilledAndEmpty) {
  // A null block with a size and the owning flag makes the buffer allocate the block itself.
  Memory_Buffer b(nullptr, 2048, 1);
  ASSERT_NE(b.data, nullptr);
  EXPECT_EQ(b.capacity, 2048u);
  EXPECT_EQ(b.length(), 0u);
  EXPECT_EQ(b.begin, b.data);
  EXPECT_EQ(b.end, b.data);
  EXPECT_TRUE(all_zero(b.data, 2048));
}

TEST(MemoryBuffer, AppendWithinCapacityKeepsTheBlock) {
  Memory_Buffer b(nullptr, 1024, 1);
  // The ten appends need 100 bytes and a NUL, well within 1024, so pointers into the block must
  // stay valid.
  char* block = b.data;
  for (int i = 0; i < 10; ++i) b.append("0123456789", 10);
  EXPECT_EQ(b.data, block);
  EXPECT_EQ(b.length(), 100u);
  EXPECT_EQ(b.data[100], '\0');
}

TEST(MemoryBuffer, ReleaseLeavesACallersBlockAlone) {
  char block[16] = "hello";
  // The "hello" in the array does not count as content: the buffer starts empty, and the first
  // append overwrites the front.
  Memory_Buffer b(block, sizeof block, 0);
  b.append("xy", 2);
  b.release();
  // As the block is not owned, release keeps the fields and the content as they are, too.
  EXPECT_EQ(b.data, block);
  EXPECT_EQ(b.capacity, sizeof block);
  EXPECT_EQ(b.str(), "xy");
  EXPECT_EQ(b.owns, 0);
}

TEST(MemoryBuffer, GrowingOutOfACallersBlockCopiesAndLeavesItIntact) {
  char block[4] = {'z', 'z', 'z', 'z'};
  Memory_Buffer b(block, sizeof block, 0);
  EXPECT_EQ(b.append("ab", 2), 2u);
  EXPECT_EQ(b.data, block);
  EXPECT_EQ(b.append("cdef", 4), 4u);  // needs 7 bytes
  EXPECT_NE(b.data, block);
  // The new block belongs to the buffer although the old one did not, so the flag has to change or
  // the block would leak.
  EXPECT_EQ(b.owns, 1);
  EXPECT_EQ(b.capacity, 7u);
  EXPECT_EQ(b.str(), "abcdef");
  // The caller's array still shows the state after the first append; "cdef" went only into the new
  // block.
  EXPECT_EQ(std::string(block, 3), std::string("ab\0", 3));
}

TEST(MemoryBuffer, ReleaseOfAnOwnedBlockClearsEverything) {
  Memory_Buffer b(nullptr, 64, 1);
  b.append("x", 1);
  b.release();
  EXPECT_EQ(b.data, nullptr);
  EXPECT_EQ(b.begin, nullptr);
  EXPECT_EQ(b.end, nullptr);
  EXPECT_EQ(b.capacity, 0u);
  EXPECT_EQ(b.owns, 0);
  EXPECT_EQ(b.append("yz", 2), 2u);  // usable again
  EXPECT_EQ(b.str(), "yz");
}

TEST(MemoryBuffer, ReserveKeepsUnreadContentAndCompacts) {
  Memory_Buffer b;
  b.append("abcdef", 6);
  b.begin += 2;  // a reader consumed "ab"
  // Six characters and the NUL gave a capacity of 7. A request below that neither shrinks nor
  // moves the block.
  EXPECT_EQ(b.reserve(4), 7u) << "a smaller request answers the capacity";
  EXPECT_EQ(b.reserve(32), 32u);
  EXPECT_EQ(b.begin, b.data);
  EXPECT_EQ(b.str(), "cdef");
  // The 28 bytes behind "cdef" must be zero, which includes the closing NUL.
  EXPECT_TRUE(all_zero(b.end, 32 - 4));
}

TEST(MemoryBuffer, AppendAfterConsumedBytesCompactsBeforeGrowing) {
  Memory_Buffer b;
  b.append("abcdefgh", 8);  // capacity 9
  b.begin += 6;             // "gh" left, 6 bytes free in front
  char* block = b.data;
  // Without the shift, the 8 bytes in use or consumed plus 6 new ones and the NUL would need 15
  // bytes and force a new block.
  EXPECT_EQ(b.append("123456", 6), 6u);  // fits once compacted: 2 + 6 + NUL = 9
  EXPECT_EQ(b.data, block);
  EXPECT_EQ(b.begin, b.data);
  EXPECT_EQ(b.str(), "gh123456");
  EXPECT_EQ(*b.end, '\0');
}

// 3 + 4294967295 + 1 wraps to 3 in 32 bits, which would look as if it fitted. The append has to
// refuse before it touches the source, which holds far fewer bytes than stated.
TEST(MemoryBuffer, AppendThatCannotGrowIsRefused) {
  Memory_Buffer b;
  b.append("abc", 3);
  // A length that can never be held in a 32-bit capacity with the NUL.
  EXPECT_EQ(b.append("x", UINT32_MAX), 0u);
  EXPECT_EQ(b.str(), "abc");
  EXPECT_EQ(b.capacity, 4u);
}

TEST(MemoryBuffer, CopyHoldsItsOwnCopyOfTheContent) {
  Memory_Buffer a;
  a.append("payload", 7);
  a.begin += 3;
  Memory_Buffer b(a);
  // Only the unread part is copied; the three consumed bytes are left out.
  EXPECT_EQ(b.str(), "load");
  EXPECT_NE(b.data, a.data);
  a.append("!", 1);
  EXPECT_EQ(b.str(), "load");
  Memory_Buffer empty;
  Memory_Buffer empty_copy(empty);
  // Copying a buffer without a block allocates nothing.
  EXPECT_EQ(empty_copy.data, nullptr);
}

TEST(MemoryBuffer, AssignFreesTheOwnedBlockAndTakesTheNewOne) {
  Memory_Buffer b(nullptr, 16, 1);
  b.append("old", 3);
  char block[8] = {};
  // The array lives on the stack, so it is handed over with the flag 0; an owning buffer would try
  // to free it.
  b.assign(block, sizeof block, 0);
  EXPECT_EQ(b.data, block);
  EXPECT_EQ(b.capacity, 8u);
  EXPECT_EQ(b.owns, 0);
  EXPECT_EQ(b.length(), 0u);
  // With a size of 0 nothing is allocated, even though the flag asks for an owned block.
  b.assign(nullptr, 0, 1);
  EXPECT_EQ(b.data, nullptr);
  EXPECT_EQ(b.capacity, 0u);
}

}  // namespace
