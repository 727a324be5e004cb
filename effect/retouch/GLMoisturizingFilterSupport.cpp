/*
 * Provides the context check, fetch decision, define text and draw sequence as free functions over
 * a GLBaseFilter, which keep no state of their own. MoisturizingFetchAvailable only reports
 * whether fetch can be used; WithMoisturizingFetchDefine goes by the filter's m_bUseFBOFetch, so
 * that flag has to be set before the defines are asked for.
 */
#include "effect/retouch/GLMoisturizingFilterSupport.h"

#include <GLES3/gl32.h>

#include "config/log/Log.h"
#include "service/core/GLStateService.h"
#include "service/core/ServiceContext.h"
#include "service/filter/GLBaseFilter.h"
#include "service/gl/GLProgram.h"

namespace EffectEngine {

namespace {

// Accepts a null context and may return null, so callers test the result.
const ServiceEngine::GLStateService* StateOf(ServiceEngine::ServiceContext* context) {
  return context != nullptr ? context->GetGLStateService() : nullptr;
}

}  // namespace

bool CheckMoisturizingContext(const ServiceEngine::GLBaseFilter& filter, const char* className) {
  if (filter.m_pServiceContextRef != nullptr) return true;
  LV_LOGE(LV_TAG_EFFECT, "%s::%s:: m_pServiceContextRef is nullptr!", className, "Initialize");
  return false;
}

bool MoisturizingFetchAvailable(const ServiceEngine::GLBaseFilter& filter) {
  const ServiceEngine::GLStateService* state = StateOf(filter.m_pServiceContextRef);
  return !filter.m_bForceDisableFBOFetch && state != nullptr && state->m_bSupportFramebufferFetch;
}

std::string MoisturizingFetchDefine(ServiceEngine::ServiceContext* context) {
  const ServiceEngine::GLStateService* state = StateOf(context);
  return state != nullptr ? state->m_strFramebufferFetchDefine : std::string();
}

std::string WithMoisturizingFetchDefine(const ServiceEngine::GLBaseFilter& filter,
                                        const std::string& defines) {
  if (!filter.m_bUseFBOFetch) return defines;
  const std::string fetch = MoisturizingFetchDefine(filter.m_pServiceContextRef);
  if (fetch.empty()) return defines;
  // The separator is added only between two non-empty parts: "A" and "F" give "A;F", while empty
  // defines give just "F".
  return defines.empty() ? fetch : defines + ";" + fetch;
}

void DrawMoisturizingCanvas(ServiceEngine::GLBaseFilter& filter, const char* className,
                            bool setUniforms) {
  if (!filter.IsEnableRender()) return;
  if (!filter.BindFBO()) {
    LV_LOGE(LV_TAG_EFFECT, "%s::%s::BindFBO fail", className, "FilterWholeCanvasToFBO");
    return;
  }
  // The canvas size is read at this point, so a caller can change it for the length of one draw.
  glViewport(0, 0, filter.m_nCanvasWidth, filter.m_nCanvasHeight);
  // The program is made current before textures and uniforms are set, because glUniform calls
  // write to the program in use.
  glUseProgram(filter.m_pRefProgram->m_nProgramHandle);
  filter.BindTextures();
  if (setUniforms) filter.SetUniforms(filter.m_pRefProgram);
  filter.ProcessWholeCanvasRester(filter.m_pRefProgram);
  filter.UnbindFBO();
}

}  // namespace EffectEngine
