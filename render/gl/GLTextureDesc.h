#pragma once
// The exported layer's texture record and the binding of one as a sampler source.

#include <GLES3/gl32.h>
// GL_TEXTURE_EXTERNAL_OES; the extension header needs the core one first.
#include <GLES2/gl2ext.h>

#include <cstdint>
#include <memory>

namespace Lucernova {

struct GLTextureDesc {
  GLTextureDesc() = default;
  GLTextureDesc(uint32_t internalFormat, int32_t width, int32_t height, uint32_t texture,
                bool owned, uint32_t target)
      : internalFormat(internalFormat),
        width(width),
        height(height),
        texture(texture),
        owned(owned),
        target(target) {}
  // An owned texture is deleted with the record: the GL context must be current.
  ~GLTextureDesc();
  GLTextureDesc(const GLTextureDesc&) = delete;
  GLTextureDesc& operator=(const GLTextureDesc&) = delete;

  // A new owned GL_TEXTURE_2D of the size holding `pixels` (rows first to last, in the
  // upload format and type of `internalFormat`; null leaves it uninitialised), linear
  // filtering, clamped to the edge. Null when no texture name could be generated.
  static std::shared_ptr<GLTextureDesc> Create(uint32_t internalFormat, int32_t width,
                                               int32_t height, const void* pixels);

  // Deletes the texture when owned; the record then refers to nothing.
  void Release();

  uint32_t internalFormat = GL_RGBA;  // GL_RGBA, GL_RGB10_A2 or GL_LUMINANCE
  int32_t width = 0;
  int32_t height = 0;
  uint32_t texture = 0;
  bool owned = false;
  uint32_t target = GL_TEXTURE_2D;  // or GL_TEXTURE_EXTERNAL_OES
};

using TextureHandle = std::shared_ptr<GLTextureDesc>;

// Binds the record's texture on texture unit `unit` (below 16: GL_TEXTURE0 + unit, else a
// GL_TEXTUREn enum as it stands). A null record is logged and binds nothing.
void bindSource(const TextureHandle& texture, int unit);

}  // namespace Lucernova
