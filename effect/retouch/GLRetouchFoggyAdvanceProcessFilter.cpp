/*
 * Extends the shared foggy process pass with five more textures and three more uniforms, so its
 * strength can vary from pixel to pixel. Initialize passes a key and a fragment stage to
 * InitializeProcess, which also settles whether framebuffer fetch is used; BindTextures and
 * CheckTexture later depend on that choice through the base helpers. The inherited
 * FilterWholeCanvasToFBO then drives the binding and the uniforms at each draw.
 */
#include "effect/retouch/GLRetouchFoggyAdvanceProcessFilter.h"

#include "config/log/Log.h"
#include "service/gl/GLProgram.h"

namespace EffectEngine {

namespace {

constexpr char kClassName[] = "GLRetouchFoggyAdvanceProcessFilter";
constexpr uint32_t kFragmentId = 3008757418u;

}  // namespace

GLRetouchFoggyAdvanceProcessFilter::GLRetouchFoggyAdvanceProcessFilter() = default;

GLRetouchFoggyAdvanceProcessFilter::~GLRetouchFoggyAdvanceProcessFilter() = default;

bool GLRetouchFoggyAdvanceProcessFilter::Initialize() {
  return InitializeProcess(kClassName, "RETOUCH_FOGGY_SIMPLE_PROCESS_ADVANCE", kFragmentId,
                           "RetouchFoggyAdvanceProcess_fragment");
}

void GLRetouchFoggyAdvanceProcessFilter::BindTextures() {
  BindProcessTextures();
  BindTextureToSampler(m_pRefProgram, GL_TEXTURE3, m_pSourceTextures[3],
                       "s_meanblur_withmask_texture");
  BindTextureToSampler(m_pRefProgram, GL_TEXTURE4, m_pSourceTextures[4], "s_degree_texture");
  BindTextureToSampler(m_pRefProgram, GL_TEXTURE5, m_pMaskTextures[0], "s_skinmask_texture");
  BindTextureToSampler(m_pRefProgram, GL_TEXTURE6, m_pMaskTextures[1], "s_facemask_texture");
  BindTextureToSampler(m_pRefProgram, GL_TEXTURE7, m_pMaskTextures[2], "s_indianmolemask_texture");
}

void GLRetouchFoggyAdvanceProcessFilter::SetUniforms(ServiceEngine::GLProgram* program) {
  if (program == nullptr) return;
  SetProcessUniforms(program);
  // The inherited m_fDegree is not uploaded here, so setting it does not change this pass; these
  // three factors take its place.
  program->SetUniform1f(ShaderName("u_degree_factor"), m_fDegreeFactor);
  program->SetUniform1f(ShaderName("u_degree_padding_val"), m_fDegreePadding);
  program->SetUniform1f(ShaderName("u_feature_region_factor"), m_fFeatureRegionFactor);
}

bool GLRetouchFoggyAdvanceProcessFilter::CheckTexture() {
  bool present = m_pMaskTextures[0] != nullptr && m_pMaskTextures[1] != nullptr;
  // Slot 0 is left out because the frame may be null while fetch is in use; CheckSourceTexture
  // decides that case at the end.
  for (int slot = 1; slot <= 4; ++slot) present = present && m_pSourceTextures[slot] != nullptr;
  if (!present) {
    LV_LOGE(LV_TAG_EFFECT,
            "%s::%s::return false. MeanBlur/Var/MeanBlurWithMask/Degree/SkinMask/FaceMask Texture "
            "is nullptr!",
            kClassName, "CheckTexture");
    return false;
  }
  return CheckSourceTexture(kClassName);
}

}  // namespace EffectEngine
