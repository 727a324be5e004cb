#pragma once
// One pass of a 9-tap Gaussian-bilateral line kernel along the direction of its step: each
// neighbour's Gaussian weight is cut by its colour distance from the centre, and a pixel whose
// surviving weight is small keeps its own colour. Run twice, (dx, 0) then (0, dy), for a 2D
// edge-preserving blur. Draws a clip-space quad.

#include "service/filter/GLBaseFilter.h"

namespace ServiceEngine {

class GLGaussBilateral1DFilter : public GLBaseFilter {
 public:
  static constexpr int kTapCount = 9;

  GLGaussBilateral1DFilter();
  ~GLGaussBilateral1DFilter() override;

  // Also loads the Gaussian kernel into the weights, every time.
  bool Initialize() override;
  void FilterWholeCanvasToFBO() override;
  // Only this filter's uniforms: its program takes no matrix.
  void SetUniforms(GLProgram* program) override;

  float m_fCoordOffset[2] = {0.0f, 0.0f};  // step between taps in texture coordinates
  // A neighbour at RGBA distance 1 / factor or more (normalised colour) gets no weight; 0 makes
  // the pass a plain Gaussian.
  float m_fColorDistFactor = 0.0f;
  float m_fWeights[kTapCount] = {};  // taps -4 .. +4, centre at index 4
  // The surviving weight maps to the blend towards the bilateral average by
  // (clamp(sum, min, max) - min) * expand: min or less keeps the centre, max or more takes the
  // average.
  float m_fMinWeightThreshold;
  float m_fMaxWeightThreshold;
  float m_fWeightExpandFactor;
};

}  // namespace ServiceEngine
