#pragma once
// The process-wide GPU context of the inference wrapper: the GPU identified once from the GL
// strings of the context current at creation, and a cache of compiled programs written to a
// file when the last user goes. Beside it, the table of shader names, MD5 for the cache file's
// name and the settings the vendor backends read.

#include <EGL/egl.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace LVNet {

enum GpuVendor : uint32_t {
  GPU_VENDOR_NONE = 0,
  GPU_VENDOR_QUALCOMM = 1,
  GPU_VENDOR_ARM = 2,
  GPU_VENDOR_MALI_T = 3,
  GPU_VENDOR_MALI_G = 4,
  GPU_VENDOR_INTEL = 5,
  GPU_VENDOR_GEFORCE = 6,
};

struct GpuInfo {
  uint32_t vendor = GPU_VENDOR_NONE;
  int32_t model = 0;
  float version = 0.0f;
};

GpuInfo IdentifyGpu(const char* version, const char* vendor, const char* renderer);

// MD5 of the text's bytes as 32 lower-case hexadecimal digits.
std::string Md5Hex(const std::string& text);

// Assigns a zero-terminated text; null assigns "".
void AssignCString(std::string& target, const char* text);

struct ProgramCacheEntry {
  std::string text;
  std::vector<uint8_t> data;
};

class GpuContext {
 public:
  // An unidentified context with an empty cache; the process-wide one is made by Acquire.
  GpuContext();
  ~GpuContext();
  GpuContext(const GpuContext&) = delete;
  GpuContext& operator=(const GpuContext&) = delete;

  static void Acquire();
  static void Release();
  // The instance while one exists, else null.
  static GpuContext* Instance();

  // 0, or -500004 (directory or file not created), -500005 (header or record not written),
  // -500006 (a program name outside the shader table, or its data not written).
  int SaveProgramCache();
  // Directory + "/g" + Md5Hex("lvai") + ".bin".
  std::string CacheFilePath() const;

  EGLContext m_eglContext = EGL_NO_CONTEXT;
  EGLDisplay m_eglDisplay = EGL_NO_DISPLAY;
  GpuInfo m_info;
  std::string m_strCacheDir;
  uint8_t m_bSave = 0;
  std::map<std::string, ProgramCacheEntry> m_programs;
  uint64_t m_nEntryCount = 0;
  uint32_t m_nWord = 0;

 private:
  // Reads the GL strings of the current context, once per life of the process-wide context.
  void Identify();
};

// The shader file names a cached program may carry, with replacement sources.
const std::map<std::string, std::vector<uint8_t>>& ShaderSourceTable();

std::vector<std::string> GetLibraryPaths();
bool GetDeviceFlag();
int GetInitDeviceTimeoutMs();
int GetRuntimeLogLevel();

}  // namespace LVNet
