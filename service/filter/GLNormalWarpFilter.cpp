/*
 * Lays a textured, indexed triangle mesh over the target with alpha blending, and can map image
 * positions into a square region canvas. Initialize fixes whether the program has that mapping,
 * SetRoiBox fills in its numbers and the canvas size, and Warp draws. Inside Warp each buffer is
 * bound only if the one before it was, and the attributes are disabled in reverse order, so a
 * failed bind takes the same clean-up path as a full draw.
 */
#include "service/filter/GLNormalWarpFilter.h"

#include "config/log/Log.h"
#include "service/gl/GLElementBuffer.h"
#include "service/gl/GLProgram.h"
#include "service/gl/GLVertexBufferObject.h"

namespace ServiceEngine {

namespace {

constexpr uint32_t kVertexId = 4095934350u;
constexpr uint32_t kFragmentId = 2200591796u;
constexpr GLsizei kPackedStride = 2 * sizeof(float);

// Whether the element buffer can be drawn: a name, and no more indices than it holds.
bool CanDrawIndices(const GLElementBuffer* indices) {
  if (indices == nullptr || indices->m_nEboId == 0) {
    LV_LOGE(LV_TAG_SERVICE, "GLNormalWarpFilter::%s::element buffer is invalid, draw skipped.",
            "Warp");
    return false;
  }
  // An index takes two bytes, so 300 of them need a buffer of at least 600 bytes. The product is
  // formed in 64 bits, where no 32-bit count can overflow it.
  if (indices->m_nCount < 0 || 2 * static_cast<int64_t>(indices->m_nCount) > indices->m_nSize) {
    LV_LOGE(LV_TAG_SERVICE,
            "GLNormalWarpFilter::%s::%d indices exceed the element buffer of %lld bytes, draw "
            "skipped.",
            "Warp", indices->m_nCount, static_cast<long long>(indices->m_nSize));
    return false;
  }
  return true;
}

}  // namespace

bool GLNormalWarpFilter::Initialize() {
  if (!HasServiceContext("GLNormalWarpFilter")) return false;
  // Kept apart from m_bWarpToRoi, which an owner may change after the build. SetUniforms has to go
  // by what the program was built with, or it would set uniforms the program lacks.
  m_bProgramWarpsToRoi = m_bWarpToRoi;
  m_pRefProgram = RegisterProgram("WARP_NORMAL", kVertexId, kFragmentId, "WarpNormal_vertex",
                                  "WarpNormal_fragment");
  return m_pRefProgram != nullptr;
}

std::string GLNormalWarpFilter::GetDefines() { return m_bWarpToRoi ? "WARP_TO_ROI" : ""; }

void GLNormalWarpFilter::BindTextures() {
  BindTextureToSampler(m_pRefProgram, GL_TEXTURE0, m_pMaterialTextures[0], "s_material_texture");
}

void GLNormalWarpFilter::SetUniforms(GLProgram* program) {
  if (program == nullptr) return;
  // The base projection alone: this program has no Catmull-Rom grid.
  SetMvpMatrix(program, ShaderName("u_mvpMatrix"));
  if (!m_bProgramWarpsToRoi) return;
  program->SetUniform2f(ShaderName("u_position_tl_point"), m_fPositionTlPoint[0],
                        m_fPositionTlPoint[1]);
  program->SetUniform2f(ShaderName("u_position_norm_vec"), m_fPositionNormVec[0],
                        m_fPositionNormVec[1]);
  program->SetUniform2f(ShaderName("u_roi_size"), m_fRoiSize[0], m_fRoiSize[1]);
}

bool GLNormalWarpFilter::CheckTexture() {
  if (m_pMaterialTextures[0] == nullptr) {
    LV_LOGE(LV_TAG_SERVICE, "GLNormalWarpFilter::%s::return false. Material Texture is nullptr!",
            "CheckTexture");
    return false;
  }
  return true;
}

// Width and height are inverted, so neither may be zero. For the box (100, 50, 200, 400) and side
// 256, the image point (200, 250) maps to (100 / 200 * 256, 200 / 400 * 256) = (128, 128), the
// centre of the canvas.
void GLNormalWarpFilter::SetRoiBox(float x, float y, float width, float height, int side) {
  const float roiSide = static_cast<float>(side);
  m_fPositionTlPoint[0] = x;
  m_fPositionTlPoint[1] = y;
  m_fPositionNormVec[0] = 1.0f / width;
  m_fPositionNormVec[1] = 1.0f / height;
  m_fRoiSize[0] = roiSide;
  m_fRoiSize[1] = roiSide;
  SetCanvasSize(side, side);
}

void GLNormalWarpFilter::Warp(GLVertexBufferObject* positions, GLVertexBufferObject* texcoords,
                              GLElementBuffer* indices) {
  if (!BeginTargetDraw("GLNormalWarpFilter", "Warp")) return;
  GLProgram* program = m_pRefProgram;
  // Blending is on for this draw alone and is off afterwards, whatever its state was before the
  // call.
  glEnable(GL_BLEND);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  if (BindVertexBuffer(positions, "Warp")) {
    // The null pointer means offset 0 in the vertex buffer bound at this moment. GL records that
    // buffer with the attribute, so binding the texture coordinates next does not disturb the
    // positions.
    program->SetVertexAttribPointer(ShaderName("a_position"), 2, GL_FLOAT, false, kPackedStride,
                                    nullptr);
    if (BindVertexBuffer(texcoords, "Warp")) {
      program->SetVertexAttribPointer(ShaderName("a_material_texcoord"), 2, GL_FLOAT, false,
                                      kPackedStride, nullptr);
      if (CanDrawIndices(indices)) {
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, indices->m_nEboId);
        glDrawElements(GL_TRIANGLES, indices->m_nCount, GL_UNSIGNED_SHORT, nullptr);
      }
      DisableAttribute(program, "a_material_texcoord");
    }
    DisableAttribute(program, "a_position");
  }
  glBindBuffer(GL_ARRAY_BUFFER, 0);
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
  glDisable(GL_BLEND);
  UnbindFBO();
}

}  // namespace ServiceEngine
