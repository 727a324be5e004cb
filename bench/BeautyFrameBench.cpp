// The fixed cost of a frame, drawn as a camera app draws it: the umbrella header and the
// shared library only, one process, one EGL context opened with the exported EGLEnv and
// left current, every renderer drawing in it.
//
// - Bare passes of our own: a full-frame copy and a 9-tap line pass, at 1920 x 1080 and
//   4000 x 3000; the floor every frame figure is measured against.
// - The preview's RGBA texture form (ends in glFinish) and NV21 image form at 1920 x 1080,
//   on a skin-toned noisy frame with 0, 1 and 3 faces: neutral (default effect files with
//   no cell), smoothing and whitening (the foggy and moisturising cells at 0.6) and facial
//   smoothing (the facial smoothing cell at 0.6).
// - The 12 MP NV21 capture, neutral and with smoothing and whitening.
//
// Every call runs once untimed first, so the figures are those of a renderer that has seen
// the size before. Counters: x_copy, the mean time of a call over that of a bare copy pass
// of its size timed right after it; allocs and bytes, the heap allocations and bytes asked for
// per call, counted by the allocator of this binary (malloc and its kin, which operator new
// and the GL driver call too; not counted in a sanitizer build, whose allocator is its own);
// lib_allocs, those of them the library asks for itself, counted over three more calls after
// the timing: a request whose call stack, past the C and C++ runtimes and this binary's
// allocator, reaches the library's code first (the driver's requests reach the driver's code
// first, although the library called the driver).

#include <GLES3/gl32.h>
#include <Lucernova/Lucernova.h>
#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <execinfo.h>
#include <link.h>
#include <stdlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <new>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

// Registers a set of frame benchmarks at load time and runs each through Measure, which pairs
// wall-clock time with heap counts. The binary's own malloc family feeds the global counters
// below, and Measure reads them before and after its loop, then turns on call-stack tracing for a
// few extra calls. Frames, faces and the resources copy are synthesised here, so input is the same
// from run to run. CallerContext must succeed before any GL call, and BenchResources must be ready
// before a renderer is set up. SetRatio then sets the result against a bare copy pass drawn in the
// same context.
std::atomic<unsigned long long> g_nAllocations{0};
std::atomic<unsigned long long> g_nAllocatedBytes{0};

#if !defined(__SANITIZE_ADDRESS__)
// The loaded code an attributed request is traced through: the library's, and the runtimes'
// and this binary's, which a request passes on its way to the allocator.
struct CodeRange {
  // Half-open: begin belongs to the range and end does not, so two segments that touch cannot both
  // claim an address.
  std::uintptr_t begin;
  std::uintptr_t end;
};
// Both lists are filled by PrepareAttribution and read without a lock by FromLibrary, so they may
// change only while g_bAttributing is false.
std::vector<CodeRange> g_vecRuntimeCode;
std::vector<CodeRange> g_vecLibraryCode;
std::atomic<bool> g_bAttributing{false};
std::atomic<unsigned long long> g_nLibraryAllocations{0};
// Set while this thread is inside FromLibrary. Being per thread, it mutes the requests the trace
// itself makes without hiding those of other threads.
thread_local bool t_bTracing = false;

bool InRanges(const std::vector<CodeRange>& ranges, std::uintptr_t address) {
  for (const CodeRange& range : ranges) {
    if (address >= range.begin && address < range.end) return true;
  }
  return false;
}

// Callback of dl_iterate_phdr, run once per loaded object; returning 0 lets the walk go on to the
// next one. Objects on neither list are passed over, which is what later makes FromLibrary stop at
// them.
int AddCodeRanges(dl_phdr_info* info, std::size_t, void*) {
  const std::string name = info->dlpi_name != nullptr ? info->dlpi_name : "";
  // With no slash in the name, find_last_of gives npos, and npos + 1 wraps to 0, so the whole name
  // is kept. The rfind(..., 0) == 0 tests below are prefix tests, so a versioned name such as
  // libstdc++.so.6 matches too.
  const std::string file = name.substr(name.find_last_of('/') + 1);
  std::vector<CodeRange>* ranges = nullptr;
  if (file.rfind("libLucernova.so", 0) == 0) {
    ranges = &g_vecLibraryCode;
  } else if (file.empty() || file.rfind("libc.so", 0) == 0 ||
             file.rfind("libstdc++.so", 0) == 0 || file.rfind("libgcc_s.so", 0) == 0) {
    ranges = &g_vecRuntimeCode;  // the binary itself has no name
  }
  if (ranges == nullptr) return 0;
  for (int i = 0; i < info->dlpi_phnum; ++i) {
    const ElfW(Phdr)& segment = info->dlpi_phdr[i];
    // Return addresses lie in executable segments, so data segments are left out.
    if (segment.p_type != PT_LOAD || (segment.p_flags & PF_X) == 0) continue;
    // p_vaddr is relative to where the object was loaded; adding dlpi_addr gives the address that
    // backtrace reports.
    const std::uintptr_t begin = info->dlpi_addr + segment.p_vaddr;
    ranges->push_back({begin, begin + segment.p_memsz});
  }
  return 0;
}

// Called before the attributed calls, with every library loaded.
void PrepareAttribution() {
  // Emptied first because Measure calls this once per run, and the ranges would otherwise pile up.
  // The vectors' own growth passes through malloc here, but tracing is still off, so it is not
  // attributed.
  g_vecRuntimeCode.clear();
  g_vecLibraryCode.clear();
  dl_iterate_phdr(AddCodeRanges, nullptr);
  void* frames[4];
  backtrace(frames, 4);  // loads the unwinder before any request is traced
}

// Whether the request being made comes from the library's own code.
bool FromLibrary() {
  void* frames[32];
  const int count = backtrace(frames, 32);
  // Frame 0 is skipped as it belongs to the tracing itself. The walk goes outwards from the
  // allocator: malloc, then operator new in libstdc++, then library code gives true; malloc, then
  // an object on neither list gives false, even if library code sits further out. A stack that
  // shows runtime code alone in its 32 frames also gives false.
  for (int i = 1; i < count; ++i) {
    const std::uintptr_t address = reinterpret_cast<std::uintptr_t>(frames[i]);
    if (InRanges(g_vecLibraryCode, address)) return true;
    if (!InRanges(g_vecRuntimeCode, address)) return false;
  }
  return false;
}

// Runs inside every counted heap request on whichever thread makes it. Relaxed order is enough
// because the counters are plain totals and order no other data.
inline void CountAllocation(std::size_t bytes) {
  g_nAllocations.fetch_add(1, std::memory_order_relaxed);
  g_nAllocatedBytes.fetch_add(bytes, std::memory_order_relaxed);
  // Without the t_bTracing test, a request made by backtrace would come back here and trace again
  // without end. Such nested requests still count in the two totals above, since those are added
  // first.
  if (!g_bAttributing.load(std::memory_order_relaxed) || t_bTracing) return;
  t_bTracing = true;
  if (FromLibrary()) g_nLibraryAllocations.fetch_add(1, std::memory_order_relaxed);
  t_bTracing = false;
}
#endif

}  // namespace

#if !defined(__SANITIZE_ADDRESS__)
// Tells Measure that the counters are fed. Without it they would stay at zero, and the counters
// shown would read as if nothing had been allocated.
#define LV_COUNTS_ALLOCATIONS 1
// Every heap request of the process passes here, the library's and the driver's included;
// glibc's own entry points do the work.
extern "C" {
// glibc's internal names for its allocator. Calling plain malloc from the replacements below would
// come straight back into them.
void* __libc_malloc(std::size_t bytes);
void* __libc_calloc(std::size_t count, std::size_t bytes);
void* __libc_realloc(void* p, std::size_t bytes);
void* __libc_memalign(std::size_t alignment, std::size_t bytes);
void __libc_free(void* p);

// A definition in the executable takes precedence over libc's for the shared libraries too, which
// is how their requests arrive here. Counting comes before the call, so a request that fails is
// counted as well.
void* malloc(std::size_t bytes) {
  CountAllocation(bytes);
  return __libc_malloc(bytes);
}
void* calloc(std::size_t count, std::size_t bytes) {
  CountAllocation(count * bytes);
  return __libc_calloc(count, bytes);
}
// Counts as one request of the full new size, not of the growth: taking a block from 100 to 150
// bytes adds 1 to the allocations and 150 to the bytes.
void* realloc(void* p, std::size_t bytes) {
  CountAllocation(bytes);
  return __libc_realloc(p, bytes);
}
void* memalign(std::size_t alignment, std::size_t bytes) {
  CountAllocation(bytes);
  return __libc_memalign(alignment, bytes);
}
void* aligned_alloc(std::size_t alignment, std::size_t bytes) {
  CountAllocation(bytes);
  return __libc_memalign(alignment, bytes);
}
// Reports failure through its return value and leaves *out untouched when it fails.
int posix_memalign(void** out, std::size_t alignment, std::size_t bytes) {
  // A power of two shares no bit with the number below it: 32 & 31 is 0 and passes, while 24 & 23
  // is 16 and is refused. Zero is caught by the size test. Requests refused here are not counted.
  if (alignment < sizeof(void*) || (alignment & (alignment - 1)) != 0) return EINVAL;
  CountAllocation(bytes);
  void* p = __libc_memalign(alignment, bytes);
  if (p == nullptr) return ENOMEM;
  *out = p;
  return 0;
}
// Frees are not counted, so the byte counter is the sum asked for over time and not the memory in
// use. The function has to be replaced along with the others so that blocks go back to the
// allocator they came from.
void free(void* p) { __libc_free(p); }
}
#endif

namespace {

constexpr int kPreviewWidth = 1920;
constexpr int kPreviewHeight = 1080;
constexpr int kCaptureWidth = 4000;
constexpr int kCaptureHeight = 3000;
constexpr float kStrength = 0.6f;

// The built-in face template's 142 face points in the exported landmark order, then its 52
// forehead points, as fractions of the face points' box width from the box's top left.
constexpr float kFacePoints[][2] = {
    {0.00129f, 0.14488f}, {0.00039f, 0.20303f}, {0.00000f, 0.26118f}, {0.00271f, 0.37168f},
    {0.01084f, 0.45703f}, {0.02433f, 0.53335f}, {0.04310f, 0.60283f}, {0.06704f, 0.66612f},
    {0.09601f, 0.72334f}, {0.12989f, 0.77445f}, {0.16851f, 0.81926f}, {0.21176f, 0.85760f},
    {0.25958f, 0.88928f}, {0.31209f, 0.91411f}, {0.36978f, 0.93196f}, {0.43428f, 0.94271f},
    {0.51779f, 0.94631f}, {0.59556f, 0.94271f}, {0.65563f, 0.93196f}, {0.70935f, 0.91411f},
    {0.75825f, 0.88928f}, {0.80279f, 0.85760f}, {0.84307f, 0.81926f}, {0.87904f, 0.77445f},
    {0.91058f, 0.72334f}, {0.93757f, 0.66612f}, {0.95986f, 0.60283f}, {0.97734f, 0.53335f},
    {0.98990f, 0.45703f}, {0.99747f, 0.37168f}, {1.00000f, 0.26118f}, {0.99936f, 0.20303f},
    {0.99788f, 0.14488f}, {0.07051f, 0.06089f}, {0.12944f, 0.02449f}, {0.20943f, 0.00163f},
    {0.30737f, 0.00000f}, {0.39879f, 0.02775f}, {0.31553f, 0.04407f}, {0.22249f, 0.04244f},
    {0.14413f, 0.05550f}, {0.10006f, 0.06693f}, {0.93601f, 0.06089f}, {0.87708f, 0.02449f},
    {0.79709f, 0.00163f}, {0.69915f, 0.00000f}, {0.60773f, 0.02775f}, {0.69099f, 0.04407f},
    {0.78403f, 0.04244f}, {0.86239f, 0.05550f}, {0.90646f, 0.06693f}, {0.50873f, 0.44581f},
    {0.50816f, 0.35056f}, {0.50758f, 0.25531f}, {0.50701f, 0.16006f}, {0.46571f, 0.22046f},
    {0.42164f, 0.46042f}, {0.39062f, 0.52572f}, {0.42654f, 0.57142f}, {0.46898f, 0.56489f},
    {0.50930f, 0.54106f}, {0.54733f, 0.56489f}, {0.58978f, 0.57142f}, {0.62569f, 0.52572f},
    {0.59467f, 0.46042f}, {0.55060f, 0.22046f}, {0.15425f, 0.17916f}, {0.20649f, 0.13835f},
    {0.26525f, 0.12692f}, {0.32402f, 0.15141f}, {0.36810f, 0.20527f}, {0.31259f, 0.20854f},
    {0.25546f, 0.21820f}, {0.20002f, 0.20758f}, {0.26077f, 0.17943f}, {0.26077f, 0.18106f},
    {0.22813f, 0.17943f}, {0.29342f, 0.17943f}, {0.86206f, 0.16773f}, {0.80166f, 0.12692f},
    {0.74126f, 0.11876f}, {0.68739f, 0.14814f}, {0.64495f, 0.20201f}, {0.69735f, 0.19956f},
    {0.75465f, 0.20446f}, {0.80819f, 0.19058f}, {0.74969f, 0.16977f}, {0.74969f, 0.17140f},
    {0.71704f, 0.16977f}, {0.78234f, 0.16977f}, {0.34818f, 0.70520f}, {0.41217f, 0.67255f},
    {0.47616f, 0.65296f}, {0.50816f, 0.65623f}, {0.54015f, 0.65296f}, {0.60414f, 0.67255f},
    {0.66813f, 0.70520f}, {0.61263f, 0.74414f}, {0.56039f, 0.75931f}, {0.50816f, 0.76397f},
    {0.45592f, 0.75931f}, {0.40368f, 0.74414f}, {0.36450f, 0.70520f}, {0.41239f, 0.69813f},
    {0.50816f, 0.69377f}, {0.60392f, 0.69813f}, {0.65181f, 0.70520f}, {0.60392f, 0.71227f},
    {0.50816f, 0.71663f}, {0.41239f, 0.71227f}, {0.38018f, 0.68888f}, {0.44417f, 0.66112f},
    {0.57215f, 0.66112f}, {0.63614f, 0.68888f}, {0.46027f, 0.69486f}, {0.55604f, 0.69486f},
    {0.46027f, 0.71554f}, {0.55604f, 0.71554f}, {0.23769f, 0.15634f}, {0.26077f, 0.14678f},
    {0.28386f, 0.15634f}, {0.28386f, 0.20251f}, {0.26077f, 0.21208f}, {0.23769f, 0.20251f},
    {0.72661f, 0.14668f}, {0.74969f, 0.13712f}, {0.77278f, 0.14668f}, {0.77278f, 0.19286f},
    {0.74969f, 0.20242f}, {0.72661f, 0.19286f}, {0.45265f, 0.30208f}, {0.43796f, 0.38370f},
    {0.56366f, 0.30208f}, {0.57835f, 0.38370f}, {0.63875f, 0.73083f}, {0.58651f, 0.75325f},
    {0.53427f, 0.76282f}, {0.48204f, 0.76282f}, {0.42980f, 0.75325f}, {0.37756f, 0.73083f},
    {0.51297f, 0.81294f}, {0.51538f, 0.87334f}
};
// Negative y values lie above the top of the face points, and x may pass 0 or 1 slightly, so these
// points reach outside the face box built in Faces.
constexpr float kForeheadPoints[][2] = {
    {0.99409f, 0.05519f}, {0.98277f, -0.02224f}, {0.96406f, -0.09358f}, {0.93819f, -0.15920f},
    {0.90547f, -0.21878f}, {0.86628f, -0.27182f}, {0.82105f, -0.31778f}, {0.77024f, -0.35615f},
    {0.71428f, -0.38648f}, {0.65344f, -0.40842f}, {0.58742f, -0.42170f}, {0.51093f, -0.42614f},
    {0.43088f, -0.42170f}, {0.36178f, -0.40842f}, {0.29811f, -0.38648f}, {0.23954f, -0.35615f},
    {0.18636f, -0.31778f}, {0.13903f, -0.27182f}, {0.09801f, -0.21878f}, {0.06376f, -0.15920f},
    {0.03669f, -0.09358f}, {0.01711f, -0.02224f}, {0.00526f, 0.05519f}, {1.01197f, -0.20421f},
    {0.99271f, -0.29020f}, {0.96882f, -0.37048f}, {0.94046f, -0.44474f}, {0.90783f, -0.51258f},
    {0.87116f, -0.57360f}, {0.83068f, -0.62739f}, {0.78662f, -0.67358f}, {0.73920f, -0.71185f},
    {0.68855f, -0.74190f}, {0.63467f, -0.76354f}, {0.57698f, -0.77658f}, {0.51060f, -0.78094f},
    {0.44116f, -0.77658f}, {0.38082f, -0.76354f}, {0.32444f, -0.74190f}, {0.27146f, -0.71185f},
    {0.22185f, -0.67358f}, {0.17576f, -0.62739f}, {0.13341f, -0.57360f}, {0.09505f, -0.51258f},
    {0.06092f, -0.44474f}, {0.03125f, -0.37048f}, {0.00625f, -0.29020f}, {-0.01390f, -0.20421f},
    {0.50710f, 0.04897f}, {0.50805f, -0.04940f}, {0.50901f, -0.14777f}, {0.50997f, -0.24615f}
};
// Faces loops over both tables whole, so a dropped or doubled row would change the landmark count
// handed to the renderers without any other sign; this stops the build instead.
static_assert(std::size(kFacePoints) == 142 && std::size(kForeheadPoints) == 52);

// ---- the one context

bool CallerContext() {
  // Made on the first call and kept for the life of the process. A failure is remembered as null
  // too, so later benchmarks skip themselves rather than try again.
  static Lucernova::EGLEnv* const env = [] {
    auto* made = new Lucernova::EGLEnv();
    // There is no matching end call here: the context is meant to stay current after this returns.
    // The 16 x 16 size does not limit the bare passes, which draw into framebuffers of their own.
    if (!made->BeginRender(16, 16, 0, nullptr)) {
      delete made;
      return static_cast<Lucernova::EGLEnv*>(nullptr);
    }
    return made;
  }();
  return env != nullptr;
}

// ---- frames

// Skin tones (red over green over blue) on a horizontal ramp with noise of a fixed seed.
const std::vector<uint8_t>& SkinFrame(int width, int height) {
  // One frame per size, kept for reuse; an empty vector marks a size not yet made. The returned
  // reference stays valid when another size is added, because std::map does not move its elements.
  static std::map<std::pair<int, int>, std::vector<uint8_t>> frames;
  std::vector<uint8_t>& pixels = frames[{width, height}];
  if (!pixels.empty()) return pixels;
  pixels.resize(static_cast<std::size_t>(width) * height * 4);
  // Restarted for each frame, so a given size has the same pixels in every run and timings can be
  // compared.
  uint32_t state = 12345u;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      state = state * 1664525u + 1013904223u;
      // The top 6 bits give 0 to 63, so the noise runs from -32 to 31 levels of 255. The high bits
      // are used because the low bits of such a generator repeat after a short period.
      const float noise = (static_cast<int>(state >> 26) - 32) / 255.0f;
      // Green climbs from 0.35 at the left towards 0.55 at the right, before noise. At the left
      // edge with no noise the pixel is 153, 89, 54. Even with the strongest noise red stays at or
      // below 235, so the clamps do not flatten the noise.
      const float g = 0.35f + 0.2f * x / width + noise;
      uint8_t* p = pixels.data() + (static_cast<std::size_t>(y) * width + x) * 4;
      p[0] = static_cast<uint8_t>(std::clamp(std::lround((g + 0.25f) * 255.0f), 0L, 255L));
      p[1] = static_cast<uint8_t>(std::clamp(std::lround(g * 255.0f), 0L, 255L));
      p[2] = static_cast<uint8_t>(std::clamp(std::lround(g * 0.6f * 255.0f), 0L, 255L));
      p[3] = 255;
    }
  }
  return pixels;
}

// Full-range BT.601 NV21 of the skin frame.
Lucernova::Image SkinNV21(int width, int height) {
  const std::vector<uint8_t>& rgba = SkinFrame(width, height);
  Lucernova::Image nv21(width, height, Lucernova::Image::kImageFormat_NV21, 1);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const uint8_t* p = rgba.data() + (static_cast<std::size_t>(y) * width + x) * 4;
      const float r = p[0], g = p[1], b = p[2];
      nv21.plane0[y * nv21.stride0 + x] = static_cast<uint8_t>(
          std::clamp(std::lround(0.299f * r + 0.587f * g + 0.114f * b), 0L, 255L));
      // One chroma pair per 2 x 2 block, taken from the block's top left pixel without averaging.
      // Width and height must be even, as both sizes used here are; with an odd width the last
      // pair would run past the row's pixels.
      if (x % 2 == 0 && y % 2 == 0) {
        // A pair takes two bytes and covers two pixels, so the even x is already the byte offset:
        // pixel (6, 4) goes to chroma row 2, byte 6.
        uint8_t* vu = nv21.plane1 + (y / 2) * nv21.stride1 + x;
        // V comes before U in NV21. The pixel 153, 89, 54 gives Y 104, V 163 and U 100.
        vu[0] = static_cast<uint8_t>(
            std::clamp(std::lround(0.5f * r - 0.418688f * g - 0.081312f * b + 128.0f), 0L, 255L));
        vu[1] = static_cast<uint8_t>(
            std::clamp(std::lround(-0.168736f * r - 0.331264f * g + 0.5f * b + 128.0f), 0L, 255L));
      }
    }
  }
  return nv21;
}

// 0, 1 or 3 template faces on a 1920 x 1080 frame, as a detector gives them.
Lucernova::FaceFeatures Faces(int count, int width, int height) {
  struct Placed {
    float left, top, width;
  };
  const std::vector<Placed> one = {{800.0f, 363.0f, 368.0f}};
  const std::vector<Placed> three = {
      {240.0f, 380.0f, 300.0f}, {810.0f, 360.0f, 300.0f}, {1380.0f, 390.0f, 300.0f}};
  // Any count other than 0 or 1 places three faces. The conditional produces a temporary vector,
  // and binding it to the const reference keeps it alive to the end of the function.
  const std::vector<Placed>& placed = count == 0 ? std::vector<Placed>() : count == 1 ? one : three;
  Lucernova::FaceFeatures record;
  record.setFaceCount(placed.size());
  for (std::size_t f = 0; f < placed.size(); ++f) {
    const Placed& face = placed[f];
    Lucernova::IVector<Lucernova::IPoint_<float>> points;
    Lucernova::IVector<float> visibility;
    // Start values beyond any coordinate, so the first point sets all four edges.
    float x0 = 1e9f, y0 = 1e9f, x1 = -1e9f, y1 = -1e9f;
    for (const auto& point : kFacePoints) {
      // Both axes are scaled by the width, since the table's fractions are of the box width;
      // scaling y by a height would distort the face.
      const float x = face.left + point[0] * face.width, y = face.top + point[1] * face.width;
      points.push_back(Lucernova::IPoint_<float>(x, y));
      visibility.push_back(1.0f);
      x0 = std::min(x0, x), x1 = std::max(x1, x), y0 = std::min(y0, y), y1 = std::max(y1, y);
    }
    // Ids start at 1, so the three faces get 1, 2 and 3.
    record.setFaceID(f, static_cast<int>(f) + 1);
    record.setFaceConfidence(f, 1.0f);
    record.setFaceLandmark2D(f, &points);
    record.setFaceLandmark2DVisable(f, &visibility);
    // Taken from the placed points and not from the placement itself. For the single face it comes
    // out at 800, 363 with width 368 and height about 348, as the lowest point is at 0.94631 of
    // the width.
    Lucernova::Rect_<float> box(x0, y0, x1 - x0, y1 - y0);
    record.setFaceBox(f, box);
    record.setGender(f, 0.1f, 0.9f);
    record.setAge(f, 30.0f);
    // Flat x, y pairs, hence the halved size below: 104 floats are 52 points. They do not widen
    // the box; for the single face the highest is near y = 76, well above the box's top at 363.
    std::vector<float> forehead;
    for (const auto& point : kForeheadPoints) {
      forehead.push_back(face.left + point[0] * face.width);
      forehead.push_back(face.top + point[1] * face.width);
    }
    record.setForeheadLandmark2D(f, forehead.data(), forehead.size() / 2);
  }
  record.setDetectionShape(width, height, 1);
  return record;
}

// ---- resources

enum class Effects { kNeutral, kSmoothing, kFacial };

const char* EffectsName(Effects effects) {
  switch (effects) {
    case Effects::kNeutral: return "Neutral";
    case Effects::kSmoothing: return "SmoothingWhitening";
    case Effects::kFacial: return "FacialSmoothing";
  }
  return "";
}

// A copy of the shipped resources whose default effect files hold no cell, with the
// packets of the measured cells beside them; removed at exit.
class BenchResources {
 public:
  static BenchResources& Get() {
    // Built on first use, so the copying is done once and before the first benchmark that needs it
    // starts timing.
    static BenchResources resources;
    return resources;
  }
  const std::string& Root() const { return m_strRoot; }
  std::string Packet(Effects effects) const {
    // There is no packet for kNeutral, which would fall to the facial one; LoadEffects returns
    // before asking.
    return m_strRoot + (effects == Effects::kSmoothing ? "/smoothing_packet.json"
                                                        : "/facial_packet.json");
  }
  bool Ready() const { return m_bReady; }
  ~BenchResources() {
    // The error_code form does not throw on a file system error, which would end the process from
    // a destructor.
    std::error_code error;
    if (!m_strTemp.empty()) std::filesystem::remove_all(m_strTemp, error);
  }

 private:
  BenchResources() {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "lv_beauty_bench_XXXXXX").string();
    // mkdtemp replaces the X's inside the string, so afterwards pattern holds the real directory
    // name.
    if (mkdtemp(pattern.data()) == nullptr) return;
    // Stored at once, so the destructor removes the directory even if a later step returns early.
    // Each early return leaves m_bReady false, which the benchmarks check.
    m_strTemp = pattern;
    m_strRoot = pattern + "/resources";
    std::error_code error;
    std::filesystem::copy(LV_RESOURCES_DIR, m_strRoot, std::filesystem::copy_options::recursive,
                          error);
    if (error) return;
    std::ifstream in(m_strRoot + "/lucernova_param.json");
    std::stringstream param;
    param << in.rdbuf();
    std::string text = param.str();
    const std::size_t brace = text.find('{');
    // This also covers a parameter file that could not be opened, since the text is then empty.
    if (brace == std::string::npos) return;
    // Goes in directly after the opening brace. The trailing comma joins it to the members already
    // there, so the object must have at least one.
    text.insert(brace + 1,
                R"("PreviewDefaultEffectPath": "bench_preview.json", )"
                R"("CaptureDefaultEffectPath": "bench_capture.json", )");
    // The temporary stream is flushed and closed at the end of the statement, so the file is
    // complete before the next step; the writes below use the same form.
    std::ofstream(m_strRoot + "/lucernova_param.json") << text;
    for (const char* mode : {"Preview", "Capture"}) {
      // For each mode, a packet file such as bench_preview.json names bench_preview_effects.json,
      // whose single entry is NONE. The names must match those put into the parameter file above.
      const std::string name = mode[0] == 'P' ? "bench_preview" : "bench_capture";
      std::ofstream(m_strRoot + "/" + name + ".json")
          << R"({"Type": "Effect", "Lucernova": [{"Index": 0, "Mode": ")" << mode
          << R"(", "ConfigurePath": ")" << name << R"(_effects.json"}]})";
      std::ofstream(m_strRoot + "/" + name + "_effects.json")
          << R"({"Effects": [{"EffectName": "NONE"}]})";
    }
    // Shared by the three cells below. Their default is 0; LoadEffects sets the strength later.
    const char* degree = R"("DegreeParam": {"ParamFlag": 1, "Default": 0})";
    std::ofstream(m_strRoot + "/smoothing_cells.json")
        << R"({"Effects": [{"EffectName": "RetouchFoggy", "Type": "Simple", )" << degree
        << R"(}, {"EffectName": "RetouchMoisturizing", "Type": "Simple", )"
        << R"("BeautyMap": "beauty.png", )" << degree << "}]}";
    std::ofstream(m_strRoot + "/facial_cells.json")
        << R"({"Effects": [{"EffectName": "FacialSmoothSimple", "Path": "face.png", )"
        << R"("HighFreqFactor": 0.2, )" << degree << "}]}";
    // Each packet points to the cells file of the same prefix, so the two names here must agree
    // with the files written above and with Packet.
    for (const char* name : {"smoothing", "facial"}) {
      std::ofstream(m_strRoot + "/" + name + "_packet.json")
          << R"({"Type": "Effect", "Lucernova": [{"Index": 1, "ConfigurePath": ")" << name
          << R"(_cells.json"}]})";
    }
    m_bReady = WriteBeautyMap(m_strRoot + "/beauty.png") && WriteMaterial(m_strRoot + "/face.png");
  }

  // The moisturising tone curve, 256 x 2: the mid tones lifted by up to 20 levels.
  static bool WriteBeautyMap(const std::string& path) {
    Lucernova::Image map(256, 2, Lucernova::Image::kImageFormat_RGBA, 1, 256 * 4, 0, 0);
    for (int y = 0; y < 2; ++y) {
      for (int i = 0; i < 256; ++i) {
        // The ends stay put, 0 to 0 and 255 to 255, and 128 becomes 148. The slope does not fall
        // below about 0.75, so the curve keeps rising and no tones change places.
        const long v =
            std::clamp(std::lround(i + 20.0f * std::sin(3.14159265f * i / 255.0f)), 0L, 255L);
        uint8_t* p = map.plane0 + y * map.stride0 + 4 * i;
        p[0] = p[1] = p[2] = static_cast<uint8_t>(v);
        p[3] = 255;
      }
    }
    // The encoder's success value is 1, unlike the renderer calls further down, which are compared
    // with 0.
    return Lucernova::ImageCodecs::EncodeToFile(path.c_str(), map,
                                                Lucernova::ImageCodecs::kType_PNG, 0) == 1;
  }

  // The facial smoothing material: bright at the template's centre, falling off outwards.
  static bool WriteMaterial(const std::string& path) {
    constexpr int kSide = 64;
    Lucernova::Image material(kSide, kSide, Lucernova::Image::kImageFormat_RGBA, 1, kSide * 4, 0,
                              0);
    for (int y = 0; y < kSide; ++y) {
      for (int x = 0; x < kSide; ++x) {
        // Measured from pixel centres to a point slightly below the middle of the square. The
        // value reaches 0 at a distance of 1 / 2.2, about 0.45, so the corners are black, while
        // pixel (32, 35) beside the centre gets 250.
        const float dx = (x + 0.5f) / kSide - 0.5f, dy = (y + 0.5f) / kSide - 0.55f;
        const float v = std::clamp(1.0f - 2.2f * std::sqrt(dx * dx + dy * dy), 0.0f, 1.0f);
        uint8_t* p = material.plane0 + y * material.stride0 + 4 * x;
        p[0] = p[1] = p[2] = static_cast<uint8_t>(std::lround(v * 255.0f));
        p[3] = 255;
      }
    }
    return Lucernova::ImageCodecs::EncodeToFile(path.c_str(), material,
                                                Lucernova::ImageCodecs::kType_PNG, 0) == 1;
  }

  std::string m_strTemp;
  std::string m_strRoot;
  bool m_bReady = false;
};

// ---- bare passes

GLuint MakeTexture(int width, int height, const void* pixels) {
  GLuint texture = 0;
  glGenTextures(1, &texture);
  glBindTexture(GL_TEXTURE_2D, texture);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
  // The default minifying filter expects mipmaps. With none uploaded the texture would be
  // incomplete and would not sample its pixels.
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  glBindTexture(GL_TEXTURE_2D, 0);
  return texture;
}

// Returns 0 on failure, a value GL does not give to a real shader, so callers can test for it. The
// caller deletes the shader.
GLuint Compile(GLenum type, const char* source) {
  const GLuint shader = glCreateShader(type);
  glShaderSource(shader, 1, &source, nullptr);
  glCompileShader(shader);
  GLint ok = 0;
  glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
  if (ok == 0) {
    glDeleteShader(shader);
    return 0;
  }
  return shader;
}

// Needs no vertex buffer: ids 0, 1 and 2 give corners (0, 0), (2, 0) and (0, 2), so positions (-1,
// -1), (3, -1) and (-1, 3). The triangle covers the whole viewport, and vUV runs from 0 to 1 over
// the visible part. The version line must come first, so the string starts right at it.
constexpr char kQuadVertex[] = R"(#version 300 es
out vec2 vUV;
void main() {
  vec2 corner = vec2(float((gl_VertexID << 1) & 2), float(gl_VertexID & 2));
  vUV = corner;
  gl_Position = vec4(corner * 2.0 - 1.0, 0.0, 1.0);
})";

constexpr char kCopyFragment[] = R"(#version 300 es
precision highp float;
uniform sampler2D uInput;
in vec2 vUV;
out vec4 outColor;
void main() { outColor = texture(uInput, vUV); })";

// One centre fetch and four pairs make the nine. The weights add up to 1 when the outer four are
// counted twice, so brightness is kept.
constexpr char kNineTapFragment[] = R"(#version 300 es
precision highp float;
uniform sampler2D uInput;
uniform vec2 uStep;
in vec2 vUV;
out vec4 outColor;
void main() {
  const float w[5] = float[5](0.2270270, 0.1945946, 0.1216216, 0.0540541, 0.0162162);
  vec4 sum = texture(uInput, vUV) * w[0];
  for (int i = 1; i < 5; ++i) {
    sum += texture(uInput, vUV + uStep * float(i)) * w[i];
    sum += texture(uInput, vUV - uStep * float(i)) * w[i];
  }
  outColor = sum;
})";

// One full-screen triangle from a texture into another of the same size.
class BarePass {
 public:
  BarePass(int width, int height, const char* fragment) : m_nWidth(width), m_nHeight(height) {
    const GLuint vertex = Compile(GL_VERTEX_SHADER, kQuadVertex);
    const GLuint shader = Compile(GL_FRAGMENT_SHADER, fragment);
    if (vertex != 0 && shader != 0) {
      m_program = glCreateProgram();
      glAttachShader(m_program, vertex);
      glAttachShader(m_program, shader);
      glLinkProgram(m_program);
      GLint ok = 0;
      glGetProgramiv(m_program, GL_LINK_STATUS, &ok);
      if (ok == 0) {
        glDeleteProgram(m_program);
        m_program = 0;
      }
    }
    // A shader attached to a program is only marked here and goes away with the program, so this
    // does not disturb a successful link.
    if (vertex != 0) glDeleteShader(vertex);
    if (shader != 0) glDeleteShader(shader);
    // The remaining objects are made even if the program failed, so the destructor has the same
    // set to delete; Ready reports the failure.
    m_input = MakeTexture(width, height, SkinFrame(width, height).data());
    m_output = MakeTexture(width, height, nullptr);
    glGenFramebuffers(1, &m_fbo);
    glBindFramebuffer(GL_FRAMEBUFFER, m_fbo);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, m_output, 0);
    m_bComplete = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    // Left without attributes, as the shader reads none. Binding it keeps the draw apart from
    // whatever arrays other code in the context has enabled.
    glGenVertexArrays(1, &m_vao);
  }
  ~BarePass() {
    glDeleteVertexArrays(1, &m_vao);
    glDeleteFramebuffers(1, &m_fbo);
    glDeleteTextures(1, &m_input);
    glDeleteTextures(1, &m_output);
    if (m_program != 0) glDeleteProgram(m_program);
  }
  bool Ready() const { return m_program != 0 && m_bComplete; }
  // One pass, finished.
  bool Draw() {
    // State is set again on each draw because renderers share this context and may have changed it
    // since the last one.
    glBindFramebuffer(GL_FRAMEBUFFER, m_fbo);
    glViewport(0, 0, m_nWidth, m_nHeight);
    glDisable(GL_BLEND);
    glUseProgram(m_program);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, m_input);
    glUniform1i(glGetUniformLocation(m_program, "uInput"), 0);
    // The copy shader has no uStep, so its location is -1 and the step is skipped. For the 9-tap
    // pass it is one texel to the side, 1/1920 at the preview size.
    const GLint step = glGetUniformLocation(m_program, "uStep");
    if (step >= 0) glUniform2f(step, 1.0f / m_nWidth, 0.0f);
    glBindVertexArray(m_vao);
    glDrawArrays(GL_TRIANGLES, 0, 3);
    glBindVertexArray(0);
    glUseProgram(0);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    // GL calls may return before the work is done; without this the timer would measure little
    // more than their submission.
    glFinish();
    return glGetError() == GL_NO_ERROR;
  }

 private:
  int m_nWidth, m_nHeight;
  GLuint m_program = 0, m_input = 0, m_output = 0, m_fbo = 0, m_vao = 0;
  bool m_bComplete = false;
};

// The milliseconds of a bare copy pass of a size, measured just after the call it is set
// against, so that a ratio holds when the machine's load changes during a run: the median
// of nine passes.
double CopyMillisecondsOf(int width, int height) {
  // Passes are kept per size, so shaders and textures are built once and not during each
  // comparison.
  static std::map<std::pair<int, int>, std::unique_ptr<BarePass>> passes;
  std::unique_ptr<BarePass>& copy = passes[{width, height}];
  if (!copy) copy = std::make_unique<BarePass>(width, height, kCopyFragment);
  // Zero means there is no figure, and SetRatio then leaves the counter out instead of dividing by
  // it.
  if (!copy->Ready()) return 0.0;
  // An untimed draw first, so that first-use costs stay out of the nine samples.
  copy->Draw();
  std::vector<double> ms;
  for (int i = 0; i < 9; ++i) {
    const auto start = std::chrono::steady_clock::now();
    copy->Draw();
    ms.push_back(
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
            .count());
  }
  // Puts the fifth smallest of the nine at index 4, without sorting the rest. A few slow samples
  // do not move it as they would a mean.
  std::nth_element(ms.begin(), ms.begin() + 4, ms.end());
  return ms[4];
}

// Times `call` after one untimed call and sets the counters; false from `call` fails the run.
template <class Call>
double Measure(benchmark::State& state, Call&& call) {
  if (!call()) {
    state.SkipWithError("the first call failed");
    return 0.0;
  }
  bool ok = true;
  // Read after the untimed call, so what that call allocates to set itself up is left out of the
  // per-call figures.
  const unsigned long long allocations = g_nAllocations.load();
  const unsigned long long bytes = g_nAllocatedBytes.load();
  const auto start = std::chrono::steady_clock::now();
  // call() stands before ok so that it still runs after an earlier failure; the other way round
  // the rest of the loop would be skipped and timed as nothing.
  for (auto _ : state) ok = call() && ok;
  const double ms =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  const double calls = static_cast<double>(state.iterations());
#if defined(LV_COUNTS_ALLOCATIONS)
  state.counters["allocs"] = static_cast<double>(g_nAllocations.load() - allocations) / calls;
  state.counters["bytes"] = static_cast<double>(g_nAllocatedBytes.load() - bytes) / calls;
  constexpr int kAttributedCalls = 3;
  // Done after the loop, when libraries that the calls load on demand are already in the process
  // and can be listed.
  PrepareAttribution();
  const unsigned long long library = g_nLibraryAllocations.load();
  // Tracing is on for these calls alone: walking the stack at each request is slow and would spoil
  // the timing if it ran in the loop.
  g_bAttributing.store(true);
  for (int i = 0; i < kAttributedCalls; ++i) ok = call() && ok;
  g_bAttributing.store(false);
  state.counters["lib_allocs"] =
      static_cast<double>(g_nLibraryAllocations.load() - library) / kAttributedCalls;
#else
  // Keeps the two snapshots from being reported as unused when the counters are compiled out.
  static_cast<void>(allocations);
  static_cast<void>(bytes);
#endif
  if (!ok) state.SkipWithError("a call failed");
  return ms / calls;
}

// Must follow the measured call closely, as it times the copy pass itself. A call of 6 ms against
// a copy of 1.5 ms gives 4.
void SetRatio(benchmark::State& state, double ms, int width, int height) {
  const double copy = CopyMillisecondsOf(width, height);
  if (copy > 0.0) state.counters["x_copy"] = ms / copy;
}

void BareCopy(benchmark::State& state, int width, int height) {
  if (!CallerContext()) return state.SkipWithError("no EGL context");
  BarePass pass(width, height, kCopyFragment);
  if (!pass.Ready()) return state.SkipWithError("the copy pass could not be built");
  Measure(state, [&] { return pass.Draw(); });
  // The copy is its own yardstick, so the ratio is set and not measured.
  state.counters["x_copy"] = 1.0;
}

void BareNineTap(benchmark::State& state, int width, int height) {
  if (!CallerContext()) return state.SkipWithError("no EGL context");
  BarePass pass(width, height, kNineTapFragment);
  if (!pass.Ready()) return state.SkipWithError("the 9-tap pass could not be built");
  // Measure is an argument and so finishes before SetRatio starts timing the copy.
  SetRatio(state, Measure(state, [&] { return pass.Draw(); }), width, height);
}

// ---- renderers

template <class Renderer>
bool LoadEffects(Renderer& renderer, Effects effects) {
  if (effects == Effects::kNeutral) return true;
  if (renderer.LoadEffectConfig(Lucernova::kEffectIndex_FaceRetouch,
                                BenchResources::Get().Packet(effects).c_str()) != 0) {
    return false;
  }
  // The order is load, refresh, then set the strength, so the value is given with the loaded
  // packet in place.
  renderer.RefreshEffectConfig();
  return renderer.SetEffectParamsValue(Lucernova::kParameterFlag_FaceRetouch, kStrength) == 0;
}

void PreviewTexture(benchmark::State& state, Effects effects, int faceCount) {
  if (!CallerContext()) return state.SkipWithError("no EGL context");
  if (!BenchResources::Get().Ready()) return state.SkipWithError("no resources copy");
  const int w = kPreviewWidth, h = kPreviewHeight;
  const GLuint input = MakeTexture(w, h, SkinFrame(w, h).data());
  const GLuint output = MakeTexture(w, h, nullptr);
  Lucernova::FaceFeatures faces = Faces(faceCount, w, h);
  {
    // The inner scope ends the preview before the textures it draws with are deleted below.
    Lucernova::PrismoraPreview preview;
    preview.SetResourcesPath(BenchResources::Get().Root().c_str())
        .SetEnableStandaloneThread(false);
    if (preview.Initialize() != 0 || !LoadEffects(preview, effects)) {
      state.SkipWithError("the preview could not be set up");
    } else {
      const double ms = Measure(state, [&] {
        const int result = preview.DrawTexture(static_cast<int>(input),
                                               Lucernova::kTextureType_RGBA,
                                               static_cast<int>(output),
                                               Lucernova::kTextureType_RGBA, w, h, 1, &faces,
                                               nullptr);
        // The result stays in a texture, so the GPU's work has to be waited for here to be part of
        // the time, as in BarePass::Draw.
        glFinish();
        return result == 0;
      });
      SetRatio(state, ms, w, h);
    }
    // Reached on the failed path as well, so a preview that was only partly set up is released
    // too.
    preview.Release();
  }
  glDeleteTextures(1, &input);
  glDeleteTextures(1, &output);
}

void PreviewNV21(benchmark::State& state, Effects effects, int faceCount) {
  if (!CallerContext()) return state.SkipWithError("no EGL context");
  if (!BenchResources::Get().Ready()) return state.SkipWithError("no resources copy");
  const int w = kPreviewWidth, h = kPreviewHeight;
  // Both images are made once, before Measure, so converting the frame to NV21 is not in the time
  // or the heap counts.
  Lucernova::Image input = SkinNV21(w, h);
  Lucernova::Image output(w, h, Lucernova::Image::kImageFormat_NV21, 1);
  Lucernova::FaceFeatures faces = Faces(faceCount, w, h);
  Lucernova::PrismoraPreview preview;
  preview.SetResourcesPath(BenchResources::Get().Root().c_str()).SetEnableStandaloneThread(false);
  if (preview.Initialize() != 0 || !LoadEffects(preview, effects)) {
    state.SkipWithError("the preview could not be set up");
  } else {
    const double ms =
        Measure(state, [&] { return preview.DrawTexture(&input, &output, &faces) == 0; });
    SetRatio(state, ms, w, h);
  }
  preview.Release();
}

void Capture(benchmark::State& state, Effects effects) {
  if (!CallerContext()) return state.SkipWithError("no EGL context");
  if (!BenchResources::Get().Ready()) return state.SkipWithError("no resources copy");
  const int w = kCaptureWidth, h = kCaptureHeight;
  Lucernova::Image source = SkinNV21(w, h);
  Lucernova::Image destination(w, h, Lucernova::Image::kImageFormat_NV21, 1);
  // An empty face record, so the placements in Faces, which suit a 1920 x 1080 frame, are not used
  // at the capture size.
  Lucernova::FaceFeatures faces = Faces(0, w, h);
  Lucernova::PrismoraImage capture;
  capture.SetResourcesPath(BenchResources::Get().Root().c_str());
  if (capture.Initialize() != 0 || !LoadEffects(capture, effects)) {
    state.SkipWithError("the capture could not be set up");
  } else {
    const double ms = Measure(state, [&] {
      return capture.RunCaptureImage(&source, &destination, &faces, nullptr) == 0;
    });
    SetRatio(state, ms, w, h);
  }
  capture.Release();
}

// Initialising this constant registers everything before main starts. It makes 24 benchmarks: 4
// bare passes, 18 previews and 2 captures. Nothing is drawn yet; the context and resources are
// made when the first benchmark runs.
const bool g_bRegistered = [] {
  const std::pair<int, int> sizes[] = {{kPreviewWidth, kPreviewHeight},
                                       {kCaptureWidth, kCaptureHeight}};
  auto size = [](int w, int h) { return std::to_string(w) + "x" + std::to_string(h); };
  for (const auto& [w, h] : sizes) {
    // The sizes are captured by value because the lambda runs long after this loop has ended. Real
    // time is used since waiting for the GPU takes little CPU time, which would make the calls
    // look cheaper than they are.
    benchmark::RegisterBenchmark(("BareCopy/" + size(w, h)).c_str(),
                                 [w = w, h = h](benchmark::State& s) { BareCopy(s, w, h); })
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    benchmark::RegisterBenchmark(("BareNineTap/" + size(w, h)).c_str(),
                                 [w = w, h = h](benchmark::State& s) { BareNineTap(s, w, h); })
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
  }
  const std::string preview = size(kPreviewWidth, kPreviewHeight);
  for (Effects effects : {Effects::kNeutral, Effects::kSmoothing, Effects::kFacial}) {
    for (int faces : {0, 1, 3}) {
      // Gives names such as PreviewTexture/SmoothingWhitening/1faces/1920x1080, whose parts can be
      // picked out with a filter.
      const std::string name = std::string(EffectsName(effects)) + "/" +
                               std::to_string(faces) + "faces/" + preview;
      benchmark::RegisterBenchmark(("PreviewTexture/" + name).c_str(),
                                   [effects, faces](benchmark::State& s) {
                                     PreviewTexture(s, effects, faces);
                                   })
          ->Unit(benchmark::kMillisecond)
          ->UseRealTime();
      benchmark::RegisterBenchmark(("PreviewNV21/" + name).c_str(),
                                   [effects, faces](benchmark::State& s) {
                                     PreviewNV21(s, effects, faces);
                                   })
          ->Unit(benchmark::kMillisecond)
          ->UseRealTime();
    }
  }
  // kFacial is left out because the capture runs with no face.
  for (Effects effects : {Effects::kNeutral, Effects::kSmoothing}) {
    benchmark::RegisterBenchmark(
        ("CaptureNV21/" + std::string(EffectsName(effects)) + "/" +
         size(kCaptureWidth, kCaptureHeight))
            .c_str(),
        [effects](benchmark::State& s) { Capture(s, effects); })
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
  }
  return true;
}();

}  // namespace
