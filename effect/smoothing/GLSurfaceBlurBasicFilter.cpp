/*
 * Runs the surface blur that weighs by colour distance, adding its program and uniforms to the
 * draw of the base class.
 */
#include "effect/smoothing/GLSurfaceBlurBasicFilter.h"

#include "service/gl/GLProgram.h"

namespace ServiceEngine {

namespace {

constexpr uint32_t kVertexId = 4185014282u;
constexpr uint32_t kFragmentId = 3573858513u;

// 1 / 255 as the uniform has always been made.
constexpr float kLevelToUnit = 0.003921569f;

}  // namespace

GLSurfaceBlurBasicFilter::GLSurfaceBlurBasicFilter() = default;

GLSurfaceBlurBasicFilter::~GLSurfaceBlurBasicFilter() = default;

bool GLSurfaceBlurBasicFilter::Initialize() {
  if (!HasServiceContext("GLSurfaceBlurBasicFilter")) return false;
  m_pRefProgram = RegisterProgram("SURFACE_BLUR_BASIC", kVertexId, kFragmentId,
                                  "SurfaceBlur_vertex", "SurfaceBlurBasic_fragment");
  return m_pRefProgram != nullptr;
}

void GLSurfaceBlurBasicFilter::SetUniforms(GLProgram* program) {
  if (program == nullptr) return;
  program->SetUniform2f(ShaderName("u_coord_offset"), m_fCoordOffset[0], m_fCoordOffset[1]);
  // The shader compares normalised colours, so the level is scaled down: the default 30 becomes
  // about 0.1176, and neighbours at that distance or beyond get no weight.
  program->SetUniform1f(ShaderName("u_threshold"), EffectiveThreshold() * kLevelToUnit);
}

}  // namespace ServiceEngine
