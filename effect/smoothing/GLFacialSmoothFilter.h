#pragma once
// The last step of facial smoothing, one face at a time: draws the face box of the frame and
// mixes each pixel towards a smoothed version built from a median base layer, its masked
// blur and the frame's own detail, weighted by the ROI skin mask, the ROI face-region mask
// (red: dark-circle strength, blue: general strength) and the two per-face strengths, the
// change per channel clamped to the high-frequency range. The frame comes from source slot 0,
// or by framebuffer fetch when the GPU offers it and the owner allows it (the draw is then in
// place). Positions are frame pixels, texture coordinates those of the ROI textures.
//
//   Slots: source 0 frame (without fetch), source 1 smoothed layer, source 2 median layer,
//          mask 0 ROI skin mask, mask 1 ROI face-region mask.
//
// GLFacialSmoothV2Filter builds the smoothed version differently (see its fragment text).

#include <string>

#include "service/filter/GLBaseFilter.h"

namespace EffectEngine {

class GLFacialSmoothFilter : public ServiceEngine::GLBaseFilter {
 public:
  GLFacialSmoothFilter();
  ~GLFacialSmoothFilter() override;

  bool Initialize() override;
  // One strip of four vertices: `positions` in frame pixels, `texcoords` in the ROI.
  void FilterRectangleToFBO(const float* positions, const float* texcoords) override;
  using ServiceEngine::GLBaseFilter::FilterRectangleToFBO;
  void BindTextures() override;
  void SetUniforms(ServiceEngine::GLProgram* program) override;
  // The GPU's fetch define while fetch is in use, else none.
  std::string GetDefines() override;
  // Both masks and sources 1 and 2 always; source 0 unless fetch is in use.
  bool CheckTexture() override;

  float m_fDiffMinThreshold = 0.0f;
  float m_fDiffMaxThreshold = 1.0f;
  float m_fMixAlpha = 0.0f;
  float m_fHighFreqMinThreshold = -1.0f;
  float m_fHighFreqMaxThreshold = 1.0f;
  float m_fLegalAlpha = 0.0f;
  float m_fDarkCircleAlpha = 0.0f;
  float m_fDiffFactor = 15.000001f;  // the float just above 15
  float m_fDiffPaddingVal = 1.0f;

 protected:
  // The fetch decision and the program of `filterKey` with the family's vertex text and the
  // given fragment; false, logged, without a service context.
  bool InitializeProgram(const char* className, const char* filterKey, uint32_t fragmentId,
                         const char* fragmentShader);
  // The matrix and the two strengths and the difference range, the uniforms both share.
  void SetCommonUniforms(ServiceEngine::GLProgram* program);
  void SetTailUniforms(ServiceEngine::GLProgram* program);
};

class GLFacialSmoothV2Filter : public GLFacialSmoothFilter {
 public:
  GLFacialSmoothV2Filter();
  ~GLFacialSmoothV2Filter() override;

  bool Initialize() override;
  void SetUniforms(ServiceEngine::GLProgram* program) override;

  float m_fV2DiffFactor = 1.300001f;
  float m_fV2DiffFactor2 = 0.030001f;
  float m_fColorThreshFactor = 1.020001f;
};

}  // namespace EffectEngine
