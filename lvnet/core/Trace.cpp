/*
 * Collects signed byte counts of allocations and releases in one process-wide list. The other
 * trace calls all end in TraceMemory, the releases after negating their size. One mutex covers
 * both the capacity check and the append, so concurrent callers cannot overfill the list.
 */
#include "lvnet/core/Trace.h"

#include <unistd.h>

#include <mutex>
#include <vector>

namespace LVNet {

namespace {

struct TraceRecord {
  int32_t pid, bytes, batch, rows, cols, channels, format, memType;
};

struct TraceList {
  std::mutex mutex;
  size_t capacity = 0;
  std::vector<TraceRecord> records;
};

// Allocated once and not deleted, so tracing still works during static destruction.
TraceList& List() {
  static TraceList* list = new TraceList();
  return *list;
}

constexpr int32_t kFormatNone = 9;

// The release of a size; INT32_MIN (2 GiB cut to 32 bits) stays itself instead of overflowing.
int32_t Released(int32_t bytes) {
  // Unsigned subtraction wraps by definition: 4096 becomes 0xFFFFF000, which reads back as -4096.
  return static_cast<int32_t>(0u - static_cast<uint32_t>(bytes));
}

}  // namespace

void TraceMemory(int32_t bytes, int32_t memType, int32_t batch, int32_t rows, int32_t cols,
                 int32_t channels, int32_t format) {
  TraceList& list = List();
  std::lock_guard<std::mutex> lock(list.mutex);
  // A full list drops new records and keeps the oldest.
  if (bytes == 0 || list.capacity == 0 || list.records.size() >= list.capacity) return;
  list.records.push_back({static_cast<int32_t>(getpid()), bytes, batch, rows, cols, channels,
                          format, memType});
}

void TraceAlloc(int32_t bytes, int32_t memType) {
  TraceMemory(bytes, memType, 0, 0, 0, 0, kFormatNone);
}

void TraceFree(int32_t bytes, int32_t memType) { TraceAlloc(Released(bytes), memType); }

void TraceMatAlloc(int32_t bytes, int32_t memType, int32_t batch, int32_t rows, int32_t cols,
                   int32_t channels, int32_t format) {
  TraceMemory(bytes, memType, batch, rows, cols, channels, format);
}

void TraceMatFree(int32_t bytes, int32_t memType, int32_t batch, int32_t rows, int32_t cols,
                  int32_t channels, int32_t format) {
  TraceMemory(Released(bytes), memType, batch, rows, cols, channels, format);
}

}  // namespace LVNet
