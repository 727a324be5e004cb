/*
 * Draws a material texture over the whole canvas through an inverse 3 x 3 transform, together with
 * what the canvas already holds. Initialize decides whether that content comes from framebuffer
 * fetch or from a source texture, and the flag it stores steers GetDefines, BindTextures and
 * CheckTexture alike. Set the transform with SetInvTrans before Warp, which hands the filter to
 * the shared whole-canvas draw.
 */
#include "service/filter/GLAffineIncrementalWarpFilter.h"

#include <algorithm>

#include "config/log/Log.h"
#include "service/core/GLStateService.h"
#include "service/core/ServiceContext.h"
#include "service/filter/GLResterCanvasDraw.h"
#include "service/gl/GLProgram.h"

namespace ServiceEngine {

namespace {

constexpr uint32_t kVertexId = 797745290u;
constexpr uint32_t kFragmentId = 51970091u;

const GLStateService* StateOf(ServiceContext* context) {
  return context != nullptr ? context->GetGLStateService() : nullptr;
}

}  // namespace

bool GLAffineIncrementalWarpFilter::Initialize() {
  if (!HasServiceContext("GLAffineIncrementalWarpFilter")) return false;
  // A default colour set before Initialize is lost here; the transform is left as it was.
  std::fill(m_fDefaultColor, m_fDefaultColor + 4, 0.0f);
  m_bUseFBOFetch = false;
  const GLStateService* state = StateOf(m_pServiceContextRef);
  // Fetch needs both the device's support and no override by the owner. It is settled before the
  // program is registered because GetDefines depends on it.
  if (!m_bForceDisableFBOFetch && state != nullptr) {
    m_bUseFBOFetch = state->m_bSupportFramebufferFetch;
  }
  m_pRefProgram = RegisterProgram("WARP_AFFINE_INCREMENTAL", kVertexId, kFragmentId,
                                  "ResterQuad_vertex", "WarpAffineIncremental_fragment");
  return m_pRefProgram != nullptr;
}

std::string GLAffineIncrementalWarpFilter::GetDefines() {
  const GLStateService* state = StateOf(m_pServiceContextRef);
  if (!m_bUseFBOFetch || state == nullptr) return std::string();
  return state->m_strFramebufferFetchDefine;
}

void GLAffineIncrementalWarpFilter::BindTextures() {
  // With fetch the shader variant has no need of a source texture, so unit 0 is left alone; the
  // material stays on unit 1 either way.
  if (!m_bUseFBOFetch) {
    BindTextureToSampler(m_pRefProgram, GL_TEXTURE0, m_pSourceTextures[0], "s_texture");
  }
  BindTextureToSampler(m_pRefProgram, GL_TEXTURE1, m_pMaterialTextures[0], "s_ref_texture");
}

void GLAffineIncrementalWarpFilter::SetUniforms(GLProgram* program) {
  if (program == nullptr) return;
  // The true is the transpose flag: the nine floats are stored row by row, so m_fInvTrans[1] is
  // row 0, column 1.
  program->SetUniformMatrix3fv(ShaderName("u_inv_trans"), 1, true, m_fInvTrans);
  program->SetUniform4f(ShaderName("u_default_color"), m_fDefaultColor[0], m_fDefaultColor[1],
                        m_fDefaultColor[2], m_fDefaultColor[3]);
}

bool GLAffineIncrementalWarpFilter::CheckTexture() {
  if (m_pMaterialTextures[0] == nullptr) {
    LV_LOGE(LV_TAG_SERVICE,
            "GLAffineIncrementalWarpFilter::%s::return false. Material Texture is nullptr!",
            "CheckTexture");
    return false;
  }
  // A missing source is an error only without fetch, matching the condition in BindTextures; the
  // two must change together.
  if (!m_bUseFBOFetch && m_pSourceTextures[0] == nullptr) {
    LV_LOGE(LV_TAG_SERVICE,
            "GLAffineIncrementalWarpFilter::%s::return false. Src Texture is nullptr without Fbo "
            "fetch!",
            "CheckTexture");
    return false;
  }
  return true;
}

void GLAffineIncrementalWarpFilter::SetInvTrans(const float matrix[9]) {
  // Null keeps the previous matrix. Otherwise nine floats are copied, so the caller's array may go
  // away afterwards.
  if (matrix == nullptr) return;
  std::copy(matrix, matrix + 9, m_fInvTrans);
}

void GLAffineIncrementalWarpFilter::Warp() {
  FilterWholeCanvasRester(*this, "GLAffineIncrementalWarpFilter", "Warp");
}

}  // namespace ServiceEngine
