#pragma once
// The last pass of the Hessian retouch cell, over one face rectangle of the frame: pixels with
// a strong blob response, low 3 x 3 contrast and a skin colour are pulled towards the blurred
// ROI image, weighted by the face mask and the degree, keeping up to 2/255 a channel of their
// own detail. Never uses framebuffer fetch.
//
// Inputs: source 0 the frame (a copy of it: the pass draws into the frame), at the frame
// coordinate; material 0 the face mask, 1 the Hessian map, 2 the blurred ROI image, all at the
// ROI coordinate; material 3 the 256 x 256 skin map, sampled at (red, blue) of the pixel.

#include "service/filter/GLBaseFilter.h"

namespace EffectEngine {

class GLRetouchHessianProcessFilter : public ServiceEngine::GLBaseFilter {
 public:
  GLRetouchHessianProcessFilter();
  ~GLRetouchHessianProcessFilter() override;

  bool Initialize() override;
  void BindTextures() override;
  // The projection of the canvas, then the three factors.
  void SetUniforms(ServiceEngine::GLProgram* program) override;
  // All five inputs.
  bool CheckTexture() override;

  // One strip of four vertices: positions in canvas pixels, frame texture coordinates and ROI
  // coordinates, two floats a vertex each.
  void FilterToFBO(const float positions[8], const float texcoords[8], const float roiCoords[8]);

  float m_fRetouchFactor = 0.0f;
  float m_fSpotlessFactor = 0.0f;
  float m_fDegree = 0.0f;
};

}  // namespace EffectEngine
