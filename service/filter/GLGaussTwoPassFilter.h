#pragma once
// A separable Gaussian blur whose kernel follows from a standard deviation: Initialize
// computes the kernel and generates the shader texts for it (the constants are compiled in,
// one program per sigma and radius), and a draw blurs along x into an intermediate frame
// buffer and then along y into the target. Neighbouring taps are merged in pairs into one
// bilinear read each, with the sample coordinates computed in the vertex stage.
//
// The generated texts declare the inputs under their full names, and the filter always
// addresses them so.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "service/filter/GLBaseFilter.h"

namespace ServiceEngine {

class GLGaussTwoPassFilter : public GLBaseFilter {
 public:
  GLGaussTwoPassFilter();
  ~GLGaussTwoPassFilter() override;

  bool Initialize() override;
  void FilterWholeCanvasToFBO() override;
  void ProcessWholeCanvasNormal(GLProgram* program) override;

  // The program texts for normalised weights w[0] .. w[radius] (radius even) with
  // `pairCount` pairs carried in varyings.
  static std::string GenerateVertexShader(const std::vector<float>& weights, int32_t radius,
                                          int32_t pairCount);
  static std::string GenerateFragmentShader(const std::vector<float>& weights, int32_t radius,
                                            int32_t pairCount);

  float m_fSigma = 2.0f;                  // requested, in sample steps
  float m_fKernelSigma = 0.0f;            // used: the request capped at 2 and rounded
  int32_t m_nKernelRadius = 0;            // in sample steps, even
  std::vector<float> m_vecKernelWeights;  // w[0] .. w[radius], the symmetric kernel sums to 1
  int32_t m_nOffsetPairCount = 0;
  float m_fSampleStep = 0.0f;  // canvas pixels between unit offsets
  std::shared_ptr<GLFrameBufferObject> m_pMiddleFbo;

 private:
  // One pass of the blur with the given step (texture coordinates) into the bound target.
  void DrawPass(GLTexture* source, float horOffset, float verOffset);
};

}  // namespace ServiceEngine
