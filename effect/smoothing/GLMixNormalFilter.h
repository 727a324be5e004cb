#pragma once
// The strength mix of the whole-frame smoothing cells: rgb = mix(frame, smoothed, degree),
// alpha 1, over the whole canvas. Source slot 1 is the smoothed image (sampled at the canvas's
// normalised coordinate, so a reduced one is stretched); source slot 0 is the frame, read
// through framebuffer fetch instead when the GPU offers it and the owner allows it, so the
// mix then draws in place into the frame's own buffer. Draws a clip-space quad.

#include <string>

#include "service/filter/GLBaseFilter.h"

namespace ServiceEngine {

class GLMixNormalFilter : public GLBaseFilter {
 public:
  GLMixNormalFilter();
  ~GLMixNormalFilter() override;

  // Decides framebuffer fetch (off when forced off or unsupported) and registers the program
  // of that choice.
  bool Initialize() override;
  void FilterWholeCanvasToFBO() override;
  // Source 0 on unit 0 only without fetch; source 1 on unit 1 always.
  void BindTextures() override;
  void SetUniforms(GLProgram* program) override;
  // The GPU's fetch define while fetch is in use, else none.
  std::string GetDefines() override;
  // Source 1 always; source 0 unless fetch is in use.
  bool CheckTexture() override;

  // Weight of the smoothed image; not clamped.
  float m_fDegree = 0.0f;
};

}  // namespace ServiceEngine
