#pragma once
// A 2D texture that owns its GL name, or borrows one made elsewhere and leaves it alone.

#include <GLES3/gl32.h>

#include <cstdint>

#include "service/gl/GLFunctions.h"

namespace ServiceEngine {

class GLTexture : public GLFunctions {
 public:
  // Borrows `textureId`, or makes a new empty texture when it is 0. A size below 1 leaves the
  // object invalid with every field at its default.
  GLTexture(int width, int height, GLuint textureId, int format);
  // Makes a texture of its own and uploads `data` (null: storage only).
  GLTexture(int width, int height, const void* data, int format);
  ~GLTexture() override;

  // New pixels of the same size and format, with the stored sampling fields; false (logged at
  // debug level) for anything else or on an invalid texture.
  bool ReloadTexture(int width, int height, const void* data, int format);

  // Uploads into `textureId` with the pixel format and type of the internal format `format`.
  // One-channel formats use the largest unpack alignment the width allows; the alignment is
  // 4 afterwards and the texture stays bound. False, with no GL call, for a size below 1 or
  // name 0.
  static bool UploadTexture(GLuint textureId, int format, int width, int height, const void* pixels,
                            bool mipmap, int wrapS, int wrapT, int minFilter, int magFilter);

  int32_t m_nWidth = 0;
  int32_t m_nHeight = 0;
  GLuint m_nTextureId = 0;
  bool m_bIsRef = false;  // the name belongs to someone else
  int32_t m_nFormat = GL_RGBA;
  bool m_bMipmap = false;
  int32_t m_nMinFilter = GL_LINEAR;
  int32_t m_nMagFilter = GL_LINEAR;
  int32_t m_nWrapS = GL_CLAMP_TO_EDGE;
  int32_t m_nWrapT = GL_CLAMP_TO_EDGE;
  bool m_bIsValid = false;

 private:
  void Create(int width, int height, GLuint textureId, const void* data, int format);
};

}  // namespace ServiceEngine
