/*
 * Keeps one reference-counted GPU context for the process, identifies the GPU behind the current
 * EGL context, and writes the collected program binaries to a cache file when the last reference
 * goes. Acquire creates and identifies the instance, Release deletes it, and the destructor saves
 * the cache, all under the mutex in ContextState. MD5 serves to name the cache file, and the
 * shader table decides which program names may be written. The settings at the end are separate
 * process-wide values with getters for the runtimes and setters for tests.
 */
#include "lvnet/gl/GpuContext.h"

#include <GLES3/gl32.h>
#include <dirent.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "lvnet/core/LVNetLog.h"
#include "lvnet/core/WrapperSettingsTesting.h"

namespace LVNet {

namespace {

// ---- MD5 (RFC 1321) ----

struct Md5 {
  // The four words are the running state: Block updates them in place, so blocks must be fed in
  // message order, and a new digest needs a new Md5.
  uint32_t a = 0x67452301, b = 0xefcdab89, c = 0x98badcfe, d = 0x10325476;

  // s must be 1 to 31, since 0 would shift by 32, which is undefined; the table in Block holds 4
  // to 23.
  static uint32_t Rotate(uint32_t x, int s) { return (x << s) | (x >> (32 - s)); }

  void Block(const uint8_t* p) {
    static const uint32_t k[64] = {
        0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613,
        0xfd469501, 0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193,
        0xa679438e, 0x49b40821, 0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d,
        0x02441453, 0xd8a1e681, 0xe7d3fbc8, 0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed,
        0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a, 0xfffa3942, 0x8771f681, 0x6d9d6122,
        0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70, 0x289b7ec6, 0xeaa127fa,
        0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665, 0xf4292244,
        0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
        0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb,
        0xeb86d391};
    static const int s[64] = {7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22,
                              5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20,
                              4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23,
                              6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21};
    uint32_t m[16];
    for (int i = 0; i < 16; ++i) {
      m[i] = static_cast<uint32_t>(p[i * 4]) | (static_cast<uint32_t>(p[i * 4 + 1]) << 8) |
             (static_cast<uint32_t>(p[i * 4 + 2]) << 16) |
             (static_cast<uint32_t>(p[i * 4 + 3]) << 24);
    }
    uint32_t aa = a, bb = b, cc = c, dd = d;
    for (int i = 0; i < 64; ++i) {
      uint32_t f;
      int g;
      if (i < 16) {
        f = (bb & cc) | (~bb & dd);
        g = i;
      } else if (i < 32) {
        f = (dd & bb) | (~dd & cc);
        g = (5 * i + 1) % 16;
      } else if (i < 48) {
        f = bb ^ cc ^ dd;
        g = (3 * i + 5) % 16;
      } else {
        f = cc ^ (bb | ~dd);
        g = (7 * i) % 16;
      }
      // The four words move round by one place at each step, and the old bb must go into cc before
      // bb is overwritten.
      const uint32_t next = dd;
      dd = cc;
      cc = bb;
      bb = bb + Rotate(aa + f + k[i] + m[g], s[i]);
      aa = next;
    }
    // Adding to the earlier state, rather than replacing it, is what chains this block to those
    // before it.
    a += aa;
    b += bb;
    c += cc;
    d += dd;
  }
};

struct ContextState {
  std::mutex mutex;
  GpuContext* instance = nullptr;
  int count = 0;
  bool created = false;
  bool identified = false;
};

// Not deleted, so a Release that runs during static destruction still finds a live mutex.
ContextState& State() {
  static ContextState* state = new ContextState();
  return *state;
}

// Cuts the text to 49 characters plus the terminator; a null from glGetString becomes an empty
// string.
std::string GlText(GLenum name) {
  const GLubyte* text = glGetString(name);
  char buffer[50] = {};
  std::snprintf(buffer, sizeof(buffer), "%s",
                text != nullptr ? reinterpret_cast<const char*>(text) : "");
  return buffer;
}

// Empty data counts as written, so the null pointer an empty vector may return does not reach
// fwrite.
bool WriteAll(FILE* file, const void* data, size_t bytes) {
  return bytes == 0 || std::fwrite(data, 1, bytes, file) == bytes;
}

// Shifting fixes the file's byte order as little-endian whatever the host uses: 408 is 0x198 and
// gives 98 01 followed by six zeros.
void PutU64(uint8_t* out, uint64_t value) {
  for (int i = 0; i < 8; ++i) out[i] = static_cast<uint8_t>(value >> (8 * i));
}

const char* const kShaderNames[] = {
    "sl20_base.v", "sl20_warp.f", "sl20_alphafuse.f", "sl20_alphafuse3x4_lut.f",
    "sl20_alphafuse3x4_mul.f", "sl20_overlay_diff_mask.f", "sl20_overlay_diff_maskx2.f",
    "sl20_overlay_diff_maskx3.f", "sl20_overlay_blend.f", "sl20_overlay_blend_mask.f",
    "sl20_overlay_blend_maskx2.f", "sl20_overlay_blend_noise.f", "sl20_overlay_blend_ccm.f",
    "sl20_overlay_blend_ccm_mask.f", "sl20_overlay_blend_ccm_maskx2.f",
    "sl20_overlay_blend_ccm_maskx3.f", "sl20_overlay_blend_ccm9x4.f",
    "sl20_overlay_blend_ccm9x4_mask.f", "sl20_overlay_blend_ccm9x4_maskx2.f",
    "sl20_overlay_blend_ccm9x4_maskx3.f", "sl20_overlay_blend_lda_mask.f",
    "sl20_overlay_mask.f", "sl20_overlay_resize.f", "sl20_overlay_warp_blend.f",
    "sl20_overlay_diff.f", "sl20_overlay_super_diff.f", "sl30_base.v", "sl30_warp.f",
    "sl30_overlay_diff.f", "sl30_multi_warp.f", "sl30_yuv_warp.f", "sl30_yuv_overlay_diff.f",
    "sl30_yuv_overlay_diff_mask.f", "sl30_yuv_overlay_diff_maskx2.f",
    "sl30_yuv_overlay_diff_maskx3.f", "sl30_yuv_overlay_blend.f",
    "sl30_yuv_overlay_blend3x1.f", "sl30_yuv_overlay_blend_mask.f",
    "sl30_yuv_overlay_blend_maskx2.f", "sl30_yuv_overlay_blend_noise.f",
    "sl30_yuv_overlay_blend_ccm.f", "sl30_yuv_overlay_blend_ccm_mask.f",
    "sl30_yuv_overlay_blend_ccm_maskx2.f", "sl30_yuv_overlay_blend_ccm_maskx3.f",
    "sl30_yuv_overlay_blend_ccm9x4.f", "sl30_yuv_overlay_blend_ccm9x4_mask.f",
    "sl30_yuv_overlay_blend_ccm9x4_maskx2.f", "sl30_yuv_overlay_blend_ccm9x4_maskx3.f",
    "sl30_yuv_overlay_blend_lda.f", "sl30_yuv_overlay_blend_lda_mask.f"};

// Cache files are opened for truncation at a path that depends only on the directory, so two
// writers in this process must take turns.
std::mutex g_cacheWriteMutex;

}  // namespace

std::string Md5Hex(const std::string& text) {
  Md5 md5;
  const uint64_t bitLength = static_cast<uint64_t>(text.size()) * 8;
  std::vector<uint8_t> message(text.begin(), text.end());
  // Padding adds one 0x80 byte, then zeros up to 56 modulo 64, which leaves room for the 8-byte
  // bit length. The 4 bytes of "lvai" get 51 zeros and fill one block; a 56-byte text already
  // needs two.
  message.push_back(0x80);
  while (message.size() % 64 != 56) message.push_back(0);
  for (int i = 0; i < 8; ++i) message.push_back(static_cast<uint8_t>(bitLength >> (8 * i)));
  for (size_t offset = 0; offset < message.size(); offset += 64) md5.Block(&message[offset]);
  const uint32_t words[4] = {md5.a, md5.b, md5.c, md5.d};
  std::string hex;
  char digits[3];
  for (uint32_t w : words) {
    for (int i = 0; i < 4; ++i) {
      // MD5 prints each word lowest byte first, so the shift starts at 0; the result is 32
      // lowercase digits.
      std::snprintf(digits, sizeof(digits), "%02x", static_cast<unsigned>((w >> (8 * i)) & 0xff));
      hex += digits;
    }
  }
  return hex;
}

// Building a std::string from a null pointer is undefined, so null is turned into empty text here.
void AssignCString(std::string& target, const char* text) { target = text != nullptr ? text : ""; }

// Null strings are treated as empty. The vendor text picks the branch, and a number that fails to
// parse leaves its field at the GpuInfo default. A version text starting "OpenGL ES 3.2" gives
// 3.2; the trailing %*s discards what follows and does not affect the result.
GpuInfo IdentifyGpu(const char* version, const char* vendor, const char* renderer) {
  GpuInfo info;
  const char* v = vendor != nullptr ? vendor : "";
  const char* ver = version != nullptr ? version : "";
  const char* r = renderer != nullptr ? renderer : "";
  if (std::strstr(v, "Qualcomm") != nullptr) {
    info.vendor = GPU_VENDOR_QUALCOMM;
    std::sscanf(ver, "OpenGL ES %f%*s", &info.version);
    std::sscanf(r, "Adreno (TM) %d%*s", &info.model);
  } else if (std::strstr(v, "ARM") != nullptr) {
    info.vendor = GPU_VENDOR_ARM;
    // strstr finds the marker wherever it stands in the renderer text, because sscanf matches from
    // the start of what it is given. A renderer containing "Mali-G78" gives model 78.
    if (const char* g = std::strstr(r, "Mali-G")) {
      info.vendor = GPU_VENDOR_MALI_G;
      std::sscanf(g, "Mali-G%d%*s", &info.model);
    } else if (const char* t = std::strstr(r, "Mali-T")) {
      info.vendor = GPU_VENDOR_MALI_T;
      std::sscanf(t, "Mali-T%d%*s", &info.model);
    }
    std::sscanf(ver, "OpenGL ES %f%*s", &info.version);
  } else if (std::strstr(v, "Intel") != nullptr) {
    info.vendor = GPU_VENDOR_INTEL;
  } else if (std::strstr(v, "GeForce") != nullptr) {
    info.vendor = GPU_VENDOR_GEFORCE;
  }
  return info;
}

// Built once on first use, which the static initialiser makes thread-safe, and kept for the life
// of the process. SaveProgramCache uses the keys to check program names.
const std::map<std::string, std::vector<uint8_t>>& ShaderSourceTable() {
  static const auto* table = [] {
    auto* t = new std::map<std::string, std::vector<uint8_t>>();
    for (const char* name : kShaderNames) {
      const std::string header =
          std::strncmp(name, "sl30", 4) == 0 ? "#version 300 es\n" : "#version 100\n";
      const std::string text = header + "// " + name + "\n";
      (*t)[name] = std::vector<uint8_t>(text.begin(), text.end());
    }
    return t;
  }();
  return *table;
}

// ---- GpuContext ----------------------------------------------------------------------------

GpuContext::GpuContext() = default;

// Needs an EGL context current on the calling thread. Without one, identified stays false and
// m_info keeps its defaults.
void GpuContext::Identify() {
  ContextState& s = State();  // the caller holds its mutex
  if (s.identified) return;
  m_eglContext = eglGetCurrentContext();
  m_eglDisplay = eglGetCurrentDisplay();
  if (m_eglContext == EGL_NO_CONTEXT || m_eglDisplay == EGL_NO_DISPLAY) return;
  const std::string version = GlText(GL_VERSION);
  const std::string vendor = GlText(GL_VENDOR);
  const std::string renderer = GlText(GL_RENDERER);
  m_info = IdentifyGpu(version.c_str(), vendor.c_str(), renderer.c_str());
  s.identified = true;
}

// Runs inside Release with the state mutex held, so neither this nor SaveProgramCache may call
// Acquire, Release or Instance: the mutex is not recursive. A destructor cannot return the error
// code, so a failed save is logged.
GpuContext::~GpuContext() {
  if (SaveProgramCache() != 0) LVNET_WARN_ONCE("Warning Code %d", -1000015);
}

// The first call creates the instance with count 1 and later ones add to it. Each call needs a
// matching Release: after two Acquires, the first Release leaves the instance alive and the second
// deletes it.
void GpuContext::Acquire() {
  ContextState& s = State();
  std::lock_guard<std::mutex> lock(s.mutex);
  if (s.created) {
    ++s.count;
  } else if (s.instance == nullptr) {
    s.instance = new GpuContext();
    s.instance->Identify();
    s.count = 1;
  }
  s.created = true;
}

void GpuContext::Release() {
  ContextState& s = State();
  std::lock_guard<std::mutex> lock(s.mutex);
  // A surplus Release is ignored, so the count cannot go negative and break the next Acquire.
  if (s.count <= 0) return;
  if (--s.count == 0) {
    delete s.instance;
    s.instance = nullptr;
    // Clearing both flags lets the next Acquire build a new instance and identify the GPU again.
    s.identified = false;
    s.created = false;
  }
}

// Null before the first Acquire and after the last Release. The lock ends on return, so the caller
// must hold a reference of its own while using the pointer.
GpuContext* GpuContext::Instance() {
  ContextState& s = State();
  std::lock_guard<std::mutex> lock(s.mutex);
  return s.instance;
}

// The hashed text is constant, so the name is the same for every context, and contexts sharing a
// directory share one file.
std::string GpuContext::CacheFilePath() const {
  return m_strCacheDir + "/g" + Md5Hex("lvai") + ".bin";
}

// Returns 0 on success or when there is nothing to save, -500004 if the directory or file cannot
// be made, -500005 if a header, record or trailer write fails, and -500006 for a program missing
// from the shader table or a failed data write.
int GpuContext::SaveProgramCache() {
  if (m_nEntryCount == 0) return 0;
  if (DIR* dir = opendir(m_strCacheDir.c_str())) {
    closedir(dir);
  } else if (mkdir(m_strCacheDir.c_str(), 0775) != 0 && errno != EEXIST) {
    return -500004;
  }
  const std::string path = CacheFilePath();
  // Checked after the directory step, so the directory is created even when saving is off.
  if (!m_bSave) return 0;
  std::lock_guard<std::mutex> lock(g_cacheWriteMutex);
  FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return -500004;
  // The header is 8 signature bytes, then two 64-bit numbers at offsets 8 and 16; the second is
  // the entry count.
  uint8_t header[24] = {0xFF, 0xF0, 0xFF, 0xF1, 0xFF, 0xF2, 0xFF, 0xF4};
  PutU64(header + 8, 100000);
  PutU64(header + 16, m_nEntryCount);
  if (!WriteAll(file, header, sizeof(header))) {
    std::fclose(file);
    return -500005;
  }
  const auto& table = ShaderSourceTable();
  for (const auto& entry : m_programs) {
    // A record is 408 bytes: the name in 100, the text in 300 and the data size in 8, with the
    // data itself following. Zero filling keeps stack contents out of the file, and snprintf cuts
    // longer strings to 99 and 299 characters.
    uint8_t record[408] = {};
    std::snprintf(reinterpret_cast<char*>(record), 100, "%s", entry.first.c_str());
    std::snprintf(reinterpret_cast<char*>(record) + 100, 300, "%s", entry.second.text.c_str());
    PutU64(record + 400, entry.second.data.size());
    if (!WriteAll(file, record, sizeof(record))) {
      std::fclose(file);
      return -500005;
    }
    if (table.find(entry.first) == table.end() ||
        !WriteAll(file, entry.second.data.data(), entry.second.data.size())) {
      std::fclose(file);
      return -500006;
    }
  }
  static const uint8_t kTrailer[4] = {'b', 'i', 'n', 0};
  const bool ok = WriteAll(file, kTrailer, sizeof(kTrailer));
  std::fclose(file);
  return ok ? 0 : -500005;
}

// ---- settings ------------------------------------------------------------------------------

namespace {
std::mutex g_libraryPathsMutex;
std::vector<std::string> g_libraryPaths;
bool g_libraryPathsConsulted = false;
std::mutex g_timeoutMutex;
int g_initDeviceTimeoutMs = 5000;
std::mutex g_runtimeLogMutex;
int g_runtimeLogLevel = 0;
bool g_deviceFlag = false;
}  // namespace

// Returns a copy made under the lock, so a caller can walk the list while a setter replaces it.
std::vector<std::string> GetLibraryPaths() {
  std::lock_guard<std::mutex> lock(g_libraryPathsMutex);
  g_libraryPathsConsulted = true;
  return g_libraryPaths;
}

bool GetDeviceFlag() { return g_deviceFlag; }

int GetInitDeviceTimeoutMs() {
  std::lock_guard<std::mutex> lock(g_timeoutMutex);
  return g_initDeviceTimeoutMs;
}

int GetRuntimeLogLevel() {
  std::lock_guard<std::mutex> lock(g_runtimeLogMutex);
  return g_runtimeLogLevel;
}

void SetLibraryPathsForTesting(const std::vector<std::string>& paths) {
  std::lock_guard<std::mutex> lock(g_libraryPathsMutex);
  g_libraryPaths = paths;
}

void SetInitDeviceTimeoutMsForTesting(int milliseconds) {
  std::lock_guard<std::mutex> lock(g_timeoutMutex);
  g_initDeviceTimeoutMs = milliseconds;
}

void SetRuntimeLogLevelForTesting(int level) {
  std::lock_guard<std::mutex> lock(g_runtimeLogMutex);
  g_runtimeLogLevel = level;
}

void SetDeviceFlagForTesting(bool signedDomain) { g_deviceFlag = signedDomain; }

}  // namespace LVNet
