/*
 * Reuses the base filter's registration, binding and drawing, with a vertex shader that takes one
 * more uniform, the mask matrix.
 */
#include "effect/makeup/GLSilkWormProcessWithRoiMaskFilter.h"

#include "service/gl/GLProgram.h"

namespace EffectEngine {

GLSilkWormProcessWithRoiMaskFilter::GLSilkWormProcessWithRoiMaskFilter() = default;

GLSilkWormProcessWithRoiMaskFilter::~GLSilkWormProcessWithRoiMaskFilter() = default;

// The fragment id and text are those of the base's extra-mask program; only the key and the vertex
// shader differ.
bool GLSilkWormProcessWithRoiMaskFilter::Initialize() {
  return RegisterSilkWormProgram("SILK_WORM_PROCESS_WITH_ROIEXTRA_MASK", 1311437836u, 3415312314u,
                                 "SilkWormProcessWithRoiExtraMask_vertex",
                                 "SilkWormProcessWithExtraMask_fragment");
}

void GLSilkWormProcessWithRoiMaskFilter::SetUniforms(ServiceEngine::GLProgram* program) {
  if (program == nullptr) return;
  // Sets the uniforms both filters share.
  GLSilkWormProcessFilter::SetUniforms(program);
  // Stored row-major; GL reads column-major.
  program->SetUniformMatrix3fv(Name("u_mvpMaskMatrix"), 1, true, m_fMaskMatrix);
}

}  // namespace EffectEngine
