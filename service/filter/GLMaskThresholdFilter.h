#pragma once
// A two-valued mask: (1, 1, 1, 1) where the red channel reaches the threshold, 0 elsewhere.

#include "service/filter/GLBaseFilter.h"

namespace ServiceEngine {

class GLMaskThresholdFilter : public GLBaseFilter {
 public:
  // Also resets the threshold to 80/255, so an owner sets another one afterwards.
  bool Initialize() override;
  // The base's uniforms, then the threshold.
  void SetUniforms(GLProgram* program) override;

  static constexpr float kDefaultThreshold = 80.0f / 255.0f;

  float m_fThreshold = kDefaultThreshold;
};

}  // namespace ServiceEngine
