#include "effect/retouch/GLSpotlessProcessWithSkinMaskFilter.h"

namespace EffectEngine {

namespace {

constexpr uint32_t kFragmentId = 3100841310u;

}  // namespace

GLSpotlessProcessWithSkinMaskFilter::GLSpotlessProcessWithSkinMaskFilter() = default;

GLSpotlessProcessWithSkinMaskFilter::~GLSpotlessProcessWithSkinMaskFilter() = default;

bool GLSpotlessProcessWithSkinMaskFilter::Initialize() {
  return InitializeProgram("GLSpotlessProcessWithSkinMaskFilter", "SPOTLESS_PROCESS_WITH_SKIN_MASK",
                           kFragmentId, "SpotlessProcessWithSkinMask_fragment");
}

void GLSpotlessProcessWithSkinMaskFilter::BindTextures() {
  BindCommonTextures();
  // Unit 3 is the first one the common textures leave free.
  BindTextureToSampler(m_pRefProgram, GL_TEXTURE3, m_pMaskTextures[1], "s_skinmask_texture");
}

bool GLSpotlessProcessWithSkinMaskFilter::CheckTexture() {
  // The skin mask is mandatory even with fetch, so its absence is passed in as the extra failure.
  return CheckCommonTextures("GLSpotlessProcessWithSkinMaskFilter", "Blur/FaceMask/SkinMask",
                             m_pMaskTextures[1] == nullptr);
}

}  // namespace EffectEngine
