/*
 * Saves a texture's filter and wrap parameters, replaces them, and writes the saved ones back on
 * destruction. The parameters belong to the texture object, so the change is visible on every unit
 * where it is bound until then.
 */
#include "effect/retouch/ScopedTextureSampling.h"

#include "service/gl/GLDoubleBuffer.h"
#include "service/gl/GLFrameBufferObject.h"
#include "service/gl/GLTexture.h"

namespace EffectEngine {

GLuint FrameTextureName(ServiceEngine::GLDoubleBuffer& frame) {
  if (!frame.m_bFrontBound || frame.m_pFrontFBO == nullptr) return 0;
  const ServiceEngine::GLTexture* texture = frame.m_pFrontFBO->GetTexture();
  // An invalid texture yields 0, which ScopedTextureSampling takes as nothing to do.
  return texture != nullptr && texture->m_bIsValid ? texture->m_nTextureId : 0;
}

ScopedTextureSampling::ScopedTextureSampling(GLuint texture, GLint filter, GLint wrap) {
  if (texture == 0) return;
  // Parameters can only be queried through a binding, so the unit's current one is remembered and
  // put back afterwards.
  GLint previous = 0;
  glGetIntegerv(GL_TEXTURE_BINDING_2D, &previous);
  glBindTexture(GL_TEXTURE_2D, texture);
  glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &m_nMinFilter);
  glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, &m_nMagFilter);
  glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, &m_nWrapS);
  glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, &m_nWrapT);
  glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(previous));
  // Set before Apply, which binds this name; a nonzero value also tells the destructor that there
  // is something to restore.
  m_nTexture = texture;
  Apply(filter, filter, wrap, wrap);
}

ScopedTextureSampling::~ScopedTextureSampling() {
  if (m_nTexture != 0) Apply(m_nMinFilter, m_nMagFilter, m_nWrapS, m_nWrapT);
}

void ScopedTextureSampling::Apply(GLint minFilter, GLint magFilter, GLint wrapS,
                                  GLint wrapT) const {
  GLint previous = 0;
  glGetIntegerv(GL_TEXTURE_BINDING_2D, &previous);
  glBindTexture(GL_TEXTURE_2D, m_nTexture);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, minFilter);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, magFilter);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, wrapS);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, wrapT);
  glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(previous));
}

}  // namespace EffectEngine
