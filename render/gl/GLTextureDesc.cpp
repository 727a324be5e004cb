#include "render/gl/GLTextureDesc.h"

#include "config/log/Log.h"
#include "service/gl/GLUtils.h"

namespace Lucernova {

namespace {

// Unit and attachment indices below this are offsets from the first enum.
constexpr int kFirstRawEnumIndex = 16;

}  // namespace

GLTextureDesc::~GLTextureDesc() { Release(); }

std::shared_ptr<GLTextureDesc> GLTextureDesc::Create(uint32_t internalFormat, int32_t width,
                                                     int32_t height, const void* pixels) {
  GLuint name = 0;
  glGenTextures(1, &name);
  if (name == 0) return nullptr;
  auto record =
      std::make_shared<GLTextureDesc>(internalFormat, width, height, name, true, GL_TEXTURE_2D);
  glBindTexture(GL_TEXTURE_2D, name);
  // The upload format and type that belong to the internal format (GL_RGB10_A2 takes its
  // packed 32-bit words, the 8-bit formats unsigned bytes).
  glTexImage2D(GL_TEXTURE_2D, 0, static_cast<GLint>(internalFormat), width, height, 0,
               ServiceEngine::GLUtils::GetFormatByInternalFormat(internalFormat),
               ServiceEngine::GLUtils::GetTypeByInternalFormat(internalFormat), pixels);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  return record;
}

void GLTextureDesc::Release() {
  if (owned && texture != 0) glDeleteTextures(1, &texture);
  texture = 0;
  owned = false;
}

void bindSource(const TextureHandle& texture, int unit) {
  if (!texture) {
    LV_LOGI(LV_TAG_SDK, "[%s][%d], texture == NULL \n", "bindSource", __LINE__);
    return;
  }
  const GLenum unitEnum = unit < kFirstRawEnumIndex ? static_cast<GLenum>(GL_TEXTURE0 + unit)
                                                     : static_cast<GLenum>(unit);
  glActiveTexture(unitEnum);
  glBindTexture(texture->target, texture->texture);
}

}  // namespace Lucernova
