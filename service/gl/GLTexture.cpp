/*
 * Gives a texture object its GL name, its storage and its pixels. Both constructors go through
 * Create, which records a borrowed name or generates one and fills it through UploadTexture.
 * ReloadTexture later sends new pixels down the same upload path, provided size and format are
 * unchanged. The destructor deletes a generated name and leaves a borrowed one. Generating,
 * uploading and deleting act on the GL context current on the calling thread.
 */
#include "service/gl/GLTexture.h"

#include "config/log/Log.h"
#include "service/gl/GLUtils.h"

namespace ServiceEngine {

namespace {

// Rows of one-byte texels start at any byte; pick the widest alignment the width allows.
GLint UnpackAlignmentForWidth(int width) {
  // GL expects each source row to start at a multiple of the alignment. With alignment 4, a row of
  // 6 bytes would be taken as 8 and the image would shear; 6 gives 2, 5 gives 1 and 8 gives 4.
  if (width % 4 == 0) return 4;
  if (width % 2 == 1) return 1;
  return 2;
}

// The first error the upload raised, with the queue emptied behind it.
GLenum TakeUploadError() {
  // glGetError clears the flag it returns, so the value is kept before the rest are dropped.
  const GLenum first = glGetError();
  if (first != GL_NO_ERROR) GLUtils::ClearPendingErrors();
  return first;
}

}  // namespace

GLTexture::GLTexture(int width, int height, GLuint textureId, int format) {
  Create(width, height, textureId, nullptr, format);
}

GLTexture::GLTexture(int width, int height, const void* data, int format) {
  Create(width, height, 0, data, format);
}

// Meant to run once, from a constructor: it overwrites the stored name without deleting an earlier
// one.
void GLTexture::Create(int width, int height, GLuint textureId, const void* data, int format) {
  if (width < 1 || height < 1) return;
  m_nWidth = width;
  m_nHeight = height;
  m_nFormat = format;
  // No GL call is made for a borrowed name; the caller's size and format are recorded as given.
  if (textureId != 0) {
    m_nTextureId = textureId;
    m_bIsRef = true;
    m_bIsValid = true;
    return;
  }
  // Starting at 0 makes a generation that writes nothing recognisable below.
  GLuint name = 0;
  glGenTextures(1, &name);
  if (name == 0) {
    LV_LOGE(LV_TAG_SERVICE, "GLTexture construct with ref texId failed: id: %d, w*h = %d*%d.",
            static_cast<int>(name), width, height);
    return;
  }
  m_nTextureId = name;
  // A texture whose storage GL refused is owned (and deleted) but not valid, so no frame
  // buffer or draw takes it for one that holds pixels.
  m_bIsValid = UploadTexture(name, format, width, height, data, false, GL_CLAMP_TO_EDGE,
                             GL_CLAMP_TO_EDGE, GL_LINEAR, GL_LINEAR);
}

GLTexture::~GLTexture() {
  if (!m_bIsRef && m_nTextureId != 0) glDeleteTextures(1, &m_nTextureId);
}

bool GLTexture::ReloadTexture(int width, int height, const void* data, int format) {
  if (m_bIsValid && width == m_nWidth && height == m_nHeight && format == m_nFormat &&
      data != nullptr) {
    // The stored wrap and filter fields are applied again, so a change made to them since the last
    // upload takes effect here.
    return UploadTexture(m_nTextureId, m_nFormat, m_nWidth, m_nHeight, data, m_bMipmap, m_nWrapS,
                         m_nWrapT, m_nMinFilter, m_nMagFilter);
  }
  LV_LOGD(LV_TAG_SERVICE, "GLTexture::ReloadTexture:: Illegal input return false!");
  return false;
}

bool GLTexture::UploadTexture(GLuint textureId, int format, int width, int height,
                              const void* pixels, bool mipmap, int wrapS, int wrapT, int minFilter,
                              int magFilter) {
  if (width <= 0 || height <= 0 || textureId == 0) return false;
  if (format == GL_LUMINANCE || format == GL_ALPHA) {
    glPixelStorei(GL_UNPACK_ALIGNMENT, UnpackAlignmentForWidth(width));
  }
  const GLenum internalFormat = static_cast<GLenum>(format);
  const GLenum pixelFormat = GLUtils::GetFormatByInternalFormat(internalFormat);
  const GLenum pixelType = GLUtils::GetTypeByInternalFormat(internalFormat);
  // Errors left by earlier calls must not be taken for this upload's.
  GLUtils::ClearPendingErrors();
  glBindTexture(GL_TEXTURE_2D, textureId);
  // Null `pixels` allocates storage with undefined contents.
  glTexImage2D(GL_TEXTURE_2D, 0, format, width, height, 0, pixelFormat, pixelType, pixels);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, wrapS);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, wrapT);
  // Mipmapping needs a minifying filter that reads the smaller levels: GL_LINEAR becomes the
  // trilinear one and other values become GL_LINEAR_MIPMAP_NEAREST. The levels are generated after
  // the upload because they are computed from level 0.
  if (mipmap) {
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER,
                    minFilter == GL_LINEAR ? GL_LINEAR_MIPMAP_LINEAR : GL_LINEAR_MIPMAP_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, magFilter);
    glGenerateMipmap(GL_TEXTURE_2D);
  } else {
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, minFilter);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, magFilter);
  }
  glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
  // Read after the last call, so a refused parameter or mipmap generation also fails the upload.
  const GLenum error = TakeUploadError();
  if (error != GL_NO_ERROR) {
    LV_LOGE(LV_TAG_SERVICE,
            "GLTexture::%s:: glGetError() = %i (0x%.8x), texture %u, w*h = %d*%d, "
            "internal format 0x%x, format 0x%x, type 0x%x.",
            "UploadTexture", static_cast<int>(error), static_cast<unsigned>(error), textureId,
            width, height, static_cast<unsigned>(format), pixelFormat, pixelType);
    return false;
  }
  return true;
}

}  // namespace ServiceEngine
