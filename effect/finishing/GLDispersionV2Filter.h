#pragma once
// Radial colour dispersion of the frame (source slot 0): outside a central disc each pixel is
// rebuilt from 4, 8 or 16 tinted samples along its direction from the centre, as far apart as
// the distance beyond the disc times the distance factor, and mixed with the pixel by the
// degree. The direction type (0 outward, 1 a quarter turn, 2 mirrored horizontally; others act
// as 0) is a program define, so it takes effect at the next Initialize.

#include <cstdint>
#include <string>

#include "effect/finishing/GLFinishingBaseFilter.h"

namespace EffectEngine {

class GLDispersionV2Filter : public GLFinishingBaseFilter {
 public:
  GLDispersionV2Filter();
  ~GLDispersionV2Filter() override;

  // False, logged, without a service context; else registers "DISPERSION_V2" for the
  // direction's define.
  bool Initialize() override;
  // The clip-space quad over the canvas; logs "GLDispersionV2Filter::FilterWholeCanvasToFBO::
  // BindFBO fail" when the target cannot be bound.
  void FilterWholeCanvasToFBO() override;
  void BindTextures() override;
  // u_range_radius, u_dist_factor and u_degree.
  void SetUniforms(ServiceEngine::GLProgram* program) override;
  // "DIR_TYPE_VER" for type 1, "DIR_TYPE_INV_HOR" for 2, none otherwise.
  std::string GetDefines() override;

  int32_t m_nDirType = 2;
  float m_fDegree = 0.0f;
  float m_fDistFactor = 0.00025f;  // as the program takes it: the cell's factor x 0.001
  float m_fRangeRadius = 0.037f;   // texture units from the frame centre

 protected:
  const char* ClassName() const override { return "GLDispersionV2Filter"; }
};

}  // namespace EffectEngine
