/*
 * Registers the 2 x 2 box program and hands the filter to the shared whole-canvas draw; the tap
 * offset is uploaded exactly as the caller set it.
 */
#include "effect/retouch/GLBox2x2Filter.h"

#include "service/filter/GLResterCanvasDraw.h"
#include "service/gl/GLProgram.h"

namespace ServiceEngine {

namespace {

constexpr uint32_t kVertexId = 224971547u;
constexpr uint32_t kFragmentId = 229327436u;

}  // namespace

GLBox2x2Filter::GLBox2x2Filter() = default;

GLBox2x2Filter::~GLBox2x2Filter() = default;

bool GLBox2x2Filter::Initialize() {
  if (!HasServiceContext("GLBox2x2Filter")) return false;
  m_pRefProgram = RegisterProgram("MEAN_BOX_2x2", kVertexId, kFragmentId, "MeanBox2x2_vertex",
                                  "MeanBox2x2_fragment");
  return m_pRefProgram != nullptr;
}

void GLBox2x2Filter::FilterWholeCanvasToFBO() { FilterWholeCanvasRester(*this, "GLBox2x2Filter"); }

void GLBox2x2Filter::SetUniforms(GLProgram* program) {
  if (program == nullptr) return;
  // Nothing here derives the offset from a size. To halve a source 200 texels wide, the caller
  // sets x to 0.5 / 200 = 0.0025.
  program->SetUniform2f(ShaderName("u_coord_offset"), m_fCoordOffset[0], m_fCoordOffset[1]);
}

}  // namespace ServiceEngine
