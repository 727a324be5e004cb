/*
 * Holds what the foggy process passes have in common: the choice between framebuffer fetch and a
 * bound frame texture, the shader defines, nine uniforms and the first three texture units.
 * InitializeProcess stores the choice in m_bUseFBOFetch, and GetDefines, BindProcessTextures and
 * CheckSourceTexture all read it, so shader, bindings and checks follow one decision. Subclasses
 * add their own inputs around these helpers, while the draw itself comes from DrawWholeCanvas.
 */
#include "effect/retouch/GLRetouchFoggyBaseProcessFilter.h"

#include "config/log/Log.h"
#include "service/core/GLStateService.h"
#include "service/core/ServiceContext.h"
#include "service/gl/GLProgram.h"

namespace EffectEngine {

namespace {

// InitializeProcess pairs this one vertex id with whichever fragment stage it is given.
constexpr uint32_t kVertexId = 918453478u;

const ServiceEngine::GLStateService* StateOf(ServiceEngine::ServiceContext* context) {
  return context != nullptr ? context->GetGLStateService() : nullptr;
}

}  // namespace

GLRetouchFoggyBaseProcessFilter::GLRetouchFoggyBaseProcessFilter() = default;

GLRetouchFoggyBaseProcessFilter::~GLRetouchFoggyBaseProcessFilter() = default;

bool GLRetouchFoggyBaseProcessFilter::InitializeProcess(const char* className,
                                                        const char* filterKey, uint32_t fragmentId,
                                                        const char* fragmentShader) {
  if (!CheckServiceContext(className)) return false;
  // Reset first, so that a repeated Initialize does not keep an earlier choice when fetch is now
  // forced off or the state service is absent.
  m_bUseFBOFetch = false;
  const ServiceEngine::GLStateService* state = StateOf(m_pServiceContextRef);
  if (!m_bForceDisableFBOFetch && state != nullptr) {
    m_bUseFBOFetch = state->m_bSupportFramebufferFetch;
  }
  // Registration comes after the fetch decision because the program is built for the current
  // defines, and GetDefines reads m_bUseFBOFetch. For the same reason m_nChannel and
  // m_bForceDisableFBOFetch must be set before Initialize.
  return RegisterFoggyProgram(filterKey, kVertexId, fragmentId, "ResterQuad_vertex",
                              fragmentShader);
}

void GLRetouchFoggyBaseProcessFilter::FilterWholeCanvasToFBO() {
  DrawWholeCanvas("GLRetouchFoggyBaseProcessFilter");
}

std::string GLRetouchFoggyBaseProcessFilter::GetDefines() {
  // Any channel other than 1 or 2 falls back to red, so both 0 and 7 give CHANNEL_R.
  std::string defines =
      m_nChannel == 2 ? "CHANNEL_B" : (m_nChannel == 1 ? "CHANNEL_G" : "CHANNEL_R");
  const ServiceEngine::GLStateService* state = StateOf(m_pServiceContextRef);
  // The separator is added only together with a non-empty fetch define, so the list never ends in
  // a stray semicolon. With channel 1 and a fetch define X the result is "CHANNEL_G;X".
  if (m_bUseFBOFetch && state != nullptr && !state->m_strFramebufferFetchDefine.empty()) {
    defines += ";" + state->m_strFramebufferFetchDefine;
  }
  return defines;
}

void GLRetouchFoggyBaseProcessFilter::SetProcessUniforms(ServiceEngine::GLProgram* program) {
  if (program == nullptr) return;
  program->SetUniform1f(ShaderName("u_blur_padding_val"), m_fBlurPadding);
  program->SetUniform1f(ShaderName("u_padding_val"), m_fPadding);
  program->SetUniform1f(ShaderName("u_expand_factor"), m_fExpandFactor);
  program->SetUniform1f(ShaderName("u_var_padding_factor"), m_fVarPaddingFactor);
  program->SetUniform1f(ShaderName("u_weight_mix_alpha"), m_fWeightMixAlpha);
  program->SetUniform1f(ShaderName("u_sharpness_factor"), m_fSharpnessFactor);
  program->SetUniform1f(ShaderName("u_sharpness_alpha"), m_fSharpnessAlpha);
  program->SetUniform1f(ShaderName("u_diff_minthreshold"), m_fDiffMinThreshold);
  program->SetUniform1f(ShaderName("u_diff_maxthreshold"), m_fDiffMaxThreshold);
}

void GLRetouchFoggyBaseProcessFilter::BindProcessTextures() {
  // With fetch the shader reads the frame from the target itself, so unit 0 is left untouched;
  // units 1 and 2 keep their numbers either way.
  if (!m_bUseFBOFetch) {
    BindTextureToSampler(m_pRefProgram, GL_TEXTURE0, m_pSourceTextures[0], "s_src_texture");
  }
  BindTextureToSampler(m_pRefProgram, GL_TEXTURE1, m_pSourceTextures[1], "s_meanblur_texture");
  BindTextureToSampler(m_pRefProgram, GL_TEXTURE2, m_pSourceTextures[2], "s_var_texture");
}

bool GLRetouchFoggyBaseProcessFilter::CheckSourceTexture(const char* className) {
  if (m_bUseFBOFetch || m_pSourceTextures[0] != nullptr) return true;
  LV_LOGE(LV_TAG_EFFECT, "%s::%s::return false. Src Texture is nullptr without Fbo fetch!",
          className, "CheckTexture");
  return false;
}

}  // namespace EffectEngine
