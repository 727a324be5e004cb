/*
 * Runs the surface blur that weighs each channel separately, adding its program and uniforms to
 * the draw of the base class.
 */
#include "effect/smoothing/GLSurfaceBlurFilter.h"

#include "service/gl/GLProgram.h"

namespace ServiceEngine {

namespace {

constexpr uint32_t kVertexId = 4185014282u;
constexpr uint32_t kFragmentId = 4188440676u;

// 255 / 2.5: turns a normalised difference into the fraction of 2.5 x threshold levels.
constexpr float kFactorNumerator = 102.0f;

}  // namespace

GLSurfaceBlurFilter::GLSurfaceBlurFilter() = default;

GLSurfaceBlurFilter::~GLSurfaceBlurFilter() = default;

bool GLSurfaceBlurFilter::Initialize() {
  if (!HasServiceContext("GLSurfaceBlurFilter")) return false;
  m_pRefProgram = RegisterProgram("SURFACE_BLUR", kVertexId, kFragmentId, "SurfaceBlur_vertex",
                                  "SurfaceBlur_fragment");
  return m_pRefProgram != nullptr;
}

void GLSurfaceBlurFilter::SetUniforms(GLProgram* program) {
  if (program == nullptr) return;
  program->SetUniform2f(ShaderName("u_coord_offset"), m_fCoordOffset[0], m_fCoordOffset[1]);
  // The default 30 gives 102 / 30 = 3.4. A difference of 75 levels is 0.294 normalised, and 0.294
  // x 3.4 = 1, so its weight reaches 0.
  program->SetUniform1f(ShaderName("u_threshold"), kFactorNumerator / EffectiveThreshold());
}

}  // namespace ServiceEngine
