/*
 * Supplies the texture retouch filters with shader text lookup, program registration, a
 * full-canvas draw and framebuffer fetch queries. A filter checks the context, registers its
 * program and later draws through DrawWholeCanvas, which calls back into its BindTextures and
 * SetUniforms. The fetch queries read the state service at each call and store nothing, so the
 * filter itself has to keep the choice it built its program with.
 */
#include "effect/retouch/GLRetouchTextureBaseFilter.h"

#include "config/log/Log.h"
#include "service/core/GLStateService.h"
#include "service/core/MakeIdPairKey.h"
#include "service/core/ServiceContext.h"
#include "service/gl/GLProgram.h"
#include "service/gl/ShaderTable.h"

namespace EffectEngine {

std::string TextureShaderText(const char* name) {
  // The null test matters because a std::string must not be built from a null pointer.
  const char* text = ServiceEngine::ShaderTable::GetEmbeddedShader(name);
  return text != nullptr ? text : "";
}

GLRetouchTextureBaseFilter::GLRetouchTextureBaseFilter() = default;

GLRetouchTextureBaseFilter::~GLRetouchTextureBaseFilter() = default;

void GLRetouchTextureBaseFilter::ProcessWholeCanvasRester(ServiceEngine::GLProgram* program) {
  // The qualified name selects the base class version; an unqualified call would enter this method
  // again.
  GLBaseFilter::ProcessWholeCanvasRester(program);
}

bool GLRetouchTextureBaseFilter::CheckServiceContext(const char* className) const {
  if (m_pServiceContextRef != nullptr) return true;
  LV_LOGE(LV_TAG_EFFECT, "%s::%s:: m_pServiceContextRef is nullptr!", className, "Initialize");
  return false;
}

bool GLRetouchTextureBaseFilter::RegisterTextureProgram(const char* filterKey, uint32_t vertexId,
                                                        uint32_t fragmentId,
                                                        const std::string& vertexText,
                                                        const std::string& fragmentText) {
  // The shader texts arrive as finished strings, so any null handling has to happen earlier, as
  // TextureShaderText does. A failed registration leaves m_pRefProgram null and returns false.
  m_pRefProgram = RegisterProgram(
      filterKey, ServiceEngine::MakeIdPairKey(kShaderFamilyId, vertexId),
      ServiceEngine::MakeIdPairKey(kShaderFamilyId, fragmentId), vertexText, fragmentText);
  return m_pRefProgram != nullptr;
}

void GLRetouchTextureBaseFilter::DrawWholeCanvas(const char* className) {
  if (!IsEnableRender()) return;
  if (!BindFBO()) {
    LV_LOGE(LV_TAG_EFFECT, "%s::%s::BindFBO fail", className, "FilterWholeCanvasToFBO");
    // Nothing was bound, so this path leaves without UnbindFBO.
    return;
  }
  glViewport(0, 0, m_nCanvasWidth, m_nCanvasHeight);
  glUseProgram(m_pRefProgram->m_nProgramHandle);
  BindTextures();
  // Uniforms are uploaded at every draw, so changes to a filter's fields take effect without
  // registering again.
  SetUniforms(m_pRefProgram);
  ProcessWholeCanvasRester(m_pRefProgram);
  UnbindFBO();
}

std::string GLRetouchTextureBaseFilter::FetchDefine() const {
  const ServiceEngine::GLStateService* state =
      m_pServiceContextRef != nullptr ? m_pServiceContextRef->GetGLStateService() : nullptr;
  // An empty result means no context, no state service or no define. Neither the support flag nor
  // the forced-off flag is consulted, so FetchAvailable has to be asked separately.
  return state != nullptr ? state->m_strFramebufferFetchDefine : std::string();
}

bool GLRetouchTextureBaseFilter::FetchAvailable() const {
  const ServiceEngine::GLStateService* state =
      m_pServiceContextRef != nullptr ? m_pServiceContextRef->GetGLStateService() : nullptr;
  // All three conditions must hold; without a context, state is null and the answer is false.
  return !m_bForceDisableFBOFetch && state != nullptr && state->m_bSupportFramebufferFetch;
}

}  // namespace EffectEngine
