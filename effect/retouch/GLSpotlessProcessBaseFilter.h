#pragma once
// The last pass of the spotless cell: every pixel inside the face mask is compared with a
// blurred copy of the frame; a dark spot is lifted towards its surroundings (by at most
// m_fDarkDiffMaxThreshold a channel), a bright one keeps m_fWhiteDiffFactor of its excess.
// Derived filters decide which pixels count as skin. Draws a clip-space quad over the canvas.
//
// Inputs: source 0 the frame (only without framebuffer fetch; with it the filter draws in
// place and reads the current pixel), source 1 the blurred frame, mask 0 the face material
// mask (red), all sampled at the canvas's normalised coordinate.

#include <string>

#include "service/filter/GLBaseFilter.h"

namespace EffectEngine {

class GLSpotlessProcessBaseFilter : public ServiceEngine::GLBaseFilter {
 public:
  GLSpotlessProcessBaseFilter();
  ~GLSpotlessProcessBaseFilter() override;

  void FilterWholeCanvasToFBO() override;
  void SetUniforms(ServiceEngine::GLProgram* program) override;
  // The GPU's fetch define while fetch is in use, else none.
  std::string GetDefines() override;

  float m_fDegree = 0.0f;
  // Scales the colour distance to the blur; the cell gives its "ProcessDistFactor".
  float m_fDistFactor = 0.0f;
  // A scaled distance above this marks a spot.
  float m_fDistThreshold = 0.5f;
  // The per-channel lift of a dark spot is clamped to [min, max].
  float m_fDarkDiffMinThreshold = 0.0f;
  float m_fDarkDiffMaxThreshold = 0.3f;
  // The part of a bright spot's excess over the blur that is kept.
  float m_fWhiteDiffFactor = 0.7f;

 protected:
  // The shared part of the derived filters' Initialize: the context check (logged under the
  // derived class's name), the fetch decision and the program of `filterKey` with the
  // fragment text `fragmentShader` (file id `fragmentId`).
  bool InitializeProgram(const char* className, const char* filterKey, uint32_t fragmentId,
                         const char* fragmentShader);
  // The source, blur and face-mask samplers; source 0 only without fetch.
  void BindCommonTextures();
  // The checks shared by the derived CheckTexture: blur and face mask (`extraMissing` adds a
  // missing texture of the derived filter), then source 0 without fetch.
  bool CheckCommonTextures(const char* className, const char* inputs, bool extraMissing);
};

}  // namespace EffectEngine
