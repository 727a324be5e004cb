/*
 * Registers the masked variant of the glitch-band dispersion and adds the face mask as a second
 * input, with uniforms and drawing left to the base filter.
 */
#include "effect/finishing/GLDispersionWithMaskFilter.h"

#include <cstdint>

#include "config/log/Log.h"

namespace EffectEngine {

namespace {

constexpr uint32_t kVertexId = 2917201066u;
constexpr uint32_t kFragmentId = 1627789102u;

}  // namespace

GLDispersionWithMaskFilter::GLDispersionWithMaskFilter() = default;

GLDispersionWithMaskFilter::~GLDispersionWithMaskFilter() = default;

bool GLDispersionWithMaskFilter::Initialize() {
  if (!HasServiceContext(ClassName())) return false;
  m_pRefProgram = RegisterFinishingProgram("DISPERSION_WITH_MASK", kVertexId, kFragmentId,
                                           "ResterQuad_vertex", "DispersionWithMask_fragment");
  return m_pRefProgram != nullptr;
}

void GLDispersionWithMaskFilter::BindTextures() {
  BindTextureToSampler(m_pRefProgram, GL_TEXTURE0, m_pSourceTextures[0], "s_texture");
  // The mask comes from the mask slots, not from the source or material slots, so a mask bound as
  // a source would not be found here.
  BindTextureToSampler(m_pRefProgram, GL_TEXTURE1, m_pMaskTextures[0], "s_mask_texture");
}

bool GLDispersionWithMaskFilter::CheckTexture() {
  // The source is tested first, so when both textures are absent only the source message is
  // logged.
  if (m_pSourceTextures[0] == nullptr) {
    LV_LOGE(LV_TAG_EFFECT, "%s::%s::return false. Src Texture is nullptr!", ClassName(),
            "CheckTexture");
    return false;
  }
  if (m_pMaskTextures[0] == nullptr) {
    LV_LOGE(LV_TAG_EFFECT, "%s::%s::return false. Mask Texture is nullptr!", ClassName(),
            "CheckTexture");
    return false;
  }
  return true;
}

}  // namespace EffectEngine
