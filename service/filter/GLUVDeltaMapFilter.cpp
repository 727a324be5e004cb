/*
 * Turns the global offset expand factor into its inverse at Initialize and hands it to the
 * decoding program at each draw, which covers the canvas through the shared clip-space helper. The
 * map in slot 0 is the sole input.
 */
#include "service/filter/GLUVDeltaMapFilter.h"

#include "config/log/Log.h"
#include "service/core/GlobalStateService.h"
#include "service/core/ServiceContext.h"
#include "service/filter/GLResterCanvasDraw.h"
#include "service/gl/GLProgram.h"

namespace ServiceEngine {

namespace {

constexpr uint32_t kVertexId = 3654773301u;
constexpr uint32_t kFragmentId = 3650405356u;

}  // namespace

bool GLUVDeltaMapFilter::Initialize() {
  if (!HasServiceContext("GLUVDeltaMapFilter")) return false;
  const GlobalStateService* state = m_pServiceContextRef->GetGlobalStateService();
  // Overwrites a factor set earlier, so a custom one belongs after Initialize. An expand factor of
  // 8 gives 0.125, which is also the value kept when there is no state service; the factor must
  // not be 0.
  if (state != nullptr) m_fInvExpandFactor = 1.0f / state->GetOffsetExpandFactor();
  m_pRefProgram = RegisterProgram("UV_DELTA_MAP", kVertexId, kFragmentId, "ResterQuad_vertex",
                                  "UVDeltaMap_fragment");
  return m_pRefProgram != nullptr;
}

void GLUVDeltaMapFilter::BindTextures() {
  BindTextureToSampler(m_pRefProgram, GL_TEXTURE0, m_pSourceTextures[0], "s_texture");
}

void GLUVDeltaMapFilter::SetUniforms(GLProgram* program) {
  if (program == nullptr) return;
  // With 0.125, a pixel holding r = 0.5 and g = 0.1 decodes to dx = 0.4 * 0.125 = 0.05.
  program->SetUniform1f(ShaderName("u_inv_expand_factor"), m_fInvExpandFactor);
}

bool GLUVDeltaMapFilter::CheckTexture() {
  if (m_pSourceTextures[0] == nullptr) {
    LV_LOGE(LV_TAG_SERVICE, "GLUVDeltaMapFilter::%s::return false. UVMap Texture is nullptr!",
            "CheckTexture");
    return false;
  }
  return true;
}

void GLUVDeltaMapFilter::FilterWholeCanvasToFBO() {
  FilterWholeCanvasRester(*this, "GLUVDeltaMapFilter");
}

}  // namespace ServiceEngine
