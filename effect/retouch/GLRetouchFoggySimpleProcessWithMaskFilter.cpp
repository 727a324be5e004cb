/*
 * Runs the foggy process with a single degree that is further weighted by two masks. The base
 * class chooses between fetch and a bound frame and fills units 0 to 2; the masks follow on units
 * 3 and 4. FilterWholeCanvasToFBO still draws the full canvas quad, so it is the mask weights, not
 * the geometry, that confine the effect.
 */
#include "effect/retouch/GLRetouchFoggySimpleProcessWithMaskFilter.h"

#include "config/log/Log.h"
#include "service/gl/GLProgram.h"

namespace EffectEngine {

namespace {

constexpr char kClassName[] = "GLRetouchFoggySimpleProcessWithMaskFilter";
constexpr uint32_t kFragmentId = 1969333120u;

}  // namespace

GLRetouchFoggySimpleProcessWithMaskFilter::GLRetouchFoggySimpleProcessWithMaskFilter() = default;

GLRetouchFoggySimpleProcessWithMaskFilter::~GLRetouchFoggySimpleProcessWithMaskFilter() = default;

bool GLRetouchFoggySimpleProcessWithMaskFilter::Initialize() {
  return InitializeProcess(kClassName, "RETOUCH_FOGGY_SIMPLE_PROCESS_WITH_MASK", kFragmentId,
                           "RetouchFoggySimpleProcessWithMask_fragment");
}

void GLRetouchFoggySimpleProcessWithMaskFilter::BindTextures() {
  BindProcessTextures();
  // The masks start at unit 3 even when fetch leaves unit 0 unused, so the unit numbers do not
  // depend on the fetch choice.
  BindTextureToSampler(m_pRefProgram, GL_TEXTURE3, m_pMaskTextures[0], "s_mask_texture");
  BindTextureToSampler(m_pRefProgram, GL_TEXTURE4, m_pMaskTextures[1], "s_indianmolemask_texture");
}

void GLRetouchFoggySimpleProcessWithMaskFilter::SetUniforms(ServiceEngine::GLProgram* program) {
  if (program == nullptr) return;
  // One degree applies to the whole draw, so faces that need different strengths need separate
  // draws.
  program->SetUniform1f(ShaderName("u_degree"), m_fDegree);
  SetProcessUniforms(program);
}

bool GLRetouchFoggySimpleProcessWithMaskFilter::CheckTexture() {
  if (m_pSourceTextures[1] == nullptr || m_pSourceTextures[2] == nullptr ||
      m_pMaskTextures[0] == nullptr) {
    LV_LOGE(LV_TAG_EFFECT, "%s::%s::return false. MeanBlur/Var/Face Mask Texture is nullptr!",
            kClassName, "CheckTexture");
    return false;
  }
  return CheckSourceTexture(kClassName);
}

}  // namespace EffectEngine
