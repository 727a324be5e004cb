// The process-wide record of vendor entry points reached and of named events: one count per
// (family, position) and one per event text, exact under concurrent callers.

#include "lvnet/backends/common/VendorCalls.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {

using namespace LVNet;

TEST(LVNetVendorCallsTest, CountsEachFamilyAndPositionApart) {
  // The counts outlive a test, so those left by an earlier one must be cleared first.
  resetVendorCalls();
  noteVendorCall(6, 31);
  noteVendorCall(6, 31);
  noteVendorCall(6, 32);
  noteVendorCall(2, 31);
  EXPECT_EQ(vendorCallCount(6, 31), 2u);
  EXPECT_EQ(vendorCallCount(6, 32), 1u);
  EXPECT_EQ(vendorCallCount(2, 31), 1u);
  EXPECT_EQ(vendorCallCount(6, 33), 0u);
  // The pair is ordered: 31 as family and 6 as position is a different key.
  EXPECT_EQ(vendorCallCount(31, 6), 0u);
  // Events are counted apart from calls.
  EXPECT_EQ(vendorEventCount("6"), 0u);
}

TEST(LVNetVendorCallsTest, CountsEachEventText) {
  resetVendorCalls();
  countVendorEvent("fp");
  countVendorEvent("fp");
  countVendorEvent("fp");
  countVendorEvent("fq");
  // Null is ignored rather than counted as the empty text, which is why the count for "" below is
  // 1 and not 2.
  countVendorEvent(nullptr);
  countVendorEvent("");
  EXPECT_EQ(vendorEventCount("fp"), 3u);
  EXPECT_EQ(vendorEventCount("fq"), 1u);
  EXPECT_EQ(vendorEventCount(""), 1u);
  // Texts match whole; a prefix of a recorded event has no count.
  EXPECT_EQ(vendorEventCount("f"), 0u);
}

TEST(LVNetVendorCallsTest, ResetClearsCallsAndEvents) {
  noteVendorCall(6, 1);
  countVendorEvent("fp");
  resetVendorCalls();
  EXPECT_EQ(vendorCallCount(6, 1), 0u);
  EXPECT_EQ(vendorEventCount("fp"), 0u);
  // Recording must start again from zero after a reset.
  noteVendorCall(6, 1);
  EXPECT_EQ(vendorCallCount(6, 1), 1u);
}

TEST(LVNetVendorCallsTest, ConcurrentCallersLoseNoCount) {
  resetVendorCalls();
  constexpr int kThreads = 4;
  constexpr int kEach = 2000;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // The index is captured by value, since the loop changes it while the threads run.
    threads.emplace_back([t] {
      for (int i = 0; i < kEach; ++i) {
        // All threads contend for position 19, giving 4 * 2000 = 8000. Positions 0 to 3 belong to
        // one thread each and expect 2000.
        noteVendorCall(6, 19);
        noteVendorCall(6, t);
        countVendorEvent("run");
      }
    });
  }
  // Joining first makes the totals final before they are read.
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(vendorCallCount(6, 19), static_cast<uint64_t>(kThreads * kEach));
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(vendorCallCount(6, t), static_cast<uint64_t>(kEach));
  EXPECT_EQ(vendorEventCount("run"), static_cast<uint64_t>(kThreads * kEach));
}

}  // namespace
