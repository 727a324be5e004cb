#pragma once
// What the GL import of hardware buffers needs of the buffer stand-in: where a buffer's
// CPU memory lies, one backing-texture slot per buffer, and the points at which CPU
// memory and backing are brought in step.
//
// Protocol: a CPU lock while `gpuWrote` is set first runs `readBack` (which packs the
// backing into the CPU memory); the stand-in then clears `gpuWrote`. The end of a CPU
// write lock sets `cpuWrote` and runs `cpuWritten`; the GL side refills the backing now
// or before its next use and clears `cpuWrote` when it has. `released` runs when the
// last reference goes, before the memory is freed, so the backing can be deleted.
// Hooks run on the locking thread with the buffer's state lock held (it is recursive,
// so a hook may call the functions below for the same buffer, but not lock it).

#include <android/hardware_buffer.h>

#include <cstddef>
#include <cstdint>
#include <functional>

namespace lv_platform {

struct HardwareBufferLayout {
  uint8_t* data = nullptr;  // first byte of the buffer
  size_t size = 0;          // bytes
  uint32_t bytesPerPixel = 0;  // of plane 0
  // Y, Cb, Cr for the YUV formats, one plane otherwise; offsets from `data`, strides in bytes.
  uint32_t planeCount = 0;
  struct Plane {
    size_t offset = 0;
    uint32_t pixelStride = 0;
    uint32_t rowStride = 0;
  } planes[3];
};

struct HardwareBufferBacking {
  uint32_t texture = 0;     // backing 2D texture, 0 until the buffer is imported
  void* owner = nullptr;    // what the GL side needs to delete the texture
  bool cpuWrote = false;    // CPU memory changed since the backing was last filled
  bool gpuWrote = false;    // backing changed since the CPU memory was last packed
};

using HardwareBufferHook = std::function<void(AHardwareBuffer*, HardwareBufferBacking&)>;

struct HardwareBufferSyncHooks {
  HardwareBufferHook readBack;
  HardwareBufferHook cpuWritten;
  HardwareBufferHook released;
};

// Replaces the process-wide hooks; empty members are not called.
void SetHardwareBufferSyncHooks(HardwareBufferSyncHooks hooks);

// The true layout, whatever the test seam makes lockPlanes report. False for null.
bool GetHardwareBufferLayout(const AHardwareBuffer* buffer, HardwareBufferLayout* out);

// Runs `fn` on the buffer's backing slot under its state lock; nothing for null.
void WithHardwareBufferBacking(AHardwareBuffer* buffer,
                               const std::function<void(HardwareBufferBacking&)>& fn);

}  // namespace lv_platform
