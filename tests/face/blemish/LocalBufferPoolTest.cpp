#include "face/blemish/LocalBufferPool.h"

#include <android/log.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "support/LogCapture.h"

namespace {

using ManualSpotless::ByteRange;
using ManualSpotless::LocalBufferHandle;
using ManualSpotless::LocalBufferPool;

int CountMallocLines(const lvtest::LogCapture& log, const std::string& name) {
  int count = 0;
  for (const lvtest::LogEntry& e : log.Entries()) {
    if (e.text == "MallocLocalBuffer " + name) {
      EXPECT_EQ(e.priority, ANDROID_LOG_ERROR);
      EXPECT_EQ(e.tag, "ManualSpotless");
      ++count;
    }
  }
  return count;
}

struct SizeCase {
  std::size_t request;
  int32_t taken;
};

TEST(LocalBufferPoolTest, RequestsAreRaisedToAMultipleOfFour) {
  const std::vector<SizeCase> cases = {{1, 4}, {4, 4}, {10, 12}, {13, 16}, {100, 100}, {998, 1000}};
  ASSERT_FALSE(cases.empty());
  std::vector<uint8_t> block(1000);
  for (const SizeCase& c : cases) {
    SCOPED_TRACE(c.request);
    LocalBufferPool pool;
    pool.Attach(block.data(), block.size());
    const LocalBufferHandle buffer = pool.GetBuffer(c.request, "Test_Buffer");
    ASSERT_TRUE(buffer);
    EXPECT_TRUE(buffer->fromBlock);
    EXPECT_EQ(buffer->data, block.data());
    EXPECT_EQ(buffer->start, 0);
    EXPECT_EQ(buffer->end, c.taken);
    EXPECT_EQ(buffer->name, "Test_Buffer");
    EXPECT_EQ(pool.FreeBytes(), 1000u - c.taken);
    if (c.taken < 1000) {
      EXPECT_EQ(pool.FreeRanges(), (std::vector<ByteRange>{{c.taken, 1000}}));
    } else {
      EXPECT_TRUE(pool.FreeRanges().empty());  // a whole range taken leaves no empty rest
    }
    ASSERT_EQ(pool.HandedOut().size(), 1u);
    EXPECT_EQ(pool.HandedOut()[0], buffer);
  }
}

TEST(LocalBufferPoolTest, FreedRangesAreSortedAndJoined) {
  lvtest::LogCapture log;
  std::vector<uint8_t> block(1000);
  LocalBufferPool pool;
  pool.Attach(block.data(), block.size());
  const LocalBufferHandle a = pool.GetBuffer(100, "A");
  const LocalBufferHandle b = pool.GetBuffer(100, "B");
  EXPECT_EQ(ByteRange(a->start, a->end), ByteRange(0, 100));
  EXPECT_EQ(ByteRange(b->start, b->end), ByteRange(100, 200));
  EXPECT_EQ(b->data, block.data() + 100);

  pool.Release(a);
  EXPECT_EQ(pool.FreeRanges(), (std::vector<ByteRange>{{0, 100}, {200, 1000}}));
  EXPECT_EQ(pool.FreeBytes(), 900u);
  // First fit: the freed front range serves a request that fits it.
  const LocalBufferHandle c = pool.GetBuffer(40, "C");
  EXPECT_EQ(ByteRange(c->start, c->end), ByteRange(0, 40));
  // The rest of a split range goes to the end of the list.
  EXPECT_EQ(pool.FreeRanges(), (std::vector<ByteRange>{{200, 1000}, {40, 100}}));
  // Too big for (40, 100): the next range that holds it.
  const LocalBufferHandle d = pool.GetBuffer(80, "D");
  EXPECT_EQ(ByteRange(d->start, d->end), ByteRange(200, 280));
  ASSERT_EQ(pool.HandedOut().size(), 3u);
  EXPECT_EQ(pool.HandedOut()[0], b);
  EXPECT_EQ(pool.HandedOut()[1], c);
  EXPECT_EQ(pool.HandedOut()[2], d);

  pool.Release(c);
  pool.Release(b);
  EXPECT_EQ(pool.FreeRanges(), (std::vector<ByteRange>{{0, 200}, {280, 1000}}));
  // Releasing keeps the order of the other handed-out buffers.
  ASSERT_EQ(pool.HandedOut().size(), 1u);
  EXPECT_EQ(pool.HandedOut()[0], d);
  pool.Release(d);
  EXPECT_EQ(pool.FreeRanges(), (std::vector<ByteRange>{{0, 1000}}));
  EXPECT_EQ(pool.FreeBytes(), 1000u);
  EXPECT_TRUE(pool.HandedOut().empty());
  EXPECT_TRUE(log.Entries().empty());
}

TEST(LocalBufferPoolTest, TwoRequestsReleasedInOrderLeaveOneRange) {
  std::vector<uint8_t> block(1000);
  LocalBufferPool pool;
  pool.Attach(block.data(), block.size());
  const LocalBufferHandle first = pool.GetBuffer(100, "First");
  const LocalBufferHandle second = pool.GetBuffer(100, "Second");
  pool.Release(first);
  pool.Release(second);
  EXPECT_EQ(pool.FreeRanges(), (std::vector<ByteRange>{{0, 1000}}));
  EXPECT_EQ(pool.FreeBytes(), 1000u);
}

TEST(LocalBufferPoolTest, MergeJoinsOnlyTouchingRanges) {
  std::vector<uint8_t> block(64);
  LocalBufferPool pool;
  pool.Attach(block.data(), block.size());
  std::vector<LocalBufferHandle> parts;
  for (int i = 0; i < 8; ++i) parts.push_back(pool.GetBuffer(8, "Part"));
  EXPECT_TRUE(pool.FreeRanges().empty());
  EXPECT_EQ(pool.FreeBytes(), 0u);
  // Out of order and with holes: 6, 1, 3, 2 leave (8, 32) and (48, 56).
  for (int i : {6, 1, 3, 2}) pool.Release(parts[i]);
  EXPECT_EQ(pool.FreeRanges(), (std::vector<ByteRange>{{8, 32}, {48, 56}}));
  EXPECT_EQ(pool.FreeBytes(), 32u);
  for (int i : {7, 0, 5, 4}) pool.Release(parts[i]);
  EXPECT_EQ(pool.FreeRanges(), (std::vector<ByteRange>{{0, 64}}));
}

TEST(LocalBufferPoolTest, HeapFallbackIsLoggedAndWorks) {
  lvtest::LogCapture log;
  // A zero-size request without a block: an empty handle and no line.
  LocalBufferPool empty;
  EXPECT_FALSE(empty.GetBuffer(0, "Nothing"));
  EXPECT_TRUE(log.Entries().empty());

  std::vector<uint8_t> block(256);
  LocalBufferPool pool;
  pool.Attach(block.data(), block.size());
  const LocalBufferHandle kept = pool.GetBuffer(200, "Kept");
  // Larger than the block, and larger than the free bytes left.
  for (std::size_t size : {std::size_t(300), std::size_t(100)}) {
    log.Clear();
    const LocalBufferHandle heap = pool.GetBuffer(size, "Heap_Buffer");
    ASSERT_TRUE(heap);
    EXPECT_EQ(CountMallocLines(log, "Heap_Buffer"), 1);
    EXPECT_FALSE(heap->fromBlock);
    EXPECT_EQ(ByteRange(heap->start, heap->end), ByteRange(-1, -1));
    EXPECT_EQ(heap->name, "Heap_Buffer");
    ASSERT_NE(heap->data, nullptr);
    for (std::size_t i = 0; i < size; ++i) heap->data[i] = uint8_t(i);  // usable, whole
    EXPECT_EQ(pool.HandedOut().size(), 1u);

    pool.Release(heap);
    EXPECT_EQ(heap->data, nullptr);
    EXPECT_EQ(pool.FreeBytes(), 56u);
    EXPECT_EQ(pool.FreeRanges(), (std::vector<ByteRange>{{200, 256}}));
    // A second release changes nothing.
    pool.Release(heap);
    EXPECT_EQ(pool.FreeBytes(), 56u);
    EXPECT_EQ(pool.HandedOut().size(), 1u);
  }
  // A heap buffer dropped without a release frees its bytes with its last handle.
  EXPECT_TRUE(pool.GetBuffer(1000, "Dropped"));

  // A range that is free but too short for the request falls back too.
  pool.Release(kept);
  const LocalBufferHandle a = pool.GetBuffer(128, "A");
  const LocalBufferHandle b = pool.GetBuffer(64, "B");
  pool.Release(a);  // free: (0, 128) and (192, 256), 192 bytes but no range of 152
  log.Clear();
  const LocalBufferHandle c = pool.GetBuffer(150, "Fragmented");
  EXPECT_FALSE(c->fromBlock);
  EXPECT_EQ(CountMallocLines(log, "Fragmented"), 1);
  pool.Release(c);
  pool.Release(b);
  EXPECT_EQ(pool.FreeRanges(), (std::vector<ByteRange>{{0, 256}}));
}

TEST(LocalBufferPoolTest, BlockHandlesAreReleasedOnce) {
  std::vector<uint8_t> block(100);
  LocalBufferPool pool;
  pool.Attach(block.data(), block.size());
  const LocalBufferHandle a = pool.GetBuffer(40, "A");
  pool.Release(a);
  EXPECT_EQ(a->data, block.data());  // block bytes are not the buffer's to free
  pool.Release(a);
  pool.Release(nullptr);
  EXPECT_EQ(pool.FreeBytes(), 100u);
  EXPECT_EQ(pool.FreeRanges(), (std::vector<ByteRange>{{0, 100}}));

  // A handle of another pool is not taken back.
  std::vector<uint8_t> otherBlock(100);
  LocalBufferPool other;
  other.Attach(otherBlock.data(), otherBlock.size());
  const LocalBufferHandle foreign = other.GetBuffer(20, "Foreign");
  const LocalBufferHandle mine = pool.GetBuffer(20, "Mine");
  pool.Release(foreign);
  EXPECT_EQ(pool.FreeBytes(), 80u);
  EXPECT_EQ(pool.HandedOut().size(), 1u);
  EXPECT_EQ(other.HandedOut().size(), 1u);
}

TEST(LocalBufferPoolTest, AttachAndReset) {
  std::vector<uint8_t> block(100);
  LocalBufferPool pool;
  pool.Attach(nullptr, 100);
  pool.Attach(block.data(), 0);
  EXPECT_FALSE(pool.IsAttached());
  EXPECT_TRUE(pool.FreeRanges().empty());

  pool.Attach(block.data(), block.size());
  EXPECT_TRUE(pool.IsAttached());
  EXPECT_EQ(pool.Block(), block.data());
  EXPECT_EQ(pool.BlockSize(), 100u);
  const LocalBufferHandle a = pool.GetBuffer(12, "A");
  pool.Reset();
  EXPECT_FALSE(pool.IsAttached());
  EXPECT_EQ(pool.Block(), nullptr);
  EXPECT_EQ(pool.BlockSize(), 0u);
  EXPECT_EQ(pool.FreeBytes(), 0u);
  EXPECT_TRUE(pool.FreeRanges().empty());
  EXPECT_TRUE(pool.HandedOut().empty());
  EXPECT_EQ(a->data, block.data());  // the caller's handle stays as it was

  // Without a block every request comes from the heap.
  lvtest::LogCapture log;
  const LocalBufferHandle heap = pool.GetBuffer(8, "AfterReset");
  EXPECT_FALSE(heap->fromBlock);
  EXPECT_EQ(CountMallocLines(log, "AfterReset"), 1);
  pool.Release(heap);
}

}  // namespace
