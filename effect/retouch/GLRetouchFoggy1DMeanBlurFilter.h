#pragma once
// One axis of the foggy box mean: nine taps at 0, +-1 .. +-4 times the coordinate offset
// (texture units; (dx, 0) across, (0, dy) down), each weighted 0.1111, alpha 1. With the
// alpha-weight option (read by Initialize) the taps are weighted by their alpha and the result
// is mixed with the unchanged centre by the centre's alpha; the output alpha is still 1, so a
// second pass over it is a plain mean.

#include <string>

#include "effect/retouch/GLRetouchFoggyBaseFilter.h"

namespace EffectEngine {

class GLRetouchFoggy1DMeanBlurFilter : public GLRetouchFoggyBaseFilter {
 public:
  GLRetouchFoggy1DMeanBlurFilter();
  ~GLRetouchFoggy1DMeanBlurFilter() override;

  bool Initialize() override;
  void FilterWholeCanvasToFBO() override;
  // Source 0 on unit 0.
  void BindTextures() override;
  void SetUniforms(ServiceEngine::GLProgram* program) override;
  // "USE_ALPHA_WEIGHT" with the option, else none.
  std::string GetDefines() override;

  float m_fCoordOffset[2] = {0.0f, 0.0f};
  bool m_bUseAlphaWeight = false;
  // The caller's source is sampled linearly and clamped to the edge. Where it also has the
  // canvas size and the taps are a whole or half number of texels apart along one axis, the
  // plain mean reads the taps that fall on texels by texel fetches (the same values without
  // the linear filter's work).
  bool m_bTexelTaps = false;
  // Whether the last draw read texel taps.
  bool TexelTapsLastDraw() const { return m_pTexelProgram != nullptr; }

 private:
  // The texel-tap program for taps `halfTexels` half texels apart, registered on first use;
  // null when the taps do not allow it or the program cannot be made.
  ServiceEngine::GLProgram* TexelProgram(int halfTexels);

  ServiceEngine::GLProgram* m_pWholeTexelProgram = nullptr;
  ServiceEngine::GLProgram* m_pHalfTexelProgram = nullptr;
  bool m_bWholeTexelTried = false;
  bool m_bHalfTexelTried = false;
  ServiceEngine::GLProgram* m_pTexelProgram = nullptr;  // the program of the current draw
  float m_fTexelStep[2] = {0.0f, 0.0f};
};

}  // namespace EffectEngine
