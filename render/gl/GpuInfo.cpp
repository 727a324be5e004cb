/*
 * Turns the GL vendor string into a small family number. EnsureGpuInfo guards the parse with a
 * mutex and a flag, ParseGpuInfo stores the number in glGpuType_, and GetGpuType only returns what
 * is stored, so it gives 0 until a parse has matched.
 */
#include "render/gl/GpuInfo.h"

#include <GLES3/gl32.h>

#include <cstdio>
#include <cstring>
#include <mutex>

#include "config/log/Log.h"

namespace Lucernova {

int32_t glGpuType_ = 0;

namespace {

constexpr std::size_t kVendorBufferSize = 50;

// A mutex and a flag rather than std::once_flag, so tests can run the detection again.
std::mutex g_gpuInfoMutex;
bool g_bGpuInfoDone = false;

}  // namespace

void EnsureGpuInfo() {
  std::lock_guard<std::mutex> lock(g_gpuInfoMutex);
  if (g_bGpuInfoDone) return;
  ParseGpuInfo();
  // Set after the parse and still under the lock, so a second caller waits and then finds the
  // number ready.
  g_bGpuInfoDone = true;
}

void ParseGpuInfo() {
  const auto* vendorText = reinterpret_cast<const char*>(glGetString(GL_VENDOR));
  char vendor[kVendorBufferSize] = {};
  // glGetString can return null, for instance without a current context; the empty text then
  // matches no family.
  std::snprintf(vendor, sizeof(vendor), "%s", vendorText != nullptr ? vendorText : "");
  if (std::strlen(vendor) == 8 && std::strcmp(vendor, "QUALCOMM") == 0) {
    glGpuType_ = 1;
  } else if (std::strstr(vendor, "ARM") != nullptr) {
    glGpuType_ = 2;
  } else if (std::strstr(vendor, "Intel") != nullptr) {
    glGpuType_ = 3;
  } else if (std::strstr(vendor, "GeForce") != nullptr) {
    glGpuType_ = 4;
  } else if (std::strstr(vendor, "Imagination") != nullptr) {
    glGpuType_ = 5;
  }
  LV_LOGD(LV_TAG_SDK, "[%s][%d], glGpuType_ = %d", "ParseGpuInfo", __LINE__,
          static_cast<int>(glGpuType_));
}

int32_t GetGpuType() { return glGpuType_; }

void ResetGpuInfoForTest() {
  std::lock_guard<std::mutex> lock(g_gpuInfoMutex);
  g_bGpuInfoDone = false;
  glGpuType_ = 0;
}

}  // namespace Lucernova
