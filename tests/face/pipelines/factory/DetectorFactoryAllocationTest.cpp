// The factory under failing allocations: every allocation a construction makes is failed in
// turn, and each time the factory must throw std::bad_alloc and leave nothing allocated.
// The global allocation functions of this test binary are replaced to do that; outside an
// armed scope they only forward to malloc and free.
#include <gtest/gtest.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <string>

#include "face/pipelines/DetectorFactory.h"

namespace {

// Allocations made while tracking, in an open-addressed table that itself allocates nothing.
constexpr std::size_t kSlots = 1u << 16;
void* g_live[kSlots];
std::size_t g_liveCount = 0;
bool g_tracking = false;
int64_t g_failAt = -1;  // the index of the tracked allocation that fails; -1 none
int64_t g_allocations = 0;
std::atomic<int> g_busy{0};

std::size_t SlotOf(void* p) {
  return (reinterpret_cast<std::uintptr_t>(p) >> 4) * 2654435761u % kSlots;
}

void Remember(void* p) {
  for (std::size_t i = SlotOf(p), n = 0; n < kSlots; i = (i + 1) % kSlots, ++n) {
    if (g_live[i] == nullptr) {
      g_live[i] = p;
      ++g_liveCount;
      return;
    }
  }
  std::abort();  // the table is full: the test's own limit, not the code's
}

void Forget(void* p) {
  for (std::size_t i = SlotOf(p), n = 0; n < kSlots && g_live[i] != nullptr;
       i = (i + 1) % kSlots, ++n) {
    if (g_live[i] == p) {
      g_live[i] = nullptr;
      --g_liveCount;
      // Re-insert the rest of the probe run so later look-ups still find them.
      for (std::size_t j = (i + 1) % kSlots; g_live[j] != nullptr; j = (j + 1) % kSlots) {
        void* moved = g_live[j];
        g_live[j] = nullptr;
        --g_liveCount;
        Remember(moved);
      }
      return;
    }
  }
}

void* Allocate(std::size_t size, std::size_t alignment) {
  const bool tracked = g_tracking && g_busy.fetch_add(1) == 0;
  if (tracked && g_allocations++ == g_failAt) {
    g_busy.fetch_sub(1);
    throw std::bad_alloc();
  }
  void* p = nullptr;
  if (alignment > alignof(std::max_align_t)) {
    if (posix_memalign(&p, alignment, size == 0 ? 1 : size) != 0) p = nullptr;
  } else {
    p = std::malloc(size == 0 ? 1 : size);
  }
  if (tracked) {
    if (p != nullptr) Remember(p);
    g_busy.fetch_sub(1);
  } else if (g_tracking) {
    g_busy.fetch_sub(1);
  }
  if (p == nullptr) throw std::bad_alloc();
  return p;
}

void Release(void* p) {
  if (p == nullptr) return;
  if (g_tracking) Forget(p);
  std::free(p);
}

// The construction of `id`, with tracked allocation `failAt` failing (-1: none). The number
// of tracked allocations it made, and whether it threw std::bad_alloc.
struct Attempt {
  int64_t allocations = 0;
  bool threw = false;
  bool built = false;
  std::size_t leaked = 0;
};

Attempt Construct(int id, int64_t failAt) {
  Attempt attempt;
  g_allocations = 0;
  g_failAt = failAt;
  g_liveCount = 0;
  g_tracking = true;
  try {
    std::unique_ptr<LVAI::Detector> detector = LVAI::createDetector(id, 0);
    attempt.built = detector != nullptr;
  } catch (const std::bad_alloc&) {
    attempt.threw = true;
  }
  g_tracking = false;
  attempt.allocations = g_allocations;
  attempt.leaked = g_liveCount;
  for (void*& slot : g_live) slot = nullptr;
  g_failAt = -1;
  return attempt;
}

TEST(DetectorFactoryAllocationTest, EveryFailedAllocationThrowsAndLeavesNothingBehind) {
  const int ids[] = {1,  2,  3,  4,  5,  6,  7,  8,  9,  10,  11,  12,  13,  14,  15,  33,
                     34, 35, 36, 37, 38, 39, 40, 65, 66, 68,  69,  70,  71,  72,  97,  98,
                     99, 100, 101, 102, 103, 104, 114, 115, 116, 117};
  for (const int id : ids) {
    SCOPED_TRACE("id " + std::to_string(id));
    // Once untracked, so that the process-wide tables the constructors build on first use
    // exist before counting starts.
    ASSERT_NE(LVAI::createDetector(id, 0), nullptr);
    const Attempt whole = Construct(id, -1);
    ASSERT_TRUE(whole.built);
    ASSERT_EQ(whole.leaked, 0u);
    ASSERT_GT(whole.allocations, 0);
    for (int64_t k = 0; k < whole.allocations; ++k) {
      const Attempt failed = Construct(id, k);
      EXPECT_TRUE(failed.threw) << "allocation " << k;
      EXPECT_FALSE(failed.built) << "allocation " << k;
      EXPECT_EQ(failed.leaked, 0u) << "allocation " << k;
    }
  }
}

}  // namespace

void* operator new(std::size_t size) { return Allocate(size, 0); }
void* operator new[](std::size_t size) { return Allocate(size, 0); }
void* operator new(std::size_t size, std::align_val_t al) {
  return Allocate(size, static_cast<std::size_t>(al));
}
void* operator new[](std::size_t size, std::align_val_t al) {
  return Allocate(size, static_cast<std::size_t>(al));
}
void operator delete(void* p) noexcept { Release(p); }
void operator delete[](void* p) noexcept { Release(p); }
void operator delete(void* p, std::size_t) noexcept { Release(p); }
void operator delete[](void* p, std::size_t) noexcept { Release(p); }
void operator delete(void* p, std::align_val_t) noexcept { Release(p); }
void operator delete[](void* p, std::align_val_t) noexcept { Release(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { Release(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { Release(p); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  try {
    return Allocate(size, 0);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  try {
    return Allocate(size, 0);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}
void* operator new(std::size_t size, std::align_val_t al, const std::nothrow_t&) noexcept {
  try {
    return Allocate(size, static_cast<std::size_t>(al));
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}
void* operator new[](std::size_t size, std::align_val_t al, const std::nothrow_t&) noexcept {
  try {
    return Allocate(size, static_cast<std::size_t>(al));
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}
void operator delete(void* p, const std::nothrow_t&) noexcept { Release(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { Release(p); }
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept { Release(p); }
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept { Release(p); }
