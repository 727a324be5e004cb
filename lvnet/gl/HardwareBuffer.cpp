/*
 * Allocates Android hardware buffers and maps them for CPU reading through a table of function
 * pointers shared by the whole process. LoadHardwareBufferApi fills that table, and create calls
 * it before each allocation, so no separate set-up call is needed. The remaining operations check
 * the stored level before they go through a pointer. A successful create records the size, the
 * real stride and the format, from which byteSize later works; release clears them again.
 */
#include "lvnet/gl/HardwareBuffer.h"

#include <dlfcn.h>

#include <mutex>

#include "lv_platform/LibraryLoader.h"
#include "lvnet/core/LVNetLog.h"

namespace LVNet {

namespace {

const char* const g_nativeWindowLibrary = "libnativewindow.so";

struct HardwareBufferApi {
  decltype(&AHardwareBuffer_allocate) allocate = nullptr;
  decltype(&AHardwareBuffer_acquire) acquire = nullptr;
  decltype(&AHardwareBuffer_release) release = nullptr;
  decltype(&AHardwareBuffer_describe) describe = nullptr;
  decltype(&AHardwareBuffer_lock) lock = nullptr;
  decltype(&AHardwareBuffer_lockPlanes) lockPlanes = nullptr;
  decltype(&AHardwareBuffer_unlock) unlock = nullptr;
  // Held as plain void pointers because nothing here calls these four; only whether they resolve
  // matters, for the level.
  void* sendHandleToUnixSocket = nullptr;
  void* recvHandleFromUnixSocket = nullptr;
  void* isSupported = nullptr;
  void* lockAndGetInfo = nullptr;
  int level = 0;
};

std::mutex g_apiMutex;
HardwareBufferApi g_api;

// Takes g_apiMutex, which is not recursive, so it must not be called with that mutex held;
// LoadHardwareBufferApi reads g_api.level directly for that reason.
int ApiLevel() {
  std::lock_guard<std::mutex> lock(g_apiMutex);
  return g_api.level;
}

constexpr uint64_t kUsage = AHARDWAREBUFFER_USAGE_CPU_READ_OFTEN |
                            AHARDWAREBUFFER_USAGE_CPU_WRITE_OFTEN |
                            AHARDWAREBUFFER_USAGE_GPU_SAMPLED_IMAGE |
                            AHARDWAREBUFFER_USAGE_GPU_COLOR_OUTPUT;

}  // namespace

// Builds the table in a local and publishes it whole, with the level derived from what resolved.
// If the library does not open, the table and level of an earlier call stay in force.
int LoadHardwareBufferApi() {
  std::lock_guard<std::mutex> lock(g_apiMutex);
  void* handle = lv_platform::OpenLibrary(g_nativeWindowLibrary, RTLD_LAZY);
  if (handle == nullptr) return g_api.level;
  HardwareBufferApi api;
  auto get = [handle](const char* name, auto& slot) {
    slot = reinterpret_cast<std::remove_reference_t<decltype(slot)>>(
        lv_platform::LibrarySymbol(handle, name));
    return slot != nullptr;
  };
  bool base = get("AHardwareBuffer_allocate", api.allocate);
  // The lookup stands left of && so that it runs even after an earlier symbol was missing;
  // swapped, one failure would leave the later slots null.
  base = get("AHardwareBuffer_acquire", api.acquire) && base;
  base = get("AHardwareBuffer_release", api.release) && base;
  base = get("AHardwareBuffer_describe", api.describe) && base;
  base = get("AHardwareBuffer_lock", api.lock) && base;
  base = get("AHardwareBuffer_lockPlanes", api.lockPlanes) && base;
  base = get("AHardwareBuffer_unlock", api.unlock) && base;
  base = get("AHardwareBuffer_sendHandleToUnixSocket", api.sendHandleToUnixSocket) && base;
  base = get("AHardwareBuffer_recvHandleFromUnixSocket", api.recvHandleFromUnixSocket) && base;
  bool later = get("AHardwareBuffer_isSupported", api.isSupported);
  later = get("AHardwareBuffer_lockAndGetInfo", api.lockAndGetInfo) && later;
  api.level = base ? (later ? 29 : 26) : 0;
  g_api = api;
  return g_api.level;
}

// The result 0 doubles as refusal, and create tests for it. Only the formats listed in the
// condition below are logged; others are refused silently.
uint32_t HardwareBufferFormatOf(MatFormat format) {
  switch (format) {
    case MAT_RGBA: return AHARDWAREBUFFER_FORMAT_R8G8B8A8_UNORM;
    case MAT_NV12:
    case MAT_NV21: return AHARDWAREBUFFER_FORMAT_Y8Cb8Cr8_420;
    case MAT_RGB: return AHARDWAREBUFFER_FORMAT_R8G8B8_UNORM;
    default: break;
  }
  if (format == MAT_NONE || format == MAT_8UCX || format == MAT_16SCX || format == MAT_16UCX ||
      format < 0 || format > MAT_32FC1) {
    LVNET_WARN_ONCE("Error format for AHB %d", static_cast<int>(format));
  }
  return 0;
}

bool HardwareBuffer::create(int32_t rows, int32_t cols, MatFormat format) {
  // Dropping the old buffer first means that a failed create leaves the object empty, not holding
  // its former buffer.
  release();
  if (LoadHardwareBufferApi() < 26 || rows <= 0 || cols <= 0) return false;
  const uint32_t ahbFormat = HardwareBufferFormatOf(format);
  if (ahbFormat == 0) return false;
  AHardwareBuffer_Desc desc = {};
  desc.width = static_cast<uint32_t>(cols);
  desc.height = static_cast<uint32_t>(rows);
  desc.layers = 1;
  desc.format = ahbFormat;
  desc.usage = kUsage;
  AHardwareBuffer* buffer = nullptr;
  if (g_api.allocate(&desc, &buffer) != 0 || buffer == nullptr) return false;
  AHardwareBuffer_Desc actual = {};
  g_api.describe(buffer, &actual);
  m_pBuffer = buffer;
  m_nRows = rows;
  m_nCols = cols;
  // The stride counts pixels and may exceed cols, so row addresses must be computed from it.
  m_nStride = static_cast<int32_t>(actual.stride);
  m_eFormat = format;
  m_nFence = -1;
  return true;
}

// May be called repeatedly, since the pointer is cleared. With m_bNotOwned set the buffer is only
// forgotten and its reference is left to whoever holds it.
void HardwareBuffer::release() {
  if (m_pBuffer != nullptr && !m_bNotOwned && ApiLevel() >= 26) g_api.release(m_pBuffer);
  m_pBuffer = nullptr;
  m_nRows = m_nCols = m_nStride = 0;
  m_eFormat = MAT_NONE;
}

void* HardwareBuffer::lock() {
  if (m_pBuffer == nullptr || ApiLevel() < 26) return nullptr;
  void* address = nullptr;
  // A negative fence means there is nothing to wait for; otherwise the lock waits for the fence
  // that the previous unlock stored.
  if (g_api.lock(m_pBuffer, AHARDWAREBUFFER_USAGE_CPU_READ_OFTEN, m_nFence, nullptr, &address) !=
      0) {
    return nullptr;
  }
  return address;
}

void HardwareBuffer::unlock() {
  if (m_pBuffer == nullptr || ApiLevel() < 26) return;
  g_api.unlock(m_pBuffer, &m_nFence);
}

int64_t HardwareBuffer::byteSize() const {
  if (m_pBuffer == nullptr) return 0;
  const int64_t luma = static_cast<int64_t>(m_nStride) * m_nRows;
  if (m_eFormat == MAT_NV12 || m_eFormat == MAT_NV21) {
    // Chroma is a half-size plane of two-byte pairs, with halves rounded up: stride 7 and 5 rows
    // give 35 + 3 * 4 * 2 = 59 bytes.
    return luma + static_cast<int64_t>((m_nRows + 1) / 2) * ((m_nStride + 1) / 2) * 2;
  }
  return luma * MatChannelCount(m_eFormat) * MatElemBytes(m_eFormat);
}

}  // namespace LVNet
