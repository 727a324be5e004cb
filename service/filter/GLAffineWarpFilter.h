#pragma once
// Resamples the reference texture (material slot 0) through an inverse 3x3 mapping: each
// target pixel at normalised position t takes the reference at (b.x / b.z, b.y / b.z) with
// b = m_fInvTrans * (t, 1), or m_fDefaultColor where that point lies outside [0, 1]^2.
// Draws the clip-space quad with Warp.

#include <string>

#include "service/filter/GLBaseFilter.h"

namespace ServiceEngine {

class GLAffineWarpFilter : public GLBaseFilter {
 public:
  // Also resets the default colour to transparent black.
  bool Initialize() override;
  // No defines: Catmull-Rom resampling does not apply.
  std::string GetDefines() override;
  void BindTextures() override;
  // Only the mapping and the default colour: the program takes no projection.
  void SetUniforms(GLProgram* program) override;
  bool CheckTexture() override;

  // Nine floats, row-major.
  void SetInvTrans(const float matrix[9]);
  void Warp();

  // Row-major; maps target texture coordinates (u, v, 1) to homogeneous reference ones.
  float m_fInvTrans[9] = {1.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 1.0f};
  float m_fDefaultColor[4] = {0.0f, 0.0f, 0.0f, 0.0f};  // RGBA
};

}  // namespace ServiceEngine
