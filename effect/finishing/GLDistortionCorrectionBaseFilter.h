#pragma once
// What the two face distortion correction filters share: the centre and torsion of the radial
// map, its uniforms, the two samplers (the frame or offset source, the face mask) and the draw
// of one quad over the face's material rectangle.
//
// A frame point p (texture units) at d = p - c from the centre c moves, where the mask's green
// is g, by g (c + d (1 + m |d|^2 / R^2) S - p) with m the torsion, R = |c| and
// S = 1 / (1 + k), k = m for m >= 0 and k = min(cx, cy)^2 m / |c|^2 otherwise: for m < 0 the map
// keeps the distance min(cx, cy) from the centre, for m >= 0 the distance of the origin.

#include "effect/finishing/GLFinishingBaseFilter.h"

namespace EffectEngine {

class GLDistortionCorrectionBaseFilter : public GLFinishingBaseFilter {
 public:
  GLDistortionCorrectionBaseFilter();
  ~GLDistortionCorrectionBaseFilter() override;

  // The source (slot 0) on unit 0 as "s_texture", the mask (material slot 0) on unit 1.
  void BindTextures() override;
  // u_torsion, u_center_x, u_center_y, u_scale, u_radius and the canvas projection.
  void SetUniforms(ServiceEngine::GLProgram* program) override;

  // One strip of four vertices, each array four (x, y) pairs: positions in canvas pixels,
  // frame texture coordinates and coordinates inside the mask's rectangle. Draws into the
  // bound frame buffer when m_bExternalFBO is set; logs "<class>::FilterToFBO::BindFBO fail"
  // and draws nothing when the target cannot be bound.
  void FilterToFBO(const float* positions, const float* texcoords, const float* roiTexcoords);

  // The radial map's values for a centre and torsion, as the uniforms receive them.
  static float ScaleOf(float torsion, float centreX, float centreY);
  static float RadiusOf(float centreX, float centreY);

  float m_fCenterX = 0.5f;  // texture units of the frame
  float m_fCenterY = 0.5f;
  float m_fTorsion = 0.0f;
};

}  // namespace EffectEngine
