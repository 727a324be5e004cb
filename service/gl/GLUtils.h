#pragma once
// Static OpenGL ES helpers of the service engine: the internal-format table, frame-buffer
// attachment, texture read-back, scissor, blit and GPU identification. Every function needs
// the calling thread's current EGL context.

#include <GLES3/gl32.h>

#include <cstdint>

namespace ServiceEngine {

class Image;

// GPU family told from the GL vendor and renderer strings.
enum GpuVendorType : int32_t {
  GPU_VENDOR_UNKNOWN = 0,
  GPU_VENDOR_IMAGINATION = 1,
  GPU_VENDOR_ARM = 2,
  GPU_VENDOR_QUALCOMM = 3,
  GPU_VENDOR_APPLE = 4,
};

class GLUtils {
 public:
  // Pixel format and pixel type of an upload or read for a texture's internal format, as
  // OpenGL ES 3 pairs them; 0 to 3 are taken as channel counts, and unlisted formats are
  // GL_RGBA / GL_UNSIGNED_BYTE.
  static GLenum GetFormatByInternalFormat(GLenum internalFormat);
  static GLenum GetTypeByInternalFormat(GLenum internalFormat);

  // Binds the frame buffer and attaches the texture as colour attachment 0; true when the
  // frame buffer is complete. The frame buffer stays bound either way.
  static bool BindFBO(GLuint texture, GLuint frameBuffer);

  // Reads a region of the texture into a new image owned by the caller (rows bottom first),
  // or null. The internal format picks the image: GL_ALPHA and GL_LUMINANCE gray, GL_RGB
  // three bytes a pixel (read as RGBA and packed), GL_RGBA four bytes, GL_RGBA16F and
  // GL_RGBA32F four floats; any other format is refused. A frame buffer of 0 uses a
  // temporary one; frame buffer 0 is bound afterwards. A GL error of the read gives null.
  static Image* ReadPixel(GLuint texture, GLuint frameBuffer, GLenum internalFormat, int x, int y,
                          int width, int height);
  static Image* ReadPixelFull(GLuint texture, GLenum internalFormat, int width, int height);

  // Rectangles are x, y, width, height; float values are truncated toward zero.
  static void EnableScissor(const float rect[4]);
  static void EnableScissor(const int32_t rect[4]);
  static void EnableScissor(int x, int y, int width, int height);
  static void DisableScissor();

  // Copies the colour of the source rectangle of readTexture into the target rectangle of
  // drawTexture; false, with no GL call, when any of the four names is 0.
  static bool BlitFramebuffer(GLuint readFrameBuffer, GLuint readTexture, int srcX0, int srcY0,
                              int srcX1, int srcY1, GLuint drawFrameBuffer, GLuint drawTexture,
                              int dstX0, int dstY0, int dstX1, int dstY1, GLenum filter);

  // Reads and drops the pending GL errors; returns how many were read. GL keeps one flag per
  // error kind, so a few reads empty the queue; the bound keeps a driver that never stops
  // reporting from holding the thread.
  static constexpr int kMaxPendingErrorReads = 16;
  static int ClearPendingErrors();

  // GPU family of the current context; GPU_VENDOR_UNKNOWN when a string is unavailable.
  static GpuVendorType GetGpuVendorType();
  // major * 10 + minor of the current context's GL_VERSION, or -1 without a version.
  static int32_t GetGLVersion();
};

}  // namespace ServiceEngine
