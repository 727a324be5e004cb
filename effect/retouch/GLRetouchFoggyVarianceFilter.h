#pragma once
// The foggy squared difference: per channel min(((source 0 - source 1) x factor)^2, 1),
// alpha 1, with source 1 the local mean of source 0. Its box mean is the local variance.

#include "effect/retouch/GLRetouchFoggyBaseFilter.h"

namespace EffectEngine {

class GLRetouchFoggyVarianceFilter : public GLRetouchFoggyBaseFilter {
 public:
  GLRetouchFoggyVarianceFilter();
  ~GLRetouchFoggyVarianceFilter() override;

  bool Initialize() override;
  void FilterWholeCanvasToFBO() override;
  // Source 0 on unit 0, source 1 on unit 1.
  void BindTextures() override;
  void SetUniforms(ServiceEngine::GLProgram* program) override;
  // Sources 0 and 1 are both needed.
  bool CheckTexture() override;

  // With 7.07 a difference of about 0.1414 saturates to 1.
  float m_fDiffFactor = 7.07f;
};

}  // namespace EffectEngine
