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
  // With texel taps and a target here, the draw also writes the frame (source 1, read at
  // each pixel's centre) against the mean as its 8-bit target stores it, scaled by
  // m_fDiffFactor, squared and capped at 1, into this texture of the canvas size through a
  // second colour attachment of the bound frame buffer: the squared-difference pass's output.
  ServiceEngine::GLTexture* m_pDifferenceTarget = nullptr;
  float m_fDiffFactor = 7.07f;
  // Whether the last draw read texel taps, and whether it also wrote the difference.
  bool TexelTapsLastDraw() const { return m_nTexelKind >= 0; }
  bool DifferenceWrittenLastDraw() const { return m_nTexelKind >= kDifferenceWholeTexels; }
  // Source 0 on unit 0 ("s_texture"); with the difference, source 1 on unit 1.
  void BindTextures() override;

 private:
  enum TexelKind { kWholeTexels, kHalfTexels, kDifferenceWholeTexels, kDifferenceHalfTexels };
  static constexpr int kTexelKinds = 4;
  // The program of `kind`, registered on first use; null when it cannot be made.
  ServiceEngine::GLProgram* TexelProgram(int kind);
  // Draws with the program of m_nTexelKind, the difference target attached when it has one.
  void DrawTexelTaps();

  ServiceEngine::GLProgram* m_aTexelPrograms[kTexelKinds] = {};
  bool m_aTexelTried[kTexelKinds] = {};
  int m_nTexelKind = -1;  // of the current draw; -1 for the linear taps
  float m_fTexelStep[2] = {0.0f, 0.0f};
};

}  // namespace EffectEngine
