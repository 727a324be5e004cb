/*
 * Creates, fills, reads back and saves 2D textures held as 8-bit RGBA. Reads go through a
 * framebuffer: AttachColor makes the texture its colour attachment 0, and glReadPixels copies the
 * pixels into memory. The shorter GetTextureData and the JPEG writer generate a framebuffer for
 * the call and delete it afterwards. The work is done on the current GL context and earlier
 * bindings are not restored, so a caller that depends on its own must bind them again.
 */
#include "Lucernova/GLUtils.h"

#include <GLES3/gl32.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "Lucernova/Image.h"
#include "Lucernova/ImageCodecs.h"

namespace Lucernova {

namespace {

constexpr int kJpegQuality = 100;

// Acts on the texture bound to GL_TEXTURE_2D. GL's default minification filter expects mipmaps;
// with only level 0 uploaded, the texture would be incomplete without GL_LINEAR.
void SetLinearClamped() {
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
}

// Leaves the framebuffer bound, because the status check and glReadPixels that follow act on the
// bound one.
void AttachColor(GLuint texture, GLuint frameBuffer) {
  glBindFramebuffer(GL_FRAMEBUFFER, frameBuffer);
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
}

}  // namespace

// The storage is RGBA in each case; format only says how to read data, and is ignored when data is
// null. The new texture stays bound.
unsigned int GLUtils::CreateTexure(unsigned int format, int width, int height,
                                   unsigned char* data) {
  GLuint texture = 0;
  glGenTextures(1, &texture);
  if (texture == 0) return 0;
  glBindTexture(GL_TEXTURE_2D, texture);
  if (data == nullptr) {
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
  } else if (format == GL_LUMINANCE) {
    // Tested before the casts, since a negative size would turn into a huge unsigned count.
    if (width > 0 && height > 0) {
      const std::size_t count = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
      std::vector<unsigned char> rgba(count * 4);
      // Grey goes to red, green and blue with opaque alpha: a byte of 200 at i = 2 fills rgba[8]
      // to rgba[10] with 200 and rgba[11] with 255.
      for (std::size_t i = 0; i < count; ++i) {
        rgba[4 * i] = data[i];
        rgba[4 * i + 1] = data[i];
        rgba[4 * i + 2] = data[i];
        rgba[4 * i + 3] = 255;
      }
      glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                   rgba.data());
    }
  } else if (format == GL_RGBA) {
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, data);
  }
  SetLinearClamped();
  return texture;
}

// The framebuffer is still bound on return, so later draws land in the texture.
bool GLUtils::BindFBO(unsigned int texture, unsigned int frameBuffer) {
  if (texture == 0 || frameBuffer == 0) {
    std::printf("GLUtils::BindFBO: Texture is null or FrameBuffer is null ! \n");
    return false;
  }
  AttachColor(texture, frameBuffer);
  const GLenum status = glCheckFramebufferStatus(GL_FRAMEBUFFER);
  if (status == GL_FRAMEBUFFER_COMPLETE) return true;
  std::printf("GLUtils::BindFBO:: error ID = %d \n", static_cast<int>(status));
  return false;
}

void GLUtils::GetTextureData(unsigned int texture, unsigned int frameBuffer, int width,
                             int height, signed char* data) {
  // Framebuffer 0 is refused because no texture can be attached to the default framebuffer. The
  // buffer needs 4 * width * height bytes, 24 for a 3 x 2 texture.
  if (height < 1 || width < 1 || texture == 0 || frameBuffer == 0 || data == nullptr) return;
  AttachColor(texture, frameBuffer);
  const GLenum status = glCheckFramebufferStatus(GL_FRAMEBUFFER);
  if (status == GL_FRAMEBUFFER_COMPLETE) {
    glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, data);
  } else {
    std::printf("GLUtils::BindFBO:: error ID = %d \n", static_cast<int>(status));
  }
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

// If no framebuffer name is generated, the zero makes the other overload return early, and
// deleting name 0 does nothing.
void GLUtils::GetTextureData(unsigned int texture, int width, int height, signed char* data) {
  GLuint frameBuffer = 0;
  glGenFramebuffers(1, &frameBuffer);
  GetTextureData(texture, frameBuffer, width, height, data);
  glDeleteFramebuffers(1, &frameBuffer);
}

void GLUtils::SetTextureData(unsigned int texture, int width, int height, signed char* data) {
  glBindTexture(GL_TEXTURE_2D, texture);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, data);
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

// A generated name that has never been bound does not count as a texture yet.
bool GLUtils::IsGLTexture(unsigned int texture) { return glIsTexture(texture) == GL_TRUE; }

void GLUtils::ReBindGL() {
  glBindBuffer(GL_ARRAY_BUFFER, 0);
  // This binding belongs to the current vertex array object, which loses its index buffer here.
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
  glDisable(GL_BLEND);
  glDisable(GL_CULL_FACE);
  glDisable(GL_DEPTH_TEST);
}

void GLUtils::write_texture_2d_ragb(unsigned int texture, int width, int height, char* path) {
  if (width < 1 || height < 1) return;
  Image image(width, height, Image::kImageFormat_RGBA, 1, 4 * width, 0, 0);
  if (image.plane0 == nullptr) return;
  GLuint frameBuffer = 0;
  glGenFramebuffers(1, &frameBuffer);
  AttachColor(texture, frameBuffer);
  glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, image.plane0);
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  glDeleteFramebuffers(1, &frameBuffer);
  ImageCodecs::EncodeToFile(path, image, ImageCodecs::kType_JPEG, kJpegQuality);
}

}  // namespace Lucernova
