/*
 * Binds an image and an offset map, sends the inverse expand factor and draws the warp over the
 * whole canvas through the shared clip-space helper. The factor is read once at Initialize, so it
 * must match the one the map was packed with; a later change of the global value is not picked up.
 */
#include "service/filter/GLUVMapWarpFilter.h"

#include "config/log/Log.h"
#include "service/core/GlobalStateService.h"
#include "service/core/ServiceContext.h"
#include "service/filter/GLResterCanvasDraw.h"
#include "service/gl/GLProgram.h"

namespace ServiceEngine {

namespace {

constexpr uint32_t kVertexId = 713417204u;
constexpr uint32_t kFragmentId = 713246027u;

}  // namespace

bool GLUVMapWarpFilter::Initialize() {
  if (!HasServiceContext("GLUVMapWarpFilter")) return false;
  // The context is used only after HasServiceContext has confirmed it. Without a state service the
  // current factor stays.
  const GlobalStateService* state = m_pServiceContextRef->GetGlobalStateService();
  if (state != nullptr) m_fInvExpandFactor = 1.0f / state->GetOffsetExpandFactor();
  m_pRefProgram = RegisterProgram("UV_MAP_WARP", kVertexId, kFragmentId, "ResterQuad_vertex",
                                  "UVMapWarp_fragment");
  return m_pRefProgram != nullptr;
}

void GLUVMapWarpFilter::BindTextures() {
  BindTextureToSampler(m_pRefProgram, GL_TEXTURE0, m_pSourceTextures[0], "s_src_texture");
  // The slot order is fixed: the image goes to unit 0 and the map to unit 1. Swapped inputs pass
  // CheckTexture, which only tests for null.
  BindTextureToSampler(m_pRefProgram, GL_TEXTURE1, m_pSourceTextures[1], "s_delta_map_texture");
}

void GLUVMapWarpFilter::SetUniforms(GLProgram* program) {
  if (program == nullptr) return;
  // With 0.125, r = 0.2 and g = 0.6 give -0.4 * 0.125 = -0.05, so a target pixel at u = 0.5
  // samples the source at 0.45.
  program->SetUniform1f(ShaderName("u_inv_expand_factor"), m_fInvExpandFactor);
  if (m_bCatMullRomSample) {
    // The grid follows the canvas, not the source texture: a 1080x1920 canvas sends 1080 and 1920
    // whatever the size of the image in slot 0.
    program->SetUniform1f(ShaderName("u_Width"), static_cast<float>(m_nCanvasWidth));
    program->SetUniform1f(ShaderName("u_Height"), static_cast<float>(m_nCanvasHeight));
  }
}

bool GLUVMapWarpFilter::CheckTexture() {
  if (m_pSourceTextures[0] == nullptr || m_pSourceTextures[1] == nullptr) {
    LV_LOGE(LV_TAG_SERVICE, "GLUVMapWarpFilter::%s::return false. Src/DeltaMap Texture is nullptr!",
            "CheckTexture");
    return false;
  }
  return true;
}

void GLUVMapWarpFilter::FilterWholeCanvasToFBO() {
  FilterWholeCanvasRester(*this, "GLUVMapWarpFilter");
}

}  // namespace ServiceEngine
