#include "service/filter/GLFixGaussKernelWithMask1DByExtraCoordFilter.h"

#include <cstdint>

#include "config/log/Log.h"
#include "service/core/ServiceContext.h"
#include "service/gl/GLProgram.h"
#include "service/gl/GLResourceService.h"
#include "service/gl/GLVertexBufferObject.h"

namespace ServiceEngine {

namespace {

constexpr uint32_t kVertexId = 945620183u;
constexpr uint32_t kFragmentId = 1560742353u;  // the parent's fragment text

constexpr VertexBufferObjectType kNormalQuadType = 0;
constexpr GLsizei kPackedStride = 2 * sizeof(float);
// An interleaved whole-canvas vertex is (x, y, u, v).
constexpr uintptr_t kInterleavedTexcoordOffset = 2 * sizeof(float);

const void* BufferOffset(uintptr_t offset) { return reinterpret_cast<const void*>(offset); }

}  // namespace

bool GLFixGaussKernelWithMask1DByExtraCoordFilter::Initialize() {
  if (m_pServiceContextRef == nullptr) {
    LV_LOGE(LV_TAG_SERVICE,
            "GLFixGaussKernelWithMask1DByExtraCoordFilter::%s:: m_pServiceContextRef is nullptr!",
            "Initialize");
    return false;
  }
  m_pRefProgram = RegisterProgram("GAUSS_FIX_KERNEL_WITH_MASK_1D_BY_EXTRA_COORD", kVertexId,
                                  kFragmentId, "BlurFixKernelWithMask1DByExtraCoord_vertex",
                                  "BlurFixKernelWithMask1D_fragment");
  SetWeightList(kDefaultWeightList);
  return m_pRefProgram != nullptr;
}

void GLFixGaussKernelWithMask1DByExtraCoordFilter::SetUniforms(GLProgram* program) {
  if (program == nullptr) return;
  GLFixGaussKernelWithMask1DFilter::SetUniforms(program);
  // The matrix alone: this program has no Catmull-Rom sizes.
  SetMvpMatrix(program, ShaderName("u_mvpMatrix"));
  program->SetUniform2f(ShaderName("u_mask_coord_offset"), m_fMaskCoordOffset[0],
                        m_fMaskCoordOffset[1]);
}

void GLFixGaussKernelWithMask1DByExtraCoordFilter::FilterWholeCanvasToFBO() {
  if (!IsEnableRender()) return;
  if (!BindFBO()) {
    LV_LOGE(LV_TAG_SERVICE, "GLFixGaussKernelWithMask1DByExtraCoordFilter::%s::BindFBO fail",
            "FilterWholeCanvasToFBO");
    return;
  }
  glViewport(0, 0, m_nCanvasWidth, m_nCanvasHeight);
  glUseProgram(m_pRefProgram->m_nProgramHandle);
  BindTextures();
  SetUniforms(m_pRefProgram);
  DrawWholeCanvas(m_pRefProgram);
  UnbindFBO();
}

void GLFixGaussKernelWithMask1DByExtraCoordFilter::DrawWholeCanvas(GLProgram* program) {
  const char* position = ShaderName("a_position");
  const char* texcoord = ShaderName("a_texcoord");
  const char* maskTexcoord = ShaderName("a_mask_texcoord");
  GLResourceService* resources =
      m_pServiceContextRef != nullptr ? m_pServiceContextRef->GetGLResourceService() : nullptr;
  GLVertexBufferObject* vbo =
      resources != nullptr ? resources->AllocVbo(m_nCanvasWidth, m_nCanvasHeight, kNormalQuadType)
                           : nullptr;
  if (vbo != nullptr) {
    if (BindVertexBuffer(vbo, "FilterWholeCanvasToFBO")) {
      program->SetVertexAttribPointer(position, 2, GL_FLOAT, false, vbo->m_nStride,
                                      BufferOffset(0));
      program->SetVertexAttribPointer(texcoord, 2, GL_FLOAT, false, vbo->m_nStride,
                                      BufferOffset(kInterleavedTexcoordOffset));
      program->SetVertexAttribPointer(maskTexcoord, 2, GL_FLOAT, false, vbo->m_nStride,
                                      BufferOffset(kInterleavedTexcoordOffset));
      glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
      DisableAttribute(program, "a_position");
      DisableAttribute(program, "a_texcoord");
      DisableAttribute(program, "a_mask_texcoord");
    }
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    resources->RecycleVbo(vbo);
    return;
  }
  const float w = static_cast<float>(m_nCanvasWidth);
  const float h = static_cast<float>(m_nCanvasHeight);
  const float positions[8] = {0.0f, h, w, h, 0.0f, 0.0f, w, 0.0f};
  const float texcoords[8] = {0.0f, 1.0f, 1.0f, 1.0f, 0.0f, 0.0f, 1.0f, 0.0f};
  glBindBuffer(GL_ARRAY_BUFFER, 0);
  program->SetVertexAttribPointer(position, 2, GL_FLOAT, false, kPackedStride, positions);
  program->SetVertexAttribPointer(texcoord, 2, GL_FLOAT, false, kPackedStride, texcoords);
  program->SetVertexAttribPointer(maskTexcoord, 2, GL_FLOAT, false, kPackedStride, texcoords);
  glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
  DisableAttribute(program, "a_position");
  DisableAttribute(program, "a_texcoord");
  DisableAttribute(program, "a_mask_texcoord");
}

}  // namespace ServiceEngine
