#pragma once
// The foggy process driven by masks and a per-pixel degree map: source 3 the skin-weighted mean,
// source 4 the degree map (red), mask 0 the skin mask, mask 1 the faces' material masks, mask 2 the
// protection mask. It has no frame degree of its own.

#include "effect/retouch/GLRetouchFoggyBaseProcessFilter.h"

namespace EffectEngine {

class GLRetouchFoggyAdvanceProcessFilter : public GLRetouchFoggyBaseProcessFilter {
 public:
  GLRetouchFoggyAdvanceProcessFilter();
  ~GLRetouchFoggyAdvanceProcessFilter() override;

  bool Initialize() override;
  // The frame (only without fetch), the mean and the variance on units 0 to 2; source 3, source 4
  // and masks 0, 1, 2 on units 3 to 7.
  void BindTextures() override;
  void SetUniforms(ServiceEngine::GLProgram* program) override;
  // Sources 1 to 4 and masks 0 and 1, then the frame unless fetch is in use.
  bool CheckTexture() override;

  float m_fDegreeFactor = -0.300001f;
  float m_fDegreePadding = 0.950001f;
  float m_fFeatureRegionFactor = 0.5f;
};

}  // namespace EffectEngine
