#pragma once
// The first bright-eye filter: where the eye mask's green exceeds 0.01 (and the extra mask,
// when used, is above 0), the frame is lifted towards its 5 x 5 local mean with the detail
// scaled back in (never darker), then shaped by two quadratic tone curves weighted by the
// mask's blue and red.
//
//   Slots: source 0 frame, mask 0 eye mask, mask 1 extra mask (with the extra mask).

#include "effect/brighten/GLBrightEyeProcessBaseFilter.h"

namespace EffectEngine {

class GLBrightEyeProcessFilter : public GLBrightEyeProcessBaseFilter {
 public:
  GLBrightEyeProcessFilter();
  ~GLBrightEyeProcessFilter() override;

  bool Initialize() override;
  void BindTextures() override;
  void SetUniforms(ServiceEngine::GLProgram* program) override;
  bool CheckTexture() override;

  float m_fEyeBrightAlpha = 0.0f;
  float m_fEyeShadowAlpha = 0.0f;
  // The extra-mask programs use their own constants for these five.
  float m_fDiffFactor = 0.0f;
  float m_fBrightSquareFactor = 0.0f;
  float m_fBrightFactor = 0.0f;
  float m_fShadowSquareFactor = 0.0f;
  float m_fShadowFactor = 0.0f;
};

}  // namespace EffectEngine
