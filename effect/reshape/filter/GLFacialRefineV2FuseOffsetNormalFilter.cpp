/*
 * Supplies the fuse base class with the fragment shader that takes a single strength; the base
 * does the drawing.
 */
#include "effect/reshape/filter/GLFacialRefineV2FuseOffsetNormalFilter.h"

#include "service/gl/GLProgram.h"

namespace EffectEngine {

namespace {

constexpr uint32_t kFragmentId = 2310547202u;

}  // namespace

GLFacialRefineV2FuseOffsetNormalFilter::GLFacialRefineV2FuseOffsetNormalFilter() = default;

GLFacialRefineV2FuseOffsetNormalFilter::~GLFacialRefineV2FuseOffsetNormalFilter() = default;

bool GLFacialRefineV2FuseOffsetNormalFilter::Initialize() {
  return InitializeFuseProgram("GLFacialRefineV2FuseOffsetNormalFilter",
                               "FACIAL_REFINE_V2_FUSE_OFFSET_NORMAL", kFragmentId,
                               "FacialRefineV2FuseOffsetNormal_fragment");
}

void GLFacialRefineV2FuseOffsetNormalFilter::SetUniforms(ServiceEngine::GLProgram* program) {
  if (program == nullptr) return;
  // The base call sends the projection and expand factors, which the draw needs as well. A degree
  // of 0 leaves the sum's offsets without any contribution from the part image.
  GLFacialRefineV2FuseOffsetBaseFilter::SetUniforms(program);
  program->SetUniform1f(ShaderName("u_degree"), m_fDegree);
}

}  // namespace EffectEngine
