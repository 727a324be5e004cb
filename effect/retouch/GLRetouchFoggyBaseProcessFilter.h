#pragma once
// The base of the foggy process passes: the full-frame pass that pulls each pixel towards its
// local mean (source 1) by a weight that is large where the local variance (source 2) is
// small, gated by the brightness of one colour channel, with an optional clamped green
// detail added back. Source 0 is the frame, read through framebuffer fetch instead when the
// GPU offers it and the owner allows it, so the pass then draws in place. The mean and the
// variance may be smaller than the canvas: they are read at its normalised coordinate.

#include <cstdint>
#include <string>

#include "effect/retouch/GLRetouchFoggyBaseFilter.h"

namespace EffectEngine {

class GLRetouchFoggyBaseProcessFilter : public GLRetouchFoggyBaseFilter {
 public:
  GLRetouchFoggyBaseProcessFilter();
  ~GLRetouchFoggyBaseProcessFilter() override;

  void FilterWholeCanvasToFBO() override;
  // "CHANNEL_R", "CHANNEL_G" or "CHANNEL_B", then ";" and the GPU's fetch define while fetch
  // is in use.
  std::string GetDefines() override;

  float m_fDegree = 0.0f;
  int32_t m_nChannel = 0;  // 0 red, 1 green, 2 blue; read by Initialize
  float m_fBlurPadding = -0.100001f;
  float m_fPadding = -0.200001f;
  float m_fExpandFactor = 4.0f;
  float m_fVarPaddingFactor = 0.100001f;
  float m_fSharpnessAlpha = 0.0f;
  float m_fSharpnessFactor = 0.2f;
  float m_fWeightMixAlpha = 0.9f;
  float m_fDiffMaxThreshold = 2.0f;
  float m_fDiffMinThreshold = -2.0f;

 protected:
  // The context check, the fetch decision (off when forced off or unsupported) and the
  // program of that choice under the shared vertex stage.
  bool InitializeProcess(const char* className, const char* filterKey, uint32_t fragmentId,
                         const char* fragmentShader);
  // The paddings, the expand and variance factors, the weight mix, the sharpening factor and
  // alpha and the difference range, in that order.
  void SetProcessUniforms(ServiceEngine::GLProgram* program);
  // Source 0 on unit 0 (only without fetch), source 1 on unit 1, source 2 on unit 2.
  void BindProcessTextures();
  // Fetch in use or source 0 present; else logged as "<className>::CheckTexture::return
  // false. Src Texture is nullptr without Fbo fetch!".
  bool CheckSourceTexture(const char* className);
};

}  // namespace EffectEngine
