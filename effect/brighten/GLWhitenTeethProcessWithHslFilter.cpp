/*
 * Whitens teeth with eight colour-band shifts, each uploaded as one three-component uniform on top
 * of the base filter's uniforms. SetHsbParam fills a flat array of undamped values, and
 * SetUniforms applies the per-band factors at each upload. The band index ties the array and the
 * uniform table together, so both must keep the same band order.
 */
#include "effect/brighten/GLWhitenTeethProcessWithHslFilter.h"

#include "config/log/Log.h"
#include "service/gl/GLProgram.h"

namespace EffectEngine {

namespace {

constexpr char kClassName[] = "GLWhitenTeethProcessWithHslFilter";

// The factors are applied on upload only, so m_fHsbParam keeps the plain value. For example,
// SetHsbParam(2, 2, 0.5) stores 50, and u_hsb_param_yellow gets 50 x 0.47 = 23.5 as its third
// component.
struct BandUniform {
  const char* pName;
  float fHueFactor;
  float fSaturationFactor;
  float fBrightnessFactor;
};

// In band order; the warm bands are damped, most on the components that tint teeth.
const BandUniform kBandUniforms[GLWhitenTeethProcessWithHslFilter::kBandCount] = {
    {"u_hsb_param_red", 0.47f, 0.65f, 0.65f},    {"u_hsb_param_orange", 0.52f, 0.65f, 0.65f},
    {"u_hsb_param_yellow", 0.65f, 0.65f, 0.47f}, {"u_hsb_param_green", 1.0f, 1.0f, 1.0f},
    {"u_hsb_param_cyan", 1.0f, 1.0f, 1.0f},      {"u_hsb_param_blue", 1.0f, 1.0f, 1.0f},
    {"u_hsb_param_purple", 1.0f, 1.0f, 1.0f},    {"u_hsb_param_magenta", 1.0f, 1.0f, 1.0f},
};

}  // namespace

GLWhitenTeethProcessWithHslFilter::GLWhitenTeethProcessWithHslFilter() = default;

GLWhitenTeethProcessWithHslFilter::~GLWhitenTeethProcessWithHslFilter() = default;

bool GLWhitenTeethProcessWithHslFilter::Initialize() {
  // The entries must follow the member order of ProgramChoices: plain, ROI extra mask, whole-frame
  // extra mask. The vertex numbers and texts are the same as in the LUT filter; the fragment ones
  // are this kind's own.
  static const ProgramChoices kChoices = {
      {"WHITEN_TEETH_PROCESS_WITH_HSL", 0x73CC132Fu, 0x5D1A7A15u, "WhitenTeethProcess_vertex",
       "WhitenTeethProcessWithHsl_fragment"},
      {"WHITEN_TEETH_PROCESS_WITH_HSL_AND_ROIEXTRA_MASK", 0xCB8B3C63u, 0x8F495EE6u,
       "WhitenTeethProcessWithRoiExtraMask_vertex",
       "WhitenTeethProcessWithHslAndRoiExtraMask_fragment"},
      {"WHITEN_TEETH_PROCESS_WITH_HSL_AND_EXTRA_MASK", 0x074462E1u, 0x45D5B856u,
       "WhitenTeethProcessWithExtraMask_vertex", "WhitenTeethProcessWithHslAndExtraMask_fragment"},
  };
  return InitializeProgram(kClassName, kChoices);
}

void GLWhitenTeethProcessWithHslFilter::BindTextures() {
  // With fetch there is no source sampler to feed, and the other textures keep their units either
  // way.
  if (!m_bUseFBOFetch) {
    BindTextureToSampler(m_pRefProgram, GL_TEXTURE0, m_pSourceTextures[0], "s_texture");
  }
  BindTextureToSampler(m_pRefProgram, GL_TEXTURE1, m_pMaskTextures[0], "s_mask_texture");
  if (m_bUseExtraMask) {
    BindTextureToSampler(m_pRefProgram, GL_TEXTURE2, m_pMaskTextures[1], "s_extra_mask_texture");
  }
}

void GLWhitenTeethProcessWithHslFilter::SetUniforms(ServiceEngine::GLProgram* program) {
  if (program == nullptr) return;
  GLWhitenTeethProcessBaseFilter::SetUniforms(program);
  for (uint32_t band = 0; band < kBandCount; ++band) {
    const BandUniform& uniform = kBandUniforms[band];
    // Points at the band's triple in the flat array; band 2 starts at element 6.
    const float* param = &m_fHsbParam[band * kComponentCount];
    program->SetUniform3f(ShaderName(uniform.pName), param[0] * uniform.fHueFactor,
                          param[1] * uniform.fSaturationFactor,
                          param[2] * uniform.fBrightnessFactor);
  }
}

bool GLWhitenTeethProcessWithHslFilter::CheckTexture() {
  // The teeth mask is needed in every program variant, so it is checked before the optional
  // textures.
  if (m_pMaskTextures[0] == nullptr) {
    LV_LOGE(LV_TAG_EFFECT, "%s::%s::return false. Mask Texture is nullptr!", kClassName,
            "CheckTexture");
    return false;
  }
  return CheckExtraAndSource(kClassName);
}

void GLWhitenTeethProcessWithHslFilter::SetHsbParam(uint32_t band, uint32_t component,
                                                    float value) {
  // Both indices are unsigned, so a negative argument wraps to a large number and is refused too.
  // Without the component test, component 3 would overwrite the next band's hue.
  if (band >= kBandCount || component >= kComponentCount) return;
  m_fHsbParam[band * kComponentCount + component] = value * 100.0f;
}

}  // namespace EffectEngine
