/*
 * Supplies the fuse base class with a fragment shader and three strength uniforms, leaving
 * geometry and drawing to the base.
 */
#include "effect/reshape/filter/GLFacialRefineV2FuseOffsetEyeFilterOffset.h"

#include "service/gl/GLProgram.h"

namespace EffectEngine {

namespace {

constexpr uint32_t kFragmentId = 2310547204u;

}  // namespace

GLFacialRefineV2FuseOffsetEyeFilterOffset::GLFacialRefineV2FuseOffsetEyeFilterOffset() = default;

GLFacialRefineV2FuseOffsetEyeFilterOffset::~GLFacialRefineV2FuseOffsetEyeFilterOffset() = default;

bool GLFacialRefineV2FuseOffsetEyeFilterOffset::Initialize() {
  return InitializeFuseProgram("GLFacialRefineV2FuseOffsetEyeFilterOffset",
                               "FACIAL_REFINE_V2_FUSE_OFFSET_EYE", kFragmentId,
                               "FacialRefineV2FuseOffsetEye_fragment");
}

void GLFacialRefineV2FuseOffsetEyeFilterOffset::SetUniforms(ServiceEngine::GLProgram* program) {
  if (program == nullptr) return;
  GLFacialRefineV2FuseOffsetBaseFilter::SetUniforms(program);
  // The degree is common to both eyes and the scales multiply it: degree 0.5 with scales 1.0 and
  // 0.6 weights the part image by 0.5 on the left and 0.3 on the right.
  program->SetUniform1f(ShaderName("u_degree"), m_fDegree);
  program->SetUniform1f(ShaderName("u_left_scale"), m_fLeftScale);
  program->SetUniform1f(ShaderName("u_right_scale"), m_fRightScale);
}

}  // namespace EffectEngine
