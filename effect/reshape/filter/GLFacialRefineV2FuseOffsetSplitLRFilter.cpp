/*
 * Supplies the fuse base class with a fragment shader whose strength is a two-element array, one
 * element per image half.
 */
#include "effect/reshape/filter/GLFacialRefineV2FuseOffsetSplitLRFilter.h"

#include "service/gl/GLProgram.h"

namespace EffectEngine {

namespace {

constexpr uint32_t kFragmentId = 2310547203u;

}  // namespace

GLFacialRefineV2FuseOffsetSplitLRFilter::GLFacialRefineV2FuseOffsetSplitLRFilter() = default;

GLFacialRefineV2FuseOffsetSplitLRFilter::~GLFacialRefineV2FuseOffsetSplitLRFilter() = default;

bool GLFacialRefineV2FuseOffsetSplitLRFilter::Initialize() {
  return InitializeFuseProgram("GLFacialRefineV2FuseOffsetSplitLRFilter",
                               "FACIAL_REFINE_V2_FUSE_OFFSET_SPLITLR", kFragmentId,
                               "FacialRefineV2FuseOffsetSplitLR_fragment");
}

void GLFacialRefineV2FuseOffsetSplitLRFilter::SetUniforms(ServiceEngine::GLProgram* program) {
  if (program == nullptr) return;
  GLFacialRefineV2FuseOffsetBaseFilter::SetUniforms(program);
  // The upload reads exactly two floats, so a short vector is padded and a longer one cut: {0.4}
  // is sent as (0.4, 0). The inherited m_fDegree plays no part here.
  const float pair[2] = {m_vDegree.size() > 0 ? m_vDegree[0] : 0.0f,
                         m_vDegree.size() > 1 ? m_vDegree[1] : 0.0f};
  program->SetUniform1fv(ShaderName("u_degree"), 2, pair);
}

}  // namespace EffectEngine
