#pragma once
// Decodes a packed offset map (source slot 0, four non-negative channels) into signed
// offsets: (dx, dy) = ((r - g), (b - a)) * m_fInvExpandFactor, written as (dx, dy, 0, 1) in
// texture-coordinate units. The target needs a float format to keep negative values.

#include "service/filter/GLBaseFilter.h"

namespace ServiceEngine {

class GLUVDeltaMapFilter : public GLBaseFilter {
 public:
  // Takes the inverse of the global offset expand factor, then registers the program.
  bool Initialize() override;
  void BindTextures() override;
  // Only the factor: the program takes no projection.
  void SetUniforms(GLProgram* program) override;
  bool CheckTexture() override;
  // Draws the clip-space quad.
  void FilterWholeCanvasToFBO() override;

  float m_fInvExpandFactor = 0.125f;
};

}  // namespace ServiceEngine
