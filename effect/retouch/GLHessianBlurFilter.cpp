/*
 * Builds three 7 x 7 second-derivative Gaussian kernels on the CPU and uploads them with the tap
 * steps and response values. Initialize and SetHessianParam both fill the arrays from
 * m_fKernelScale, and SetUniforms only uploads what they hold, so a scale written straight into
 * the field does not reach the kernels by itself.
 */
#include "effect/retouch/GLHessianBlurFilter.h"

#include <cmath>

#include "service/filter/GLResterCanvasDraw.h"
#include "service/gl/GLProgram.h"

namespace ServiceEngine {

namespace {

constexpr uint32_t kVertexId = 1922235189u;
constexpr uint32_t kFragmentId = 1935197526u;
constexpr double kPi = 3.14159265358979323846;

}  // namespace

GLHessianBlurFilter::GLHessianBlurFilter() = default;

GLHessianBlurFilter::~GLHessianBlurFilter() = default;

bool GLHessianBlurFilter::Initialize() {
  if (!HasServiceContext("GLHessianBlurFilter")) return false;
  m_pRefProgram = RegisterProgram("HESSIAN_BLUR", kVertexId, kFragmentId, "ResterQuad_vertex",
                                  "HessianBlur_fragment");
  ComputeKernels(m_fKernelScale, m_fKernelXX, m_fKernelXY, m_fKernelYY);
  return m_pRefProgram != nullptr;
}

void GLHessianBlurFilter::ComputeKernels(float scale, float xx[kKernelSize], float xy[kKernelSize],
                                         float yy[kKernelSize]) {
  // The scale has to be non-zero, because its square divides in the exponent and in all three
  // kernels.
  const double s = scale;
  const double s2 = s * s;
  const double norm4 = 2.0 * kPi * s2 * s2;
  // The xy term is not divided by s2 the way x * x / s2 is, so its divisor carries one more factor
  // of s2.
  const double norm6 = norm4 * s2;
  for (int y = -3; y <= 3; ++y) {
    for (int x = -3; x <= 3; ++x) {
      const double g = std::exp(-(x * x + y * y) / (2.0 * s2));
      const int index = (y + 3) * kKernelSide + (x + 3);
      // At scale 1 the centre is (0 - 1) * 1 / 6.283 = -0.159, (1, 0) is 0 and (2, 0) is 3 *
      // 0.1353 / 6.283 = 0.065.
      xx[index] = static_cast<float>((x * x / s2 - 1.0) * g / norm4);
      yy[index] = static_cast<float>((y * y / s2 - 1.0) * g / norm4);
      xy[index] = static_cast<float>(x * y * g / norm6);
    }
  }
}

void GLHessianBlurFilter::SetHessianParam(float scale) {
  if (scale == m_fKernelScale) return;
  m_fKernelScale = scale;
  ComputeKernels(m_fKernelScale, m_fKernelXX, m_fKernelXY, m_fKernelYY);
}

void GLHessianBlurFilter::FilterWholeCanvasToFBO() {
  FilterWholeCanvasRester(*this, "GLHessianBlurFilter");
}

void GLHessianBlurFilter::SetUniforms(GLProgram* program) {
  if (program == nullptr) return;
  program->SetUniform1fv(ShaderName("u_gxx"), kKernelSize, m_fKernelXX);
  program->SetUniform1fv(ShaderName("u_gxy"), kKernelSize, m_fKernelXY);
  program->SetUniform1fv(ShaderName("u_gyy"), kKernelSize, m_fKernelYY);
  program->SetUniform1f(ShaderName("u_eccentricity_ratio"), m_fEccentricityRatio);
  program->SetUniform1f(ShaderName("u_hor_step"), m_fHorStep);
  program->SetUniform1f(ShaderName("u_ver_step"), m_fVerStep);
  // Computed at each upload, so a new base needs no kernel rebuild. Base 2 at scale 3 gives 8; the
  // default base 1 gives 1 at any scale.
  program->SetUniform1f(ShaderName("u_hessian_param"), std::pow(m_fResponseBase, m_fKernelScale));
}

}  // namespace ServiceEngine
