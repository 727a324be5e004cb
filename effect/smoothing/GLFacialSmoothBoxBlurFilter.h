#pragma once
// 3 x 3 box mean of a texture, the taps spaced by the two steps (texture-coordinate units),
// RGB only, alpha 1. Source slot 0 is the image. Draws a clip-space quad into the bound target
// or its own output.
//
//   box.SetCanvasSize(n, n);  box.BindSource(texture, 0);
//   box.m_fHorStep = 1.0f / n;  box.m_fVerStep = 1.0f / n;
//   target.Bind();  box.m_bExternalFBO = true;  box.FilterWholeCanvasToFBO();

#include "service/filter/GLBaseFilter.h"

namespace EffectEngine {

class GLFacialSmoothBoxBlurFilter : public ServiceEngine::GLBaseFilter {
 public:
  GLFacialSmoothBoxBlurFilter();
  ~GLFacialSmoothBoxBlurFilter() override;

  bool Initialize() override;
  void FilterWholeCanvasToFBO() override;
  void SetUniforms(ServiceEngine::GLProgram* program) override;

  float m_fHorStep = 0.0f;
  float m_fVerStep = 0.0f;
};

}  // namespace EffectEngine
