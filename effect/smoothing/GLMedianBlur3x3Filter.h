#pragma once
// Per-channel median of the 3 x 3 taps around each pixel, the taps spaced by the two
// intervals (texture-coordinate units). Removes pores, spots and fine hair while keeping
// edges sharp. Source slot 0 is the image; the output alpha is 1. Draws a clip-space quad.
//
//   median.SetCanvasSize(w, h);  median.BindSource(texture, 0);
//   median.m_fHorInterval = texels / w;  median.m_fVerInterval = texels / h;
//   target.Bind();  median.m_bExternalFBO = true;  median.FilterWholeCanvasToFBO();

#include "service/filter/GLBaseFilter.h"

namespace ServiceEngine {

class GLMedianBlur3x3Filter : public GLBaseFilter {
 public:
  GLMedianBlur3x3Filter();
  ~GLMedianBlur3x3Filter() override;

  bool Initialize() override;
  void FilterWholeCanvasToFBO() override;
  void SetUniforms(GLProgram* program) override;

  float m_fHorInterval = 0.0f;
  float m_fVerInterval = 0.0f;
};

}  // namespace ServiceEngine
