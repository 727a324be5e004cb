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

#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

#include "GLDriver.h"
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

std::mutex g_codecMutex;
lv_platform::HardwareBufferYuvCodec g_codec = lv_platform::YuvTargetCodec();

lv_platform::HardwareBufferYuvCodec CurrentCodec() {
  std::lock_guard<std::mutex> lock(g_codecMutex);
  return g_codec;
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

// What the GL side keeps of one imported buffer (the backing slot's `owner`); guarded by
// the buffer's state lock.
struct BackingRecord {
  EGLDisplay display = EGL_NO_DISPLAY;
  EGLContext context = EGL_NO_CONTEXT;
  const BackingFormat* format = nullptr;
  AHardwareBuffer_Desc desc{};
  lv_platform::HardwareBufferLayout layout;
};

// The record's context is current for the scope: it already was, or no context was and
// it could be made current (it then is released at the end).
class RecordContextScope {
 public:
  explicit RecordContextScope(const BackingRecord& record) : m_display(record.display) {
    const EGLContext current = eglGetCurrentContext();
    if (current == record.context) {
      m_bUsable = true;
    } else if (current == EGL_NO_CONTEXT) {
      m_bMade = eglMakeCurrent(record.display, EGL_NO_SURFACE, EGL_NO_SURFACE, record.context) ==
                EGL_TRUE;
      if (!m_bMade) eglGetError();  // the caller's next eglGetError must not see ours
      m_bUsable = m_bMade;
    }
  }
  ~RecordContextScope() {
    if (m_bMade) eglMakeCurrent(m_display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
  }
  RecordContextScope(const RecordContextScope&) = delete;
  RecordContextScope& operator=(const RecordContextScope&) = delete;

  bool Usable() const { return m_bUsable; }

 private:
  EGLDisplay m_display;
  bool m_bUsable = false;
  bool m_bMade = false;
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

// CPU memory to backing; the record's context is current.
void FillBacking(const BackingRecord& r, GLuint texture) {
  const IntegerState savedTexture(GL_TEXTURE_BINDING_2D);
  Real().bindTexture(GL_TEXTURE_2D, texture);
  if (r.format->kind == BackingKind::kYuv) {
    const size_t pixels = static_cast<size_t>(r.desc.width) * r.desc.height;
    std::vector<float> rgba(pixels * 4, 0.0f);
    for (size_t i = 0; i < pixels; ++i) rgba[i * 4 + 3] = 1.0f;
    const lv_platform::HardwareBufferYuvCodec codec = CurrentCodec();
    if (codec.toBacking) codec.toBacking(r.desc, r.layout, rgba.data());
    PixelStoreScope store(true, 0);
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, Width(r), Height(r), GL_RGBA, GL_FLOAT, rgba.data());
  } else {
    PixelStoreScope store(true, RowPixels(r));
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, Width(r), Height(r), r.format->pixelFormat,
                    r.format->pixelType, r.layout.data);
  }
  Real().bindTexture(GL_TEXTURE_2D, static_cast<GLuint>(savedTexture.Value()));
}

// Backing to CPU memory; the record's context is current.
void ReadBacking(const BackingRecord& r, GLuint texture) {
  if (r.format->kind == BackingKind::kLuminance) return;
  const IntegerState savedFramebuffer(GL_READ_FRAMEBUFFER_BINDING);
  GLuint framebuffer = 0;
  glGenFramebuffers(1, &framebuffer);
  Real().bindFramebuffer(GL_READ_FRAMEBUFFER, framebuffer);
  Real().framebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
  if (glCheckFramebufferStatus(GL_READ_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE) {
    const size_t width = r.desc.width;
    const size_t height = r.desc.height;
    const size_t rowStride = r.layout.planes[0].rowStride;
    switch (r.format->kind) {
      case BackingKind::kDirect: {
        PixelStoreScope store(false, RowPixels(r));
        glReadPixels(0, 0, Width(r), Height(r), r.format->pixelFormat, r.format->pixelType,
                     r.layout.data);
        break;
      }
      case BackingKind::kRgb8: {
        std::vector<uint8_t> rgba(width * height * 4);
        {
          PixelStoreScope store(false, 0);
          glReadPixels(0, 0, Width(r), Height(r), GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
        }
        for (size_t y = 0; y < height; ++y) {
          uint8_t* row = r.layout.data + y * rowStride;
          const uint8_t* src = rgba.data() + y * width * 4;
          for (size_t x = 0; x < width; ++x) std::memcpy(row + x * 3, src + x * 4, 3);
        }
        break;
      }
      case BackingKind::kHalf: {
        std::vector<float> rgba(width * height * 4);
        {
          PixelStoreScope store(false, 0);
          glReadPixels(0, 0, Width(r), Height(r), GL_RGBA, GL_FLOAT, rgba.data());
        }
        for (size_t y = 0; y < height; ++y) {
          uint8_t* row = r.layout.data + y * rowStride;
          for (size_t i = 0; i < width * 4; ++i) {
            const uint16_t half = FloatToHalf(rgba[y * width * 4 + i]);
            std::memcpy(row + i * 2, &half, sizeof(half));
          }
        }
        break;
      }
      case BackingKind::kYuv: {
        const lv_platform::HardwareBufferYuvCodec codec = CurrentCodec();
        if (!codec.fromBacking) break;
        std::vector<float> rgba(width * height * 4);
        {
          PixelStoreScope store(false, 0);
          glReadPixels(0, 0, Width(r), Height(r), GL_RGBA, GL_FLOAT, rgba.data());
        }
        codec.fromBacking(r.desc, rgba.data(), r.layout);
        break;
      }
      case BackingKind::kLuminance:
        break;
    }
  }
  Real().bindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(savedFramebuffer.Value()));
  Real().deleteFramebuffers(1, &framebuffer);
}

// Deletes the backing in its context, or leaves it to that context's destruction when the
// context is current on another thread.
void DropBacking(const BackingRecord& r, GLuint texture) {
  if (texture == 0) return;
  RecordContextScope scope(r);
  if (scope.Usable()) {
    Real().deleteTextures(1, &texture);
  } else {
    __android_log_print(ANDROID_LOG_WARN, kTag,
                        "backing texture %u left to its context, which is current elsewhere",
                        texture);
  }
}

// A backing of the current context for the buffer, filled from its CPU memory; 0 when the
// texture could not be made. The buffer's state lock is held.
GLuint PrepareBacking(lv_platform::HardwareBufferBacking& backing, EGLDisplay display,
                      EGLContext context, const BackingFormat* format,
                      const AHardwareBuffer_Desc& desc,
                      const lv_platform::HardwareBufferLayout& layout) {
  auto* record = static_cast<BackingRecord*>(backing.owner);
  if (record != nullptr && record->context == context && backing.texture != 0 &&
      glIsTexture(backing.texture) == GL_TRUE) {
    if (backing.cpuWrote) {
      FillBacking(*record, backing.texture);
      backing.cpuWrote = false;
    }
    return backing.texture;
  }
  // First import, or an import into another context: one backing per buffer, in the
  // context of its latest import.
  if (record != nullptr) {
    DropBacking(*record, backing.texture);
    delete record;
  }
  backing.owner = nullptr;
  backing.texture = 0;

  record = new BackingRecord();
  record->display = display;
  record->context = context;
  record->format = format;
  record->desc = desc;
  record->layout = layout;

  GLuint texture = 0;
  glGenTextures(1, &texture);
  if (texture == 0) {
    delete record;
    return 0;
  }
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

  FillBacking(*record, texture);
  backing.owner = record;
  backing.texture = texture;
  // The CPU memory is what the buffer holds now.
  backing.cpuWrote = false;
  backing.gpuWrote = false;
  return texture;
}

// ---- sync hooks ----------------------------------------------------------------------------

void OnReadBack(AHardwareBuffer* /*buffer*/, lv_platform::HardwareBufferBacking& backing) {
  auto* record = static_cast<BackingRecord*>(backing.owner);
  if (record == nullptr || backing.texture == 0) return;
  RecordContextScope scope(*record);
  if (!scope.Usable()) {
    __android_log_print(ANDROID_LOG_WARN, kTag,
                        "GPU content of a %ux%u buffer not read back: its context is current "
                        "on another thread",
                        record->desc.width, record->desc.height);
    return;
  }
  ReadBacking(*record, backing.texture);
}

void OnCpuWritten(AHardwareBuffer* /*buffer*/, lv_platform::HardwareBufferBacking& backing) {
  auto* record = static_cast<BackingRecord*>(backing.owner);
  if (record == nullptr || backing.texture == 0) return;
  RecordContextScope scope(*record);
  if (!scope.Usable()) return;  // filled before the next use in its context
  FillBacking(*record, backing.texture);
  backing.cpuWrote = false;
}

void OnReleased(AHardwareBuffer* /*buffer*/, lv_platform::HardwareBufferBacking& backing) {
  auto* record = static_cast<BackingRecord*>(backing.owner);
  if (record == nullptr) return;
  DropBacking(*record, backing.texture);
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
// is filled in. `gpuWrites` marks the buffer GPU-written. Returns the backing when it lives
// in the current context, else 0. No registry lock may be held.
GLuint UseBacking(AHardwareBuffer* buffer, bool gpuWrites) {
  GLuint texture = 0;
  const EGLContext current = eglGetCurrentContext();
  lv_platform::WithHardwareBufferBacking(buffer, [&](lv_platform::HardwareBufferBacking& b) {
    auto* record = static_cast<BackingRecord*>(b.owner);
    if (record == nullptr || b.texture == 0 || record->context != current) return;
    if (b.cpuWrote) {
      FillBacking(*record, b.texture);
      b.cpuWrote = false;
    }
    if (gpuWrites) b.gpuWrote = true;
    texture = b.texture;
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
  g_codec = std::move(codec);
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
  GLuint texture = 0;
  lv_platform::WithHardwareBufferBacking(buffer, [&](lv_platform::HardwareBufferBacking& b) {
    texture = PrepareBacking(b, display, current, format, desc, layout);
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
