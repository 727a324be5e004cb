#pragma once
// The sum plus the part image times a strength of its own for each half of the image: the
// left value below roi coordinate u = 0.5, the right one from 0.5 on.

#include <vector>

#include "effect/reshape/filter/GLFacialRefineV2FuseOffsetBaseFilter.h"

namespace EffectEngine {

class GLFacialRefineV2FuseOffsetSplitLRFilter : public GLFacialRefineV2FuseOffsetBaseFilter {
 public:
  GLFacialRefineV2FuseOffsetSplitLRFilter();
  ~GLFacialRefineV2FuseOffsetSplitLRFilter() override;

  // False, logged, without a service context.
  bool Initialize() override;
  // "u_degree" as the array (left, right); missing entries are sent as 0.
  void SetUniforms(ServiceEngine::GLProgram* program) override;

  // (left, right).
  std::vector<float> m_vDegree = {0.0f, 0.0f};
};

}  // namespace EffectEngine
