#include "effect/finishing/GLDispersionBaseFilter.h"

#include "service/core/MakeIdPairKey.h"
#include "service/filter/GLResterCanvasDraw.h"
#include "service/gl/GLProgram.h"
#include "service/gl/ShaderTable.h"

namespace EffectEngine {

namespace {

// First id of the shader files of the finishing programs.
constexpr uint32_t kFamilyId = 1002175023u;

const char* EmbeddedText(const char* name) {
  const char* text = ServiceEngine::ShaderTable::GetEmbeddedShader(name);
  return text != nullptr ? text : "";
}

}  // namespace

GLDispersionBaseFilter::GLDispersionBaseFilter() = default;

GLDispersionBaseFilter::~GLDispersionBaseFilter() = default;

float GLDispersionBaseFilter::ProgramLevels(float levels) { return levels >= 1.0f ? levels : 1.0f; }

ServiceEngine::GLProgram* GLDispersionBaseFilter::RegisterFinishingProgram(
    const char* filterKey, uint32_t vertexId, uint32_t fragmentId, const char* vertexShader,
    const char* fragmentShader) {
  return RegisterProgram(filterKey, ServiceEngine::MakeIdPairKey(kFamilyId, vertexId),
                         ServiceEngine::MakeIdPairKey(kFamilyId, fragmentId),
                         EmbeddedText(vertexShader), EmbeddedText(fragmentShader));
}

void GLDispersionBaseFilter::FilterWholeCanvasToFBO() {
  ServiceEngine::FilterWholeCanvasRester(*this, ClassName());
}

void GLDispersionBaseFilter::SetUniforms(ServiceEngine::GLProgram* program) {
  if (program == nullptr) return;
  program->SetUniform1f(ShaderName("u_glitch"), m_fGlitch);
  program->SetUniform1f(ShaderName("u_time"), m_fTime);
  program->SetUniform1f(ShaderName("u_hor_offset_factor"), m_fHorOffsetFactor);
  program->SetUniform1f(ShaderName("u_num_levels"), ProgramLevels(m_fNumLevels));
  program->SetUniform1f(ShaderName("u_degree"), m_fDegree);
}

}  // namespace EffectEngine
