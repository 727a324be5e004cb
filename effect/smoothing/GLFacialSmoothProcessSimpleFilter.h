#pragma once
// The last step of simple facial smoothing, one face at a time: draws the face rectangle of
// the frame and, where the face-region mask exceeds 0.01, moves each pixel towards
// clamp(blurred base + high-frequency factor x (pixel - median base)) by degree x region mask x
// skin mask. The region mask's weight comes from the channel its channel type selects. The
// frame comes from source slot 0, or by framebuffer fetch when the GPU offers it and the owner
// allows it (the draw is then in place). Positions are frame pixels, texture coordinates those
// of the working square.
//
//   Slots: source 0 frame (without fetch), source 1 blurred base, source 2 median base,
//          mask 0 skin mask, mask 1 face-region mask.

#include <cstdint>
#include <string>

#include "service/filter/GLBaseFilter.h"

namespace EffectEngine {

class GLFacialSmoothProcessSimpleFilter : public ServiceEngine::GLBaseFilter {
 public:
  GLFacialSmoothProcessSimpleFilter();
  ~GLFacialSmoothProcessSimpleFilter() override;

  bool Initialize() override;
  // One strip of four vertices: `positions` in frame pixels, `texcoords` in the square.
  void FilterRectangleToFBO(const float* positions, const float* texcoords) override;
  using ServiceEngine::GLBaseFilter::FilterRectangleToFBO;
  void BindTextures() override;
  void SetUniforms(ServiceEngine::GLProgram* program) override;
  // "MASK_" and the channel type's name (red for a type the table lacks), then the GPU's
  // fetch define while fetch is in use.
  std::string GetDefines() override;
  // Both masks and sources 1 and 2 always; source 0 unless fetch is in use.
  bool CheckTexture() override;

  float m_fHighFreqFactor = 1.0f;
  float m_fDegree = 0.0f;
  int32_t m_nChannelType = 0;  // read at Initialize
};

}  // namespace EffectEngine
