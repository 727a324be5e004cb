#pragma once
// The full-size step of the sharpness effect: the detail of a reduced copy of the frame
// (source 1, the copy; source 2, its small blur) shrunk toward zero by the threshold, scaled
// by the factor and added to the frame, then mixed in by the strength; alpha 1. Source 0 is
// the frame, read through framebuffer fetch instead when the GPU offers it and the owner
// allows it. Draws a clip-space quad.

#include <string>

#include "service/filter/GLBaseFilter.h"

namespace EffectEngine {

class GLSharpnessProcessFilter : public ServiceEngine::GLBaseFilter {
 public:
  GLSharpnessProcessFilter();
  ~GLSharpnessProcessFilter() override;

  // Decides framebuffer fetch and registers the program of that choice.
  bool Initialize() override;
  void FilterWholeCanvasToFBO() override;
  // Source 0 on unit 0 only without fetch; sources 1 and 2 on units 1 and 2.
  void BindTextures() override;
  void SetUniforms(ServiceEngine::GLProgram* program) override;
  // The GPU's fetch define while fetch is in use, else none.
  std::string GetDefines() override;
  // Sources 1 and 2 always; source 0 unless fetch is in use.
  bool CheckTexture() override;

  float m_fStrength = 0.0f;   // weight of the sharpened colour, not clamped
  float m_fThreshold = 0.0f;  // colour units; detail below it vanishes
  float m_fFactor = 2.0f;     // detail gain
};

}  // namespace EffectEngine
