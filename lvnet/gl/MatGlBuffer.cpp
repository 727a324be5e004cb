/*
 * Wraps images as GL textures and copies their pixels back to CPU memory. A texture gets its
 * storage from GL itself, from an Android hardware buffer or from a dma-buf descriptor, the last
 * two through an EGL image. Both filling constructors start with Reset and, once a texture has
 * been made, end in Finalise, which either gives the record a reference counter or drops
 * everything. A null counter therefore marks a record that holds no usable texture. Construction,
 * cpuData and the final Release need the EGL context current on the calling thread.
 */
#define EGL_EGLEXT_PROTOTYPES
#define GL_GLEXT_PROTOTYPES
#include "lvnet/gl/MatGlBuffer.h"

#include <GLES2/gl2ext.h>
#include <dlfcn.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "lv_platform/LibraryLoader.h"
#include "lvnet/core/LVNetLog.h"
#include "lvnet/core/Trace.h"
#include "lvnet/memory/MemAllocator.h"

namespace LVNet {

namespace {

// The first character lands in the lowest byte: 'R', '8' and two spaces give 0x20203852.
constexpr uint32_t Fourcc(char a, char b, char c, char d) {
  return static_cast<uint32_t>(a) | (static_cast<uint32_t>(b) << 8) |
         (static_cast<uint32_t>(c) << 16) | (static_cast<uint32_t>(d) << 24);
}

bool IsSemiPlanar(int32_t format) { return format == MAT_NV12 || format == MAT_NV21; }

// Formats whose refusal is worth a warning: no format, an any-channel one, or out of range.
bool WarnsOnRefusal(MatFormat format) {
  return format == MAT_NONE || format == MAT_8UCX || format == MAT_16SCX ||
         format == MAT_16UCX || format == MAT_32FCX || format < 0 || format > MAT_32FC1;
}

const char* const g_eglLibrary = "libEGL.so";

}  // namespace

// Each triple is pixel format, internal format and component type, and GL accepts only matching
// combinations: the 16-bit integer formats need the _INTEGER pixel formats. On refusal *out is
// left unwritten, so callers must check the result.
bool GlFormatOf(MatFormat format, GlFormat* out) {
  switch (format) {
    case MAT_GRAY: *out = {GL_RED, GL_R8, GL_UNSIGNED_BYTE}; return true;
    case MAT_RGBA: *out = {GL_RGBA, GL_RGBA, GL_UNSIGNED_BYTE}; return true;
    case MAT_RGB: *out = {GL_RGB, GL_RGB, GL_UNSIGNED_BYTE}; return true;
    case MAT_8UC2: *out = {GL_RG, GL_RG8, GL_UNSIGNED_BYTE}; return true;
    case MAT_16SC4: *out = {GL_RGBA_INTEGER, GL_RGBA16I, GL_SHORT}; return true;
    case MAT_16SC3: *out = {GL_RGB_INTEGER, GL_RGB16I, GL_SHORT}; return true;
    case MAT_16SC2: *out = {GL_RG_INTEGER, GL_RG16I, GL_SHORT}; return true;
    case MAT_16SC1: *out = {GL_RED_INTEGER, GL_R16I, GL_SHORT}; return true;
    case MAT_16UC4: *out = {GL_RGBA_INTEGER, GL_RGBA16UI, GL_UNSIGNED_SHORT}; return true;
    case MAT_16UC3: *out = {GL_RGB_INTEGER, GL_RGB16UI, GL_UNSIGNED_SHORT}; return true;
    case MAT_16UC2: *out = {GL_RG_INTEGER, GL_RG16UI, GL_UNSIGNED_SHORT}; return true;
    case MAT_16UC1: *out = {GL_RED_INTEGER, GL_R16UI, GL_UNSIGNED_SHORT}; return true;
    // All four channels share one 32-bit word, with red in the lowest ten bits, hence the packed
    // type in place of a per-channel one.
    case MAT_RGB10A2:
      *out = {GL_RGBA, GL_RGB10_A2, GL_UNSIGNED_INT_2_10_10_10_REV};
      return true;
    case MAT_32FC4: *out = {GL_RGBA, GL_RGBA32F, GL_FLOAT}; return true;
    case MAT_32FC3: *out = {GL_RGB, GL_RGB32F, GL_FLOAT}; return true;
    case MAT_32FC2: *out = {GL_RG, GL_RG32F, GL_FLOAT}; return true;
    case MAT_32FC1: *out = {GL_RED, GL_R32F, GL_FLOAT}; return true;
    default: break;
  }
  if (WarnsOnRefusal(format)) LVNET_WARN_ONCE("Error format for GL, %d", static_cast<int>(format));
  return false;
}

// DRM names list channels from the highest bits of a little-endian word down, the reverse of
// memory order. Bytes R, G, B, A are therefore "AB24", and bytes R, G, B are "BG24". Both outputs
// stay unwritten on refusal.
bool DrmFormatOf(MatFormat format, uint32_t* fourcc, int32_t* bytesPerPixel) {
  switch (format) {
    case MAT_GRAY: *fourcc = Fourcc('R', '8', ' ', ' '); *bytesPerPixel = 1; return true;
    case MAT_RGBA: *fourcc = Fourcc('A', 'B', '2', '4'); *bytesPerPixel = 4; return true;
    case MAT_BGRA: *fourcc = Fourcc('A', 'R', '2', '4'); *bytesPerPixel = 4; return true;
    case MAT_BGR: *fourcc = Fourcc('R', 'G', '2', '4'); *bytesPerPixel = 3; return true;
    case MAT_RGB: *fourcc = Fourcc('B', 'G', '2', '4'); *bytesPerPixel = 3; return true;
    default: break;
  }
  if (WarnsOnRefusal(format)) LVNET_WARN_ONCE("Error format for DRM");
  return false;
}

// ---- EglLibrary ----------------------------------------------------------------------------

EglLibrary& EglLibrary::Get() {
  static std::mutex mutex;
  static EglLibrary* library = nullptr;
  std::lock_guard<std::mutex> lock(mutex);
  // Created on first use and not deleted here, so the returned reference outlives every record. A
  // library that failed to open is not tried again, because the instance exists by then.
  if (library == nullptr) library = new EglLibrary();
  return *library;
}

EglLibrary::EglLibrary() {
  m_pHandle = lv_platform::OpenLibrary(g_eglLibrary, RTLD_LAZY);
  if (m_pHandle == nullptr) return;
  // The position in this list is the index in m_fns, so reordering names changes which function a
  // slot holds.
  static const char* const kNames[13] = {
      "eglChooseConfig", "eglGetDisplay",     "eglInitialize",    "eglGetConfigs",
      "eglCreatePbufferSurface", "eglCreateContext", "eglMakeCurrent", "eglQuerySurface",
      "eglGetError",     "eglDestroyContext", "eglDestroySurface", "eglTerminate",
      "eglQueryString"};
  for (int i = 0; i < 13; ++i) m_fns[i] = lv_platform::LibrarySymbol(m_pHandle, kNames[i]);
  m_getNativeClientBuffer = reinterpret_cast<decltype(m_getNativeClientBuffer)>(
      lv_platform::LibrarySymbol(m_pHandle, "eglGetNativeClientBufferANDROID"));
  // Only the native client buffer function decides usability; a null among the thirteen others
  // does not affect it.
  m_bUsable = m_getNativeClientBuffer != nullptr;
}

EGLClientBuffer EglLibrary::GetNativeClientBuffer(const AHardwareBuffer* buffer) const {
  return m_getNativeClientBuffer != nullptr ? m_getNativeClientBuffer(buffer) : nullptr;
}

// ---- MatGlBuffer ---------------------------------------------------------------------------

MatGlBuffer::MatGlBuffer() = default;

// Forgets the members without freeing them. On a record that still holds objects this would leak
// them, so DropObjects frees first and calls this last.
void MatGlBuffer::Reset() {
  m_eKind = MEM_GL_TEXTURE;
  m_nTexture = 0;
  m_nTarget = 0;
  m_chroma = ChromaPlane();
  m_pCpuCopy = nullptr;
  m_nCpuCopyBytes = 0;
  m_pHardwareBuffer = nullptr;
  m_image = EGL_NO_IMAGE_KHR;
  m_pCounter = nullptr;
  m_eFormat = MAT_NONE;
  m_nRows = m_nCols = 0;
}

// The current context and display belong to the calling thread, so the answer can differ between
// threads for the same record.
bool MatGlBuffer::HasContext() const {
  return eglGetCurrentContext() != EGL_NO_CONTEXT && eglGetCurrentDisplay() != EGL_NO_DISPLAY;
}

// A refused argument leaves the record as Reset made it, with a null counter; callers learn of
// failure from the record's state, as nothing is thrown or returned.
MatGlBuffer::MatGlBuffer(int32_t rows, int32_t cols, MatFormat format, int32_t kind) {
  Reset();
  if (kind != MEM_GL_TEXTURE && kind != MEM_GL_HARDWARE_BUFFER) return;
  if (!HasContext() || rows <= 0 || cols <= 0) return;
  // Chroma is halved in both directions, so a semi-planar image of 5 rows or 5 columns is refused.
  if (IsSemiPlanar(format) && ((rows & 1) || (cols & 1))) return;
  if (kind == MEM_GL_HARDWARE_BUFFER) {
    m_pHardwareBuffer = new HardwareBuffer();
    // The order matters: byteSize reads the rows and stride that a successful create has filled
    // in.
    if (!m_pHardwareBuffer->create(rows, cols, format) ||
        m_pHardwareBuffer->byteSize() == 0 || !EglLibrary::Get().usable()) {
      DropObjects();
      return;
    }
    EGLClientBuffer client =
        EglLibrary::Get().GetNativeClientBuffer(m_pHardwareBuffer->buffer());
    const EGLint attribs[] = {EGL_IMAGE_PRESERVED_KHR, EGL_TRUE, EGL_NONE};
    // The Android native buffer target requires EGL_NO_CONTEXT here; passing the current context
    // would be an error.
    m_image = eglCreateImageKHR(eglGetCurrentDisplay(), EGL_NO_CONTEXT,
                                EGL_NATIVE_BUFFER_ANDROID, client, attribs);
    if (m_image == EGL_NO_IMAGE_KHR) {
      // Reading the error also resets it, so a later EGL check does not pick up this failure.
      eglGetError();
      DropObjects();
      return;
    }
    const bool semi = IsSemiPlanar(format);
    // A YUV image can be sampled only through the external target, so shaders reading this texture
    // need an external sampler. The target is kept in m_nTarget because users must bind with the
    // same one.
    m_nTarget = semi ? GL_TEXTURE_EXTERNAL_OES : GL_TEXTURE_2D;
    const GLint filter = semi ? GL_NEAREST : GL_LINEAR;
    glGenTextures(1, &m_nTexture);
    glBindTexture(m_nTarget, m_nTexture);
    glTexParameteri(m_nTarget, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(m_nTarget, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glTexParameteri(m_nTarget, GL_TEXTURE_MIN_FILTER, filter);
    glTexParameteri(m_nTarget, GL_TEXTURE_MAG_FILTER, filter);
    // Attaches the image to whichever texture is bound to the target, so it must come after the
    // bind and before the unbind.
    glEGLImageTargetTexture2DOES(m_nTarget, m_image);
    glBindTexture(m_nTarget, 0);
  } else {
    GlFormat gl;
    // Nothing has been created yet at this point, so a plain return leaves nothing to free.
    if (!GlFormatOf(format, &gl)) return;
    m_nTarget = GL_TEXTURE_2D;
    glGenTextures(1, &m_nTexture);
    glBindTexture(GL_TEXTURE_2D, m_nTexture);
    // The null pixel pointer allocates storage only; the contents are undefined until something
    // writes them.
    glTexImage2D(GL_TEXTURE_2D, 0, gl.internalFormat, cols, rows, 0, gl.format, gl.type,
                 nullptr);
    // The default minifying filter expects mipmaps. Only level 0 exists, so without this the
    // texture would be incomplete and could not be sampled properly.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glBindTexture(GL_TEXTURE_2D, 0);
  }
  Finalise(format, rows, cols, kind);
}

// Imports an existing dma-buf as a texture without copying it. EGL does not take over the
// descriptor, and nothing here closes it, so that remains the caller's job.
MatGlBuffer::MatGlBuffer(int32_t rows, int32_t cols, MatFormat format, void* /*deviceData*/,
                         int32_t fd, int32_t kind) {
  Reset();
  // A range test, so the dma-buf kinds must stay contiguous in the enum between these two.
  if (kind < MEM_GL_DMABUF || kind > MEM_GL_DMABUF_MTK_MM_UNCACHED) return;
  if (!HasContext() || rows <= 0 || cols <= 0) return;
  uint32_t fourcc = 0;
  int32_t bytesPerPixel = 0;
  if (!DrmFormatOf(format, &fourcc, &bytesPerPixel)) return;
  // Describes one plane starting at offset 0 with no padding between rows: 640 RGBA columns give a
  // pitch of 640 * 4 = 2560 bytes. A buffer with a wider pitch does not fit this description.
  const EGLint attribs[] = {EGL_WIDTH,
                            cols,
                            EGL_HEIGHT,
                            rows,
                            EGL_LINUX_DRM_FOURCC_EXT,
                            static_cast<EGLint>(fourcc),
                            EGL_DMA_BUF_PLANE0_FD_EXT,
                            fd,
                            EGL_DMA_BUF_PLANE0_OFFSET_EXT,
                            0,
                            EGL_DMA_BUF_PLANE0_PITCH_EXT,
                            cols * bytesPerPixel,
                            EGL_NONE};
  // For a dma-buf the attributes alone describe the source, so the context and the client buffer
  // must both be empty.
  m_image = eglCreateImageKHR(eglGetCurrentDisplay(), EGL_NO_CONTEXT, EGL_LINUX_DMA_BUF_EXT,
                              nullptr, attribs);
  if (m_image == EGL_NO_IMAGE_KHR) {
    eglGetError();
    return;
  }
  m_nTarget = GL_TEXTURE_2D;
  glGenTextures(1, &m_nTexture);
  glBindTexture(GL_TEXTURE_2D, m_nTexture);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  glEGLImageTargetTexture2DOES(GL_TEXTURE_2D, m_image);
  glBindTexture(GL_TEXTURE_2D, 0);
  Finalise(format, rows, cols, kind);
}

// Shared last step of both constructors. The kind, format and size are stored only once the
// texture is confirmed, together with a counter of 1 for the first holder.
void MatGlBuffer::Finalise(MatFormat format, int32_t rows, int32_t cols, int32_t kind) {
  // glIsTexture is true only for a name that has been bound at least once, so this check has to
  // follow the set-up above it.
  if (m_nTexture != 0 && glIsTexture(m_nTexture)) {
    m_pCounter = new std::atomic<int32_t>(1);
    m_eKind = static_cast<MemType>(kind);
    m_eFormat = format;
    m_nRows = rows;
    m_nCols = cols;
    return;
  }
  // Nothing of a record whose texture did not come out is kept.
  DropObjects();
}

// Frees whatever subset of objects exists, which lets constructors call it halfway through. The
// image is destroyed on the current display, so that must be the one it was created on. The
// closing Reset makes a second call do nothing.
void MatGlBuffer::DropObjects() {
  if (m_image != EGL_NO_IMAGE_KHR) eglDestroyImageKHR(eglGetCurrentDisplay(), m_image);
  if (m_nTexture != 0) glDeleteTextures(1, &m_nTexture);
  if (m_pHardwareBuffer != nullptr) {
    m_pHardwareBuffer->release();
    delete m_pHardwareBuffer;
  }
  std::free(m_pCpuCopy);
  Reset();
}

// Gives up one reference, and the last one destroys the objects. Without a counter there is only a
// possible CPU copy to free.
void MatGlBuffer::Release() {
  if (m_pCounter == nullptr) {
    std::free(m_pCpuCopy);
    m_pCpuCopy = nullptr;
    return;
  }
  // fetch_sub returns the value before the subtraction: with two holders the first call sees 2 and
  // leaves, the second sees 1 and goes on to free.
  if (m_pCounter->fetch_sub(1) > 1) return;
  // Must come before DropObjects, whose Reset clears the byte count and kind that balance the
  // earlier TraceAlloc.
  if (m_pCpuCopy != nullptr) TraceFree(static_cast<int32_t>(m_nCpuCopyBytes), m_eKind);
  delete m_pCounter;
  m_pCounter = nullptr;
  DropObjects();
}

// A hardware buffer answers for itself without a context, while a plain texture reports MAT_NONE
// when none is current.
MatFormat MatGlBuffer::format() const {
  if (m_pHardwareBuffer != nullptr) return m_pHardwareBuffer->format();
  return HasContext() ? m_eFormat : MAT_NONE;
}

// Rows counted for the CPU copy. When RPC memory is available, semi-planar images are rounded up
// to a multiple of 64: 1080 becomes (1080 + 63) / 64 * 64 = 1088. The caller must have checked
// that m_pHardwareBuffer is set.
int32_t MatGlBuffer::AllocatedRows() const {
  const int32_t rows = m_pHardwareBuffer->rows();
  if (IsSemiPlanar(m_pHardwareBuffer->format()) && RpcMemAvailable()) return (rows + 63) / 64 * 64;
  return rows;
}

// The three values are the visible rows, the bytes of the whole extent and the allocated rows.
// Element size is left out for hardware buffers because the formats create accepts use one byte
// per channel.
DimInfo MatGlBuffer::rows() const {
  if (m_pHardwareBuffer != nullptr) {
    const HardwareBuffer& hb = *m_pHardwareBuffer;
    return {hb.rows(), hb.rows() * hb.stride() * MatChannelCount(hb.format()), AllocatedRows()};
  }
  if (!HasContext()) return {};
  const int32_t pixelBytes = MatChannelCount(m_eFormat) * MatElemBytes(m_eFormat);
  return {m_nRows, m_nRows * m_nCols * pixelBytes, m_nRows};
}

// The last value is the stride for a hardware buffer, which may be larger than the visible
// columns; for a texture both are equal.
DimInfo MatGlBuffer::cols() const {
  if (m_pHardwareBuffer != nullptr) {
    const HardwareBuffer& hb = *m_pHardwareBuffer;
    return {hb.cols(), hb.stride() * MatChannelCount(hb.format()), hb.stride()};
  }
  if (!HasContext()) return {};
  const int32_t pixelBytes = MatChannelCount(m_eFormat) * MatElemBytes(m_eFormat);
  return {m_nCols, m_nCols * pixelBytes, m_nCols};
}

DimInfo MatGlBuffer::channelDim() const {
  MatFormat f = MAT_NONE;
  if (m_pHardwareBuffer != nullptr) {
    f = m_pHardwareBuffer->format();
  } else if (HasContext()) {
    f = m_eFormat;
  }
  const int32_t c = MatChannelCount(f);
  return {c, c * MatElemBytes(f), c};
}

// Works without a current context, unlike rows and cols. The 64-bit operand comes first so that
// the whole product is computed in 64 bits.
int64_t MatGlBuffer::byteSize() const {
  if (m_pHardwareBuffer != nullptr) {
    const HardwareBuffer& hb = *m_pHardwareBuffer;
    int64_t stride = hb.stride();
    // An odd semi-planar stride is counted as the next even one, 641 as 642.
    if (IsSemiPlanar(hb.format()) && (stride & 1)) ++stride;
    return stride * MatChannelCount(hb.format()) * AllocatedRows();
  }
  return static_cast<int64_t>(m_nRows) * m_nCols * MatChannelCount(m_eFormat) *
         MatElemBytes(m_eFormat);
}

bool MatGlBuffer::empty() const {
  if (m_pHardwareBuffer != nullptr) {
    const HardwareBuffer& hb = *m_pHardwareBuffer;
    return hb.buffer() == nullptr ||
           static_cast<int64_t>(hb.rows()) * hb.cols() * MatChannelCount(hb.format()) == 0;
  }
  return byteSize() == 0;
}

int MatGlBuffer::finish() const {
  glFinish();
  return 0;
}

// Returns a CPU copy owned by the record, or null on failure. The memory is allocated on the first
// call and reused, so a later call overwrites what an earlier pointer shows, and callers must not
// free it. Writing to the copy does not change the texture.
uint8_t* MatGlBuffer::cpuData() {
  if (!HasContext()) return nullptr;
  // The copy is never marked as in step with the texture, so every view reads it again.
  LVNET_WARN_CODE_ONCE(-1000012);
  if (m_eKind == MEM_GL_HARDWARE_BUFFER && m_pHardwareBuffer != nullptr) {
    HardwareBuffer& hb = *m_pHardwareBuffer;
    // The CPU lock knows nothing of pending GL commands, so drawing into the buffer has to finish
    // before it is mapped.
    glFinish();
    if (!IsSemiPlanar(hb.format())) {
      const int64_t bytes = byteSize();
      if (m_pCpuCopy == nullptr) {
        m_pCpuCopy = static_cast<uint8_t*>(std::calloc(static_cast<size_t>(bytes), 1));
        if (m_pCpuCopy == nullptr) return nullptr;
        m_nCpuCopyBytes = bytes;
        TraceAlloc(static_cast<int32_t>(bytes), m_eKind);
      }
      const uint8_t* source = static_cast<const uint8_t*>(hb.lock());
      // There is nothing to unlock here. The allocated copy stays with the record for the next
      // attempt and is freed on release.
      if (source == nullptr) {
        LogError("fn_AHardwareBuffer_lock Fail");
        return nullptr;
      }
      const int32_t channels = MatChannelCount(hb.format());
      const size_t lineBytes = static_cast<size_t>(hb.cols()) * channels;
      for (int32_t y = 0; y < hb.rows(); ++y) {
        // Drops the padding at the end of each row: with 100 columns, a stride of 128 and four
        // channels, 400 bytes are copied per row while the source advances 512. The copy was sized
        // by stride, so the packed rows fit.
        std::memcpy(m_pCpuCopy + y * lineBytes,
                    source + static_cast<size_t>(y) * hb.stride() * channels, lineBytes);
      }
      hb.unlock();
      LVNET_WARN_CODE_ONCE(-1000017);
      return m_pCpuCopy;
    }
    const int32_t allocRows = AllocatedRows();
    const int64_t luma = static_cast<int64_t>(hb.stride()) * allocRows;
    // With a stride of 1920 and 1088 allocated rows, luma takes 2088960 bytes and chroma 544 * 960
    // * 2 = 1044480.
    const int64_t bytes = luma + static_cast<int64_t>((allocRows + 1) / 2) *
                                     ((hb.stride() + 1) / 2) * 2;
    if (m_pCpuCopy == nullptr) {
      m_pCpuCopy = static_cast<uint8_t*>(std::calloc(static_cast<size_t>(bytes), 1));
      if (m_pCpuCopy == nullptr) return nullptr;
      m_nCpuCopyBytes = bytes;
      TraceAlloc(static_cast<int32_t>(bytes), m_eKind);
    }
    const uint8_t* source = static_cast<const uint8_t*>(hb.lock());
    if (source == nullptr) {
      LogError("fn_AHardwareBuffer_lock Fail");
      return nullptr;
    }
    // The copy may count more rows than the buffer holds (the accelerator's alignment):
    // only the buffer's own bytes are read.
    std::memcpy(m_pCpuCopy, source,
                static_cast<size_t>(std::min<int64_t>(bytes, hb.byteSize())));
    // Points into the copy and owns nothing, so it must never be freed separately; DropObjects
    // clears both together.
    m_chroma = {m_pCpuCopy + luma, (allocRows + 1) / 2, (hb.stride() + 1) / 2, 2};
    hb.unlock();
    LVNET_WARN_CODE_ONCE(-1000017);
    return m_pCpuCopy;
  }
  if (m_eKind == MEM_GL_TEXTURE) {
    const int64_t bytes = byteSize();
    if (bytes <= 0 || m_nTexture == 0) return nullptr;
    if (m_pCpuCopy == nullptr) {
      m_pCpuCopy = static_cast<uint8_t*>(std::calloc(static_cast<size_t>(bytes), 1));
      if (m_pCpuCopy == nullptr) return nullptr;
      m_nCpuCopyBytes = bytes;
      TraceAlloc(static_cast<int32_t>(bytes), m_eKind);
    }
    GlFormat gl;
    if (!GlFormatOf(m_eFormat, &gl)) return nullptr;
    GLuint framebuffer = 0;
    glGenFramebuffers(1, &framebuffer);
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    // glReadPixels reads from a framebuffer, not from a texture, so the texture is attached to a
    // temporary one.
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, m_nTexture, 0);
    const GLenum status = glCheckFramebufferStatus(GL_FRAMEBUFFER);
    // Formats that cannot be rendered to, such as three-channel float on OpenGL ES, end here even
    // though the texture itself is valid.
    if (status != GL_FRAMEBUFFER_COMPLETE) {
      LogError("Failed to Bind FBO %d", static_cast<int>(status));
      glBindFramebuffer(GL_FRAMEBUFFER, 0);
      glDeleteFramebuffers(1, &framebuffer);
      return nullptr;
    }
    // Rows are packed as the copy holds them, whatever the row alignment in force.
    GLint alignment = 4;
    glGetIntegerv(GL_PACK_ALIGNMENT, &alignment);
    // At an alignment of 4, a row of 5 one-byte pixels would advance 8 bytes and the read would
    // run past the end of the copy.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, m_nCols, m_nRows, gl.format, gl.type, m_pCpuCopy);
    // Pack alignment is context-wide state, so the previous value is put back for other code that
    // reads pixels.
    glPixelStorei(GL_PACK_ALIGNMENT, alignment);
    // Binds framebuffer 0, not the one bound before the call, so a caller drawing to its own
    // framebuffer has to bind it again.
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glDeleteFramebuffers(1, &framebuffer);
    return m_pCpuCopy;
  }
  // Dma-buf records arrive here: GL work is completed, but no CPU copy is offered for them.
  glFinish();
  return nullptr;
}

}  // namespace LVNet
