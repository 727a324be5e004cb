/*
 * Whitens teeth through a look-up texture, supplying the base filter with its program choices,
 * texture bindings and texture check. It adds no uniform values of its own, so the base filter's
 * SetUniforms serves unchanged.
 */
#include "effect/brighten/GLWhitenTeethProcessWithLutFilter.h"

#include "config/log/Log.h"

namespace EffectEngine {

namespace {

constexpr char kClassName[] = "GLWhitenTeethProcessWithLutFilter";

}  // namespace

GLWhitenTeethProcessWithLutFilter::GLWhitenTeethProcessWithLutFilter() = default;

GLWhitenTeethProcessWithLutFilter::~GLWhitenTeethProcessWithLutFilter() = default;

// The three choices stand in ProgramChoices order. InitializeProgram picks one from the extra-mask
// settings, so those must be set on the filter before this call.
bool GLWhitenTeethProcessWithLutFilter::Initialize() {
  static const ProgramChoices kChoices = {
      {"WHITEN_TEETH_PROCESS_WITH_LUT", 0x73CC132Fu, 0x1F4E1269u, "WhitenTeethProcess_vertex",
       "WhitenTeethProcessWithLut_fragment"},
      {"WHITEN_TEETH_PROCESS_WITH_LUT_AND_ROIEXTRA_MASK", 0xCB8B3C63u, 0x10C4DAE6u,
       "WhitenTeethProcessWithRoiExtraMask_vertex",
       "WhitenTeethProcessWithLutAndRoiExtraMask_fragment"},
      {"WHITEN_TEETH_PROCESS_WITH_LUT_AND_EXTRA_MASK", 0x074462E1u, 0xC4CE7336u,
       "WhitenTeethProcessWithExtraMask_vertex", "WhitenTeethProcessWithLutAndExtraMask_fragment"},
  };
  return InitializeProgram(kClassName, kChoices);
}

void GLWhitenTeethProcessWithLutFilter::BindTextures() {
  if (!m_bUseFBOFetch) {
    BindTextureToSampler(m_pRefProgram, GL_TEXTURE0, m_pSourceTextures[0], "s_texture");
  }
  BindTextureToSampler(m_pRefProgram, GL_TEXTURE1, m_pMaskTextures[0], "s_mask_texture");
  // The look-up texture takes unit 2 here, which moves the extra mask to unit 3; in the HSL filter
  // the extra mask is on unit 2.
  BindTextureToSampler(m_pRefProgram, GL_TEXTURE2, m_pMaterialTextures[0], "s_cc_texture");
  if (m_bUseExtraMask) {
    BindTextureToSampler(m_pRefProgram, GL_TEXTURE3, m_pMaskTextures[1], "s_extra_mask_texture");
  }
}

bool GLWhitenTeethProcessWithLutFilter::CheckTexture() {
  // Both textures are required in every variant. One log line covers both, so it doesn't tell
  // which of them is missing.
  if (m_pMaskTextures[0] == nullptr || m_pMaterialTextures[0] == nullptr) {
    LV_LOGE(LV_TAG_EFFECT, "%s::%s::return false. Mask/WhiteMap Texture is nullptr!", kClassName,
            "CheckTexture");
    return false;
  }
  return CheckExtraAndSource(kClassName);
}

}  // namespace EffectEngine
