#pragma once
// Test seam of the hardware-buffer stand-in.

#include <android/hardware_buffer.h>

namespace lv_platform {

// What AHardwareBuffer_lockPlanes reports from now on: only plane 0 (the rest zeroed),
// and/or 0 for every row stride, as some drivers do. The memory layout stays the same.
void SetHardwareBufferPlaneReport(bool singlePlane, bool zeroRowStride);

// When set, AHardwareBuffer_lockPlanes reports the chroma of a YUV 4:2:0 buffer as two
// planar planes (pixel stride of one sample) over the same chroma rows, as some drivers lay
// them out: the plane of the lower address takes the first half of each chroma row, the
// other plane the second half. The memory itself is not rearranged.
void SetHardwareBufferPlanarChromaReport(bool planar);

// A non-zero `result` makes every following lock and lockPlanes call fail with it.
void SetHardwareBufferLockResult(int result);

// Back to the true plane report and working locks; forgets the last allocation request.
void ResetHardwareBufferTestState();

// The description given to the last AHardwareBuffer_allocate call, refused ones included.
// False when there was none since the start or the last reset.
bool LastHardwareBufferAllocateRequest(AHardwareBuffer_Desc* out);

// Successful lock / lockPlanes and unlock calls on one buffer since its allocation.
struct HardwareBufferLockCounts {
  int locks = 0;
  int unlocks = 0;
};
HardwareBufferLockCounts GetHardwareBufferLockCounts(const AHardwareBuffer* buffer);

// Buffers allocated and not yet released.
int LiveHardwareBufferCount();

}  // namespace lv_platform
