// The image and GL entry points are called by name, as on Android.
#define EGL_EGLEXT_PROTOTYPES
#define GL_GLEXT_PROTOTYPES

#include "render/gl/EGLImage.h"

#include <GLES3/gl32.h>
// The extension header needs the core one first.
#include <GLES2/gl2ext.h>

#include <cstring>
#include <utility>

#include "config/log/Log.h"

namespace Lucernova {

namespace {

// The value is 0x100 for GPU sampling plus 0x3 for frequent CPU reads. The read bit has to be
// requested at allocation for a later CPU read lock to be allowed.
constexpr uint64_t kTextureBufferUsage =
    AHARDWAREBUFFER_USAGE_GPU_SAMPLED_IMAGE | AHARDWAREBUFFER_USAGE_CPU_READ_OFTEN;  // 0x103

// One row ties a hardware buffer format to the GL format written into the texture record and to
// the target the texture is bound to. Only the target reaches GL calls here, because the storage
// format comes from the EGL image itself.
struct TextureFormat {
  uint32_t bufferFormat;
  uint32_t glFormat;
  uint32_t target;
};

// YUV and implementation-defined buffers are sampled through external textures; the
// record still names GL_LUMINANCE.
constexpr TextureFormat kTextureFormats[] = {
    {AHARDWAREBUFFER_FORMAT_R8G8B8A8_UNORM, GL_RGBA, GL_TEXTURE_2D},
    {AHARDWAREBUFFER_FORMAT_R8G8B8_UNORM, GL_RGB, GL_TEXTURE_2D},
    {AHARDWAREBUFFER_FORMAT_YCrCb_420_SP, GL_LUMINANCE, GL_TEXTURE_EXTERNAL_OES},
    {AHARDWAREBUFFER_FORMAT_IMPLEMENTATION_DEFINED, GL_LUMINANCE, GL_TEXTURE_EXTERNAL_OES},
    {AHARDWAREBUFFER_FORMAT_Y8Cb8Cr8_420, GL_LUMINANCE, GL_TEXTURE_EXTERNAL_OES},
    {AHARDWAREBUFFER_FORMAT_R10G10B10A2_UNORM, GL_RGB10_A2, GL_TEXTURE_2D},
    {AHARDWAREBUFFER_FORMAT_S8_UINT, GL_LUMINANCE, GL_TEXTURE_2D},
    {AHARDWAREBUFFER_FORMAT_YCbCr_P010, GL_LUMINANCE, GL_TEXTURE_EXTERNAL_OES},
};

// A format without a row, such as a half-float RGBA buffer, gives nullptr, which
// create_gl_texture_from_egl_image turns into a failure. The pointer refers to the constant table,
// so it stays valid for the whole run.
const TextureFormat* FindTextureFormat(uint32_t bufferFormat) {
  for (const TextureFormat& f : kTextureFormats) {
    if (f.bufferFormat == bufferFormat) return &f;
  }
  return nullptr;
}

// Back to empty after a failed creation; only a buffer allocated by the creation itself is
// released, a wrapped one stays the caller's.
void ForgetCreation(GLEGLMem& mem, bool allocatedHere) {
  if (allocatedHere && mem.buffer != nullptr) AHardwareBuffer_release(mem.buffer);
  // The display is cleared even if the caller had set it, so the next creation asks for the
  // current display again. The description is left as it was.
  mem.display = EGL_NO_DISPLAY;
  mem.image = EGL_NO_IMAGE_KHR;
  mem.buffer = nullptr;
}

// Adding one and clearing the lowest bit turns 5 into 6 and leaves 6 alone. The sum is made in 64
// bits so that the addition cannot wrap for the largest 32-bit value.
int EvenUp(uint32_t value) { return static_cast<int>((static_cast<uint64_t>(value) + 1) & ~1ull); }

// The planes of a locked 0x23 buffer as the NV21 copies walk them. The chroma sample of
// the lower address comes first in each pair, whatever the planes' pixel strides.
struct Nv21Planes {
  uint8_t* luma = nullptr;
  // Strides are in bytes and 64-bit, so that a row index times a stride is computed without
  // overflowing int.
  int64_t lumaStride = 0;
  uint8_t* first = nullptr;
  int64_t firstStride = 0;
  // This is the distance in bytes between neighbouring samples of one plane: 1 when the plane is
  // packed on its own, 2 when the two chroma planes share their rows.
  uint32_t firstStep = 0;
  uint8_t* second = nullptr;
  int64_t secondStride = 0;
  uint32_t secondStep = 0;

  // When this holds, a chroma row is one unbroken run of two-byte pairs and can be moved with a
  // single memcpy. With the first plane at address 1000, the second must start at 1001, both with
  // a step of 2 and the same row stride.
  bool Interleaved() const {
    return second == first + 1 && firstStep == 2 && secondStep == 2 && firstStride == secondStride;
  }
};

// False when the report misses a plane or gives strides too small for the rows copied.
// A row stride of 0 (some drivers) stands for the description's stride.
bool ResolveNv21Planes(const AHardwareBuffer_Planes& planes, const AHardwareBuffer_Desc& desc,
                       Nv21Planes* out) {
  if (planes.planeCount < 3) return false;
  const AHardwareBuffer_Plane& y = planes.planes[0];
  const AHardwareBuffer_Plane* a = &planes.planes[1];
  const AHardwareBuffer_Plane* b = &planes.planes[2];
  if (y.data == nullptr || a->data == nullptr || b->data == nullptr) return false;
  // In NV21 memory the plane reported last starts one byte below the one before it. Ordering by
  // address makes the lower one first, without which Interleaved could not recognise that layout.
  if (b->data < a->data) std::swap(a, b);
  // The description counts its stride in pixels, which equals bytes for luma at one byte a sample.
  const int64_t fallback = desc.stride;
  // A chroma plane that reports no row stride takes that of plane 1, and only if that is also 0
  // the description's stride. It is read from plane 1 itself, not from `a`, which may have been
  // swapped.
  const int64_t chromaFallback =
      planes.planes[1].rowStride != 0 ? planes.planes[1].rowStride : fallback;
  Nv21Planes p;
  p.luma = static_cast<uint8_t*>(y.data);
  p.lumaStride = y.rowStride != 0 ? y.rowStride : fallback;
  p.first = static_cast<uint8_t*>(a->data);
  p.firstStride = a->rowStride != 0 ? a->rowStride : chromaFallback;
  p.firstStep = a->pixelStride != 0 ? a->pixelStride : 2;
  p.second = static_cast<uint8_t*>(b->data);
  p.secondStride = b->rowStride != 0 ? b->rowStride : chromaFallback;
  p.secondStep = b->pixelStride != 0 ? b->pixelStride : 2;

  // Width 5 rounds up to 6 and gives 3 pairs. The last sample of a plane with step 2 then ends at
  // byte (3 - 1) * 2 + 1 = 5, while a packed plane with step 1 needs only 3 bytes a row.
  const int64_t pairs = EvenUp(desc.width) / 2;
  const int64_t firstSpan = (pairs - 1) * p.firstStep + 1;
  const int64_t secondSpan = (pairs - 1) * p.secondStep + 1;
  if (p.lumaStride < desc.width || p.firstStride < firstSpan || p.secondStride < secondSpan) {
    return false;
  }
  *out = p;
  return true;
}

// Moves the chroma rows between the buffer's planes and an interleaved caller plane.
void CopyChromaOut(const Nv21Planes& p, uint8_t* dst, int dstStride, int width, int rows) {
  const int pairs = EvenUp(static_cast<uint32_t>(width)) / 2;
  for (int row = 0; row < rows; ++row) {
    uint8_t* out = dst + static_cast<int64_t>(row) * dstStride;
    const uint8_t* first = p.first + row * p.firstStride;
    const uint8_t* second = p.second + row * p.secondStride;
    if (p.Interleaved()) {
      std::memcpy(out, first, static_cast<size_t>(pairs) * 2);
      continue;
    }
    for (int i = 0; i < pairs; ++i) {
      // Separate planes are woven together here: three samples in each come out as f0 s0 f1 s1 f2
      // s2. The plane at the lower address always fills the even bytes, the same order the memcpy
      // path yields.
      out[2 * i] = first[static_cast<int64_t>(i) * p.firstStep];
      out[2 * i + 1] = second[static_cast<int64_t>(i) * p.secondStep];
    }
  }
}

// The inverse of CopyChromaOut: even source bytes go to the plane at the lower address and odd
// ones to the other, so a row read from a buffer returns to the same places when written back.
void CopyChromaIn(const uint8_t* src, int srcStride, const Nv21Planes& p, int width, int rows) {
  const int pairs = EvenUp(static_cast<uint32_t>(width)) / 2;
  for (int row = 0; row < rows; ++row) {
    const uint8_t* in = src + static_cast<int64_t>(row) * srcStride;
    uint8_t* first = p.first + row * p.firstStride;
    uint8_t* second = p.second + row * p.secondStride;
    if (p.Interleaved()) {
      std::memcpy(first, in, static_cast<size_t>(pairs) * 2);
      continue;
    }
    for (int i = 0; i < pairs; ++i) {
      first[static_cast<int64_t>(i) * p.firstStep] = in[2 * i];
      second[static_cast<int64_t>(i) * p.secondStep] = in[2 * i + 1];
    }
  }
}

// The checks both NV21 copies share before locking; logs and returns false on failure.
bool CheckNv21Copy(const GLEGLMem& mem, const void* luma, const void* chroma, int lumaStride,
                   int chromaStride, const char* function) {
  if (mem.buffer == nullptr) {
    LV_LOGE(LV_TAG_SDK, "[%s][%d], EGLImage Is Empty\n", function, __LINE__);
    return false;
  }
  if (mem.desc.format != AHARDWAREBUFFER_FORMAT_Y8Cb8Cr8_420) {
    LV_LOGE(LV_TAG_SDK, "[%s][%d], Only Supported AHARDWAREBUFFER_FORMAT_Y8Cb8Cr8_420 Format\n",
            function, __LINE__);
    return false;
  }
  // The width is widened to a signed type so that a negative luma stride compares as negative
  // instead of turning into a huge unsigned number. For width 5 the luma stride must be at least 5
  // and the chroma stride at least 6, since chroma rows hold whole pairs.
  if (luma == nullptr || chroma == nullptr || lumaStride < static_cast<int64_t>(mem.desc.width) ||
      chromaStride < EvenUp(mem.desc.width)) {
    LV_LOGE(LV_TAG_SDK, "[%s][%d], Invalid Plane Or Stride: luma %d chroma %d for width %u\n",
            function, __LINE__, lumaStride, chromaStride, mem.desc.width);
    return false;
  }
  return true;
}

// Locks the buffer's planes and resolves them; on failure logs, unlocks and returns false.
bool LockNv21(const GLEGLMem& mem, uint64_t usage, Nv21Planes* planes, const char* function) {
  AHardwareBuffer_Planes reported;
  // Zeroed planes make anything the driver leaves unfilled show up as a null pointer or a zero
  // stride, which ResolveNv21Planes can then reject or replace.
  std::memset(&reported, 0, sizeof(reported));
  // The -1 means there is no fence to wait for, and the null rectangle asks for the whole buffer.
  if (AHardwareBuffer_lockPlanes(mem.buffer, usage, -1, nullptr, &reported) != 0) {
    LV_LOGE(LV_TAG_SDK, "[%s][%d], AHardwareBuffer_lockPlanes Fail\n", function, __LINE__);
    return false;
  }
  if (!ResolveNv21Planes(reported, mem.desc, planes)) {
    // Without usable chroma planes the copy would read or write outside the buffer.
    LV_LOGE(LV_TAG_SDK, "[%s][%d], AHardwareBuffer_lockPlanes Fail\n", function, __LINE__);
    // The lock has already succeeded at this point, and both callers return at once on false, so
    // the unlock has to happen here.
    AHardwareBuffer_unlock(mem.buffer, nullptr);
    return false;
  }
  // From here the lock belongs to the caller, which must unlock the buffer after its copy.
  return true;
}

// Fills a fresh description, then chains buffer, image and texture. A failed first step has
// already cleaned up after itself, so only a texture failure needs a release here.
int CreateTextureBuffer(GLEGLMem& mem, EGLImageTexture& texture, int width, int height,
                        uint32_t format) {
  mem.desc = AHardwareBuffer_Desc{};
  mem.desc.width = static_cast<uint32_t>(width);
  mem.desc.height = static_cast<uint32_t>(height);
  mem.desc.layers = 1;
  mem.desc.format = format;
  mem.desc.usage = kTextureBufferUsage;
  // CreateAndroidClientBuffer allocates only when this pointer is null. The old pointer is dropped
  // without a release, so a buffer the record still owns must be released before the call.
  mem.buffer = nullptr;
  if (!CreateAndroidClientBuffer(mem)) return -1;
  if (!create_gl_texture_from_egl_image(mem, texture, GL_LINEAR)) {
    release_egl_image(mem, true);
    return -2;
  }
  return 0;
}

}  // namespace

bool CreateAndroidClientBuffer(GLEGLMem& mem) {
  // Remembers who owns the buffer, so that a later failure releases a new allocation but leaves a
  // wrapped buffer's reference with the caller.
  bool allocatedHere = false;
  if (mem.buffer == nullptr) {
    AHardwareBuffer* buffer = nullptr;
    const int result = AHardwareBuffer_allocate(&mem.desc, &buffer);
    if (result != 0 || buffer == nullptr) {
      ForgetCreation(mem, false);
      LV_LOGE(LV_TAG_SDK, "[%s][%d], AHardwareBuffer_allocate Fail\n", __FUNCTION__, __LINE__);
      return false;
    }
    mem.buffer = buffer;
    allocatedHere = true;
  }
  // Replaces the requested description with the buffer's real one, above all the stride chosen by
  // the allocator. The texture record and the row copies depend on it.
  AHardwareBuffer_describe(mem.buffer, &mem.desc);
  EGLClientBuffer clientBuffer = eglGetNativeClientBufferANDROID(mem.buffer);

  if (mem.display == EGL_NO_DISPLAY) {
    mem.display = eglGetCurrentDisplay();
    if (mem.display == EGL_NO_DISPLAY) {
      // The error is read before the cleanup, because eglGetError reports only the latest EGL call
      // and resets the code.
      const char* error = egl_error_string(eglGetError());
      ForgetCreation(mem, allocatedHere);
      LV_LOGE(LV_TAG_SDK, "[%s][%d], Get EGLDisplay: %s\n", __FUNCTION__, __LINE__, error);
      return false;
    }
  }
  // Preservation keeps the pixels already in the buffer; without it their contents may be
  // undefined once the image exists. This matters for wrapped buffers that arrive filled.
  const EGLint attribs[] = {EGL_IMAGE_PRESERVED_KHR, EGL_TRUE, EGL_NONE};
  mem.image = eglCreateImageKHR(mem.display, EGL_NO_CONTEXT, EGL_NATIVE_BUFFER_ANDROID,
                                clientBuffer, attribs);
  if (mem.image == EGL_NO_IMAGE_KHR) {
    const char* error = egl_error_string(eglGetError());
    ForgetCreation(mem, allocatedHere);
    LV_LOGE(LV_TAG_SDK, "[%s][%d], Creating EGLImage: %s\n", __FUNCTION__, __LINE__, error);
    return false;
  }
  return true;
}

// The caller's size, format and usage stay, while the reserved fields must be zero for the
// allocation to be accepted. `mem.buffer` has to be null on entry; a buffer already held would get
// the image instead of a new one.
bool alloc_egl_image(GLEGLMem& mem) {
  mem.desc.layers = 1;
  mem.desc.stride = 0;
  mem.desc.rfu0 = 0;
  mem.desc.rfu1 = 0;
  return CreateAndroidClientBuffer(mem);
}

bool wrap_egl_image(GLEGLMem& mem, AHardwareBuffer* buffer, const AHardwareBuffer_Desc& desc) {
  mem.buffer = buffer;
  // This description lasts only until CreateAndroidClientBuffer asks the buffer for its own.
  mem.desc = desc;
  return CreateAndroidClientBuffer(mem);
}

// The steps are independent: with `releaseBuffer` false the buffer pointer stays in the record and
// only the image goes. A repeated call finds both fields empty and returns true.
bool release_egl_image(GLEGLMem& mem, bool releaseBuffer) {
  if (releaseBuffer && mem.buffer != nullptr) {
    AHardwareBuffer_release(mem.buffer);
    mem.buffer = nullptr;
  }
  if (mem.image == EGL_NO_IMAGE_KHR) return true;
  if (mem.display == EGL_NO_DISPLAY) {
    const char* error = egl_error_string(eglGetError());
    LV_LOGE(LV_TAG_SDK, "[%s][%d], Get EGLDisplay: %s\n", __FUNCTION__, __LINE__, error);
    return false;
  }
  eglDestroyImageKHR(mem.display, mem.image);
  mem.display = EGL_NO_DISPLAY;
  mem.image = EGL_NO_IMAGE_KHR;
  return true;
}

// Format and image are checked before any GL call, so a refused record creates no texture name. On
// failure only `owned` changes, which keeps delete_egl_texture from deleting a name.
bool create_gl_texture_from_egl_image(const GLEGLMem& mem, EGLImageTexture& texture,
                                      uint32_t filter) {
  const TextureFormat* format = FindTextureFormat(mem.desc.format);
  if (format == nullptr) {
    LV_LOGE(LV_TAG_SDK, "[%s][%d], AHardwareBuffer format Error:%d\n", __FUNCTION__, __LINE__,
            static_cast<int>(mem.desc.format));
    texture.owned = 0;
    return false;
  }
  // A texture without an image would sample nothing while reporting success.
  if (mem.image == EGL_NO_IMAGE_KHR) {
    LV_LOGE(LV_TAG_SDK, "[%s][%d], EGLImage Is Empty\n", __FUNCTION__, __LINE__);
    texture.owned = 0;
    return false;
  }
  texture.format = format->glFormat;
  texture.target = format->target;
  texture.width = mem.desc.width;
  texture.height = mem.desc.height;
  texture.stride = mem.desc.stride;
  texture.rows = mem.desc.height;
  texture.valid = 1;
  texture.owned = 1;
  GLuint name = 0;
  glGenTextures(1, &name);
  texture.texture = name;
  glBindTexture(format->target, name);
  // Makes the image's memory the storage of the bound texture, so no pixels are copied and later
  // writes to the buffer concern the same memory.
  glEGLImageTargetTexture2DOES(format->target, static_cast<GLeglImageOES>(mem.image));
  // GL's default minification filter expects mipmaps, which this texture lacks, so `filter` must
  // be a plain one such as GL_LINEAR. External targets also accept no wrap mode but clamping in
  // their base extension.
  glTexParameteri(format->target, GL_TEXTURE_MIN_FILTER, static_cast<GLint>(filter));
  glTexParameteri(format->target, GL_TEXTURE_MAG_FILTER, static_cast<GLint>(filter));
  glTexParameteri(format->target, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(format->target, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  return true;
}

// Deletes the texture name alone; the image and buffer are left to release_egl_image. Clearing
// `owned` makes a second call do nothing.
void delete_egl_texture(EGLImageTexture& texture) {
  if (texture.owned != 0) {
    const GLuint name = texture.texture;
    glDeleteTextures(1, &name);
  }
  texture.owned = 0;
}

int create_rgba8_egl_texture(GLEGLMem& mem, EGLImageTexture& texture, int width, int height) {
  return CreateTextureBuffer(mem, texture, width, height, AHARDWAREBUFFER_FORMAT_R8G8B8A8_UNORM);
}

int create_rgb10a2_egl_texture(GLEGLMem& mem, EGLImageTexture& texture, int width, int height) {
  return CreateTextureBuffer(mem, texture, width, height, AHARDWAREBUFFER_FORMAT_R10G10B10A2_UNORM);
}

// The returned image belongs to the caller, who destroys it with eglDestroyImageKHR on the same
// display.
EGLImageKHR create_egl_image_from_buffer(bool preserved, EGLDisplay display,
                                         AHardwareBuffer* buffer) {
  EGLClientBuffer clientBuffer = eglGetNativeClientBufferANDROID(buffer);
  const EGLint attribs[] = {EGL_IMAGE_PRESERVED_KHR, preserved ? EGL_TRUE : EGL_FALSE, EGL_NONE};
  EGLImageKHR image =
      eglCreateImageKHR(display, EGL_NO_CONTEXT, EGL_NATIVE_BUFFER_ANDROID, clientBuffer, attribs);
  if (image == EGL_NO_IMAGE_KHR) {
    const EGLint error = eglGetError();
    LV_LOGE(LV_TAG_SDK, "error creating EGLImage: %#x", static_cast<unsigned>(error));
  }
  return image;
}

bool read_egl_image_nv21(const GLEGLMem& mem, uint8_t* dstLuma, uint8_t* dstChroma, int lumaStride,
                         int chromaStride) {
  if (!CheckNv21Copy(mem, dstLuma, dstChroma, lumaStride, chromaStride, __FUNCTION__)) {
    return false;
  }
  Nv21Planes planes;
  if (!LockNv21(mem, AHARDWAREBUFFER_USAGE_CPU_READ_OFTEN, &planes, __FUNCTION__)) return false;
  const int width = static_cast<int>(mem.desc.width);
  const int height = static_cast<int>(mem.desc.height);
  for (int row = 0; row < height; ++row) {
    // Rows are copied one by one because the two strides may differ. Only `width` bytes are
    // written, so padding at the end of the caller's rows keeps its contents.
    std::memcpy(dstLuma + static_cast<int64_t>(row) * lumaStride,
                planes.luma + row * planes.lumaStride, static_cast<size_t>(width));
  }
  CopyChromaOut(planes, dstChroma, chromaStride, width, (height + 1) / 2);
  AHardwareBuffer_unlock(mem.buffer, nullptr);
  return true;
}

// Mirrors read_egl_image_nv21 with source and destination exchanged. Bytes past the image width in
// the buffer's luma rows are left untouched.
bool write_egl_image_nv21(const uint8_t* srcLuma, const uint8_t* srcChroma, int lumaStride,
                          int chromaStride, const GLEGLMem& mem) {
  if (!CheckNv21Copy(mem, srcLuma, srcChroma, lumaStride, chromaStride, __FUNCTION__)) {
    return false;
  }
  Nv21Planes planes;
  if (!LockNv21(mem, AHARDWAREBUFFER_USAGE_CPU_WRITE_OFTEN, &planes, __FUNCTION__)) {
    return false;
  }
  const int width = static_cast<int>(mem.desc.width);
  const int height = static_cast<int>(mem.desc.height);
  for (int row = 0; row < height; ++row) {
    std::memcpy(planes.luma + row * planes.lumaStride,
                srcLuma + static_cast<int64_t>(row) * lumaStride, static_cast<size_t>(width));
  }
  CopyChromaIn(srcChroma, chromaStride, planes, width, (height + 1) / 2);
  AHardwareBuffer_unlock(mem.buffer, nullptr);
  return true;
}

// One-plane formats only choose a pixel size in the switch and share the row loop at the end; NV21
// leaves early through write_egl_image_nv21, which does its own locking.
bool write_egl_image(const uint8_t* src, const GLEGLMem& mem) {
  if (mem.buffer == nullptr) {
    LV_LOGE(LV_TAG_SDK, "[%s][%d], EGLImage Is Empty\n", __FUNCTION__, __LINE__);
    return false;
  }
  int bytesPerPixel = 0;
  switch (mem.desc.format) {
    case AHARDWAREBUFFER_FORMAT_R8G8B8A8_UNORM:
      bytesPerPixel = 4;
      break;
    case AHARDWAREBUFFER_FORMAT_R8G8B8_UNORM:
      bytesPerPixel = 3;
      break;
    case AHARDWAREBUFFER_FORMAT_S8_UINT:
      bytesPerPixel = 1;
      break;
    case AHARDWAREBUFFER_FORMAT_Y8Cb8Cr8_420: {
      if (src == nullptr) break;  // refused below by the NV21 copy
      // A tightly packed NV21 image: chroma rows hold the width rounded up to even.
      const int width = static_cast<int>(mem.desc.width);
      // A 5 x 3 image has 15 luma bytes, so chroma starts at offset 15. It holds 2 rows of 6
      // bytes, which makes 27 bytes the caller must supply.
      const int64_t lumaBytes = static_cast<int64_t>(mem.desc.width) * mem.desc.height;
      return write_egl_image_nv21(src, src + lumaBytes, width, EvenUp(mem.desc.width), mem);
    }
    default:
      LV_LOGE(LV_TAG_SDK, "[%s][%d], Only Supported AHARDWAREBUFFER_FORMAT_S8_UINT Format\n",
              __FUNCTION__, __LINE__);
      LV_LOGE(LV_TAG_SDK, "[%s][%d], Only Supported AHARDWAREBUFFER_FORMAT_Y8Cb8Cr8_420 Format\n",
              __FUNCTION__, __LINE__);
      LV_LOGE(LV_TAG_SDK, "[%s][%d], Only Supported AHARDWAREBUFFER_FORMAT_R8G8B8_UNORM Format\n",
              __FUNCTION__, __LINE__);
      LV_LOGE(LV_TAG_SDK, "[%s][%d], Only Supported AHARDWAREBUFFER_FORMAT_R8G8B8A8_UNORM Format\n",
              __FUNCTION__, __LINE__);
      return false;
  }
  if (src == nullptr) {
    LV_LOGE(LV_TAG_SDK, "[%s][%d], Invalid Plane Or Stride: no source\n", __FUNCTION__, __LINE__);
    return false;
  }
  void* address = nullptr;
  if (AHardwareBuffer_lock(mem.buffer, AHARDWAREBUFFER_USAGE_CPU_WRITE_OFTEN, -1, nullptr,
                           &address) != 0 ||
      address == nullptr) {
    LV_LOGE(LV_TAG_SDK, "[%s][%d], AHardwareBuffer_lock Fail\n", __FUNCTION__, __LINE__);
    return false;
  }
  // The source is packed while the buffer is padded, and the stride counts pixels. An RGBA buffer
  // 100 wide with stride 128 reads 400 bytes a row and advances 512.
  const size_t rowBytes = static_cast<size_t>(mem.desc.width) * bytesPerPixel;
  const size_t dstPitch = static_cast<size_t>(mem.desc.stride) * bytesPerPixel;
  auto* dst = static_cast<uint8_t*>(address);
  for (uint32_t row = 0; row < mem.desc.height; ++row) {
    std::memcpy(dst + row * dstPitch, src + row * rowBytes, rowBytes);
  }
  AHardwareBuffer_unlock(mem.buffer, nullptr);
  return true;
}

// The names follow the numeric order of the EGL codes, which run without gaps, so the distance
// from EGL_SUCCESS is the index: 0x3008 gives entry 8, EGL_BAD_DISPLAY. The strings are static and
// must not be freed.
const char* egl_error_string(EGLint error) {
  static const char* const kNames[] = {
      "EGL_SUCCESS",       "EGL_NOT_INITIALIZED",     "EGL_BAD_ACCESS",
      "EGL_BAD_ALLOC",     "EGL_BAD_ATTRIBUTE",       "EGL_BAD_CONFIG",
      "EGL_BAD_CONTEXT",   "EGL_BAD_CURRENT_SURFACE", "EGL_BAD_DISPLAY",
      "EGL_BAD_MATCH",     "EGL_BAD_NATIVE_PIXMAP",   "EGL_BAD_NATIVE_WINDOW",
      "EGL_BAD_PARAMETER", "EGL_BAD_SURFACE",         "EGL_CONTEXT_LOST",
  };
  if (error < EGL_SUCCESS || error > EGL_CONTEXT_LOST) return "EGL Unknown Error Code";
  return kNames[error - EGL_SUCCESS];
}

}  // namespace Lucernova
