/*
 * Holds the shared steps of a draw over the whole canvas: registering the program, setting the
 * strength, binding the textures and checking the frame texture. InitializeProcess has to run
 * first, because it settles both m_pRefProgram and m_bUseFBOFetch, which the later steps read. A
 * derived filter calls the protected helpers from its own Initialize, BindTextures and
 * CheckTexture.
 */
#include "effect/retouch/GLMoisturizingProcessBaseFilter.h"

#include "config/log/Log.h"
#include "effect/retouch/GLMoisturizingFilterSupport.h"
#include "service/core/MakeIdPairKey.h"
#include "service/gl/GLProgram.h"
#include "service/gl/ShaderTable.h"

namespace EffectEngine {

namespace {

constexpr uint32_t kVertexId = 3047819709u;

}  // namespace

GLMoisturizingProcessBaseFilter::GLMoisturizingProcessBaseFilter() = default;

GLMoisturizingProcessBaseFilter::~GLMoisturizingProcessBaseFilter() = default;

bool GLMoisturizingProcessBaseFilter::InitializeProcess(const char* className,
                                                        const char* filterKey, uint32_t fragmentId,
                                                        const std::string& fragmentText) {
  if (!CheckMoisturizingContext(*this, className)) return false;
  // Decided before the registration, so that defines asked for while the program is registered
  // already follow it.
  m_bUseFBOFetch = MoisturizingFetchAvailable(*this);
  const char* vertexText = ServiceEngine::ShaderTable::GetEmbeddedShader("ResterQuad_vertex");
  m_pRefProgram = RegisterProgram(
      filterKey, ServiceEngine::MakeIdPairKey(kMoisturizingShaderFamilyId, kVertexId),
      ServiceEngine::MakeIdPairKey(kMoisturizingShaderFamilyId, fragmentId),
      vertexText != nullptr ? vertexText : "", fragmentText);
  return m_pRefProgram != nullptr;
}

void GLMoisturizingProcessBaseFilter::FilterWholeCanvasToFBO() {
  DrawMoisturizingCanvas(*this, "GLMoisturizingProcessBaseFilter", true);
}

void GLMoisturizingProcessBaseFilter::SetUniforms(ServiceEngine::GLProgram* program) {
  if (program == nullptr) return;
  program->SetUniform1f(ShaderName("u_degree"), m_fDegree);
}

void GLMoisturizingProcessBaseFilter::BindProcessTextures() {
  // With fetch the frame colour comes from the bound frame buffer, so unit 0 is left alone; units
  // 1 and 2 keep their numbers in both cases.
  if (!m_bUseFBOFetch) {
    BindTextureToSampler(m_pRefProgram, GL_TEXTURE0, m_pSourceTextures[0], "s_texture");
  }
  BindTextureToSampler(m_pRefProgram, GL_TEXTURE1, m_pSourceTextures[1], "s_weight_texture");
  BindTextureToSampler(m_pRefProgram, GL_TEXTURE2, m_pMaterialTextures[0], "s_beauty_map_texture");
}

bool GLMoisturizingProcessBaseFilter::CheckFrameTexture(const char* className) const {
  // A null source 0 is an error only without fetch, where the frame colour has no other supply.
  if (m_bUseFBOFetch || m_pSourceTextures[0] != nullptr) return true;
  LV_LOGE(LV_TAG_EFFECT, "%s::%s::return false. Src Texture is nullptr without Fbo fetch!",
          className, "CheckTexture");
  return false;
}

}  // namespace EffectEngine
