#include "service/filter/GLFixGaussKernel1DFilter.h"

#include <algorithm>

#include "config/log/Log.h"
#include "service/filter/GLResterCanvasDraw.h"
#include "service/gl/GLProgram.h"

namespace ServiceEngine {

namespace {

constexpr uint32_t kVertexId = 2978639643u;
constexpr uint32_t kFragmentId = 2982830304u;

// The nine weights sum to 1.
constexpr float kCentreWeight = 0.1802f;
constexpr float kNeighborWeights[8] = {0.0498f, 0.0901f, 0.1199f, 0.1501f,
                                       0.1501f, 0.1199f, 0.0901f, 0.0498f};

}  // namespace

bool GLFixGaussKernel1DFilter::Initialize() {
  if (!HasServiceContext("GLFixGaussKernel1DFilter")) return false;
  m_pRefProgram = RegisterProgram("GAUSS_FIX_KERNEL_1D", kVertexId, kFragmentId,
                                  "BlurFixKernel1D_vertex", "BlurFixKernel1D_fragment");
  m_fCurWeight = kCentreWeight;
  std::copy(std::begin(kNeighborWeights), std::end(kNeighborWeights), m_fNeighborWeight);
  return m_pRefProgram != nullptr;
}

void GLFixGaussKernel1DFilter::FilterWholeCanvasToFBO() {
  FilterWholeCanvasRester(*this, "GLFixGaussKernel1DFilter");
}

void GLFixGaussKernel1DFilter::SetUniforms(GLProgram* program) {
  if (program == nullptr) return;
  program->SetUniform2f(ShaderName("u_coord_offset"), m_fCoordOffset[0], m_fCoordOffset[1]);
  program->SetUniform1f(ShaderName("u_cur_weight"), m_fCurWeight);
  program->SetUniform1fv(ShaderName("u_neighbor_weight"), 8, m_fNeighborWeight);
}

}  // namespace ServiceEngine
