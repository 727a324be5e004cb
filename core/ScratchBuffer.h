#pragma once
// Per-thread temporaries of frame size, kept from call to call so that converting frame
// after frame of one size allocates nothing after the first. Each slot only grows; a
// caller takes the slots it needs for one call and never holds a pointer past it.

#include <cstddef>
#include <cstdint>

namespace LVCore {

enum class ScratchSlot : int { kConvert0 = 0, kConvert1, kGeometry0, kGeometry1, kGeometry2, kCount };

// At least `bytes` bytes of this thread's buffer for `slot` (contents unspecified), or
// nullptr when the memory cannot be had. Valid until the next call for the same slot on
// this thread.
uint8_t* ThreadScratch(ScratchSlot slot, size_t bytes);

// Gives back this thread's buffers (tests, and threads that are about to idle).
void ReleaseThreadScratch();

}  // namespace LVCore
