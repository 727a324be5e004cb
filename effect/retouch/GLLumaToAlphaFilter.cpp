/*
 * Writes luma into alpha either by reading the bound target through framebuffer fetch or by
 * sampling source slot 0. Initialize settles the choice in m_bUseFBOFetch, and GetDefines,
 * BindTextures and CheckTexture all follow that flag, so the defines, the texture binding and the
 * source check agree.
 */
#include "effect/retouch/GLLumaToAlphaFilter.h"

#include "config/log/Log.h"
#include "service/core/GLStateService.h"
#include "service/core/ServiceContext.h"
#include "service/gl/GLProgram.h"

namespace ServiceEngine {

namespace {

constexpr uint32_t kVertexId = 1982074116u;
constexpr uint32_t kFragmentId = 1901295177u;

}  // namespace

GLLumaToAlphaFilter::GLLumaToAlphaFilter() = default;

GLLumaToAlphaFilter::~GLLumaToAlphaFilter() = default;

bool GLLumaToAlphaFilter::Initialize() {
  if (!HasServiceContext("GLLumaToAlphaFilter")) return false;
  const GLStateService* state = m_pServiceContextRef->GetGLStateService();
  // Set before the program is registered, since GetDefines chooses its text by this flag. Changing
  // m_bForceDisableFBOFetch later has no effect until Initialize runs again.
  m_bUseFBOFetch =
      !m_bForceDisableFBOFetch && state != nullptr && state->m_bSupportFramebufferFetch;
  m_pRefProgram = RegisterProgram("LUMA_TO_ALPHA", kVertexId, kFragmentId, "LumaToAlpha_vertex",
                                  "LumaToAlpha_fragment");
  return m_pRefProgram != nullptr;
}

void GLLumaToAlphaFilter::FilterWholeCanvasToFBO() {
  if (!IsEnableRender()) return;
  // A failed bind returns before any draw state is touched, and UnbindFBO is reached only after a
  // successful bind.
  if (!BindFBO()) {
    LV_LOGE(LV_TAG_SERVICE, "GLLumaToAlphaFilter::Warp::BindFBO fail");
    return;
  }
  glViewport(0, 0, m_nCanvasWidth, m_nCanvasHeight);
  glUseProgram(m_pRefProgram->m_nProgramHandle);
  BindTextures();
  ProcessWholeCanvasRester(m_pRefProgram);
  UnbindFBO();
}

void GLLumaToAlphaFilter::BindTextures() {
  if (m_bUseFBOFetch) return;
  BindTextureToSampler(m_pRefProgram, GL_TEXTURE0, m_pSourceTextures[0], "s_texture");
}

std::string GLLumaToAlphaFilter::GetDefines() {
  const GLStateService* state =
      m_pServiceContextRef != nullptr ? m_pServiceContextRef->GetGLStateService() : nullptr;
  if (!m_bUseFBOFetch || state == nullptr) return std::string();
  return state->m_strFramebufferFetchDefine;
}

bool GLLumaToAlphaFilter::CheckTexture() {
  // A null source passes with fetch, because the colour then comes from the target itself.
  if (m_bUseFBOFetch || m_pSourceTextures[0] != nullptr) return true;
  LV_LOGE(LV_TAG_SERVICE,
          "GLLumaToAlphaFilter::%s::return false. Src Texture is nullptr without Fbo fetch!",
          "CheckTexture");
  return false;
}

}  // namespace ServiceEngine
