#pragma once
// A Mat's pixels in a GL texture: its own texture storage, an Android hardware buffer
// imported through EGL, or a DMA-BUF device buffer imported through EGL. Everything here needs
// a current EGL context on the calling thread.

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GLES3/gl32.h>

#include <atomic>
#include <cstdint>

#include "lvnet/core/Mat.h"
#include "lvnet/gl/HardwareBuffer.h"

namespace LVNet {

// GL and DRM descriptions of a Mat format; false when the format has none.
struct GlFormat {
  GLenum format = 0;
  GLint internalFormat = 0;
  GLenum type = 0;
};
bool GlFormatOf(MatFormat format, GlFormat* out);
// DRM fourcc and bytes per pixel.
bool DrmFormatOf(MatFormat format, uint32_t* fourcc, int32_t* bytesPerPixel);

// The process-wide EGL entry points of "libEGL.so"; usable once the Android client-buffer
// function resolved.
class EglLibrary {
 public:
  static EglLibrary& Get();
  bool usable() const { return m_bUsable; }
  EGLClientBuffer GetNativeClientBuffer(const AHardwareBuffer* buffer) const;

 private:
  EglLibrary();
  void* m_pHandle = nullptr;
  void* m_fns[13] = {};
  EGLClientBuffer (*m_getNativeClientBuffer)(const AHardwareBuffer*) = nullptr;
  bool m_bUsable = false;
};

class MatGlBuffer {
 public:
  MatGlBuffer();
  // Kinds 12 (own texture storage) and 13 (a hardware buffer the record allocates).
  MatGlBuffer(int32_t rows, int32_t cols, MatFormat format, int32_t kind);
  // Kinds 15 to 17: an import of the device buffer behind `fd`.
  MatGlBuffer(int32_t rows, int32_t cols, MatFormat format, void* deviceData, int32_t fd,
              int32_t kind);
  ~MatGlBuffer() { Release(); }
  MatGlBuffer(const MatGlBuffer&) = delete;
  MatGlBuffer& operator=(const MatGlBuffer&) = delete;

  void Release();

  MemType kind() const { return m_eKind; }
  MatFormat format() const;
  DimInfo rows() const;
  DimInfo cols() const;
  DimInfo channelDim() const;
  int64_t byteSize() const;
  bool empty() const;
  // Reads the pixels back into the record's CPU copy and returns it (null on failure, and
  // always for the DMA-BUF kinds, whose memory the device buffer maps).
  uint8_t* cpuData();
  ChromaPlane chromaPlane() const { return m_chroma; }
  int finish() const;

  GLuint texture() const { return m_nTexture; }
  GLenum target() const { return m_nTarget; }
  EGLImageKHR image() const { return m_image; }
  const HardwareBuffer* hardwareBuffer() const { return m_pHardwareBuffer; }

 private:
  void Reset();
  bool HasContext() const;
  // Rows of the hardware buffer as allocated, raised for the accelerator's alignment.
  int32_t AllocatedRows() const;
  void Finalise(MatFormat format, int32_t rows, int32_t cols, int32_t kind);
  void DropObjects();

  MemType m_eKind = MEM_GL_TEXTURE;
  GLuint m_nTexture = 0;
  GLenum m_nTarget = 0;
  ChromaPlane m_chroma;
  uint8_t* m_pCpuCopy = nullptr;
  int64_t m_nCpuCopyBytes = 0;
  HardwareBuffer* m_pHardwareBuffer = nullptr;
  EGLImageKHR m_image = EGL_NO_IMAGE_KHR;
  std::atomic<int32_t>* m_pCounter = nullptr;
  MatFormat m_eFormat = MAT_NONE;
  int32_t m_nRows = 0;
  int32_t m_nCols = 0;
};

}  // namespace LVNet
