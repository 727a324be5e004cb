/*
 * Sends a step and three group weights to the blur program and draws it over the whole canvas
 * through the shared clip-space helper. The owner sets the step after construction, since
 * Initialize only registers the program.
 */
#include "service/filter/GLSimpleGaussFilter.h"

#include "config/log/Log.h"
#include "service/filter/GLResterCanvasDraw.h"
#include "service/gl/GLProgram.h"

namespace ServiceEngine {

namespace {

constexpr uint32_t kVertexId = 1980494405u;
constexpr uint32_t kFragmentId = 2035351333u;

}  // namespace

bool GLSimpleGaussFilter::Initialize() {
  if (!HasServiceContext("GLSimpleGaussFilter")) return false;
  m_pRefProgram = RegisterProgram("GAUSS_SIMPLE", kVertexId, kFragmentId, "BlurSimpleGauss_vertex",
                                  "BlurSimpleGauss_fragment");
  return m_pRefProgram != nullptr;
}

void GLSimpleGaussFilter::FilterWholeCanvasToFBO() {
  FilterWholeCanvasRester(*this, "GLSimpleGaussFilter");
}

void GLSimpleGaussFilter::SetUniforms(GLProgram* program) {
  if (program == nullptr) return;
  program->SetUniform2f(ShaderName("u_coord_offset"), m_fCoordOffset[0], m_fCoordOffset[1]);
  // The default weights keep brightness: 0.25 + 4 * 0.125 + 4 * 0.0625 = 1. Other values should
  // keep that sum, or the result gets lighter or darker.
  program->SetUniform1f(ShaderName("u_cur_weight"), m_fCurWeight);
  program->SetUniform1f(ShaderName("u_4con_weight"), m_f4ConWeight);
  program->SetUniform1f(ShaderName("u_8con_weight"), m_f8ConWeight);
}

}  // namespace ServiceEngine
