/*
 * Supplies the fragment stage, the face mask and the normal image to the shared lighting pass. Its
 * uniforms are just those of the base class, so SetUniforms is not overridden.
 */
#include "effect/finishing/GLPanoLightProcessWithMaskFilter.h"

#include "config/log/Log.h"

namespace EffectEngine {

namespace {
constexpr const char kClassName[] = "GLPanoLightProcessWithMaskFilter";
}  // namespace

GLPanoLightProcessWithMaskFilter::GLPanoLightProcessWithMaskFilter() = default;

GLPanoLightProcessWithMaskFilter::~GLPanoLightProcessWithMaskFilter() = default;

bool GLPanoLightProcessWithMaskFilter::Initialize() {
  return RegisterProcessProgram(kClassName, "PANO_LIGHT_PROCESS_WITH_MASK", 3702264376u,
                                "PanoLightProcessWithMask_fragment");
}

void GLPanoLightProcessWithMaskFilter::BindTextures() {
  BindFrameTexture();
  // The mask has its own slot array, so mask 0 and source 0 are different textures; source 1 goes
  // to unit 2.
  BindTextureToSampler(m_pRefProgram, GL_TEXTURE1, m_pMaskTextures[0], Name("s_mask_texture"));
  BindTextureToSampler(m_pRefProgram, GL_TEXTURE2, m_pSourceTextures[1], Name("s_normal_texture"));
}

bool GLPanoLightProcessWithMaskFilter::CheckTexture() {
  // Mask and normals are required in both forms, the frame copy only without fetch.
  if (m_pMaskTextures[0] == nullptr || m_pSourceTextures[1] == nullptr) {
    LV_LOGE(LV_TAG_EFFECT, "%s::%s::return false. Mask/Normal Texture is nullptr!", kClassName,
            "CheckTexture");
    return false;
  }
  return CheckFrameTexture(kClassName);
}

}  // namespace EffectEngine
