#pragma once
// Blob response of a square ROI image: the luma (R + 2G + B) / 4 over a 7 x 7 neighbourhood
// is filtered with the second derivatives of a Gaussian of scale m_fKernelScale (kernels made
// on the CPU), and the eigenvalues of that Hessian give a score for small round spots.
// Output: red clamp(Dyy + score), green the 3 x 3 luma contrast, blue 0, alpha 1. Draws a
// clip-space quad; source 0 is the image.

#include "service/filter/GLBaseFilter.h"

namespace ServiceEngine {

class GLHessianBlurFilter : public GLBaseFilter {
 public:
  static constexpr int kKernelSide = 7;
  static constexpr int kKernelSize = kKernelSide * kKernelSide;

  GLHessianBlurFilter();
  ~GLHessianBlurFilter() override;

  // Program "HESSIAN_BLUR", then the kernels of the current scale.
  bool Initialize() override;
  void FilterWholeCanvasToFBO() override;
  void SetUniforms(GLProgram* program) override;

  // A new scale recomputes the kernels; the current one leaves them as they are.
  void SetHessianParam(float scale);
  // The three kernels of `scale` at index (y + 3) * 7 + (x + 3), x and y in -3 .. 3.
  static void ComputeKernels(float scale, float xx[kKernelSize], float xy[kKernelSize],
                             float yy[kKernelSize]);

  float m_fKernelScale = 1.0f;
  float m_fHorStep = 0.0f;  // texture coordinates between taps
  float m_fVerStep = 0.0f;
  // The response factor is pow(m_fResponseBase, m_fKernelScale).
  float m_fResponseBase = 1.0f;
  float m_fEccentricityRatio = 1.0f;
  float m_fKernelXX[kKernelSize] = {};
  float m_fKernelXY[kKernelSize] = {};
  float m_fKernelYY[kKernelSize] = {};
};

}  // namespace ServiceEngine
