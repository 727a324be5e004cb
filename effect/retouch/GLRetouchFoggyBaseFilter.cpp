/*
 * Supplies the steps shared by the foggy filters: the context check, program registration and the
 * full-canvas draw. A subclass first checks the context, then registers its program, which stays
 * in m_pRefProgram for the later draws. DrawWholeCanvas calls back into the subclass through
 * BindTextures and SetUniforms, so a new pass usually only describes its inputs.
 */
#include "effect/retouch/GLRetouchFoggyBaseFilter.h"

#include <string>

#include "config/log/Log.h"
#include "service/core/MakeIdPairKey.h"
#include "service/gl/GLProgram.h"
#include "service/gl/ShaderTable.h"

namespace EffectEngine {

GLRetouchFoggyBaseFilter::GLRetouchFoggyBaseFilter() = default;

GLRetouchFoggyBaseFilter::~GLRetouchFoggyBaseFilter() = default;

bool GLRetouchFoggyBaseFilter::CheckServiceContext(const char* className) const {
  if (m_pServiceContextRef != nullptr) return true;
  LV_LOGE(LV_TAG_EFFECT, "%s::%s:: m_pServiceContextRef is nullptr!", className, "Initialize");
  return false;
}

bool GLRetouchFoggyBaseFilter::RegisterFoggyProgram(const char* filterKey, uint32_t vertexId,
                                                    uint32_t fragmentId, const char* vertexShader,
                                                    const char* fragmentShader) {
  // A missing built-in text comes back as null and is passed on as an empty string below.
  const char* vertexText = ServiceEngine::ShaderTable::GetEmbeddedShader(vertexShader);
  const char* fragmentText = ServiceEngine::ShaderTable::GetEmbeddedShader(fragmentShader);
  m_pRefProgram = RegisterProgram(
      filterKey, ServiceEngine::MakeIdPairKey(kShaderFamilyId, vertexId),
      ServiceEngine::MakeIdPairKey(kShaderFamilyId, fragmentId),
      vertexText != nullptr ? vertexText : "", fragmentText != nullptr ? fragmentText : "");
  return m_pRefProgram != nullptr;
}

void GLRetouchFoggyBaseFilter::DrawWholeCanvas(const char* className, bool withUniforms) {
  // Both early returns come before any GL state is set here, and UnbindFBO runs only after a
  // successful BindFBO.
  if (!IsEnableRender()) return;
  if (!BindFBO()) {
    LV_LOGE(LV_TAG_EFFECT, "%s::%s::BindFBO fail", className, "FilterWholeCanvasToFBO");
    return;
  }
  glViewport(0, 0, m_nCanvasWidth, m_nCanvasHeight);
  // OpenGL uniform writes go to the program in use, so this must precede SetUniforms.
  glUseProgram(m_pRefProgram->m_nProgramHandle);
  BindTextures();
  if (withUniforms) SetUniforms(m_pRefProgram);
  ProcessWholeCanvasRester(m_pRefProgram);
  UnbindFBO();
}

}  // namespace EffectEngine
