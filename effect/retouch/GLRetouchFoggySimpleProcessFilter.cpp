/*
 * Runs the foggy process with one strength, m_fDegree, for the whole frame and no masks. Program
 * setup, fetch choice, texture binding and most uniforms come from the base class; this class adds
 * the u_degree uniform and the check of its two statistics textures.
 */
#include "effect/retouch/GLRetouchFoggySimpleProcessFilter.h"

#include "config/log/Log.h"
#include "service/gl/GLProgram.h"

namespace EffectEngine {

namespace {

constexpr char kClassName[] = "GLRetouchFoggySimpleProcessFilter";
constexpr uint32_t kFragmentId = 2066078874u;

}  // namespace

GLRetouchFoggySimpleProcessFilter::GLRetouchFoggySimpleProcessFilter() = default;

GLRetouchFoggySimpleProcessFilter::~GLRetouchFoggySimpleProcessFilter() = default;

bool GLRetouchFoggySimpleProcessFilter::Initialize() {
  return InitializeProcess(kClassName, "RETOUCH_FOGGY_SIMPLE_PROCESS", kFragmentId,
                           "RetouchFoggySimpleProcess_fragment");
}

void GLRetouchFoggySimpleProcessFilter::BindTextures() { BindProcessTextures(); }

void GLRetouchFoggySimpleProcessFilter::SetUniforms(ServiceEngine::GLProgram* program) {
  if (program == nullptr) return;
  // The degree is uploaded here because SetProcessUniforms leaves it out, as not every process
  // pass takes one.
  program->SetUniform1f(ShaderName("u_degree"), m_fDegree);
  SetProcessUniforms(program);
}

bool GLRetouchFoggySimpleProcessFilter::CheckTexture() {
  // The mean and the variance are required even with fetch, which can replace only the frame.
  if (m_pSourceTextures[1] == nullptr || m_pSourceTextures[2] == nullptr) {
    LV_LOGE(LV_TAG_EFFECT, "%s::%s::return false. MeanBlur/Var Texture is nullptr!", kClassName,
            "CheckTexture");
    return false;
  }
  return CheckSourceTexture(kClassName);
}

}  // namespace EffectEngine
