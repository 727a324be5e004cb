/*
 * Shared steps for filters that draw over a whole canvas. ChooseFramebufferFetch decides from the
 * force-off switch and the GL state service, while FramebufferFetchDefines looks at the filter's
 * m_bUseFBOFetch, so that flag has to be settled before the define is asked for. BeginCanvasDraw
 * leaves the target bound and the program in use for the caller's geometry.
 */
#include "effect/smoothing/EffectFilterDraw.h"

#include <GLES3/gl32.h>

#include "config/log/Log.h"
#include "service/core/GLStateService.h"
#include "service/core/ServiceContext.h"
#include "service/filter/GLBaseFilter.h"
#include "service/gl/GLProgram.h"
#include "service/gl/ShaderTable.h"

namespace EffectEngine {

namespace {

// Null without a service context, which both fetch helpers treat as no fetch support.
const ServiceEngine::GLStateService* StateOf(const ServiceEngine::GLBaseFilter& filter) {
  return filter.m_pServiceContextRef != nullptr ? filter.m_pServiceContextRef->GetGLStateService()
                                                : nullptr;
}

}  // namespace

std::string EmbeddedShaderText(const char* name) {
  const char* text = ServiceEngine::ShaderTable::GetEmbeddedShader(name);
  // A std::string must not be built from a null pointer, so an unknown name gives empty text.
  return text != nullptr ? std::string(text) : std::string();
}

bool CheckFilterContext(const ServiceEngine::GLBaseFilter& filter, const char* className) {
  if (filter.m_pServiceContextRef != nullptr) return true;
  LV_LOGE(LV_TAG_EFFECT, "%s::%s:: m_pServiceContextRef is nullptr!", className, "Initialize");
  return false;
}

bool ChooseFramebufferFetch(const ServiceEngine::GLBaseFilter& filter) {
  const ServiceEngine::GLStateService* state = StateOf(filter);
  return !filter.m_bForceDisableFBOFetch && state != nullptr && state->m_bSupportFramebufferFetch;
}

std::string FramebufferFetchDefines(const ServiceEngine::GLBaseFilter& filter) {
  const ServiceEngine::GLStateService* state = StateOf(filter);
  if (!filter.m_bUseFBOFetch || state == nullptr) return std::string();
  return state->m_strFramebufferFetchDefine;
}

bool BeginCanvasDraw(ServiceEngine::GLBaseFilter& filter, const char* className) {
  if (!filter.IsEnableRender()) return false;
  if (!filter.BindFBO()) {
    LV_LOGE(LV_TAG_EFFECT, "%s::%s::BindFBO fail", className, "FilterWholeCanvasToFBO");
    return false;
  }
  glViewport(0, 0, filter.m_nCanvasWidth, filter.m_nCanvasHeight);
  // The program must be current before SetUniforms, because glUniform calls act on the program in
  // use.
  glUseProgram(filter.m_pRefProgram->m_nProgramHandle);
  filter.BindTextures();
  filter.SetUniforms(filter.m_pRefProgram);
  return true;
}

}  // namespace EffectEngine
