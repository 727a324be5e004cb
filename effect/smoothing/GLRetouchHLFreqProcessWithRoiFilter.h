#pragma once
// The last step of the per-face high/low-frequency retouch: draws one face's rectangle of the
// frame. Source slot 0 is the frame (whole-frame coordinate); at region size, mask slot 0 is
// the face mask (red: where, green: how much spot removal), mask slot 1 the region skin mask,
// material slot 0 the Gaussian and slot 1 the median layer; material slot 2 is the adjust
// curve and mask slot 2 the mole-protection mask (whole-frame coordinate; the owner always
// binds one, white when there is none). No framebuffer fetch.
//
//   filter.SetCanvasSize(W, H);  ...bind the slots...;  frame.BindFront();
//   filter.m_bExternalFBO = true;  filter.FilterToFBO(pixelCorners, frameCoords, roiCoords);

#include "effect/smoothing/GLRetouchHLFreqProcessBaseFilter.h"

namespace EffectEngine {

class GLRetouchHLFreqProcessWithRoiFilter : public GLRetouchHLFreqProcessBaseFilter {
 public:
  GLRetouchHLFreqProcessWithRoiFilter();
  ~GLRetouchHLFreqProcessWithRoiFilter() override;

  bool Initialize() override;
  void BindTextures() override;
  // The shared floats and the projection of the projection size as `u_mvpMatrix`.
  void SetUniforms(ServiceEngine::GLProgram* program) override;
  // The frame, both region masks and the three materials.
  bool CheckTexture() override;

  // One strip of four vertices, each array four (x, y) pairs: positions in frame pixels
  // (through the projection), whole-frame and region texture coordinates.
  void FilterToFBO(const float* positions, const float* texcoords, const float* roiTexcoords);
};

}  // namespace EffectEngine
