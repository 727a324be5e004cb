#pragma once
// The full-size step of the detail enhancement effect: sharpening by the luminance detail
// against a blurred reduced copy (source 1), then local contrast by per-tile tone curves
// (material 0: one row of grid width x 64 one-byte entries per tile row), the colour rescaled
// around the new luminance; alpha 1. Source 0 is the frame, read through framebuffer fetch
// instead when the GPU offers it and the owner allows it. Draws the canvas quad in canvas
// pixels through the projection.

#include <cstdint>
#include <string>

#include "service/filter/GLBaseFilter.h"

namespace EffectEngine {

class GLEnhanceDetailProcessFilter : public ServiceEngine::GLBaseFilter {
 public:
  GLEnhanceDetailProcessFilter();
  ~GLEnhanceDetailProcessFilter() override;

  // Decides framebuffer fetch and registers the program of that choice.
  bool Initialize() override;
  void FilterWholeCanvasToFBO() override;
  // Source 0 on unit 0 only without fetch; source 1 on unit 1; material 0 on unit 2.
  void BindTextures() override;
  void SetUniforms(ServiceEngine::GLProgram* program) override;
  // The GPU's fetch define while fetch is in use, else none.
  std::string GetDefines() override;
  // Source 1 and material 0 always; source 0 unless fetch is in use.
  bool CheckTexture() override;
  // The canvas quad with positions only.
  void ProcessWholeCanvasNormal(ServiceEngine::GLProgram* program) override;

  float m_fStructureDegree = 0.0f;  // exactly 0 skips the structure step
  float m_fSharpenDegree = 0.0f;    // 0 or less skips the sharpen step
  int32_t m_nGridWidth = 0;         // tiles across the curve texture
  int32_t m_nGridHeight = 0;
};

}  // namespace EffectEngine
