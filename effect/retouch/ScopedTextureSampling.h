#pragma once
// A 2D texture's filter and wrap set for the draws of one scope and given back when it ends,
// so a pass can read a frame texture by exact texels (nearest) or as a linear blit would
// (linear, clamped to the edge) whatever sampling state its owner left on it.

#include <GLES3/gl32.h>

namespace ServiceEngine {
class GLDoubleBuffer;
}  // namespace ServiceEngine

namespace EffectEngine {

// The texture name of the frame's front when the front is bound and valid, else 0.
GLuint FrameTextureName(ServiceEngine::GLDoubleBuffer& frame);

class ScopedTextureSampling {
 public:
  // Nothing is changed for texture 0. The 2D binding of the active unit is kept.
  ScopedTextureSampling(GLuint texture, GLint filter, GLint wrap);
  ~ScopedTextureSampling();
  ScopedTextureSampling(const ScopedTextureSampling&) = delete;
  ScopedTextureSampling& operator=(const ScopedTextureSampling&) = delete;

 private:
  void Apply(GLint minFilter, GLint magFilter, GLint wrapS, GLint wrapT) const;

  GLuint m_nTexture = 0;
  GLint m_nMinFilter = 0;
  GLint m_nMagFilter = 0;
  GLint m_nWrapS = 0;
  GLint m_nWrapT = 0;
};

}  // namespace EffectEngine
