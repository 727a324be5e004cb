/*
 * Registers the nine-tap line mean and uploads its step; a draw averages along one direction only,
 * so a square mean takes two draws with the offset changed between them.
 */
#include "effect/retouch/GLMean1DFilter.h"

#include "service/filter/GLResterCanvasDraw.h"
#include "service/gl/GLProgram.h"

namespace ServiceEngine {

namespace {

constexpr uint32_t kVertexId = 2192375958u;
constexpr uint32_t kFragmentId = 2273206134u;

}  // namespace

GLMean1DFilter::GLMean1DFilter() = default;

GLMean1DFilter::~GLMean1DFilter() = default;

bool GLMean1DFilter::Initialize() {
  if (!HasServiceContext("GLMean1DFilter")) return false;
  m_pRefProgram =
      RegisterProgram("MEAN_1D", kVertexId, kFragmentId, "Mean1D_vertex", "Mean1D_fragment");
  return m_pRefProgram != nullptr;
}

void GLMean1DFilter::FilterWholeCanvasToFBO() { FilterWholeCanvasRester(*this, "GLMean1DFilter"); }

void GLMean1DFilter::SetUniforms(GLProgram* program) {
  if (program == nullptr) return;
  // A step of (1 / width, 0) spans nine neighbouring texels of a row, and (0, 1 / height) nine of
  // a column.
  program->SetUniform2f(ShaderName("u_coord_offset"), m_fCoordOffset[0], m_fCoordOffset[1]);
}

}  // namespace ServiceEngine
