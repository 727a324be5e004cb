#pragma once
// Test seams for the allocations that must not throw: the inner objects of IString and
// IVector and the owned pixel blocks of Image. A test asks for the next N of them to fail;
// otherwise each check costs one relaxed atomic load.

#include <atomic>

namespace LVCore {
namespace TestHooks {

inline std::atomic<int> g_nFailInnerAllocations{0};
inline std::atomic<int> g_nFailImageBlocks{0};

// Takes one pending failure from `counter`; true when the caller must act as if its
// allocation returned null.
inline bool TakeFailure(std::atomic<int>& counter) {
  int pending = counter.load(std::memory_order_relaxed);
  while (pending > 0) {
    if (counter.compare_exchange_weak(pending, pending - 1, std::memory_order_relaxed)) {
      return true;
    }
  }
  return false;
}

inline void FailNextInnerAllocations(int count) { g_nFailInnerAllocations.store(count); }
inline void FailNextImageBlocks(int count) { g_nFailImageBlocks.store(count); }

inline bool InnerAllocationShouldFail() { return TakeFailure(g_nFailInnerAllocations); }
inline bool ImageBlockShouldFail() { return TakeFailure(g_nFailImageBlocks); }

}  // namespace TestHooks
}  // namespace LVCore
