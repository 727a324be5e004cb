#include "ScratchBuffer.h"

#include <cstddef>
#include <memory>
#include <new>

namespace LVCore {
namespace {

struct Slot {
  std::unique_ptr<uint8_t[]> pData;
  size_t nSize = 0;
};

thread_local Slot t_slots[static_cast<int>(ScratchSlot::kCount)];

}  // namespace

uint8_t* ThreadScratch(ScratchSlot slot, size_t bytes) {
  const int index = static_cast<int>(slot);
  if (index < 0 || index >= static_cast<int>(ScratchSlot::kCount)) return nullptr;
  if (bytes > static_cast<size_t>(-1) - 64) return nullptr;
  Slot& s = t_slots[index];
  if (s.nSize < bytes) {
    s.pData.reset();
    s.nSize = 0;
    // 64-byte padding so SIMD rows may read a little past the last pixel of a row.
    s.pData.reset(new (std::nothrow) uint8_t[bytes + 64]);
    if (!s.pData) return nullptr;
    s.nSize = bytes;
  }
  return s.pData.get();
}

void ReleaseThreadScratch() {
  for (Slot& s : t_slots) {
    s.pData.reset();
    s.nSize = 0;
  }
}

}  // namespace LVCore
