/*
 * Supplies the process base with the variant weighted by one selectable mask channel and an
 * optional second mask. The channel type is turned into a define, so it selects a program rather
 * than setting a uniform.
 */
#include "effect/retouch/GLRetouchTextureProcessWithMaskFilter.h"

#include "config/log/Log.h"

namespace EffectEngine {

namespace {

constexpr char kClassName[] = "GLRetouchTextureProcessWithMaskFilter";
constexpr uint32_t kFragmentId = 1675498191u;

}  // namespace

GLRetouchTextureProcessWithMaskFilter::GLRetouchTextureProcessWithMaskFilter() = default;

GLRetouchTextureProcessWithMaskFilter::~GLRetouchTextureProcessWithMaskFilter() = default;

bool GLRetouchTextureProcessWithMaskFilter::Initialize() {
  return InitializeProcess(kClassName, "RETOUCH_TEXTURE_PROCESS_WITH_MASK", kFragmentId,
                           "RetouchTextureProcessWithMask_fragment", 1);
}

void GLRetouchTextureProcessWithMaskFilter::BindTextures() {
  BindFrameTextures();
  // Units 0 to 2 belong to the frame textures, so the masks start at 3. Mask 0 is required by
  // CheckTexture, while mask 1 goes through the optional path that clears its unit when absent.
  BindTextureToSampler(m_pRefProgram, GL_TEXTURE3, m_pMaskTextures[0], "s_mask_texture");
  BindOptionalTexture(GL_TEXTURE4, m_pMaskTextures[1], "s_indianmolemask_texture");
}

std::string GLRetouchTextureProcessWithMaskFilter::GetDefines() {
  return WithFetchDefine(ChannelDefine("MASK_", m_nMaskChannelType));
}

bool GLRetouchTextureProcessWithMaskFilter::CheckTexture() {
  // Mask 1 is left out of the test because it is optional.
  if (m_pSourceTextures[1] == nullptr || m_pSourceTextures[2] == nullptr ||
      m_pMaskTextures[0] == nullptr) {
    LV_LOGE(LV_TAG_EFFECT, "%s::%s::return false. GuideBlur/MeanBlur/Mask Texture is nullptr!",
            kClassName, "CheckTexture");
    return false;
  }
  return CheckFrameTexture(kClassName);
}

}  // namespace EffectEngine
