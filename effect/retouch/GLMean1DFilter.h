#pragma once
// The nine-tap line mean: the colour at the texel and at +-1..4 steps, each weighted 0.1111,
// opaque, over the whole canvas. Source slot 0 is the image.

#include "service/filter/GLBaseFilter.h"

namespace ServiceEngine {

class GLMean1DFilter : public GLBaseFilter {
 public:
  GLMean1DFilter();
  ~GLMean1DFilter() override;

  bool Initialize() override;
  void FilterWholeCanvasToFBO() override;
  void SetUniforms(GLProgram* program) override;

  float m_fCoordOffset[2] = {0.0f, 0.0f};  // the step between taps, texture-coordinate units
};

}  // namespace ServiceEngine
