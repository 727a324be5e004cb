#pragma once
// The edge-preserving surface blur: one 9-tap line pass along the coordinate offset, each
// neighbour weighted by how close its colour is to the centre's, so flat areas are averaged
// and edges kept. The two weightings derive from this base; it sets up no program itself.
// Draws a clip-space quad.

#include "service/filter/GLBaseFilter.h"

namespace ServiceEngine {

class GLSurfaceBlurBaseFilter : public GLBaseFilter {
 public:
  // The smallest threshold the uniforms are made from, in 0-255 levels: a threshold of 0 or
  // less would give an infinite factor or a degenerate smooth step.
  static constexpr float kMinThreshold = 0.001f;

  GLSurfaceBlurBaseFilter();
  ~GLSurfaceBlurBaseFilter() override;

  void FilterWholeCanvasToFBO() override;
  void SetUniforms(GLProgram* program) override = 0;

  // The threshold the uniforms use: m_fThreshold, raised to kMinThreshold.
  float EffectiveThreshold() const;

  float m_fCoordOffset[2] = {0.0f, 0.0f};  // step between taps in texture coordinates
  float m_fThreshold = 30.0f;              // colour threshold in 0-255 levels
};

}  // namespace ServiceEngine
