#pragma once
// The first three passes of the moisturising luma blur (the nine-tap line kernel on alpha at
// the sample interval across, then down, then one texel apart across) drawn on four pixels a
// texel: texel (X, y) of the target holds pixels 4X .. 4X + 3 of row y in red .. alpha, so a
// pass draws a quarter of the canvas's pixels and each fetch brings four of them. Every
// pixel is what the one-pixel-a-texel pass gives, tap for tap and in the same order, so the
// 8-bit results are the same. The canvas is the processing size; the pass draws the
// quarter-width rectangle at the origin of the bound frame buffer, which must be of the
// canvas size like the source. Takes intervals of a whole number of half texels.

#include <string>

#include "service/filter/GLBaseFilter.h"

namespace EffectEngine {

class GLMoisturizingLumaBlurFilter : public ServiceEngine::GLBaseFilter {
 public:
  enum class Pass {
    kAcrossAtInterval,  // from the luma in alpha, one pixel a texel
    kDownAtInterval,    // four pixels a texel to four pixels a texel
    kAcrossOneTexel,    // four pixels a texel to four pixels a texel
  };

  GLMoisturizingLumaBlurFilter();
  ~GLMoisturizingLumaBlurFilter() override;

  // The half texels between taps `interval` texels apart when that is a whole number from 1
  // to 4095, else 0 (the pass cannot take that interval).
  static int HalfTexelsOf(float interval);
  // The texels that hold a row of `width` pixels.
  static int PackedWidth(int width) { return (width + 3) / 4; }

  // False without a context, before OpenGL ES 3.2 or when the programs cannot be made.
  bool Initialize() override;
  // Nothing is drawn unless the interval is one the pass takes and the source has the
  // canvas size.
  void FilterWholeCanvasToFBO() override;
  void BindTextures() override;
  void SetUniforms(ServiceEngine::GLProgram* program) override;
  bool CheckTexture() override;
  // The defines of the variant being registered; none otherwise.
  std::string GetDefines() override;

  Pass m_ePass = Pass::kAcrossAtInterval;
  float m_fSampleInterval = 1.5f;  // texels between taps of the passes at the interval
  float m_fCurWeight = 0.0f;
  float m_fNeighborWeight[8] = {};  // taps -4 .. -1, then +1 .. +4

 private:
  ServiceEngine::GLProgram* RegisterVariant(const char* key, const char* defines);

  // Across at the interval (whole, half), down at the interval (whole, half), across one.
  ServiceEngine::GLProgram* m_pPrograms[5] = {};
  int m_nHalfTexels = 0;  // of the current draw
  std::string m_strVariantDefines;  // while a variant is registered
};

}  // namespace EffectEngine
