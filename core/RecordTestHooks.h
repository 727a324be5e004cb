#pragma once
// Allocation of the records behind the exported value types, with a seam that lets tests
// make the next allocations fail as an exhausted heap would.

#include <atomic>
#include <new>
#include <utility>

namespace LVCore {

// How many of the following record allocations fail. Tests only; 0 in normal use.
inline std::atomic<int> g_nRecordAllocFailures{0};

inline void FailNextRecordAllocations(int count) { g_nRecordAllocFailures.store(count); }

// A non-throwing allocation of a record: null when the heap is exhausted (or a test asked
// for a failure).
template <typename T, typename... Args>
T* NewRecord(Args&&... args) {
  int pending = g_nRecordAllocFailures.load();
  while (pending > 0) {
    if (g_nRecordAllocFailures.compare_exchange_weak(pending, pending - 1)) return nullptr;
  }
  return new (std::nothrow) T(std::forward<Args>(args)...);
}

}  // namespace LVCore
