/*
 * Draws the radial dispersion as one whole-canvas quad, with the direction compiled into the
 * program and the other settings sent as uniforms. Initialize has to follow any choice of
 * direction, while radius, distance factor and degree may change between draws.
 */
#include "effect/finishing/GLDispersionV2Filter.h"

#include "service/filter/GLResterCanvasDraw.h"
#include "service/gl/GLProgram.h"

namespace EffectEngine {

namespace {

constexpr uint32_t kVertexId = 2917201066u;
constexpr uint32_t kFragmentId = 810349549u;

}  // namespace

GLDispersionV2Filter::GLDispersionV2Filter() = default;

GLDispersionV2Filter::~GLDispersionV2Filter() = default;

bool GLDispersionV2Filter::Initialize() {
  if (!HasServiceContext(ClassName())) return false;
  m_pRefProgram = RegisterFinishingProgram("DISPERSION_V2", kVertexId, kFragmentId,
                                           "ResterQuad_vertex", "DispersionV2_fragment");
  return m_pRefProgram != nullptr;
}

void GLDispersionV2Filter::FilterWholeCanvasToFBO() {
  ServiceEngine::FilterWholeCanvasRester(*this, ClassName());
}

void GLDispersionV2Filter::BindTextures() {
  BindTextureToSampler(m_pRefProgram, GL_TEXTURE0, m_pSourceTextures[0], "s_texture");
}

void GLDispersionV2Filter::SetUniforms(ServiceEngine::GLProgram* program) {
  if (program == nullptr) return;
  program->SetUniform1f(ShaderName("u_range_radius"), m_fRangeRadius);
  program->SetUniform1f(ShaderName("u_dist_factor"), m_fDistFactor);
  program->SetUniform1f(ShaderName("u_degree"), m_fDegree);
}

std::string GLDispersionV2Filter::GetDefines() {
  // Each direction selects a program variant: the default 2 yields DIR_TYPE_INV_HOR, while 0 or 3
  // yields an empty string and so the variant without a direction define.
  if (m_nDirType == 1) return "DIR_TYPE_VER";
  if (m_nDirType == 2) return "DIR_TYPE_INV_HOR";
  return std::string();
}

}  // namespace EffectEngine
