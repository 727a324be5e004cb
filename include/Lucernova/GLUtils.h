#pragma once

#include "Lucernova/Export.h"

namespace Lucernova {

// Static OpenGL ES helpers for camera software: RGBA textures, frame-buffer attachment,
// read-back and upload, and a texture written to a JPEG file. Every function needs a
// current GL context; textures are GL_TEXTURE_2D at level 0 and frame buffers use colour
// attachment 0. Every GL name they create belongs to the caller.
class LUCERNOVA_EXPORT GLUtils {
 public:
  GLUtils() = delete;

  // A new RGBA texture of width x height, left bound, linear and clamped to the edge; 0
  // when no name could be generated. Without data the storage is uninitialised; data of
  // GL_LUMINANCE (one byte v a pixel, becoming (v, v, v, 255)) or GL_RGBA is uploaded;
  // data of any other format is not.
  static unsigned int CreateTexure(unsigned int format, int width, int height,
                                   unsigned char* data);
  // Attaches the texture to the frame buffer, which stays bound; true when complete. A
  // zero name or an incomplete frame buffer is reported on standard output.
  static bool BindFBO(unsigned int texture, unsigned int frameBuffer);
  // Reads width x height RGBA pixels (4 bytes each, row 0 first) through the frame buffer
  // into data, then binds frame buffer 0. Nothing for a size below 1, a zero name or null
  // data.
  static void GetTextureData(unsigned int texture, unsigned int frameBuffer, int width,
                             int height, signed char* data);
  // The same through a temporary frame buffer.
  static void GetTextureData(unsigned int texture, int width, int height, signed char* data);
  // Replaces the texture's storage by a width x height RGBA image from data.
  static void SetTextureData(unsigned int texture, int width, int height, signed char* data);
  static bool IsGLTexture(unsigned int texture);
  // Unbinds the array and element buffers and disables blending, culling and depth test.
  static void ReBindGL();
  // Writes the texture's width x height RGBA pixels, rows in the order GL reads them, to a
  // JPEG file at quality 100.
  static void write_texture_2d_ragb(unsigned int texture, int width, int height, char* path);
};

}  // namespace Lucernova
