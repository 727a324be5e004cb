/*
 * Registers the threshold program and passes it the cut-off beside the base's uniforms. The
 * cut-off is a uniform, so changing it needs no new program, but each Initialize that finds a
 * service context puts the default back.
 */
#include "service/filter/GLMaskThresholdFilter.h"

#include "config/log/Log.h"
#include "service/gl/GLProgram.h"

namespace ServiceEngine {

namespace {

constexpr uint32_t kVertexId = 4248772800u;
constexpr uint32_t kFragmentId = 4272279400u;

}  // namespace

bool GLMaskThresholdFilter::Initialize() {
  if (!HasServiceContext("GLMaskThresholdFilter")) return false;
  m_pRefProgram = RegisterProgram("MASK_THRESHOLD", kVertexId, kFragmentId, "Base_vertex",
                                  "MaskThreshold_fragment");
  m_fThreshold = kDefaultThreshold;
  return m_pRefProgram != nullptr;
}

void GLMaskThresholdFilter::SetUniforms(GLProgram* program) {
  if (program == nullptr) return;
  GLBaseFilter::SetUniforms(program);
  program->SetUniform1f(ShaderName("u_threshold"), m_fThreshold);
}

}  // namespace ServiceEngine
