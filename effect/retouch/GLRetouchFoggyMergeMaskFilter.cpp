/*
 * Draws a frame and a mask into one combined texture in a single full-canvas pass. Initialize must
 * succeed first, since the draw uses the program it registers; the shared DrawWholeCanvas then
 * binds both inputs through BindTextures. Unlike the process passes, it has no framebuffer fetch
 * path, so the frame must be supplied as a texture.
 */
#include "effect/retouch/GLRetouchFoggyMergeMaskFilter.h"

#include "config/log/Log.h"

namespace EffectEngine {

namespace {

constexpr uint32_t kVertexId = 1695010268u;
constexpr uint32_t kFragmentId = 1706427949u;

}  // namespace

GLRetouchFoggyMergeMaskFilter::GLRetouchFoggyMergeMaskFilter() = default;

GLRetouchFoggyMergeMaskFilter::~GLRetouchFoggyMergeMaskFilter() = default;

bool GLRetouchFoggyMergeMaskFilter::Initialize() {
  if (!CheckServiceContext("GLRetouchFoggyMergeMaskFilter")) return false;
  return RegisterFoggyProgram("RETOUCH_FOGGY_MERGE_MASK", kVertexId, kFragmentId,
                              "ResterQuad_vertex", "RetouchFoggyMergeMask_fragment");
}

void GLRetouchFoggyMergeMaskFilter::FilterWholeCanvasToFBO() {
  // Passing false skips SetUniforms; a uniform added to the shader would also need this argument
  // changed.
  DrawWholeCanvas("GLRetouchFoggyMergeMaskFilter", false);
}

void GLRetouchFoggyMergeMaskFilter::BindTextures() {
  BindTextureToSampler(m_pRefProgram, GL_TEXTURE0, m_pSourceTextures[0], "s_src_texture");
  BindTextureToSampler(m_pRefProgram, GL_TEXTURE1, m_pMaskTextures[0], "s_mask_texture");
}

bool GLRetouchFoggyMergeMaskFilter::CheckTexture() {
  // One message covers both inputs, so the log does not tell which of them was null.
  if (m_pSourceTextures[0] != nullptr && m_pMaskTextures[0] != nullptr) return true;
  LV_LOGE(LV_TAG_EFFECT,
          "GLRetouchFoggyMergeMaskFilter::%s::return false. src/mask Texture is nullptr!",
          "CheckTexture");
  return false;
}

}  // namespace EffectEngine
