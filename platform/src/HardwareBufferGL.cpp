// The GL import of hardware buffers: backing textures, the sync hooks of the buffer
// stand-in, and the EGL and GL entry points that Android's driver would answer itself.
//
// Locks: a buffer's state lock (taken by the stand-in around the hooks, and here through
// WithHardwareBufferBacking) comes before the registry mutex. The registry mutex is a
// leaf: nothing that locks a buffer or may release one runs while it is held. A buffer is
// kept alive by the references the registry entries hold, plus a temporary reference
// taken under the registry mutex while an entry's buffer is used.

#define EGL_EGLEXT_PROTOTYPES
#define GL_GLEXT_PROTOTYPES

#include "lv_platform/HardwareBufferGL.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GLES3/gl32.h>
// The extension header needs the core one first.
#include <GLES2/gl2ext.h>
#include <android/log.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "GLDriver.h"
#include "LiveContexts.h"
#include "lv_platform/YuvTarget.h"

namespace {

constexpr const char* kTag = "HardwareBufferGL";

// ---- the driver's own functions --------------------------------------------------------

struct Driver {
  decltype(&::glBindTexture) bindTexture = nullptr;
  decltype(&::glBindFramebuffer) bindFramebuffer = nullptr;
  decltype(&::glFramebufferTexture2D) framebufferTexture2D = nullptr;
  decltype(&::glDeleteTextures) deleteTextures = nullptr;
  decltype(&::glDeleteFramebuffers) deleteFramebuffers = nullptr;
  PFNGLEGLIMAGETARGETTEXTURE2DOESPROC imageTargetTexture2D = nullptr;
  PFNEGLCREATEIMAGEKHRPROC createImage = nullptr;
  PFNEGLDESTROYIMAGEKHRPROC destroyImage = nullptr;
};

const Driver& Real() {
  static const Driver driver = [] {
    Driver d;
    d.bindTexture =
        reinterpret_cast<decltype(d.bindTexture)>(lv_platform::DriverGLESProc("glBindTexture"));
    d.bindFramebuffer = reinterpret_cast<decltype(d.bindFramebuffer)>(
        lv_platform::DriverGLESProc("glBindFramebuffer"));
    d.framebufferTexture2D = reinterpret_cast<decltype(d.framebufferTexture2D)>(
        lv_platform::DriverGLESProc("glFramebufferTexture2D"));
    d.deleteTextures = reinterpret_cast<decltype(d.deleteTextures)>(
        lv_platform::DriverGLESProc("glDeleteTextures"));
    d.deleteFramebuffers = reinterpret_cast<decltype(d.deleteFramebuffers)>(
        lv_platform::DriverGLESProc("glDeleteFramebuffers"));
    // Extension functions are only reachable through the driver's eglGetProcAddress.
    const auto getProc = reinterpret_cast<decltype(&::eglGetProcAddress)>(
        lv_platform::DriverEGLProc("eglGetProcAddress"));
    if (getProc != nullptr) {
      d.imageTargetTexture2D = reinterpret_cast<PFNGLEGLIMAGETARGETTEXTURE2DOESPROC>(
          getProc("glEGLImageTargetTexture2DOES"));
      d.createImage = reinterpret_cast<PFNEGLCREATEIMAGEKHRPROC>(getProc("eglCreateImageKHR"));
      d.destroyImage = reinterpret_cast<PFNEGLDESTROYIMAGEKHRPROC>(getProc("eglDestroyImageKHR"));
    }
    return d;
  }();
  return driver;
}

// EGL has no call that sets the error of the thread, so a refused import raises its error
// with a harmless driver call that fails with that code.
void RaiseBadParameter() { eglGetPlatformDisplay(0, nullptr, nullptr); }
void RaiseBadContext(EGLDisplay display) {
  EGLint value = 0;
  eglQueryContext(display, EGL_NO_CONTEXT, EGL_CONFIG_ID, &value);
}

// ---- backing formats ---------------------------------------------------------------------

enum class BackingKind {
  kDirect,     // CPU rows are read and written as they stand
  kRgb8,       // read back through RGBA, the one read format every driver offers
  kHalf,       // RGBA16F, read back as floats
  kLuminance,  // not renderable: the GPU never writes it
  kYuv,        // RGB of each pixel, through the YUV codec
};

struct BackingFormat {
  uint32_t format;
  GLint internalFormat;
  GLenum pixelFormat;
  GLenum pixelType;
  BackingKind kind;
};

constexpr BackingFormat kBackingFormats[] = {
    {AHARDWAREBUFFER_FORMAT_R8G8B8A8_UNORM, GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE,
     BackingKind::kDirect},
    {AHARDWAREBUFFER_FORMAT_R8G8B8_UNORM, GL_RGB8, GL_RGB, GL_UNSIGNED_BYTE, BackingKind::kRgb8},
    {AHARDWAREBUFFER_FORMAT_R16G16B16A16_FLOAT, GL_RGBA16F, GL_RGBA, GL_HALF_FLOAT,
     BackingKind::kHalf},
    // R in the low bits of a little-endian word, as GL's reversed packing has it.
    {AHARDWAREBUFFER_FORMAT_R10G10B10A2_UNORM, GL_RGB10_A2, GL_RGBA, GL_UNSIGNED_INT_2_10_10_10_REV,
     BackingKind::kDirect},
    {AHARDWAREBUFFER_FORMAT_S8_UINT, GL_LUMINANCE, GL_LUMINANCE, GL_UNSIGNED_BYTE,
     BackingKind::kLuminance},
    {AHARDWAREBUFFER_FORMAT_YCrCb_420_SP, GL_RGBA16F, GL_RGBA, GL_FLOAT, BackingKind::kYuv},
    {AHARDWAREBUFFER_FORMAT_IMPLEMENTATION_DEFINED, GL_RGBA16F, GL_RGBA, GL_FLOAT,
     BackingKind::kYuv},
    {AHARDWAREBUFFER_FORMAT_Y8Cb8Cr8_420, GL_RGBA16F, GL_RGBA, GL_FLOAT, BackingKind::kYuv},
    {AHARDWAREBUFFER_FORMAT_YCbCr_P010, GL_RGBA16F, GL_RGBA, GL_FLOAT, BackingKind::kYuv},
};

const BackingFormat* FindBackingFormat(uint32_t format) {
  for (const BackingFormat& f : kBackingFormats) {
    if (f.format == format) return &f;
  }
  return nullptr;
}

// The conversion of the YUV formats: on the GPU unless a CPU codec was set.
struct YuvConversion {
  bool gpu = true;
  lv_platform::HardwareBufferYuvCodec cpu;
};

std::mutex g_codecMutex;
YuvConversion g_conversion;

YuvConversion CurrentConversion() {
  std::lock_guard<std::mutex> lock(g_codecMutex);
  return g_conversion;
}

// What a buffer the GPU conversion cannot take goes through: the same conversion on the CPU.
const lv_platform::HardwareBufferYuvCodec& CpuFallbackCodec() {
  static const lv_platform::HardwareBufferYuvCodec codec = lv_platform::YuvTargetCodec();
  return codec;
}

// Round to nearest even; overflow gives infinity.
uint16_t FloatToHalf(float value) {
  uint32_t bits = 0;
  std::memcpy(&bits, &value, sizeof(bits));
  const uint16_t sign = static_cast<uint16_t>((bits >> 16) & 0x8000u);
  const uint32_t magnitude = bits & 0x7fffffffu;
  if (magnitude >= 0x7f800000u) {
    return static_cast<uint16_t>(sign | 0x7c00u | (magnitude > 0x7f800000u ? 0x200u : 0u));
  }
  if (magnitude >= 0x477ff000u) return static_cast<uint16_t>(sign | 0x7c00u);  // >= 65520
  if (magnitude < 0x38800000u) {  // below 2^-14: a subnormal half, in units of 2^-24
    float m = 0.0f;
    std::memcpy(&m, &magnitude, sizeof(m));
    return static_cast<uint16_t>(sign | static_cast<uint16_t>(std::lrint(m * 16777216.0f)));
  }
  uint32_t half = (magnitude - 0x38000000u) >> 13;  // exponent bias 127 to 15
  const uint32_t rest = magnitude & 0x1fffu;
  if (rest > 0x1000u || (rest == 0x1000u && (half & 1u) != 0)) ++half;
  return static_cast<uint16_t>(sign | half);
}

// Where the planes of a YUV buffer lie, as the GPU conversion takes them: the luma plane
// as one texel per pixel (one byte, or the two bytes of a 16-bit sample), the interleaved
// chroma as one texel per chroma pair (two bytes, or four).
struct YuvPlanes {
  bool usable = false;   // a layout the GPU conversion handles
  bool wide = false;     // 16-bit samples with the code in the high 10 bits, else 8-bit
  bool crFirst = false;  // the interleaved chroma starts with Cr
  size_t lumaOffset = 0;
  size_t chromaOffset = 0;  // the first byte of the interleaved chroma
  uint32_t lumaRowStride = 0;
  uint32_t chromaRowStride = 0;
  GLsizei chromaWidth = 0;
  GLsizei chromaHeight = 0;
};

YuvPlanes PlanYuv(const AHardwareBuffer_Desc& desc, const lv_platform::HardwareBufferLayout& l) {
  YuvPlanes p;
  const uint32_t sample = l.bytesPerPixel;
  if (l.data == nullptr || l.planeCount < 3 || desc.width == 0 || desc.height == 0 ||
      (sample != 1 && sample != 2)) {
    return p;
  }
  const auto& luma = l.planes[0];
  const auto& cb = l.planes[1];
  const auto& cr = l.planes[2];
  const size_t first = std::min(cb.offset, cr.offset);
  const size_t second = std::max(cb.offset, cr.offset);
  if (luma.pixelStride != sample || cb.pixelStride != 2 * sample || cr.pixelStride != 2 * sample ||
      cb.rowStride != cr.rowStride || second - first != sample || luma.rowStride % sample != 0 ||
      cb.rowStride % (2 * sample) != 0) {
    return p;
  }
  const uint64_t width = desc.width;
  const uint64_t height = desc.height;
  const uint64_t chromaWidth = (width + 1) / 2;
  const uint64_t chromaHeight = (height + 1) / 2;
  if (luma.rowStride < width * sample || cb.rowStride < chromaWidth * 2 * sample ||
      luma.offset + (height - 1) * luma.rowStride + width * sample > l.size ||
      first + (chromaHeight - 1) * cb.rowStride + chromaWidth * 2 * sample > l.size) {
    return p;
  }
  p.usable = true;
  p.wide = sample == 2;
  p.crFirst = cr.offset < cb.offset;
  p.lumaOffset = luma.offset;
  p.chromaOffset = first;
  p.lumaRowStride = luma.rowStride;
  p.chromaRowStride = cb.rowStride;
  p.chromaWidth = static_cast<GLsizei>(chromaWidth);
  p.chromaHeight = static_cast<GLsizei>(chromaHeight);
  return p;
}

// GL objects of one backing, made in its context when first needed and kept until the
// backing goes. Every name is 0 until made.
struct BackingObjects {
  GLuint backingFramebuffer = 0;  // the backing attached
  // The planes of a YUV buffer as textures, each attached to its own frame buffer.
  GLuint planeTextures[2] = {0, 0};
  GLuint planeFramebuffers[2] = {0, 0};
  GLuint vertexArray = 0;
  GLuint fillProgram = 0;           // planes to backing
  GLuint packPrograms[2] = {0, 0};  // backing to the luma plane, to the chroma plane
  bool planesFailed = false;
  bool fillFailed = false;
  bool packFailed = false;
  // Read-back rows that cannot go straight into the CPU memory, sized at first use.
  std::vector<uint8_t> staging;
};

// The backing as one context holds it: in the context of the buffer's first import, the
// texture the backing was made as; in every other context, a texture of the shared image
// made from it. All of them hold the same storage, so a fill or a read-back in any one of
// them serves all.
struct BackingView {
  EGLDisplay display = EGL_NO_DISPLAY;
  EGLContext context = EGL_NO_CONTEXT;
  uint64_t serial = 0;  // the context's, when the view was made
  GLuint texture = 0;
  BackingObjects objects;
};

// The view's context is still the one it was made in; a destroyed context took the view's
// objects with it.
bool Alive(const BackingView& v) { return lv_platform::LiveContextSerial(v.context) == v.serial; }

// What the GL side keeps of one imported buffer (the backing slot's `owner`); guarded by
// the buffer's state lock.
struct BackingRecord {
  const BackingFormat* format = nullptr;
  AHardwareBuffer_Desc desc{};
  lv_platform::HardwareBufferLayout layout;
  YuvPlanes yuv;
  // Made from the first view's texture; the views of the other contexts hold it.
  EGLDisplay display = EGL_NO_DISPLAY;
  EGLImageKHR sharedImage = EGL_NO_IMAGE_KHR;
  std::vector<BackingView> views;
  EGLContext lastWriter = EGL_NO_CONTEXT;  // the context that last drew into the buffer
};

class IntegerState {
 public:
  explicit IntegerState(GLenum name) : m_name(name) { glGetIntegerv(name, &m_value); }
  GLint Value() const { return m_value; }

 private:
  GLenum m_name;
  GLint m_value = 0;
};

// Pixel-store values of one direction (unpack or pack), set to tight rows of `rowLength`
// pixels for the scope and restored afterwards, with no pixel buffer bound.
class PixelStoreScope {
 public:
  PixelStoreScope(bool unpack, GLint rowLength) : m_bUnpack(unpack) {
    const GLenum names[] = {RowLength(), SkipRows(), SkipPixels(), Alignment()};
    for (int i = 0; i < 4; ++i) glGetIntegerv(names[i], &m_saved[i]);
    glGetIntegerv(unpack ? GL_PIXEL_UNPACK_BUFFER_BINDING : GL_PIXEL_PACK_BUFFER_BINDING,
                  &m_savedBuffer);
    glBindBuffer(BufferTarget(), 0);
    glPixelStorei(RowLength(), rowLength);
    glPixelStorei(SkipRows(), 0);
    glPixelStorei(SkipPixels(), 0);
    glPixelStorei(Alignment(), 1);
  }
  ~PixelStoreScope() {
    const GLenum names[] = {RowLength(), SkipRows(), SkipPixels(), Alignment()};
    for (int i = 0; i < 4; ++i) glPixelStorei(names[i], m_saved[i]);
    glBindBuffer(BufferTarget(), static_cast<GLuint>(m_savedBuffer));
  }
  PixelStoreScope(const PixelStoreScope&) = delete;
  PixelStoreScope& operator=(const PixelStoreScope&) = delete;

 private:
  GLenum RowLength() const { return m_bUnpack ? GL_UNPACK_ROW_LENGTH : GL_PACK_ROW_LENGTH; }
  GLenum SkipRows() const { return m_bUnpack ? GL_UNPACK_SKIP_ROWS : GL_PACK_SKIP_ROWS; }
  GLenum SkipPixels() const { return m_bUnpack ? GL_UNPACK_SKIP_PIXELS : GL_PACK_SKIP_PIXELS; }
  GLenum Alignment() const { return m_bUnpack ? GL_UNPACK_ALIGNMENT : GL_PACK_ALIGNMENT; }
  GLenum BufferTarget() const { return m_bUnpack ? GL_PIXEL_UNPACK_BUFFER : GL_PIXEL_PACK_BUFFER; }

  bool m_bUnpack;
  GLint m_saved[4] = {};
  GLint m_savedBuffer = 0;
};

GLsizei Width(const BackingRecord& r) { return static_cast<GLsizei>(r.desc.width); }
GLsizei Height(const BackingRecord& r) { return static_cast<GLsizei>(r.desc.height); }
GLint RowPixels(const BackingRecord& r) {
  return static_cast<GLint>(r.layout.planes[0].rowStride / r.layout.bytesPerPixel);
}

// ---- the conversion passes of YUV buffers --------------------------------------------------

// The drawing state of the caller, saved for the scope and restored afterwards; within it
// nothing the caller enabled alters a draw of ours into a frame buffer of ours. Texture
// units 0 and 1 are the ones used, with no sampler object bound.
class DrawStateScope {
 public:
  DrawStateScope() {
    glGetIntegerv(GL_CURRENT_PROGRAM, &m_program);
    glGetIntegerv(GL_ACTIVE_TEXTURE, &m_activeTexture);
    for (GLuint unit = 0; unit < kUnits; ++unit) {
      glActiveTexture(GL_TEXTURE0 + unit);
      glGetIntegerv(GL_TEXTURE_BINDING_2D, &m_textures[unit]);
      glGetIntegerv(GL_SAMPLER_BINDING, &m_samplers[unit]);
      if (m_samplers[unit] != 0) glBindSampler(unit, 0);
    }
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &m_drawFramebuffer);
    glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &m_readFramebuffer);
    glGetIntegerv(GL_VIEWPORT, m_viewport);
    glGetIntegerv(GL_VERTEX_ARRAY_BINDING, &m_vertexArray);
    glGetIntegerv(GL_ARRAY_BUFFER_BINDING, &m_arrayBuffer);
    // ES 3.2 keeps the mask and blending per draw buffer; only buffer 0 is drawn here.
    GLint major = 0;
    GLint minor = 0;
    glGetIntegerv(GL_MAJOR_VERSION, &major);
    glGetIntegerv(GL_MINOR_VERSION, &minor);
    m_bIndexed = major > 3 || (major == 3 && minor >= 2);
    if (m_bIndexed) {
      glGetBooleani_v(GL_COLOR_WRITEMASK, 0, m_colorMask);
      glColorMaski(0, GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
      m_bBlend = glIsEnabledi(GL_BLEND, 0);
      if (m_bBlend) glDisablei(GL_BLEND, 0);
    } else {
      glGetBooleanv(GL_COLOR_WRITEMASK, m_colorMask);
      glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
      m_bBlend = glIsEnabled(GL_BLEND);
      if (m_bBlend) glDisable(GL_BLEND);
    }
    for (size_t i = 0; i < kCapabilityCount; ++i) {
      m_enabled[i] = glIsEnabled(kCapabilities[i]);
      if (m_enabled[i]) glDisable(kCapabilities[i]);
    }
  }
  ~DrawStateScope() {
    for (size_t i = 0; i < kCapabilityCount; ++i) {
      if (m_enabled[i]) glEnable(kCapabilities[i]);
    }
    if (m_bIndexed) {
      if (m_bBlend) glEnablei(GL_BLEND, 0);
      glColorMaski(0, m_colorMask[0], m_colorMask[1], m_colorMask[2], m_colorMask[3]);
    } else {
      if (m_bBlend) glEnable(GL_BLEND);
      glColorMask(m_colorMask[0], m_colorMask[1], m_colorMask[2], m_colorMask[3]);
    }
    glBindBuffer(GL_ARRAY_BUFFER, static_cast<GLuint>(m_arrayBuffer));
    glBindVertexArray(static_cast<GLuint>(m_vertexArray));
    glViewport(m_viewport[0], m_viewport[1], m_viewport[2], m_viewport[3]);
    // A restore, not a use: the driver's own binds, which mark nothing GPU-written.
    Real().bindFramebuffer(GL_DRAW_FRAMEBUFFER, static_cast<GLuint>(m_drawFramebuffer));
    Real().bindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(m_readFramebuffer));
    for (GLuint unit = 0; unit < kUnits; ++unit) {
      glActiveTexture(GL_TEXTURE0 + unit);
      Real().bindTexture(GL_TEXTURE_2D, static_cast<GLuint>(m_textures[unit]));
      if (m_samplers[unit] != 0) glBindSampler(unit, static_cast<GLuint>(m_samplers[unit]));
    }
    glActiveTexture(static_cast<GLenum>(m_activeTexture));
    glUseProgram(static_cast<GLuint>(m_program));
  }
  DrawStateScope(const DrawStateScope&) = delete;
  DrawStateScope& operator=(const DrawStateScope&) = delete;

 private:
  static constexpr GLuint kUnits = 2;
  // Blending is per draw buffer and handled apart; depth and stencil tests pass without
  // those attachments, and multisampling does not apply to single-sampled targets.
  static constexpr GLenum kCapabilities[] = {GL_SCISSOR_TEST, GL_CULL_FACE, GL_RASTERIZER_DISCARD,
                                             GL_DITHER};
  static constexpr size_t kCapabilityCount = sizeof(kCapabilities) / sizeof(kCapabilities[0]);

  GLint m_program = 0;
  GLint m_activeTexture = GL_TEXTURE0;
  GLint m_textures[kUnits] = {};
  GLint m_samplers[kUnits] = {};
  GLint m_drawFramebuffer = 0;
  GLint m_readFramebuffer = 0;
  GLint m_viewport[4] = {};
  GLint m_vertexArray = 0;
  GLint m_arrayBuffer = 0;
  GLboolean m_colorMask[4] = {GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE};
  bool m_bIndexed = false;
  GLboolean m_bBlend = GL_FALSE;
  GLboolean m_enabled[kCapabilityCount] = {};
};

// The conversion of YuvTarget.h, step for step as its CPU codec does it, so both give the
// same codes but for the rounding of the half-float backing.
constexpr const char* kConversionHeader = R"(
precision highp float;
precision highp int;
precision highp sampler2D;
const float kKr = 0.299;
const float kKb = 0.114;
const float kKg = 1.0 - kKr - kKb;
out vec4 o_color;
// The byte of a unorm8 channel.
float Byte(float v) { return floor(v * 255.0 + 0.5); }
// The 10-bit code of a 16-bit little-endian sample, as 0..1.
float Wide(vec2 bytes) { return floor((Byte(bytes.x) + Byte(bytes.y) * 256.0) / 64.0) / 1023.0; }
// Nearest code of a value in 0..1; out of range and NaN clamp.
float Quantize(float v, float maxCode) {
  if (!(v > 0.0)) return 0.0;
  if (v >= 1.0) return maxCode;
  return floor(v * maxCode + 0.5);
}
// The two bytes of a 10-bit code in the high bits of a 16-bit sample, as unorm8 values.
vec2 WideBytes(float code) {
  float word = code * 64.0;
  float high = floor(word / 256.0);
  return vec2(word - high * 256.0, high) / 255.0;
}
float LumaOf(vec3 c) { return kKr * c.r + kKg * c.g + kKb * c.b; }
float CbOf(vec3 c) { return (kKr * (c.b - c.r) + kKg * (c.b - c.g)) / (2.0 - 2.0 * kKb) + 0.5; }
float CrOf(vec3 c) { return (kKg * (c.r - c.g) + kKb * (c.r - c.b)) / (2.0 - 2.0 * kKr) + 0.5; }
)";

constexpr const char* kFullScreenVertex = R"(#version 300 es
void main() {
  vec2 p = vec2(float((gl_VertexID << 1) & 2), float(gl_VertexID & 2));
  gl_Position = vec4(p * 2.0 - 1.0, 0.0, 1.0);
}
)";

// Planes (unit 0 luma, unit 1 chroma) to the RGB of each pixel.
constexpr const char* kFillFragment = R"(
uniform sampler2D u_luma;
uniform sampler2D u_chroma;
void main() {
  ivec2 p = ivec2(gl_FragCoord.xy);
  vec4 l = texelFetch(u_luma, p, 0);
  vec4 c = texelFetch(u_chroma, p / 2, 0);
#if WIDE
  float y = Wide(l.rg);
  vec2 pair = vec2(Wide(c.rg), Wide(c.ba));
#else
  float y = Byte(l.r) / 255.0;
  vec2 pair = vec2(Byte(c.r), Byte(c.g)) / 255.0;
#endif
#if CR_FIRST
  float cb = pair.y;
  float cr = pair.x;
#else
  float cb = pair.x;
  float cr = pair.y;
#endif
  float r = y + (2.0 - 2.0 * kKr) * (cr - 0.5);
  float b = y + (2.0 - 2.0 * kKb) * (cb - 0.5);
  o_color = vec4(r, (y - kKr * r - kKb * b) / kKg, b, 1.0);
}
)";

// The backing (unit 0) to the luma plane.
constexpr const char* kPackLumaFragment = R"(
uniform sampler2D u_rgb;
void main() {
  float y = LumaOf(texelFetch(u_rgb, ivec2(gl_FragCoord.xy), 0).rgb);
#if WIDE
  o_color = vec4(WideBytes(Quantize(y, 1023.0)), 0.0, 0.0);
#else
  o_color = vec4(Quantize(y, 255.0) / 255.0, 0.0, 0.0, 0.0);
#endif
}
)";

// The backing (unit 0) to the chroma plane: each 2x2 block averaged, a block at an odd
// right or bottom edge over the pixels it has.
constexpr const char* kPackChromaFragment = R"(
uniform sampler2D u_rgb;
void main() {
  ivec2 p = ivec2(gl_FragCoord.xy) * 2;
  bool right = p.x + 1 < SIZE.x;
  bool below = p.y + 1 < SIZE.y;
  vec3 c = texelFetch(u_rgb, p, 0).rgb;
  float cb = CbOf(c);
  float cr = CrOf(c);
  float count = 1.0;
  if (right) {
    c = texelFetch(u_rgb, p + ivec2(1, 0), 0).rgb;
    cb += CbOf(c);
    cr += CrOf(c);
    count += 1.0;
  }
  if (below) {
    c = texelFetch(u_rgb, p + ivec2(0, 1), 0).rgb;
    cb += CbOf(c);
    cr += CrOf(c);
    count += 1.0;
    if (right) {
      c = texelFetch(u_rgb, p + ivec2(1, 1), 0).rgb;
      cb += CbOf(c);
      cr += CrOf(c);
      count += 1.0;
    }
  }
  cb /= count;
  cr /= count;
#if CR_FIRST
  vec2 pair = vec2(cr, cb);
#else
  vec2 pair = vec2(cb, cr);
#endif
#if WIDE
  o_color = vec4(WideBytes(Quantize(pair.x, 1023.0)), WideBytes(Quantize(pair.y, 1023.0)));
#else
  o_color = vec4(Quantize(pair.x, 255.0) / 255.0, Quantize(pair.y, 255.0) / 255.0, 0.0, 0.0);
#endif
}
)";

GLuint CompileShader(GLenum type, const std::string& source) {
  const GLuint shader = glCreateShader(type);
  const char* text = source.c_str();
  glShaderSource(shader, 1, &text, nullptr);
  glCompileShader(shader);
  GLint ok = GL_FALSE;
  glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
  if (ok != GL_TRUE) {
    char log[1024] = {};
    glGetShaderInfoLog(shader, sizeof(log), nullptr, log);
    __android_log_print(ANDROID_LOG_WARN, kTag, "conversion shader not compiled: %s", log);
  }
  return shader;
}

// A linked program of the full-screen vertex shader and `fragment` under `defines`, its
// samplers on units 0 and 1 in the order given; 0 when it does not link. The caller's
// program is restored by the enclosing DrawStateScope.
GLuint BuildConversionProgram(const std::string& defines, const char* fragment,
                              const char* sampler0, const char* sampler1) {
  const GLuint vertex = CompileShader(GL_VERTEX_SHADER, kFullScreenVertex);
  const GLuint pixel =
      CompileShader(GL_FRAGMENT_SHADER,
                    std::string("#version 300 es\n") + defines + kConversionHeader + fragment);
  GLuint program = glCreateProgram();
  glAttachShader(program, vertex);
  glAttachShader(program, pixel);
  glLinkProgram(program);
  glDeleteShader(vertex);
  glDeleteShader(pixel);
  GLint ok = GL_FALSE;
  glGetProgramiv(program, GL_LINK_STATUS, &ok);
  if (ok != GL_TRUE) {
    char log[1024] = {};
    glGetProgramInfoLog(program, sizeof(log), nullptr, log);
    __android_log_print(ANDROID_LOG_WARN, kTag, "conversion program not linked: %s", log);
    glDeleteProgram(program);
    return 0;
  }
  glUseProgram(program);
  glUniform1i(glGetUniformLocation(program, sampler0), 0);
  if (sampler1 != nullptr) glUniform1i(glGetUniformLocation(program, sampler1), 1);
  return program;
}

std::string ConversionDefines(const BackingRecord& r) {
  return std::string("#define WIDE ") + (r.yuv.wide ? "1" : "0") + "\n#define CR_FIRST " +
         (r.yuv.crFirst ? "1" : "0") + "\n#define SIZE ivec2(" + std::to_string(r.desc.width) +
         ", " + std::to_string(r.desc.height) + ")\n";
}

// A frame buffer with `texture` as its only colour attachment, left bound for reading; 0
// when it is not complete.
GLuint MakeFramebuffer(GLuint texture) {
  GLuint framebuffer = 0;
  glGenFramebuffers(1, &framebuffer);
  Real().bindFramebuffer(GL_READ_FRAMEBUFFER, framebuffer);
  Real().framebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
  if (glCheckFramebufferStatus(GL_READ_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
    Real().deleteFramebuffers(1, &framebuffer);
    return 0;
  }
  return framebuffer;
}

// The plane textures, their frame buffers and the vertex array of a YUV backing; false
// when they cannot be made. Within a DrawStateScope.
bool EnsurePlaneObjects(const BackingRecord& r, BackingObjects& o) {
  if (o.planesFailed) return false;
  if (o.planeTextures[0] != 0) return true;
  const GLenum formats[2] = {static_cast<GLenum>(r.yuv.wide ? GL_RG8 : GL_R8),
                             static_cast<GLenum>(r.yuv.wide ? GL_RGBA8 : GL_RG8)};
  const GLsizei widths[2] = {Width(r), r.yuv.chromaWidth};
  const GLsizei heights[2] = {Height(r), r.yuv.chromaHeight};
  glGenTextures(2, o.planeTextures);
  for (int i = 0; i < 2; ++i) {
    Real().bindTexture(GL_TEXTURE_2D, o.planeTextures[i]);
    glTexStorage2D(GL_TEXTURE_2D, 1, formats[i], widths[i], heights[i]);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    o.planeFramebuffers[i] = MakeFramebuffer(o.planeTextures[i]);
  }
  glGenVertexArrays(1, &o.vertexArray);
  if (o.planeFramebuffers[0] == 0 || o.planeFramebuffers[1] == 0 || o.vertexArray == 0) {
    __android_log_print(ANDROID_LOG_WARN, kTag,
                        "plane targets of a %ux%u buffer not made; converting on the CPU",
                        r.desc.width, r.desc.height);
    o.planesFailed = true;
    return false;
  }
  return true;
}

bool EnsureBackingFramebuffer(BackingView& v) {
  if (v.objects.backingFramebuffer == 0) v.objects.backingFramebuffer = MakeFramebuffer(v.texture);
  return v.objects.backingFramebuffer != 0;
}

void DrawFullScreen(const BackingObjects& o, GLuint program, GLuint framebuffer, GLsizei width,
                    GLsizei height) {
  Real().bindFramebuffer(GL_FRAMEBUFFER, framebuffer);
  glViewport(0, 0, width, height);
  glUseProgram(program);
  glBindVertexArray(o.vertexArray);
  glDrawArrays(GL_TRIANGLES, 0, 3);
}

// The planes into the backing on the GPU; false when that cannot be done here. The
// view's context is current.
bool FillYuvOnGpu(const BackingRecord& r, BackingView& v) {
  BackingObjects& o = v.objects;
  if (!r.yuv.usable || o.fillFailed) return false;
  DrawStateScope state;
  if (!EnsurePlaneObjects(r, o)) return false;
  if (!EnsureBackingFramebuffer(v)) {
    o.fillFailed = true;
    return false;
  }
  if (o.fillProgram == 0) {
    o.fillProgram =
        BuildConversionProgram(ConversionDefines(r), kFillFragment, "u_luma", "u_chroma");
    if (o.fillProgram == 0) {
      o.fillFailed = true;
      return false;
    }
  }
  const uint32_t sample = r.layout.bytesPerPixel;
  const GLenum lumaFormat = r.yuv.wide ? GL_RG : GL_RED;
  const GLenum chromaFormat = r.yuv.wide ? GL_RGBA : GL_RG;
  {
    PixelStoreScope store(true, static_cast<GLint>(r.yuv.lumaRowStride / sample));
    glActiveTexture(GL_TEXTURE0);
    Real().bindTexture(GL_TEXTURE_2D, o.planeTextures[0]);
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, Width(r), Height(r), lumaFormat, GL_UNSIGNED_BYTE,
                    r.layout.data + r.yuv.lumaOffset);
  }
  {
    PixelStoreScope store(true, static_cast<GLint>(r.yuv.chromaRowStride / (2 * sample)));
    glActiveTexture(GL_TEXTURE1);
    Real().bindTexture(GL_TEXTURE_2D, o.planeTextures[1]);
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, r.yuv.chromaWidth, r.yuv.chromaHeight, chromaFormat,
                    GL_UNSIGNED_BYTE, r.layout.data + r.yuv.chromaOffset);
  }
  DrawFullScreen(o, o.fillProgram, o.backingFramebuffer, Width(r), Height(r));
  return true;
}

// The frame buffer bound for reading, `width` x `height` texels of `channels` bytes, into
// rows `rowStride` bytes apart from `first`. Straight into the memory when the driver reads
// this format, else through RGBA, the one read every driver offers.
void ReadPlane(BackingObjects& o, GLsizei width, GLsizei height, uint32_t channels,
               uint32_t rowStride, uint8_t* first) {
  const GLenum format = channels == 1 ? GL_RED : channels == 2 ? GL_RG : GL_RGBA;
  GLint readFormat = GL_RGBA;
  GLint readType = GL_UNSIGNED_BYTE;
  if (channels != 4) {
    glGetIntegerv(GL_IMPLEMENTATION_COLOR_READ_FORMAT, &readFormat);
    glGetIntegerv(GL_IMPLEMENTATION_COLOR_READ_TYPE, &readType);
  }
  if (static_cast<GLenum>(readFormat) == format && readType == GL_UNSIGNED_BYTE) {
    PixelStoreScope store(false, static_cast<GLint>(rowStride / channels));
    glReadPixels(0, 0, width, height, format, GL_UNSIGNED_BYTE, first);
    return;
  }
  const size_t rowTexels = static_cast<size_t>(width);
  o.staging.resize(std::max(o.staging.size(), rowTexels * static_cast<size_t>(height) * 4));
  {
    PixelStoreScope store(false, 0);
    glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, o.staging.data());
  }
  for (size_t y = 0; y < static_cast<size_t>(height); ++y) {
    uint8_t* row = first + y * rowStride;
    const uint8_t* src = o.staging.data() + y * rowTexels * 4;
    for (size_t x = 0; x < rowTexels; ++x) std::memcpy(row + x * channels, src + x * 4, channels);
  }
}

// The backing packed into the planes on the GPU; false when that cannot be done here. The
// view's context is current.
bool PackYuvOnGpu(const BackingRecord& r, BackingView& v) {
  BackingObjects& o = v.objects;
  if (!r.yuv.usable || o.packFailed) return false;
  DrawStateScope state;
  if (!EnsurePlaneObjects(r, o)) return false;
  if (o.packPrograms[0] == 0) {
    const std::string defines = ConversionDefines(r);
    o.packPrograms[0] = BuildConversionProgram(defines, kPackLumaFragment, "u_rgb", nullptr);
    o.packPrograms[1] = BuildConversionProgram(defines, kPackChromaFragment, "u_rgb", nullptr);
    if (o.packPrograms[0] == 0 || o.packPrograms[1] == 0) {
      o.packFailed = true;
      return false;
    }
  }
  glActiveTexture(GL_TEXTURE0);
  Real().bindTexture(GL_TEXTURE_2D, v.texture);
  const uint32_t sample = r.layout.bytesPerPixel;
  DrawFullScreen(o, o.packPrograms[0], o.planeFramebuffers[0], Width(r), Height(r));
  ReadPlane(o, Width(r), Height(r), sample, r.yuv.lumaRowStride, r.layout.data + r.yuv.lumaOffset);
  DrawFullScreen(o, o.packPrograms[1], o.planeFramebuffers[1], r.yuv.chromaWidth,
                 r.yuv.chromaHeight);
  ReadPlane(o, r.yuv.chromaWidth, r.yuv.chromaHeight, 2 * sample, r.yuv.chromaRowStride,
            r.layout.data + r.yuv.chromaOffset);
  return true;
}

// ---- filling and reading back ---------------------------------------------------------------

// CPU memory to backing; the view's context is current.
void FillStorage(const BackingRecord& r, BackingView& v) {
  const GLuint texture = v.texture;
  if (r.format->kind == BackingKind::kYuv) {
    const YuvConversion conversion = CurrentConversion();
    if (conversion.gpu && FillYuvOnGpu(r, v)) return;
    const lv_platform::HardwareBufferYuvCodec& codec =
        conversion.gpu ? CpuFallbackCodec() : conversion.cpu;
    const size_t pixels = static_cast<size_t>(r.desc.width) * r.desc.height;
    std::vector<float> rgba(pixels * 4, 0.0f);
    for (size_t i = 0; i < pixels; ++i) rgba[i * 4 + 3] = 1.0f;
    if (codec.toBacking) codec.toBacking(r.desc, r.layout, rgba.data());
    const IntegerState savedTexture(GL_TEXTURE_BINDING_2D);
    Real().bindTexture(GL_TEXTURE_2D, texture);
    {
      PixelStoreScope store(true, 0);
      glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, Width(r), Height(r), GL_RGBA, GL_FLOAT, rgba.data());
    }
    Real().bindTexture(GL_TEXTURE_2D, static_cast<GLuint>(savedTexture.Value()));
    return;
  }
  const IntegerState savedTexture(GL_TEXTURE_BINDING_2D);
  Real().bindTexture(GL_TEXTURE_2D, texture);
  {
    PixelStoreScope store(true, RowPixels(r));
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, Width(r), Height(r), r.format->pixelFormat,
                    r.format->pixelType, r.layout.data);
  }
  Real().bindTexture(GL_TEXTURE_2D, static_cast<GLuint>(savedTexture.Value()));
}

// CPU memory to backing; the view's context is current. The other contexts of the buffer
// read the storage without this context's commands, so those are done before it returns.
void FillBacking(const BackingRecord& r, BackingView& v) {
  FillStorage(r, v);
  const auto others = std::count_if(r.views.begin(), r.views.end(),
                                    [&](const BackingView& o) { return &o != &v && Alive(o); });
  if (others > 0) glFinish();
}

// Backing to CPU memory; the view's context is current.
void ReadBacking(const BackingRecord& r, BackingView& v) {
  if (r.format->kind == BackingKind::kLuminance) return;
  YuvConversion conversion;
  if (r.format->kind == BackingKind::kYuv) {
    conversion = CurrentConversion();
    if (conversion.gpu && PackYuvOnGpu(r, v)) return;
    if (!conversion.gpu) {
      if (!conversion.cpu.fromBacking) return;
    } else {
      conversion.cpu = CpuFallbackCodec();
    }
  }
  const IntegerState savedFramebuffer(GL_READ_FRAMEBUFFER_BINDING);
  if (EnsureBackingFramebuffer(v)) {
    Real().bindFramebuffer(GL_READ_FRAMEBUFFER, v.objects.backingFramebuffer);
    const size_t width = r.desc.width;
    const size_t height = r.desc.height;
    const size_t rowStride = r.layout.planes[0].rowStride;
    std::vector<uint8_t>& staging = v.objects.staging;
    switch (r.format->kind) {
      case BackingKind::kDirect: {
        PixelStoreScope store(false, RowPixels(r));
        glReadPixels(0, 0, Width(r), Height(r), r.format->pixelFormat, r.format->pixelType,
                     r.layout.data);
        break;
      }
      case BackingKind::kRgb8: {
        staging.resize(std::max(staging.size(), width * height * 4));
        {
          PixelStoreScope store(false, 0);
          glReadPixels(0, 0, Width(r), Height(r), GL_RGBA, GL_UNSIGNED_BYTE, staging.data());
        }
        for (size_t y = 0; y < height; ++y) {
          uint8_t* row = r.layout.data + y * rowStride;
          const uint8_t* src = staging.data() + y * width * 4;
          for (size_t x = 0; x < width; ++x) std::memcpy(row + x * 3, src + x * 4, 3);
        }
        break;
      }
      case BackingKind::kHalf: {
        staging.resize(std::max(staging.size(), width * height * 4 * sizeof(float)));
        {
          PixelStoreScope store(false, 0);
          glReadPixels(0, 0, Width(r), Height(r), GL_RGBA, GL_FLOAT, staging.data());
        }
        for (size_t y = 0; y < height; ++y) {
          uint8_t* row = r.layout.data + y * rowStride;
          const uint8_t* src = staging.data() + y * width * 4 * sizeof(float);
          for (size_t i = 0; i < width * 4; ++i) {
            float value = 0.0f;
            std::memcpy(&value, src + i * sizeof(float), sizeof(value));
            const uint16_t half = FloatToHalf(value);
            std::memcpy(row + i * 2, &half, sizeof(half));
          }
        }
        break;
      }
      case BackingKind::kYuv: {
        // Only when the GPU conversion could not run, or a CPU codec is set.
        std::vector<float> rgba(width * height * 4);
        {
          PixelStoreScope store(false, 0);
          glReadPixels(0, 0, Width(r), Height(r), GL_RGBA, GL_FLOAT, rgba.data());
        }
        conversion.cpu.fromBacking(r.desc, rgba.data(), r.layout);
        break;
      }
      case BackingKind::kLuminance:
        break;
    }
  }
  Real().bindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(savedFramebuffer.Value()));
}

// Deletes the GL objects kept for a backing; its context is current.
void DeleteBackingObjects(BackingObjects& o) {
  const GLuint framebuffers[3] = {o.backingFramebuffer, o.planeFramebuffers[0],
                                  o.planeFramebuffers[1]};
  Real().deleteFramebuffers(3, framebuffers);
  Real().deleteTextures(2, o.planeTextures);
  if (o.vertexArray != 0) glDeleteVertexArrays(1, &o.vertexArray);
  for (GLuint program : {o.fillProgram, o.packPrograms[0], o.packPrograms[1]}) {
    if (program != 0) glDeleteProgram(program);
  }
  o = BackingObjects();
}

// The view's texture and objects; its context is current.
void DeleteView(BackingView& v) {
  DeleteBackingObjects(v.objects);
  Real().deleteTextures(1, &v.texture);
  v.texture = 0;
}

// Views dropped while their context was current on another thread. Each is deleted at the
// next stand-in call in its context; those of destroyed contexts are forgotten.
struct OrphanViews {
  std::mutex mutex;  // a leaf, like the registry's
  std::vector<BackingView> views;
  std::atomic<size_t> count{0};
};

// Never destroyed: GL calls can still arrive from static destructors at exit.
OrphanViews& Orphans() {
  static OrphanViews* orphans = new OrphanViews();
  return *orphans;
}

void CollectOrphans() {
  OrphanViews& orphans = Orphans();
  if (orphans.count.load(std::memory_order_acquire) == 0) return;
  const EGLContext current = eglGetCurrentContext();
  std::vector<BackingView> mine;
  {
    std::lock_guard<std::mutex> lock(orphans.mutex);
    for (auto it = orphans.views.begin(); it != orphans.views.end();) {
      if (Alive(*it) && it->context != current) {
        ++it;
        continue;
      }
      if (Alive(*it)) mine.push_back(std::move(*it));
      it = orphans.views.erase(it);
    }
    orphans.count.store(orphans.views.size(), std::memory_order_release);
  }
  for (BackingView& v : mine) DeleteView(v);
}

// The view of a live context, or null.
BackingView* FindView(BackingRecord& r, EGLContext context) {
  for (BackingView& v : r.views) {
    if (v.context == context && Alive(v)) return &v;
  }
  return nullptr;
}

// The view of the current context, made from the shared image when it has none; null when
// it cannot be made.
BackingView* EnsureView(BackingRecord& r) {
  const EGLContext current = eglGetCurrentContext();
  if (BackingView* v = FindView(r, current)) return v;
  // Views of destroyed contexts went with them.
  r.views.erase(std::remove_if(r.views.begin(), r.views.end(),
                               [](const BackingView& v) { return !Alive(v); }),
                r.views.end());
  if (current == EGL_NO_CONTEXT || r.sharedImage == EGL_NO_IMAGE_KHR ||
      Real().imageTargetTexture2D == nullptr) {
    return nullptr;
  }
  GLuint texture = 0;
  glGenTextures(1, &texture);
  if (texture == 0) return nullptr;
  const IntegerState savedTexture(GL_TEXTURE_BINDING_2D);
  Real().bindTexture(GL_TEXTURE_2D, texture);
  Real().imageTargetTexture2D(GL_TEXTURE_2D, r.sharedImage);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  Real().bindTexture(GL_TEXTURE_2D, static_cast<GLuint>(savedTexture.Value()));
  BackingView view;
  view.display = eglGetCurrentDisplay();
  view.context = current;
  view.serial = lv_platform::LiveContextSerial(current);
  view.texture = texture;
  r.views.push_back(std::move(view));
  return &r.views.back();
}

// Runs `fn` on a view with its context current: the current context's (made there when it
// has none) or, with no context current on this thread, the first view whose context can
// be made current here, `preferred`'s first; that context is released afterwards. False
// when there is none.
template <typename Fn>
bool InAView(BackingRecord& r, EGLContext preferred, Fn fn) {
  if (eglGetCurrentContext() != EGL_NO_CONTEXT) {
    BackingView* v = EnsureView(r);
    if (v == nullptr) return false;
    fn(*v);
    return true;
  }
  std::vector<size_t> order;
  for (size_t i = 0; i < r.views.size(); ++i) {
    if (!Alive(r.views[i])) continue;
    if (r.views[i].context == preferred) {
      order.insert(order.begin(), i);
    } else {
      order.push_back(i);
    }
  }
  for (size_t i : order) {
    BackingView& v = r.views[i];
    if (eglMakeCurrent(v.display, EGL_NO_SURFACE, EGL_NO_SURFACE, v.context) != EGL_TRUE) {
      eglGetError();  // the caller's next eglGetError must not see ours
      continue;
    }
    fn(v);
    eglMakeCurrent(v.display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    return true;
  }
  return false;
}

// Deletes every view where it can (its context current here, or free), leaves the others to
// their context's next use, and destroys the shared image.
void DropBacking(BackingRecord& r) {
  const EGLContext current = eglGetCurrentContext();
  for (BackingView& v : r.views) {
    if (!Alive(v)) continue;
    bool made = false;
    if (v.context != current && current == EGL_NO_CONTEXT) {
      made = eglMakeCurrent(v.display, EGL_NO_SURFACE, EGL_NO_SURFACE, v.context) == EGL_TRUE;
      if (!made) eglGetError();
    }
    if (v.context == current || made) {
      DeleteView(v);
      if (made) eglMakeCurrent(v.display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
      continue;
    }
    OrphanViews& orphans = Orphans();
    std::lock_guard<std::mutex> lock(orphans.mutex);
    orphans.views.push_back(std::move(v));
    orphans.count.store(orphans.views.size(), std::memory_order_release);
  }
  r.views.clear();
  if (r.sharedImage != EGL_NO_IMAGE_KHR && Real().destroyImage != nullptr) {
    Real().destroyImage(r.display, r.sharedImage);
  }
  r.sharedImage = EGL_NO_IMAGE_KHR;
}

// The backing's texture in the current context, filled from the buffer's CPU memory; 0 when
// it could not be made. The first import makes the backing; a later one in another context
// gives that context a view of it. The buffer's state lock is held.
GLuint PrepareBacking(lv_platform::HardwareBufferBacking& backing, EGLDisplay display,
                      const BackingFormat* format, const AHardwareBuffer_Desc& desc,
                      const lv_platform::HardwareBufferLayout& layout) {
  if (auto* record = static_cast<BackingRecord*>(backing.owner)) {
    BackingView* view = EnsureView(*record);
    if (view == nullptr) return 0;
    if (backing.cpuWrote) {
      FillBacking(*record, *view);
      backing.cpuWrote = false;
    }
    return view->texture;
  }

  auto record = std::make_unique<BackingRecord>();
  record->display = display;
  record->format = format;
  record->desc = desc;
  record->layout = layout;
  if (format->kind == BackingKind::kYuv) record->yuv = PlanYuv(desc, layout);

  GLuint texture = 0;
  glGenTextures(1, &texture);
  if (texture == 0) return 0;
  const IntegerState savedTexture(GL_TEXTURE_BINDING_2D);
  Real().bindTexture(GL_TEXTURE_2D, texture);
  {
    PixelStoreScope store(true, 0);
    glTexImage2D(GL_TEXTURE_2D, 0, format->internalFormat, Width(*record), Height(*record), 0,
                 format->pixelFormat,
                 format->kind == BackingKind::kYuv ? GL_FLOAT : format->pixelType, nullptr);
  }
  // Complete without mipmaps, as an EGL image source must be.
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  Real().bindTexture(GL_TEXTURE_2D, static_cast<GLuint>(savedTexture.Value()));

  const EGLContext current = eglGetCurrentContext();
  if (Real().createImage != nullptr) {
    const EGLint attribs[] = {EGL_GL_TEXTURE_LEVEL_KHR, 0, EGL_IMAGE_PRESERVED_KHR, EGL_TRUE,
                              EGL_NONE};
    record->sharedImage = Real().createImage(
        display, current, EGL_GL_TEXTURE_2D_KHR,
        reinterpret_cast<EGLClientBuffer>(static_cast<uintptr_t>(texture)), attribs);
  }
  if (record->sharedImage == EGL_NO_IMAGE_KHR) {
    eglGetError();  // the caller's next eglGetError must not see ours
    __android_log_print(ANDROID_LOG_WARN, kTag,
                        "a %ux%u buffer has no shared image: other contexts cannot import it",
                        desc.width, desc.height);
  }
  BackingView view;
  view.display = display;
  view.context = current;
  view.serial = lv_platform::LiveContextSerial(current);
  view.texture = texture;
  record->views.push_back(std::move(view));
  FillBacking(*record, record->views.back());
  backing.owner = record.release();
  backing.texture = texture;
  // The CPU memory is what the buffer holds now.
  backing.cpuWrote = false;
  backing.gpuWrote = false;
  return texture;
}

// ---- sync hooks ----------------------------------------------------------------------------

void OnReadBack(AHardwareBuffer* /*buffer*/, lv_platform::HardwareBufferBacking& backing) {
  auto* record = static_cast<BackingRecord*>(backing.owner);
  if (record == nullptr) return;
  const bool read =
      InAView(*record, record->lastWriter, [&](BackingView& v) { ReadBacking(*record, v); });
  if (!read) {
    __android_log_print(ANDROID_LOG_WARN, kTag,
                        "GPU content of a %ux%u buffer not read back: none of its contexts can "
                        "be made current here",
                        record->desc.width, record->desc.height);
  }
}

void OnCpuWritten(AHardwareBuffer* /*buffer*/, lv_platform::HardwareBufferBacking& backing) {
  auto* record = static_cast<BackingRecord*>(backing.owner);
  if (record == nullptr) return;
  // Else filled before the next use in a context of the buffer.
  if (InAView(*record, EGL_NO_CONTEXT, [&](BackingView& v) { FillBacking(*record, v); })) {
    backing.cpuWrote = false;
  }
}

void OnReleased(AHardwareBuffer* /*buffer*/, lv_platform::HardwareBufferBacking& backing) {
  auto* record = static_cast<BackingRecord*>(backing.owner);
  if (record == nullptr) return;
  DropBacking(*record);
  delete record;
  backing.owner = nullptr;
  backing.texture = 0;
}

void InstallSyncHooks() {
  lv_platform::HardwareBufferSyncHooks hooks;
  hooks.readBack = OnReadBack;
  hooks.cpuWritten = OnCpuWritten;
  hooks.released = OnReleased;
  lv_platform::SetHardwareBufferSyncHooks(std::move(hooks));
}

// Before the GPU uses the buffer in the current context: a CPU write not yet in the backing
// is filled in. `gpuWrites` marks the buffer GPU-written. Returns the backing's texture in
// the current context (a view is made when it has none), or 0 when the buffer has no backing
// or no view can be made. No registry lock may be held.
GLuint UseBacking(AHardwareBuffer* buffer, bool gpuWrites) {
  GLuint texture = 0;
  lv_platform::WithHardwareBufferBacking(buffer, [&](lv_platform::HardwareBufferBacking& b) {
    auto* record = static_cast<BackingRecord*>(b.owner);
    if (record == nullptr) return;
    BackingView* view = EnsureView(*record);
    if (view == nullptr) return;
    if (b.cpuWrote) {
      FillBacking(*record, *view);
      b.cpuWrote = false;
    }
    if (gpuWrites) {
      b.gpuWrote = true;
      record->lastWriter = view->context;
    }
    texture = view->texture;
  });
  return texture;
}

// ---- registry of images, textures and frame-buffer attachments ----------------------------

struct ObjectKey {
  EGLContext context;
  GLuint name;
  bool operator<(const ObjectKey& o) const {
    return context != o.context ? std::less<EGLContext>()(context, o.context) : name < o.name;
  }
};

struct TextureTie {
  AHardwareBuffer* buffer;
  GLenum target;  // the target the image was attached on
};

struct Attachment {
  AHardwareBuffer* buffer;
  GLuint texture;  // the caller's texture
  bool external;   // attached as the backing
};

struct Registry {
  std::mutex mutex;
  std::map<EGLImageKHR, AHardwareBuffer*> images;
  std::map<ObjectKey, TextureTie> textures;
  std::map<ObjectKey, std::map<GLenum, Attachment>> framebuffers;
  // Textures and frame buffers tracked; 0 lets the GL wrappers skip every look-up.
  std::atomic<size_t> tracked{0};

  void UpdateTracked() { tracked.store(textures.size() + framebuffers.size()); }
};

// Never destroyed: GL calls can still arrive from static destructors at exit.
Registry& Reg() {
  static Registry* registry = new Registry();
  return *registry;
}

void ReleaseAll(const std::vector<AHardwareBuffer*>& buffers) {
  for (AHardwareBuffer* buffer : buffers) AHardwareBuffer_release(buffer);
}

// The buffer tied to a texture of the current context, with a temporary reference.
bool FindTie(EGLContext context, GLuint texture, TextureTie* tie) {
  if (texture == 0 || context == EGL_NO_CONTEXT) return false;
  Registry& reg = Reg();
  std::lock_guard<std::mutex> lock(reg.mutex);
  auto it = reg.textures.find({context, texture});
  if (it == reg.textures.end()) return false;
  AHardwareBuffer_acquire(it->second.buffer);
  *tie = it->second;
  return true;
}

GLenum FramebufferBindingOf(GLenum target) {
  return target == GL_READ_FRAMEBUFFER ? GL_READ_FRAMEBUFFER_BINDING : GL_DRAW_FRAMEBUFFER_BINDING;
}

}  // namespace

namespace lv_platform {

void SetHardwareBufferYuvCodec(HardwareBufferYuvCodec codec) {
  std::lock_guard<std::mutex> lock(g_codecMutex);
  g_conversion.gpu = false;
  g_conversion.cpu = std::move(codec);
}

void ResetHardwareBufferYuvCodec() {
  std::lock_guard<std::mutex> lock(g_codecMutex);
  g_conversion = YuvConversion();
}

}  // namespace lv_platform

// ---- EGL entry points ----------------------------------------------------------------------

EGLClientBuffer EGLAPIENTRY eglGetNativeClientBufferANDROID(const AHardwareBuffer* buffer) {
  if (buffer == nullptr) {
    RaiseBadParameter();
    return nullptr;
  }
  return reinterpret_cast<EGLClientBuffer>(const_cast<AHardwareBuffer*>(buffer));
}

EGLImageKHR EGLAPIENTRY eglCreateImageKHR(EGLDisplay display, EGLContext context, EGLenum target,
                                          EGLClientBuffer clientBuffer, const EGLint* attribs) {
  const Driver& real = Real();
  if (target != EGL_NATIVE_BUFFER_ANDROID) {
    return real.createImage ? real.createImage(display, context, target, clientBuffer, attribs)
                            : EGL_NO_IMAGE_KHR;
  }
  auto* buffer = reinterpret_cast<AHardwareBuffer*>(clientBuffer);
  lv_platform::HardwareBufferLayout layout;
  if (!lv_platform::GetHardwareBufferLayout(buffer, &layout)) {
    RaiseBadParameter();
    return EGL_NO_IMAGE_KHR;
  }
  AHardwareBuffer_Desc desc{};
  AHardwareBuffer_describe(buffer, &desc);
  const BackingFormat* format = FindBackingFormat(desc.format);
  if (format == nullptr) {
    RaiseBadParameter();
    return EGL_NO_IMAGE_KHR;
  }
  // The image is made on the current context whatever the caller passes (Android takes no
  // context here; this driver cannot make one without).
  const EGLContext current = eglGetCurrentContext();
  if (current == EGL_NO_CONTEXT) {
    RaiseBadContext(display);
    return EGL_NO_IMAGE_KHR;
  }
  EGLint preserved = EGL_FALSE;
  for (const EGLint* a = attribs; a != nullptr && a[0] != EGL_NONE; a += 2) {
    if (a[0] == EGL_IMAGE_PRESERVED_KHR) preserved = a[1] == EGL_TRUE ? EGL_TRUE : EGL_FALSE;
  }

  InstallSyncHooks();
  CollectOrphans();
  GLuint texture = 0;
  lv_platform::WithHardwareBufferBacking(buffer, [&](lv_platform::HardwareBufferBacking& b) {
    texture = PrepareBacking(b, display, format, desc, layout);
  });
  const EGLint imageAttribs[] = {EGL_GL_TEXTURE_LEVEL_KHR, 0, EGL_IMAGE_PRESERVED_KHR, preserved,
                                 EGL_NONE};
  // With no texture the driver refuses the image with its own error.
  EGLImageKHR image =
      real.createImage
          ? real.createImage(display, current, EGL_GL_TEXTURE_2D_KHR,
                             reinterpret_cast<EGLClientBuffer>(static_cast<uintptr_t>(texture)),
                             imageAttribs)
          : EGL_NO_IMAGE_KHR;
  if (image == EGL_NO_IMAGE_KHR) return image;
  Registry& reg = Reg();
  std::lock_guard<std::mutex> lock(reg.mutex);
  AHardwareBuffer_acquire(buffer);
  reg.images[image] = buffer;
  return image;
}

EGLBoolean EGLAPIENTRY eglDestroyImageKHR(EGLDisplay display, EGLImageKHR image) {
  const Driver& real = Real();
  const EGLBoolean ok = real.destroyImage ? real.destroyImage(display, image) : EGL_FALSE;
  if (ok != EGL_TRUE) return ok;
  std::vector<AHardwareBuffer*> released;
  {
    Registry& reg = Reg();
    std::lock_guard<std::mutex> lock(reg.mutex);
    auto it = reg.images.find(image);
    if (it != reg.images.end()) {
      released.push_back(it->second);
      reg.images.erase(it);
    }
  }
  ReleaseAll(released);
  return ok;
}

// ---- GL entry points -----------------------------------------------------------------------

void GL_APIENTRY glEGLImageTargetTexture2DOES(GLenum target, GLeglImageOES image) {
  Registry& reg = Reg();
  AHardwareBuffer* buffer = nullptr;
  {
    std::lock_guard<std::mutex> lock(reg.mutex);
    auto it = reg.images.find(static_cast<EGLImageKHR>(image));
    if (it != reg.images.end()) {
      buffer = it->second;
      AHardwareBuffer_acquire(buffer);
    }
  }
  std::vector<AHardwareBuffer*> released;
  if (buffer != nullptr) {
    UseBacking(buffer, false);
    released.push_back(buffer);
  }
  if (Real().imageTargetTexture2D != nullptr) Real().imageTargetTexture2D(target, image);

  const EGLContext context = eglGetCurrentContext();
  GLint texture = 0;
  if (context != EGL_NO_CONTEXT && (target == GL_TEXTURE_2D || target == GL_TEXTURE_EXTERNAL_OES)) {
    glGetIntegerv(target == GL_TEXTURE_2D ? GL_TEXTURE_BINDING_2D : GL_TEXTURE_BINDING_EXTERNAL_OES,
                  &texture);
  }
  if (texture != 0) {
    std::lock_guard<std::mutex> lock(reg.mutex);
    const ObjectKey key{context, static_cast<GLuint>(texture)};
    auto it = reg.textures.find(key);
    if (it != reg.textures.end()) {
      released.push_back(it->second.buffer);
      reg.textures.erase(it);
    }
    if (buffer != nullptr) {
      AHardwareBuffer_acquire(buffer);
      reg.textures[key] = {buffer, target};
    }
    reg.UpdateTracked();
  }
  ReleaseAll(released);
}

void GL_APIENTRY glBindTexture(GLenum target, GLuint texture) {
  CollectOrphans();
  Real().bindTexture(target, texture);
  if (Reg().tracked.load() == 0 || texture == 0) return;
  TextureTie tie{};
  if (!FindTie(eglGetCurrentContext(), texture, &tie)) return;
  UseBacking(tie.buffer, false);
  AHardwareBuffer_release(tie.buffer);
}

void GL_APIENTRY glFramebufferTexture2D(GLenum target, GLenum attachment, GLenum textarget,
                                        GLuint texture, GLint level) {
  Registry& reg = Reg();
  if (reg.tracked.load() == 0) {
    Real().framebufferTexture2D(target, attachment, textarget, texture, level);
    return;
  }
  const EGLContext context = eglGetCurrentContext();
  TextureTie tie{};
  const bool tied = FindTie(context, texture, &tie);
  GLuint backing = tied ? UseBacking(tie.buffer, true) : 0;
  const bool asBacking = backing != 0;
  const bool external = asBacking && tie.target == GL_TEXTURE_EXTERNAL_OES;
  if (asBacking) {
    Real().framebufferTexture2D(target, attachment, GL_TEXTURE_2D, external ? backing : texture,
                                level);
  } else {
    Real().framebufferTexture2D(target, attachment, textarget, texture, level);
  }

  GLint framebuffer = 0;
  if (context != EGL_NO_CONTEXT) glGetIntegerv(FramebufferBindingOf(target), &framebuffer);
  std::vector<AHardwareBuffer*> released;
  if (tied) released.push_back(tie.buffer);
  if (framebuffer != 0) {
    std::lock_guard<std::mutex> lock(reg.mutex);
    const ObjectKey key{context, static_cast<GLuint>(framebuffer)};
    auto fb = reg.framebuffers.find(key);
    if (fb != reg.framebuffers.end()) {
      auto old = fb->second.find(attachment);
      if (old != fb->second.end()) {
        released.push_back(old->second.buffer);
        fb->second.erase(old);
      }
    }
    if (asBacking) {
      AHardwareBuffer_acquire(tie.buffer);
      reg.framebuffers[key][attachment] = {tie.buffer, texture, external};
    } else if (fb != reg.framebuffers.end() && fb->second.empty()) {
      reg.framebuffers.erase(fb);
    }
    reg.UpdateTracked();
  }
  ReleaseAll(released);
}

void GL_APIENTRY glBindFramebuffer(GLenum target, GLuint framebuffer) {
  CollectOrphans();
  Real().bindFramebuffer(target, framebuffer);
  Registry& reg = Reg();
  if (reg.tracked.load() == 0 || framebuffer == 0) return;
  std::vector<AHardwareBuffer*> attached;
  {
    std::lock_guard<std::mutex> lock(reg.mutex);
    auto fb = reg.framebuffers.find({eglGetCurrentContext(), framebuffer});
    if (fb == reg.framebuffers.end()) return;
    for (const auto& entry : fb->second) {
      AHardwareBuffer_acquire(entry.second.buffer);
      attached.push_back(entry.second.buffer);
    }
  }
  // A bound frame buffer is about to be drawn into or read from.
  for (AHardwareBuffer* buffer : attached) UseBacking(buffer, true);
  ReleaseAll(attached);
}

void GL_APIENTRY glDeleteTextures(GLsizei n, const GLuint* textures) {
  Registry& reg = Reg();
  std::vector<AHardwareBuffer*> released;
  if (reg.tracked.load() != 0 && n > 0 && textures != nullptr) {
    const EGLContext context = eglGetCurrentContext();
    GLint boundFramebuffers[2] = {0, 0};
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &boundFramebuffers[0]);
    glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &boundFramebuffers[1]);
    std::lock_guard<std::mutex> lock(reg.mutex);
    for (GLsizei i = 0; i < n; ++i) {
      auto it = reg.textures.find({context, textures[i]});
      if (it != reg.textures.end()) {
        released.push_back(it->second.buffer);
        reg.textures.erase(it);
      }
      // GL detaches a deleted texture from the bound frame buffers; an external texture was
      // attached as the backing, which stays.
      for (GLint bound : boundFramebuffers) {
        auto fb = reg.framebuffers.find({context, static_cast<GLuint>(bound)});
        if (bound == 0 || fb == reg.framebuffers.end()) continue;
        for (auto a = fb->second.begin(); a != fb->second.end();) {
          if (!a->second.external && a->second.texture == textures[i]) {
            released.push_back(a->second.buffer);
            a = fb->second.erase(a);
          } else {
            ++a;
          }
        }
        if (fb->second.empty()) reg.framebuffers.erase(fb);
      }
    }
    reg.UpdateTracked();
  }
  Real().deleteTextures(n, textures);
  ReleaseAll(released);
}

void GL_APIENTRY glDeleteFramebuffers(GLsizei n, const GLuint* framebuffers) {
  Registry& reg = Reg();
  std::vector<AHardwareBuffer*> released;
  if (reg.tracked.load() != 0 && n > 0 && framebuffers != nullptr) {
    const EGLContext context = eglGetCurrentContext();
    std::lock_guard<std::mutex> lock(reg.mutex);
    for (GLsizei i = 0; i < n; ++i) {
      auto fb = reg.framebuffers.find({context, framebuffers[i]});
      if (fb == reg.framebuffers.end()) continue;
      for (const auto& entry : fb->second) released.push_back(entry.second.buffer);
      reg.framebuffers.erase(fb);
    }
    reg.UpdateTracked();
  }
  Real().deleteFramebuffers(n, framebuffers);
  ReleaseAll(released);
}
