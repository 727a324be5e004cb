#pragma once
// One pass of a 9-tap Gaussian line kernel along the direction of its step; colour and alpha
// are blurred alike. Draws a clip-space quad.

#include "service/filter/GLBaseFilter.h"

namespace ServiceEngine {

class GLFixGaussKernel1DFilter : public GLBaseFilter {
 public:
  // Also loads the default kernel into the weights, every time.
  bool Initialize() override;
  void FilterWholeCanvasToFBO() override;
  // Only this filter's uniforms: its program takes no matrix.
  void SetUniforms(GLProgram* program) override;

  float m_fCoordOffset[2] = {0.0f, 0.0f};  // step between taps in texture coordinates
  float m_fCurWeight = 0.18f;
  // Taps at -4, -3, -2, -1, +1, +2, +3, +4 steps.
  float m_fNeighborWeight[8] = {};
  // The caller reads only alpha, from a source sampled linearly and clamped to the edge.
  // Where the source has the canvas size and the taps are one texel apart along one axis,
  // five gathers then give the nine texels' alpha exactly; where they are another whole or
  // half number of texels apart, the taps on texels are texel fetches and only those between
  // two texels stay linear reads. Either way the colour is written as 0; otherwise all four
  // channels are blurred.
  bool m_bAlphaOnly = false;
  // Whether the last draw read alpha by gathers.
  bool GatheredLastDraw() const { return m_bGathering; }
  // Whether the last draw read alpha by texel fetches.
  bool FetchedTexelsLastDraw() const { return m_pTexelProgram != nullptr; }

 private:
  // The gather program, registered on first use; null when it cannot be.
  GLProgram* GatherProgram();

  // The texel-fetch program for taps `halfTexels` half texels apart, registered on first use;
  // null when it cannot be.
  GLProgram* TexelProgram(int halfTexels);

  GLProgram* m_pGatherProgram = nullptr;
  bool m_bGatherTried = false;
  bool m_bGathering = false;
  bool m_bAcross = false;
  GLProgram* m_pWholeTexelProgram = nullptr;
  GLProgram* m_pHalfTexelProgram = nullptr;
  bool m_bWholeTexelTried = false;
  bool m_bHalfTexelTried = false;
  GLProgram* m_pTexelProgram = nullptr;  // the program of the current draw
  float m_fTexelStep[2] = {0.0f, 0.0f};
};

}  // namespace ServiceEngine
