#pragma once
// Warps the source (source slot 0) by a packed offset map (source slot 1): each target pixel
// at t samples the source at t + ((r - g), (b - a)) * m_fInvExpandFactor, with Catmull-Rom
// resampling on a grid of the canvas size when it is switched on.

#include "service/filter/GLBaseFilter.h"

namespace ServiceEngine {

class GLUVMapWarpFilter : public GLBaseFilter {
 public:
  // Takes the inverse of the global offset expand factor, then registers the program.
  bool Initialize() override;
  void BindTextures() override;
  // The factor, and with Catmull-Rom the canvas size as the grid.
  void SetUniforms(GLProgram* program) override;
  bool CheckTexture() override;
  // Draws the clip-space quad.
  void FilterWholeCanvasToFBO() override;

  float m_fInvExpandFactor = 0.125f;
};

}  // namespace ServiceEngine
