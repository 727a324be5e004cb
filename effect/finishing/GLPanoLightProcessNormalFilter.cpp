/*
 * Supplies the fragment stage, two normal textures and the mix weight to the shared lighting pass.
 * The base class does the registration, the frame texture and the draw, and calls back into the
 * overrides here for textures and uniforms.
 */
#include "effect/finishing/GLPanoLightProcessNormalFilter.h"

#include "config/log/Log.h"
#include "service/gl/GLProgram.h"

namespace EffectEngine {

namespace {
constexpr const char kClassName[] = "GLPanoLightProcessNormalFilter";
}  // namespace

GLPanoLightProcessNormalFilter::GLPanoLightProcessNormalFilter() = default;

GLPanoLightProcessNormalFilter::~GLPanoLightProcessNormalFilter() = default;

bool GLPanoLightProcessNormalFilter::Initialize() {
  return RegisterProcessProgram(kClassName, "PANO_LIGHT_PROCESS_NORMAL", 2254693978u,
                                "PanoLightProcessNormal_fragment");
}

void GLPanoLightProcessNormalFilter::BindTextures() {
  BindFrameTexture();
  // Unit 0 stays reserved for the frame copy even when fetch leaves it unused, so the normals keep
  // units 1 and 2 in both forms.
  BindTextureToSampler(m_pRefProgram, GL_TEXTURE1, m_pSourceTextures[1], Name("s_normal_texture"));
  BindTextureToSampler(m_pRefProgram, GL_TEXTURE2, m_pSourceTextures[2],
                       Name("s_init_normal_texture"));
}

void GLPanoLightProcessNormalFilter::SetUniforms(ServiceEngine::GLProgram* program) {
  GLPanoLightBaseProcessFilter::SetUniforms(program);
  // The base call returns quietly on a null program, so the test is needed again before the weight
  // is uploaded.
  if (program == nullptr) return;
  program->SetUniform1f(Name("u_normal_mix_weight"), m_fNormalMixWeight);
}

bool GLPanoLightProcessNormalFilter::CheckTexture() {
  if (m_pSourceTextures[1] == nullptr || m_pSourceTextures[2] == nullptr) {
    LV_LOGE(LV_TAG_EFFECT, "%s::%s::return false. Normal/InitNormal Texture is nullptr!",
            kClassName, "CheckTexture");
    return false;
  }
  // The frame copy is tested last, and passes without a texture when fetch is in use.
  return CheckFrameTexture(kClassName);
}

}  // namespace EffectEngine
