#pragma once
// The sum plus the part image times one strength, "u_degree".

#include "effect/reshape/filter/GLFacialRefineV2FuseOffsetBaseFilter.h"

namespace EffectEngine {

class GLFacialRefineV2FuseOffsetNormalFilter : public GLFacialRefineV2FuseOffsetBaseFilter {
 public:
  GLFacialRefineV2FuseOffsetNormalFilter();
  ~GLFacialRefineV2FuseOffsetNormalFilter() override;

  // False, logged, without a service context.
  bool Initialize() override;
  void SetUniforms(ServiceEngine::GLProgram* program) override;
};

}  // namespace EffectEngine
