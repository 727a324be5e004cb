#pragma once
// The second bright-eye filter: where the eye mask's red exceeds 0.01 (and the extra mask,
// when used, is above 0), each channel goes through the eye's curve lookup texture, mixed in
// by the pixel's luma; with the pupil pass the pupil mask blends in a second curve. A
// thresholded 3 x 3 high-pass then sharpens the result.
//
//   Slots: source 0 frame, mask 0 eye mask, material 0 eye curve (256 x 1, read at
//          (x, 0.5) per channel), mask 1 pupil mask and material 1 pupil curve (pupil pass),
//          mask 2 extra mask (with the extra mask).

#include "effect/brighten/GLBrightEyeProcessBaseFilter.h"

namespace EffectEngine {

class GLBrightEyeProcessV2Filter : public GLBrightEyeProcessBaseFilter {
 public:
  GLBrightEyeProcessV2Filter();
  ~GLBrightEyeProcessV2Filter() override;

  // With the extra mask, the ROI flag and no pupil pass the program reads the extra mask at
  // fed coordinates: the draw maps the quad through the mask matrix for it.
  bool Initialize() override;
  void BindTextures() override;
  void SetUniforms(ServiceEngine::GLProgram* program) override;
  bool CheckTexture() override;

  float m_fSharpnessThreshold = 0.0f;
  float m_fSharpnessFactor = 2.0f;
  float m_fEyeBrightAlpha = 0.0f;
  float m_fSharpnessAlpha = 0.0f;
  bool m_bUsePupil = false;  // read at Initialize
};

}  // namespace EffectEngine
