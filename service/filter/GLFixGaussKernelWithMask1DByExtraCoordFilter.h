#pragma once
// The mask-weighted 9-tap line kernel with the mask read through its own texture
// coordinates and step, so that mask and source may differ in size. Draws the canvas-pixel
// quad through the projection.

#include "service/filter/GLFixGaussKernelWithMask1DFilter.h"

namespace ServiceEngine {

class GLFixGaussKernelWithMask1DByExtraCoordFilter : public GLFixGaussKernelWithMask1DFilter {
 public:
  bool Initialize() override;
  void FilterWholeCanvasToFBO() override;
  // The parent's uniforms, the projection and the mask step.
  void SetUniforms(GLProgram* program) override;

  float m_fMaskCoordOffset[2] = {0.0f, 0.0f};  // step between mask taps, mask coordinates

 private:
  // The canvas-pixel quad with the mask coordinates equal to the texture coordinates.
  void DrawWholeCanvas(GLProgram* program);
};

}  // namespace ServiceEngine
