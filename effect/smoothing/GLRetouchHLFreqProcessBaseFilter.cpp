/*
 * Holds what the high/low-frequency retouch filters have in common: setters store the strengths,
 * thresholds and factors, and SetProcessUniforms hands them to the program at draw time. A derived
 * filter chooses framebuffer fetch in its own Initialize and then calls RegisterFamilyProgram.
 * That order matters because GetDefines reads the choice, and the defines are part of what a
 * program is registered under.
 */
#include "effect/smoothing/GLRetouchHLFreqProcessBaseFilter.h"

#include "service/core/GLStateService.h"
#include "service/core/MakeIdPairKey.h"
#include "service/core/ServiceContext.h"
#include "service/gl/GLProgram.h"
#include "service/gl/ShaderTable.h"

namespace EffectEngine {

namespace {

// The first number of the family's shader file names.
constexpr uint32_t kFamilyId = 1002175023u;

// A name without a built-in text gives an empty string, since building a std::string from a null
// pointer is undefined.
std::string EmbeddedText(const char* name) {
  const char* text = ServiceEngine::ShaderTable::GetEmbeddedShader(name);
  return text != nullptr ? text : "";
}

}  // namespace

GLRetouchHLFreqProcessBaseFilter::GLRetouchHLFreqProcessBaseFilter() = default;

GLRetouchHLFreqProcessBaseFilter::~GLRetouchHLFreqProcessBaseFilter() = default;

void GLRetouchHLFreqProcessBaseFilter::SetDegree(bool retouch, float value) {
  (retouch ? m_fRetouchDegree : m_fSpotDegree) = value;
}

void GLRetouchHLFreqProcessBaseFilter::SetHighFreqFactor(bool retouch, float value) {
  (retouch ? m_fRetouchHighFreqFactor : m_fSpotHighFreqFactor) = value;
}

// Stored as given, neither swapped nor clamped, so the caller must pass the smaller bound first.
void GLRetouchHLFreqProcessBaseFilter::SetDiffRange(float minimum, float maximum) {
  m_fDiffMin = minimum;
  m_fDiffMax = maximum;
}

std::string GLRetouchHLFreqProcessBaseFilter::GetDefines() {
  const ServiceEngine::GLStateService* state =
      m_pServiceContextRef != nullptr ? m_pServiceContextRef->GetGLStateService() : nullptr;
  // Without a state service there is no define to give, so the result is empty even if fetch is
  // on.
  if (!m_bUseFBOFetch || state == nullptr) return std::string();
  return state->m_strFramebufferFetchDefine;
}

ServiceEngine::GLProgram* GLRetouchHLFreqProcessBaseFilter::RegisterFamilyProgram(
    const char* filterKey, uint32_t vertexId, uint32_t fragmentId, const char* vertexShader,
    const char* fragmentShader) {
  return RegisterProgram(filterKey, ServiceEngine::MakeIdPairKey(kFamilyId, vertexId),
                         ServiceEngine::MakeIdPairKey(kFamilyId, fragmentId),
                         EmbeddedText(vertexShader), EmbeddedText(fragmentShader));
}

void GLRetouchHLFreqProcessBaseFilter::SetProcessUniforms(ServiceEngine::GLProgram* program) {
  if (program == nullptr) return;
  program->SetUniform1f(ShaderName("u_spotless_degree"), m_fSpotDegree);
  program->SetUniform1f(ShaderName("u_retouch_degree"), m_fRetouchDegree);
  program->SetUniform1f(ShaderName("u_spotless_acne_threshold"), m_fAcneThreshold);
  program->SetUniform1f(ShaderName("u_spotless_high_freq_factor"), m_fSpotHighFreqFactor);
  program->SetUniform1f(ShaderName("u_spotless_low_freq_alpha"), m_fLowFreqAlpha);
  program->SetUniform1f(ShaderName("u_retouch_high_freq_factor"), m_fRetouchHighFreqFactor);
  program->SetUniform1f(ShaderName("u_diff_max_range"), m_fDiffMax);
  program->SetUniform1f(ShaderName("u_diff_min_range"), m_fDiffMin);
}

}  // namespace EffectEngine
