#include "effect/finishing/GLDispersionV2Filter.h"

#include "service/core/MakeIdPairKey.h"
#include "service/filter/GLResterCanvasDraw.h"
#include "service/gl/GLProgram.h"
#include "service/gl/ShaderTable.h"

namespace EffectEngine {

namespace {

constexpr const char kClassName[] = "GLDispersionV2Filter";
// First id of the shader files of the finishing programs.
constexpr uint32_t kFamilyId = 1002175023u;
constexpr uint32_t kVertexId = 2917201066u;
constexpr uint32_t kFragmentId = 810349549u;

const char* EmbeddedText(const char* name) {
  const char* text = ServiceEngine::ShaderTable::GetEmbeddedShader(name);
  return text != nullptr ? text : "";
}

}  // namespace

GLDispersionV2Filter::GLDispersionV2Filter() = default;

GLDispersionV2Filter::~GLDispersionV2Filter() = default;

bool GLDispersionV2Filter::Initialize() {
  if (!HasServiceContext(kClassName)) return false;
  m_pRefProgram =
      RegisterProgram("DISPERSION_V2", ServiceEngine::MakeIdPairKey(kFamilyId, kVertexId),
                      ServiceEngine::MakeIdPairKey(kFamilyId, kFragmentId),
                      EmbeddedText("ResterQuad_vertex"), EmbeddedText("DispersionV2_fragment"));
  return m_pRefProgram != nullptr;
}

void GLDispersionV2Filter::FilterWholeCanvasToFBO() {
  ServiceEngine::FilterWholeCanvasRester(*this, kClassName);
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
  if (m_nDirType == 1) return "DIR_TYPE_VER";
  if (m_nDirType == 2) return "DIR_TYPE_INV_HOR";
  return std::string();
}

}  // namespace EffectEngine
