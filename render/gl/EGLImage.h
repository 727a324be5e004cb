#pragma once
// EGL images over Android hardware buffers: a GLEGLMem ties a buffer to an EGL image, and a
// GL texture bound to that image lets GL sample or draw into the buffer without a copy.
// Also CPU copies into and out of such a buffer and a standalone image for a caller's
// buffer. Every function that touches EGL or GL needs a current context on the record's
// display; failures are logged under "LucernovaSDK".

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <android/hardware_buffer.h>

#include <cstdint>

namespace Lucernova {

struct GLEGLMem {
  EGLDisplay display = EGL_NO_DISPLAY;  // the thread's current display at first creation
  EGLImageKHR image = EGL_NO_IMAGE_KHR;
  AHardwareBuffer* buffer = nullptr;
  AHardwareBuffer_Desc desc{};
};

// The texture a renderer keeps beside its GLEGLMem.
struct EGLImageTexture {
  uint32_t format = 0;  // GL pixel format
  uint32_t target = 0;  // GL texture target
  uint64_t width = 0;
  uint64_t height = 0;
  uint64_t stride = 0;  // row stride in pixels
  uint64_t rows = 0;
  uint32_t texture = 0;
  uint8_t valid = 0;
  uint8_t owned = 0;  // 1 while `texture` must be deleted by delete_egl_texture
};

// Allocates the buffer when `mem.buffer` is empty, then makes the image. On failure the
// record is empty again and a buffer allocated here is released.
bool CreateAndroidClientBuffer(GLEGLMem& mem);

// `mem.desc` holds width, height, format and usage; a new buffer is allocated.
bool alloc_egl_image(GLEGLMem& mem);
// Takes over one reference of the caller's buffer (released by release_egl_image with
// `releaseBuffer`); a failure forgets the buffer without releasing it.
bool wrap_egl_image(GLEGLMem& mem, AHardwareBuffer* buffer, const AHardwareBuffer_Desc& desc);
// Releases the buffer when asked, then destroys the image; false when an image is held
// but no display is recorded.
bool release_egl_image(GLEGLMem& mem, bool releaseBuffer);

// A texture of the format's target bound to the image, filtered with `filter` and clamped
// to the edge; it stays bound on the active unit.
bool create_gl_texture_from_egl_image(const GLEGLMem& mem, EGLImageTexture& texture,
                                      uint32_t filter);
void delete_egl_texture(EGLImageTexture& texture);

// A new GPU-sampled, CPU-read buffer of the size with its image and a GL_LINEAR texture:
// 0, -1 when the buffer or image failed, -2 when the texture failed (all released).
int create_rgba8_egl_texture(GLEGLMem& mem, EGLImageTexture& texture, int width, int height);
int create_rgb10a2_egl_texture(GLEGLMem& mem, EGLImageTexture& texture, int width, int height);

// An image of a caller's buffer on `display`, not tied to a record; empty on failure.
EGLImageKHR create_egl_image_from_buffer(bool preserved, EGLDisplay display,
                                         AHardwareBuffer* buffer);

// NV21 copies of a 0x23 buffer; strides in bytes. Chroma rows hold the width rounded up to
// even, (height + 1) / 2 of them, pairs in the buffer's memory order.
bool read_egl_image_nv21(const GLEGLMem& mem, uint8_t* dstLuma, uint8_t* dstChroma, int lumaStride,
                         int chromaStride);
bool write_egl_image_nv21(const uint8_t* srcLuma, const uint8_t* srcChroma, int lumaStride,
                          int chromaStride, const GLEGLMem& mem);
// Copies a tightly packed image (RGBA, RGB, one byte a pixel, or NV21) into the buffer.
bool write_egl_image(const uint8_t* src, const GLEGLMem& mem);

// "EGL_SUCCESS" .. "EGL_CONTEXT_LOST", else "EGL Unknown Error Code".
const char* egl_error_string(EGLint error);

}  // namespace Lucernova
