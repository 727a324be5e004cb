#pragma once
// One pass of a 3x3 Gaussian: the centre, the four edge and the four corner neighbours, one
// weight for each group. Draws a clip-space quad and writes alpha 1.

#include "service/filter/GLBaseFilter.h"

namespace ServiceEngine {

class GLSimpleGaussFilter : public GLBaseFilter {
 public:
  bool Initialize() override;
  void FilterWholeCanvasToFBO() override;
  // Only this filter's four uniforms: its program takes no matrix.
  void SetUniforms(GLProgram* program) override;

  float m_fCoordOffset[2] = {0.0f, 0.0f};  // one texel step in texture coordinates
  float m_fCurWeight = 0.25f;
  float m_f4ConWeight = 0.125f;
  float m_f8ConWeight = 0.0625f;
};

}  // namespace ServiceEngine
