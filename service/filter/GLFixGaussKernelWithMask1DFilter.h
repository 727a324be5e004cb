#pragma once
// One pass of a 9-tap line kernel whose taps count with their weight times the mask at the
// tap; the weighted mean is mixed into the unblurred colour by the mask at the centre, so
// texels outside the mask neither contribute nor change. The weights need not sum to 1.
// Source slot 0 is blurred, mask slot 0 (red channel) weights. Draws a clip-space quad and
// writes alpha 1.

#include "service/filter/GLBaseFilter.h"

namespace ServiceEngine {

class GLFixGaussKernelWithMask1DFilter : public GLBaseFilter {
 public:
  // Also loads the default kernel into the weights, every time.
  bool Initialize() override;
  void FilterWholeCanvasToFBO() override;
  void BindTextures() override;
  // This filter's uniforms only: its program takes no matrix.
  void SetUniforms(GLProgram* program) override;
  // Source and mask slot 0 must both be set.
  bool CheckTexture() override;

  // Nine weights for the taps at -4 .. +4 steps; index 4 is the centre.
  void SetWeightList(const float weights[9]);

  // The weights Initialize loads.
  static const float kDefaultWeightList[9];

  float m_fCoordOffset[2] = {0.0f, 0.0f};  // step between taps in texture coordinates
  float m_fWeightList[9] = {};
};

}  // namespace ServiceEngine
