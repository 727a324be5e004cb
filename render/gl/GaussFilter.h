#pragma once
// One pass of a separable blur: nine taps along the coordinate offset (the centre and
// four on each side), weighted to sum to 1, on all four channels of a 2D texture.
// Program key "GaussFilter".
//
// Like the other moisturizing programs it loads <resource path>binShaders64/<key>.bin when
// that file exists and compiles the built-in texts only when there is none: a binary that
// fails to load makes Init negative.

#include "render/gl/GLShaderBase.h"

namespace Lucernova {

class GaussFilter : public GLShaderBase {
 public:
  static constexpr int kNeighborCount = 8;

  // The GL context must be current (the base generates its frame buffer).
  GaussFilter();

  // Also sets the nine weights once the program is ready.
  int Init() override;
  void Draw() override;
  void SetProgramKey() override;

  // One tap step in texture coordinates (1.5 texels along one axis in the moisturizing
  // pass); written directly before each draw.
  float m_fCoordOffsetX = 0.0f;
  float m_fCoordOffsetY = 0.0f;
  float m_fCurWeight = 0.18f;
  // Taps at -4, -3, -2, -1, +1, +2, +3, +4 steps.
  float m_fNeighborWeight[kNeighborCount] = {};

 private:
  // Uniform locations, valid for the program named here; looked up again when it changes.
  GLuint m_nUniformProgram = 0;
  GLint m_nCoordOffsetLocation = -1;
  GLint m_nNeighborWeightLocation = -1;
  GLint m_nCurWeightLocation = -1;
};

}  // namespace Lucernova
