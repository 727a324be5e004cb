/*
 * Mixes the frame with a reference texture over the whole canvas, by a degree passed to the
 * shader. Initialize decides whether the frame is sampled or read from the target, and the
 * defines, the texture check and the binding follow that decision.
 */
#include "effect/smoothing/GLMixNormalFilter.h"

#include "config/log/Log.h"
#include "service/core/GLStateService.h"
#include "service/core/ServiceContext.h"
#include "service/filter/GLResterCanvasDraw.h"
#include "service/gl/GLProgram.h"

namespace ServiceEngine {

namespace {

constexpr uint32_t kVertexId = 3710903066u;
constexpr uint32_t kFragmentId = 3460580263u;

// Lets callers treat a missing context and a missing state service alike, as one null.
const GLStateService* StateOf(ServiceContext* context) {
  return context != nullptr ? context->GetGLStateService() : nullptr;
}

}  // namespace

GLMixNormalFilter::GLMixNormalFilter() = default;

GLMixNormalFilter::~GLMixNormalFilter() = default;

bool GLMixNormalFilter::Initialize() {
  if (!HasServiceContext("GLMixNormalFilter")) return false;
  // Reset first, so that a repeated Initialize with fetch now forbidden does not keep an earlier
  // true.
  m_bUseFBOFetch = false;
  const GLStateService* state = StateOf(m_pServiceContextRef);
  if (!m_bForceDisableFBOFetch && state != nullptr) {
    m_bUseFBOFetch = state->m_bSupportFramebufferFetch;
  }
  m_pRefProgram = RegisterProgram("MIX_NORMAL", kVertexId, kFragmentId, "ResterQuad_vertex",
                                  "MixNormal_fragment");
  return m_pRefProgram != nullptr;
}

void GLMixNormalFilter::FilterWholeCanvasToFBO() {
  FilterWholeCanvasRester(*this, "GLMixNormalFilter");
}

void GLMixNormalFilter::BindTextures() {
  // Under fetch the target must already hold the frame, as nothing is bound for it; the reference
  // stays on unit 1 in both modes.
  if (!m_bUseFBOFetch) {
    BindTextureToSampler(m_pRefProgram, GL_TEXTURE0, m_pSourceTextures[0], "s_texture");
  }
  BindTextureToSampler(m_pRefProgram, GL_TEXTURE1, m_pSourceTextures[1], "s_ref_texture");
}

void GLMixNormalFilter::SetUniforms(GLProgram* program) {
  if (program == nullptr) return;
  // Passed on as set, with no clamp on this side.
  program->SetUniform1f(ShaderName("u_degree"), m_fDegree);
}

std::string GLMixNormalFilter::GetDefines() {
  const GLStateService* state = StateOf(m_pServiceContextRef);
  // An empty string means no define, the right answer when the frame is sampled as an ordinary
  // texture.
  if (!m_bUseFBOFetch || state == nullptr) return std::string();
  return state->m_strFramebufferFetchDefine;
}

bool GLMixNormalFilter::CheckTexture() {
  // The reference has no substitute in either mode, so it is checked first; a null frame is
  // accepted only when fetch supplies the pixels.
  if (m_pSourceTextures[1] == nullptr) {
    LV_LOGE(LV_TAG_SERVICE, "GLMixNormalFilter::%s::return false. Ref Texture is nullptr!",
            "CheckTexture");
    return false;
  }
  if (m_bUseFBOFetch || m_pSourceTextures[0] != nullptr) return true;
  LV_LOGE(LV_TAG_SERVICE,
          "GLMixNormalFilter::%s::return false. Src Texture is nullptr without Fbo fetch!",
          "CheckTexture");
  return false;
}

}  // namespace ServiceEngine
