#pragma once
// The coefficients of a self-guided filter on luma at reduced resolution: over n x n taps
// `interval` pixels apart (in the projection size) it writes (b, a) with
// a = var / (var + epsilon^2) and b = (1 - a) mean. Source slot 0 holds the colour with its
// luma in alpha.

#include <cstdint>

#include "effect/retouch/GLRetouchTextureBaseFilter.h"

namespace EffectEngine {

class GLRetouchTextureGuideFilter : public GLRetouchTextureBaseFilter {
 public:
  GLRetouchTextureGuideFilter();
  ~GLRetouchTextureGuideFilter() override;

  bool Initialize() override;
  void FilterWholeCanvasToFBO() override;
  void BindTextures() override;
  void SetUniforms(ServiceEngine::GLProgram* program) override;

  int32_t m_nInterval = 8;     // pixels between taps
  int32_t m_nKernelSize = 15;  // pixels; taps per axis as the mean filter counts them
  float m_fEpsilon = 0.019f;   // luma units
};

}  // namespace EffectEngine
