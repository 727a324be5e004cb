/*
 * Feeds the inverse mapping, the default colour and the reference texture to the "WARP_AFFINE"
 * program. Initialize must succeed before Warp, which hands this filter to the shared clip-space
 * draw helper. Matrix and colour are sent on each SetUniforms call, so later changes need no new
 * program.
 */
#include "service/filter/GLAffineWarpFilter.h"

#include <algorithm>

#include "config/log/Log.h"
#include "service/filter/GLResterCanvasDraw.h"
#include "service/gl/GLProgram.h"

namespace ServiceEngine {

namespace {

constexpr uint32_t kVertexId = 797745290u;
constexpr uint32_t kFragmentId = 793030425u;

}  // namespace

bool GLAffineWarpFilter::Initialize() {
  if (!HasServiceContext("GLAffineWarpFilter")) return false;
  std::fill(m_fDefaultColor, m_fDefaultColor + 4, 0.0f);
  m_pRefProgram = RegisterProgram("WARP_AFFINE", kVertexId, kFragmentId, "ResterQuad_vertex",
                                  "WarpAffine_fragment");
  return m_pRefProgram != nullptr;
}

std::string GLAffineWarpFilter::GetDefines() { return std::string(); }

void GLAffineWarpFilter::BindTextures() {
  BindTextureToSampler(m_pRefProgram, GL_TEXTURE0, m_pMaterialTextures[0], "s_ref_texture");
}

void GLAffineWarpFilter::SetUniforms(GLProgram* program) {
  // The program is dereferenced below, so a null one sends nothing.
  if (program == nullptr) return;
  // The true asks for transposition: the array is row-major, GL matrices are column-major. A
  // translation sits in elements 2 and 5; sent untransposed it would land in the bottom row.
  program->SetUniformMatrix3fv(ShaderName("u_inv_trans"), 1, true, m_fInvTrans);
  program->SetUniform4f(ShaderName("u_default_color"), m_fDefaultColor[0], m_fDefaultColor[1],
                        m_fDefaultColor[2], m_fDefaultColor[3]);
}

bool GLAffineWarpFilter::CheckTexture() {
  if (m_pMaterialTextures[0] == nullptr) {
    LV_LOGE(LV_TAG_SERVICE, "GLAffineWarpFilter::%s::return false. Material Texture is nullptr!",
            "CheckTexture");
    return false;
  }
  return true;
}

void GLAffineWarpFilter::SetInvTrans(const float matrix[9]) {
  // A null matrix leaves the previous mapping in force.
  if (matrix == nullptr) return;
  std::copy(matrix, matrix + 9, m_fInvTrans);
}

void GLAffineWarpFilter::Warp() { FilterWholeCanvasRester(*this, "GLAffineWarpFilter", "Warp"); }

}  // namespace ServiceEngine
