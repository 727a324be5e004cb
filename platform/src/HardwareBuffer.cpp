// Hardware buffers over CPU memory, laid out as a typical gralloc lays them out:
// - the row stride is the width rounded up to a multiple of 64 pixels, for every format;
// - YUV 4:2:0 formats put the chroma rows after the luma rows rounded up to a multiple
//   of 16, one interleaved chroma row per two luma rows, with the luma row stride;
// - 0x11, 0x22 and 0x23 interleave chroma Cr first (NV21 memory order), P010 Cb first.

#include <android/hardware_buffer.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <utility>
#include <vector>

#include "lv_platform/HardwareBufferBacking.h"
#include "lv_platform/HardwareBufferTest.h"

namespace {

// Strides are rounded up in pixels, not bytes, so a 3-byte format with a width of 100 gets rows of
// 128 * 3 = 384 bytes.
constexpr uint32_t kStrideAlignPixels = 64;
constexpr uint32_t kLumaRowsAlign = 16;
constexpr size_t kMemoryAlign = 64;
// Planes are addressed with 32-bit strides and offsets by the callers.
constexpr uint64_t kMaxBytes = 0x7fffffffu;

// A lock must ask for at least one of these bits and for nothing outside them.
constexpr uint64_t kCpuUsageMask =
    AHARDWAREBUFFER_USAGE_CPU_READ_MASK | AHARDWAREBUFFER_USAGE_CPU_WRITE_MASK;

// The two YUV kinds differ only in which chroma sample of each interleaved pair comes first in
// memory.
enum class Layout { kPacked, kYuv420CrFirst, kYuv420CbFirst };

struct FormatInfo {
  uint32_t format;
  uint32_t bytesPerPixel;  // of plane 0
  Layout layout;
};

// A format absent from this table cannot be allocated. The GL import keeps its own table of the
// same formats, so one added only here could be allocated but would be refused by
// eglCreateImageKHR.
constexpr FormatInfo kFormats[] = {
    {AHARDWAREBUFFER_FORMAT_R8G8B8A8_UNORM, 4, Layout::kPacked},
    {AHARDWAREBUFFER_FORMAT_R8G8B8_UNORM, 3, Layout::kPacked},
    {AHARDWAREBUFFER_FORMAT_YCrCb_420_SP, 1, Layout::kYuv420CrFirst},
    {AHARDWAREBUFFER_FORMAT_R16G16B16A16_FLOAT, 8, Layout::kPacked},
    {AHARDWAREBUFFER_FORMAT_IMPLEMENTATION_DEFINED, 1, Layout::kYuv420CrFirst},
    {AHARDWAREBUFFER_FORMAT_Y8Cb8Cr8_420, 1, Layout::kYuv420CrFirst},
    {AHARDWAREBUFFER_FORMAT_R10G10B10A2_UNORM, 4, Layout::kPacked},
    {AHARDWAREBUFFER_FORMAT_S8_UINT, 1, Layout::kPacked},
    {AHARDWAREBUFFER_FORMAT_YCbCr_P010, 2, Layout::kYuv420CbFirst},
};

const FormatInfo* FindFormat(uint32_t format) {
  for (const FormatInfo& info : kFormats) {
    if (info.format == format) return &info;
  }
  return nullptr;
}

// The division drops the remainder: 100 aligned to 64 gives 163 / 64 = 2, then 128, while an exact
// multiple stays as it is. The 64-bit type keeps a width near the 32-bit limit from wrapping.
uint64_t AlignUp(uint64_t value, uint64_t alignment) {
  return (value + alignment - 1) / alignment * alignment;
}

// Fills `out` (memory not yet set) and the stride in pixels; false when too large.
bool PlanLayout(const FormatInfo& info, uint32_t width, uint32_t height,
                lv_platform::HardwareBufferLayout* out, uint32_t* stride) {
  const uint64_t stridePixels = AlignUp(width, kStrideAlignPixels);
  const uint64_t rowBytes = stridePixels * info.bytesPerPixel;
  // This has to come before the casts of rowBytes to 32 bits. It also bounds the products below: a
  // row under 2^31 bytes times a 32-bit height fits in 64 bits, so the later size check sees the
  // true value.
  if (rowBytes > kMaxBytes) return false;
  lv_platform::HardwareBufferLayout layout;
  layout.bytesPerPixel = info.bytesPerPixel;
  layout.planes[0] = {0, info.bytesPerPixel, static_cast<uint32_t>(rowBytes)};
  uint64_t size = rowBytes * height;
  if (info.layout == Layout::kPacked) {
    layout.planeCount = 1;
  } else {
    // For a 100x50 buffer of an 8-bit YUV format, rows are 128 bytes and luma rounds up to 64
    // rows, so chroma starts at 128 * 64 = 8192. Its 25 rows bring the size to 8192 + 3200 =
    // 11392. An odd height rounds up, so the last luma row still has chroma.
    const uint64_t chroma = rowBytes * AlignUp(height, kLumaRowsAlign);
    size = chroma + rowBytes * ((static_cast<uint64_t>(height) + 1) / 2);
    const uint32_t sample = info.bytesPerPixel;
    // Both chroma planes address the same interleaved rows one sample apart, hence the pixel
    // stride of two samples. In the 100x50 example with Cr first, Cr starts at 8192 and Cb at
    // 8193. Plane 1 is Cb and plane 2 is Cr whatever the memory order.
    const size_t cbOffset = info.layout == Layout::kYuv420CrFirst ? chroma + sample : chroma;
    const size_t crOffset = info.layout == Layout::kYuv420CrFirst ? chroma : chroma + sample;
    layout.planeCount = 3;
    layout.planes[1] = {cbOffset, 2 * sample, static_cast<uint32_t>(rowBytes)};
    layout.planes[2] = {crOffset, 2 * sample, static_cast<uint32_t>(rowBytes)};
  }
  if (size > kMaxBytes) return false;
  layout.size = static_cast<size_t>(size);
  *out = layout;
  *stride = static_cast<uint32_t>(stridePixels);
  return true;
}

std::mutex g_hooksMutex;
lv_platform::HardwareBufferSyncHooks g_hooks;

// Returns a copy, so a hook runs without g_hooksMutex held and may itself replace the hooks; a
// call already under way keeps the set it started with.
lv_platform::HardwareBufferSyncHooks CurrentHooks() {
  std::lock_guard<std::mutex> lock(g_hooksMutex);
  return g_hooks;
}

std::atomic<bool> g_reportSinglePlane{false};
std::atomic<bool> g_reportZeroRowStride{false};
std::atomic<bool> g_reportPlanarChroma{false};
// Any value but 0 makes otherwise valid lock calls fail with that value.
std::atomic<int> g_lockResult{0};
std::mutex g_requestMutex;
bool g_hasRequest = false;
AHardwareBuffer_Desc g_lastRequest{};
std::atomic<int> g_liveBuffers{0};

}  // namespace

// The description and the layout are set once in AHardwareBuffer_allocate and then only read, so
// they need no lock. The mutex guards the held locks, the backing and the counts. It is recursive
// because hooks run while it is held and may come back to the same buffer on the same thread.
struct AHardwareBuffer {
  AHardwareBuffer_Desc desc{};
  lv_platform::HardwareBufferLayout layout;
  // Starts at 1: the caller of AHardwareBuffer_allocate owns the first reference.
  std::atomic<int> refs{1};
  std::recursive_mutex mutex;
  // Usage of each lock still held, most recent last.
  std::vector<uint64_t> heldLocks;
  lv_platform::HardwareBufferBacking backing;
  lv_platform::HardwareBufferLockCounts counts;
};

namespace {

// Null means the whole buffer. Empty rectangles are refused, and since left and top are checked
// first, right and bottom are known to be positive when they are cast to unsigned.
bool ValidRect(const AHardwareBuffer& buffer, const ARect* rect) {
  if (rect == nullptr) return true;
  return rect->left >= 0 && rect->top >= 0 && rect->left < rect->right &&
         rect->top < rect->bottom && static_cast<uint32_t>(rect->right) <= buffer.desc.width &&
         static_cast<uint32_t>(rect->bottom) <= buffer.desc.height;
}

// The checks and the bookkeeping common to both lock calls; the state lock is held.
int BeginCpuLock(AHardwareBuffer* buffer, uint64_t usage, const ARect* rect) {
  if ((usage & ~kCpuUsageMask) != 0 || (usage & kCpuUsageMask) == 0) return -EINVAL;
  if (!ValidRect(*buffer, rect)) return -EINVAL;
  // Bad arguments are reported ahead of a forced result. A forced failure returns before any
  // read-back or bookkeeping, so it leaves no lock to undo.
  const int forced = g_lockResult.load();
  if (forced != 0) return forced;
  // Pending GPU content must reach the CPU memory before the caller gets an address into it. This
  // applies to write locks too, as the caller may change only some of the pixels.
  if (buffer->backing.gpuWrote) {
    const lv_platform::HardwareBufferSyncHooks hooks = CurrentHooks();
    if (hooks.readBack) hooks.readBack(buffer, buffer->backing);
    buffer->backing.gpuWrote = false;
  }
  buffer->heldLocks.push_back(usage);
  ++buffer->counts.locks;
  return 0;
}

}  // namespace

namespace lv_platform {

void SetHardwareBufferSyncHooks(HardwareBufferSyncHooks hooks) {
  std::lock_guard<std::mutex> lock(g_hooksMutex);
  g_hooks = std::move(hooks);
}

bool GetHardwareBufferLayout(const AHardwareBuffer* buffer, HardwareBufferLayout* out) {
  if (buffer == nullptr || out == nullptr) return false;
  *out = buffer->layout;  // fixed at allocation
  return true;
}

// Runs `fn` before returning, on the calling thread and under the buffer's state lock. The caller
// must hold a reference for the whole call, since none is taken here.
void WithHardwareBufferBacking(AHardwareBuffer* buffer,
                               const std::function<void(HardwareBufferBacking&)>& fn) {
  if (buffer == nullptr || !fn) return;
  std::lock_guard<std::recursive_mutex> lock(buffer->mutex);
  fn(buffer->backing);
}

void SetHardwareBufferPlaneReport(bool singlePlane, bool zeroRowStride) {
  g_reportSinglePlane.store(singlePlane);
  g_reportZeroRowStride.store(zeroRowStride);
}

void SetHardwareBufferPlanarChromaReport(bool planar) { g_reportPlanarChroma.store(planar); }

void SetHardwareBufferLockResult(int result) { g_lockResult.store(result); }

// Installed sync hooks, the live buffer count and the lock counts of existing buffers are left
// alone.
void ResetHardwareBufferTestState() {
  SetHardwareBufferPlaneReport(false, false);
  SetHardwareBufferPlanarChromaReport(false);
  SetHardwareBufferLockResult(0);
  std::lock_guard<std::mutex> lock(g_requestMutex);
  g_hasRequest = false;
  g_lastRequest = AHardwareBuffer_Desc{};
}

// `out` may be null when the caller only wants to know whether a request was made.
bool LastHardwareBufferAllocateRequest(AHardwareBuffer_Desc* out) {
  std::lock_guard<std::mutex> lock(g_requestMutex);
  if (!g_hasRequest) return false;
  if (out != nullptr) *out = g_lastRequest;
  return true;
}

HardwareBufferLockCounts GetHardwareBufferLockCounts(const AHardwareBuffer* buffer) {
  if (buffer == nullptr) return {};
  // The mutex is not mutable, so locking it through a const pointer needs the cast; the counts are
  // only read.
  auto* mutableBuffer = const_cast<AHardwareBuffer*>(buffer);
  std::lock_guard<std::recursive_mutex> lock(mutableBuffer->mutex);
  return buffer->counts;
}

int LiveHardwareBufferCount() { return g_liveBuffers.load(); }

}  // namespace lv_platform

extern "C" int AHardwareBuffer_allocate(const AHardwareBuffer_Desc* desc,
                                        AHardwareBuffer** outBuffer) {
  // Recorded ahead of every check, so a request that is then refused can still be looked up.
  if (desc != nullptr) {
    std::lock_guard<std::mutex> lock(g_requestMutex);
    g_hasRequest = true;
    g_lastRequest = *desc;
  }
  if (desc == nullptr || outBuffer == nullptr) return -EINVAL;
  // One layer only: nothing here uses array buffers.
  if (desc->width == 0 || desc->height == 0 || desc->layers != 1) return -EINVAL;
  const FormatInfo* info = FindFormat(desc->format);
  if (info == nullptr) return -EINVAL;

  lv_platform::HardwareBufferLayout layout;
  uint32_t stride = 0;
  if (!PlanLayout(*info, desc->width, desc->height, &layout, &stride)) return -ENOMEM;
  // aligned_alloc wants a size that is a multiple of the alignment, so the allocation may run
  // slightly past layout.size.
  void* memory = std::aligned_alloc(kMemoryAlign, AlignUp(layout.size, kMemoryAlign));
  if (memory == nullptr) return -ENOMEM;
  std::memset(memory, 0, layout.size);
  layout.data = static_cast<uint8_t*>(memory);

  auto* buffer = new (std::nothrow) AHardwareBuffer();
  if (buffer == nullptr) {
    std::free(memory);
    return -ENOMEM;
  }
  // The caller's stride is ignored and replaced by the planned one, which AHardwareBuffer_describe
  // then reports.
  buffer->desc = *desc;
  buffer->desc.stride = stride;
  buffer->desc.rfu0 = 0;
  buffer->desc.rfu1 = 0;
  buffer->layout = layout;
  g_liveBuffers.fetch_add(1);
  *outBuffer = buffer;
  return 0;
}

extern "C" void AHardwareBuffer_acquire(AHardwareBuffer* buffer) {
  if (buffer != nullptr) buffer->refs.fetch_add(1);
}

extern "C" void AHardwareBuffer_release(AHardwareBuffer* buffer) {
  // fetch_sub returns the count before the drop, so exactly one caller sees 1 and destroys the
  // buffer.
  if (buffer == nullptr || buffer->refs.fetch_sub(1) != 1) return;
  {
    // The hook runs while the CPU memory and the backing still exist. The scope ends before the
    // delete because the mutex is part of the buffer. A hook must not acquire and release this
    // buffer: the count is already 0, and dropping it again would destroy the buffer twice.
    std::lock_guard<std::recursive_mutex> lock(buffer->mutex);
    const lv_platform::HardwareBufferSyncHooks hooks = CurrentHooks();
    if (hooks.released) hooks.released(buffer, buffer->backing);
  }
  std::free(buffer->layout.data);
  delete buffer;
  g_liveBuffers.fetch_sub(1);
}

extern "C" void AHardwareBuffer_describe(const AHardwareBuffer* buffer,
                                         AHardwareBuffer_Desc* outDesc) {
  if (buffer == nullptr || outDesc == nullptr) return;
  *outDesc = buffer->desc;
}

extern "C" int AHardwareBuffer_lock(AHardwareBuffer* buffer, uint64_t usage, int32_t /*fence*/,
                                    const ARect* rect, void** outVirtualAddress) {
  if (buffer == nullptr || outVirtualAddress == nullptr) return -EINVAL;
  std::lock_guard<std::recursive_mutex> lock(buffer->mutex);
  // The rectangle is only checked; the address returned is the start of the buffer, not the
  // rectangle's corner.
  const int result = BeginCpuLock(buffer, usage, rect);
  if (result != 0) return result;
  *outVirtualAddress = buffer->layout.data;
  return 0;
}

extern "C" int AHardwareBuffer_lockPlanes(AHardwareBuffer* buffer, uint64_t usage,
                                          int32_t /*fence*/, const ARect* rect,
                                          AHardwareBuffer_Planes* outPlanes) {
  if (buffer == nullptr || outPlanes == nullptr) return -EINVAL;
  std::lock_guard<std::recursive_mutex> lock(buffer->mutex);
  const int result = BeginCpuLock(buffer, usage, rect);
  if (result != 0) return result;

  const lv_platform::HardwareBufferLayout& layout = buffer->layout;
  // Entries past planeCount stay null and zero, which matters when a YUV buffer is reported with
  // one plane.
  std::memset(outPlanes, 0, sizeof(*outPlanes));
  outPlanes->planeCount = g_reportSinglePlane.load() ? 1 : layout.planeCount;
  const bool zeroRowStride = g_reportZeroRowStride.load();
  // Only the reported addresses and strides change, not the stored bytes. With 128-byte rows and
  // chroma at 8192, the plane that comes first is reported at 8192 and the other at 8192 + 64 =
  // 8256, both with a pixel stride of one sample.
  const bool planarChroma = g_reportPlanarChroma.load() && layout.planeCount == 3;
  const size_t chromaStart = std::min(layout.planes[1].offset, layout.planes[2].offset);
  for (uint32_t i = 0; i < outPlanes->planeCount; ++i) {
    AHardwareBuffer_Plane& plane = outPlanes->planes[i];
    plane.data = layout.data + layout.planes[i].offset;
    plane.pixelStride = layout.planes[i].pixelStride;
    plane.rowStride = zeroRowStride ? 0 : layout.planes[i].rowStride;
    if (planarChroma && i > 0) {
      // Half a row holds a plane's samples: the row stride is even and at least the width.
      const bool lower = layout.planes[i].offset == chromaStart;
      plane.data = layout.data + chromaStart + (lower ? 0 : layout.planes[i].rowStride / 2);
      plane.pixelStride = layout.bytesPerPixel;
    }
  }
  return 0;
}

extern "C" int AHardwareBuffer_unlock(AHardwareBuffer* buffer, int32_t* fence) {
  // Set before the checks, so a failed unlock also hands back -1, meaning no fence to wait for.
  if (fence != nullptr) *fence = -1;
  if (buffer == nullptr) return -EINVAL;
  std::lock_guard<std::recursive_mutex> lock(buffer->mutex);
  if (buffer->heldLocks.empty()) return -EINVAL;
  // Unlocks pair with the most recent lock still held. After a write lock and then a read lock,
  // the first unlock reports nothing and the second reports the write.
  const uint64_t usage = buffer->heldLocks.back();
  buffer->heldLocks.pop_back();
  ++buffer->counts.unlocks;
  if ((usage & AHARDWAREBUFFER_USAGE_CPU_WRITE_MASK) != 0) {
    // Set before the hook runs, because the hook clears it once it has copied the data to the GPU.
    // If no hook does so, the mark stays and the copy is made before the next GPU use.
    buffer->backing.cpuWrote = true;
    const lv_platform::HardwareBufferSyncHooks hooks = CurrentHooks();
    if (hooks.cpuWritten) hooks.cpuWritten(buffer, buffer->backing);
  }
  return 0;
}
