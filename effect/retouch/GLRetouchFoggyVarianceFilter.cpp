/*
 * Computes how far each pixel lies from its local mean, as the squared and scaled difference that
 * a later averaging step turns into a variance. Initialize registers the program, and the shared
 * DrawWholeCanvas then binds the two inputs and uploads the one factor.
 */
#include "effect/retouch/GLRetouchFoggyVarianceFilter.h"

#include "config/log/Log.h"
#include "service/gl/GLProgram.h"

namespace EffectEngine {

namespace {

constexpr uint32_t kVertexId = 2464993330u;
constexpr uint32_t kFragmentId = 2436134233u;

}  // namespace

GLRetouchFoggyVarianceFilter::GLRetouchFoggyVarianceFilter() = default;

GLRetouchFoggyVarianceFilter::~GLRetouchFoggyVarianceFilter() = default;

bool GLRetouchFoggyVarianceFilter::Initialize() {
  if (!CheckServiceContext("GLRetouchFoggyVarianceFilter")) return false;
  return RegisterFoggyProgram("RETOUCH_FOGGY_VARIANCE", kVertexId, kFragmentId, "ResterQuad_vertex",
                              "RetouchFoggyVariance_fragment");
}

void GLRetouchFoggyVarianceFilter::FilterWholeCanvasToFBO() {
  DrawWholeCanvas("GLRetouchFoggyVarianceFilter");
}

void GLRetouchFoggyVarianceFilter::BindTextures() {
  BindTextureToSampler(m_pRefProgram, GL_TEXTURE0, m_pSourceTextures[0], "s_texture");
  BindTextureToSampler(m_pRefProgram, GL_TEXTURE1, m_pSourceTextures[1], "s_meanblur_texture");
}

void GLRetouchFoggyVarianceFilter::SetUniforms(ServiceEngine::GLProgram* program) {
  if (program == nullptr) return;
  // The factor is applied before squaring, so it counts twice: with 7.07 a difference of 0.1
  // becomes 0.707 and then about 0.5. Changing it therefore rescales the variance that the process
  // passes compare with their paddings.
  program->SetUniform1f(ShaderName("u_diff_factor"), m_fDiffFactor);
}

bool GLRetouchFoggyVarianceFilter::CheckTexture() {
  // Both textures are needed because the output is their difference.
  if (m_pSourceTextures[0] != nullptr && m_pSourceTextures[1] != nullptr) return true;
  LV_LOGE(LV_TAG_EFFECT,
          "GLRetouchFoggyVarianceFilter::%s::return false. src/mean blur Texture is nullptr!",
          "CheckTexture");
  return false;
}

}  // namespace EffectEngine
