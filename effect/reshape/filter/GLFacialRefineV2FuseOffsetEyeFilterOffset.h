#pragma once
// The sum plus the part image times the strength and a scale for each eye: the left scale
// below roi coordinate u = 0.505, the right one from there on.

#include "effect/reshape/filter/GLFacialRefineV2FuseOffsetBaseFilter.h"

namespace EffectEngine {

class GLFacialRefineV2FuseOffsetEyeFilterOffset : public GLFacialRefineV2FuseOffsetBaseFilter {
 public:
  GLFacialRefineV2FuseOffsetEyeFilterOffset();
  ~GLFacialRefineV2FuseOffsetEyeFilterOffset() override;

  // False, logged, without a service context.
  bool Initialize() override;
  // "u_degree", "u_left_scale", "u_right_scale".
  void SetUniforms(ServiceEngine::GLProgram* program) override;

  float m_fLeftScale = 1.0f;
  float m_fRightScale = 1.0f;
};

}  // namespace EffectEngine
