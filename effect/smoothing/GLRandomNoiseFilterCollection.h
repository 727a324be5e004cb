#pragma once
// Film grain over the whole frame: each pixel of source 0 is scaled by a grain about 1 that
// changes with the frame number, weighted by the density and by how dark the pixel is (white
// pixels keep their colour); alpha 1. No framebuffer-fetch form. Draws a clip-space quad.

#include "service/filter/GLBaseFilter.h"

namespace EffectEngine {

class GLRandomNoiseFilterCollection : public ServiceEngine::GLBaseFilter {
 public:
  GLRandomNoiseFilterCollection();
  ~GLRandomNoiseFilterCollection() override;

  bool Initialize() override;
  void FilterWholeCanvasToFBO() override;
  // Source 0 on unit 0.
  void BindTextures() override;
  void SetUniforms(ServiceEngine::GLProgram* program) override;

  float m_fFrameNumber = 0.0f;  // moves the grain pattern
  float m_fDensity = 0.0f;      // grain weight on black; not clamped
};

}  // namespace EffectEngine
