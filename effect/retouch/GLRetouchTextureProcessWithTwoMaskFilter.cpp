/*
 * Supplies the process base with the variant that combines two required masks, each with its own
 * channel choice, and an optional third. Both channel types become defines, so each combination
 * selects its own program.
 */
#include "effect/retouch/GLRetouchTextureProcessWithTwoMaskFilter.h"

#include "config/log/Log.h"

namespace EffectEngine {

namespace {

constexpr char kClassName[] = "GLRetouchTextureProcessWithTwoMaskFilter";
constexpr uint32_t kFragmentId = 39433712u;

}  // namespace

GLRetouchTextureProcessWithTwoMaskFilter::GLRetouchTextureProcessWithTwoMaskFilter() = default;

GLRetouchTextureProcessWithTwoMaskFilter::~GLRetouchTextureProcessWithTwoMaskFilter() = default;

bool GLRetouchTextureProcessWithTwoMaskFilter::Initialize() {
  return InitializeProcess(kClassName, "RETOUCH_TEXTURE_PROCESS_WITH_TWO_MASK", kFragmentId,
                           "RetouchTextureProcessWithTwoMask_fragment", 2);
}

void GLRetouchTextureProcessWithTwoMaskFilter::BindTextures() {
  BindFrameTextures();
  BindTextureToSampler(m_pRefProgram, GL_TEXTURE3, m_pMaskTextures[0], "s_mask_texture");
  // The extra mask takes unit 4, which moves the optional protection mask to unit 5 and to mask
  // slot 2.
  BindTextureToSampler(m_pRefProgram, GL_TEXTURE4, m_pMaskTextures[1], "s_extra_mask_texture");
  BindOptionalTexture(GL_TEXTURE5, m_pMaskTextures[2], "s_indianmolemask_texture");
}

std::string GLRetouchTextureProcessWithTwoMaskFilter::GetDefines() {
  // The prefixes keep the two choices apart: with red for both, the defines are
  // "MASK_CHANNEL_TYPE_R;EXTRA_MASK_CHANNEL_TYPE_R", and each matches only the selector chain
  // built with its own prefix.
  return WithFetchDefine(ChannelDefine("MASK_", m_nMaskChannelType) + ";" +
                         ChannelDefine("EXTRA_MASK_", m_nExtraMaskChannelType));
}

bool GLRetouchTextureProcessWithTwoMaskFilter::CheckTexture() {
  // Only mask 2 may be absent, so it is not tested here.
  if (m_pSourceTextures[1] == nullptr || m_pSourceTextures[2] == nullptr ||
      m_pMaskTextures[0] == nullptr || m_pMaskTextures[1] == nullptr) {
    LV_LOGE(LV_TAG_EFFECT,
            "%s::%s::return false. GuideBlur/MeanBlur/Mask/ExtraMask Texture is nullptr!",
            kClassName, "CheckTexture");
    return false;
  }
  return CheckFrameTexture(kClassName);
}

}  // namespace EffectEngine
