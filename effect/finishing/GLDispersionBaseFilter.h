#pragma once
// What the two glitch-band dispersion filters share: the five values of the pass (glitch, time,
// horizontal offset factor, number of bands, degree), their uniforms and the clip-space quad
// over the whole canvas.

#include "effect/finishing/GLFinishingBaseFilter.h"

namespace EffectEngine {

class GLDispersionBaseFilter : public GLFinishingBaseFilter {
 public:
  GLDispersionBaseFilter();
  ~GLDispersionBaseFilter() override;

  // The clip-space quad over the canvas; logs "<class>::FilterWholeCanvasToFBO::BindFBO fail"
  // when the target cannot be bound.
  void FilterWholeCanvasToFBO() override;
  // u_glitch, u_time, u_hor_offset_factor, u_num_levels (at least 1) and u_degree.
  void SetUniforms(ServiceEngine::GLProgram* program) override;

  // The band count the program receives: below 1 (or not a number) is 1, since the band
  // pattern divides by it.
  static float ProgramLevels(float levels);

  float m_fGlitch = 0.0f;
  float m_fTime = 0.0f;
  float m_fHorOffsetFactor = 0.05f;
  float m_fNumLevels = 10.0f;
  float m_fDegree = 0.0f;
};

}  // namespace EffectEngine
