#include "effect/retouch/GLSpotlessProcessBaseFilter.h"

#include "config/log/Log.h"
#include "service/core/GLStateService.h"
#include "service/core/MakeIdPairKey.h"
#include "service/core/ServiceContext.h"
#include "service/gl/GLProgram.h"
#include "service/gl/ShaderTable.h"

namespace EffectEngine {

namespace {

constexpr uint32_t kFamilyId = 1002175023u;
constexpr uint32_t kVertexId = 2790089666u;

std::string EmbeddedText(const char* name) {
  const char* text = ServiceEngine::ShaderTable::GetEmbeddedShader(name);
  // A missing shader becomes an empty string, because building a std::string from a null pointer
  // is undefined.
  return text != nullptr ? text : "";
}

const ServiceEngine::GLStateService* StateOf(ServiceEngine::ServiceContext* context) {
  return context != nullptr ? context->GetGLStateService() : nullptr;
}

}  // namespace

GLSpotlessProcessBaseFilter::GLSpotlessProcessBaseFilter() = default;

GLSpotlessProcessBaseFilter::~GLSpotlessProcessBaseFilter() = default;

bool GLSpotlessProcessBaseFilter::InitializeProgram(const char* className, const char* filterKey,
                                                    uint32_t fragmentId,
                                                    const char* fragmentShader) {
  if (m_pServiceContextRef == nullptr) {
    LV_LOGE(LV_TAG_EFFECT, "%s::%s:: m_pServiceContextRef is nullptr!", className, "Initialize");
    return false;
  }
  // Cleared first, so that a repeated initialization without a state service, or with fetch forced
  // off, does not keep an earlier decision.
  m_bUseFBOFetch = false;
  const ServiceEngine::GLStateService* state = StateOf(m_pServiceContextRef);
  if (!m_bForceDisableFBOFetch && state != nullptr) {
    m_bUseFBOFetch = state->m_bSupportFramebufferFetch;
  }
  // The flag above has to be set by now, as GetDefines reads it to choose the program's defines. A
  // null program is reported to the caller as failure.
  m_pRefProgram = RegisterProgram(filterKey, ServiceEngine::MakeIdPairKey(kFamilyId, kVertexId),
                                  ServiceEngine::MakeIdPairKey(kFamilyId, fragmentId),
                                  EmbeddedText("ResterQuad_vertex"), EmbeddedText(fragmentShader));
  return m_pRefProgram != nullptr;
}

std::string GLSpotlessProcessBaseFilter::GetDefines() {
  const ServiceEngine::GLStateService* state = StateOf(m_pServiceContextRef);
  if (!m_bUseFBOFetch || state == nullptr) return std::string();
  return state->m_strFramebufferFetchDefine;
}

void GLSpotlessProcessBaseFilter::BindCommonTextures() {
  // With fetch the filter draws in place and reads the current pixel, so the frame is not bound as
  // a texture too.
  if (!m_bUseFBOFetch) {
    BindTextureToSampler(m_pRefProgram, GL_TEXTURE0, m_pSourceTextures[0], "s_texture");
  }
  BindTextureToSampler(m_pRefProgram, GL_TEXTURE1, m_pSourceTextures[1], "s_blur_texture");
  BindTextureToSampler(m_pRefProgram, GL_TEXTURE2, m_pMaskTextures[0], "s_facemask_texture");
}

bool GLSpotlessProcessBaseFilter::CheckCommonTextures(const char* className, const char* inputs,
                                                      bool extraMissing) {
  // The caller evaluates its own extra texture and passes the outcome in; `inputs` only names the
  // textures in the log message.
  if (m_pSourceTextures[1] == nullptr || m_pMaskTextures[0] == nullptr || extraMissing) {
    LV_LOGE(LV_TAG_EFFECT, "%s::%s::return false. %s Texture is nullptr!", className,
            "CheckTexture", inputs);
    return false;
  }
  // Source 0 may be null only while fetch is in use.
  if (m_bUseFBOFetch || m_pSourceTextures[0] != nullptr) return true;
  LV_LOGE(LV_TAG_EFFECT, "%s::%s::return false. Src Texture is nullptr without Fbo fetch!",
          className, "CheckTexture");
  return false;
}

void GLSpotlessProcessBaseFilter::SetUniforms(ServiceEngine::GLProgram* program) {
  if (program == nullptr) return;
  program->SetUniform1f(ShaderName("u_degree"), m_fDegree);
  program->SetUniform1f(ShaderName("u_dist_factor"), m_fDistFactor);
  program->SetUniform1f(ShaderName("u_dist_threshold"), m_fDistThreshold);
  program->SetUniform1f(ShaderName("u_dark_diff_min_threshold"), m_fDarkDiffMinThreshold);
  program->SetUniform1f(ShaderName("u_dark_diff_max_threshold"), m_fDarkDiffMaxThreshold);
  program->SetUniform1f(ShaderName("u_white_diff_factor"), m_fWhiteDiffFactor);
}

void GLSpotlessProcessBaseFilter::FilterWholeCanvasToFBO() {
  // A disabled pass returns before touching GL state and logs nothing.
  if (!IsEnableRender()) return;
  // On failure nothing is drawn and UnbindFBO is not reached; it pairs with a successful bind
  // only.
  if (!BindFBO()) {
    LV_LOGE(LV_TAG_EFFECT, "GLSpotlessProcessBaseFilter::%s::BindFBO fail",
            "FilterWholeCanvasToFBO");
    return;
  }
  glViewport(0, 0, m_nCanvasWidth, m_nCanvasHeight);
  // The program is made current before textures and uniforms are set, since glUniform calls act on
  // the current program. The program pointer is dereferenced without a test, so a successful
  // Initialize must come first.
  glUseProgram(m_pRefProgram->m_nProgramHandle);
  BindTextures();
  SetUniforms(m_pRefProgram);
  ProcessWholeCanvasRester(m_pRefProgram);
  UnbindFBO();
}

}  // namespace EffectEngine
