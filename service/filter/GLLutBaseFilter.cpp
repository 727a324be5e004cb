#include "service/filter/GLLutBaseFilter.h"

#include <GLES3/gl32.h>

#include "config/log/Log.h"
#include "service/gl/GLElementBuffer.h"
#include "service/gl/GLProgram.h"
#include "service/gl/GLVertexBufferObject.h"

namespace ServiceEngine {

namespace {

constexpr GLsizei kPackedStride = 2 * sizeof(float);

const char* const kMeshRoutines[] = {"ProcessMeshTriGridNormal", "ProcessMeshTriGridWithMask",
                                     "ProcessMeshGridWithTwoMask"};

int ClampMaskCount(int maskCount) { return maskCount < 0 ? 0 : (maskCount > 2 ? 2 : maskCount); }

const void* BufferOffset(uintptr_t offset) { return reinterpret_cast<const void*>(offset); }

void DisableAttributeArray(GLProgram* program, const char* name) {
  const GLint location = program->GetAttribLocation(name);
  if (location != -1) glDisableVertexAttribArray(static_cast<GLuint>(location));
}

}  // namespace

GLLutBaseFilter::GLLutBaseFilter() = default;

GLLutBaseFilter::~GLLutBaseFilter() = default;

void GLLutBaseFilter::FilterWholeCanvasToFBO() {
  if (!BeginTargetDraw(LogName(), "FilterWholeCanvasToFBO")) return;
  switch (MaskCount()) {
    case 0:
      ProcessWholeCanvasNormal(m_pRefProgram);
      break;
    case 1:
      ProcessWholeCanvasWithMask(m_pRefProgram);
      break;
    default:
      ProcessWholeCanvasWithTwoMask(m_pRefProgram);
      break;
  }
  UnbindFBO();
}

void GLLutBaseFilter::FilterMeshTriGrid(const float* positions, const float* maskCoords,
                                        const float* extraMaskCoords, const uint16_t* indices,
                                        int32_t indexCount) {
  if (!BeginTargetDraw(LogName(), "FilterMeshTriGrid")) return;
  const float* const arrays[] = {positions, maskCoords, extraMaskCoords};
  DrawMesh(m_pRefProgram, arrays, MaskCount(), indices, indexCount);
  UnbindFBO();
}

void GLLutBaseFilter::FilterMeshTriGrid(GLVertexBufferObject* positionBuffer,
                                        GLVertexBufferObject* maskBuffer,
                                        GLVertexBufferObject* extraMaskBuffer,
                                        GLElementBuffer* elementBuffer) {
  if (!BeginTargetDraw(LogName(), "FilterMeshTriGrid")) return;
  GLVertexBufferObject* const buffers[] = {positionBuffer, maskBuffer, extraMaskBuffer};
  DrawMesh(m_pRefProgram, buffers, MaskCount(), elementBuffer);
  UnbindFBO();
}

void GLLutBaseFilter::ProcessWholeCanvasNormal(GLProgram* program) {
  DrawCanvasQuad(program, ShaderName("a_position"), nullptr, 0, "ProcessWholeCanvasNormal");
}

void GLLutBaseFilter::ProcessWholeCanvasWithMask(GLProgram* program) {
  const char* texcoords[] = {ShaderName("a_mask_texcoord")};
  DrawCanvasQuad(program, ShaderName("a_position"), texcoords, 1, "ProcessWholeCanvasWithMask");
}

void GLLutBaseFilter::ProcessWholeCanvasWithTwoMask(GLProgram* program) {
  const char* texcoords[] = {ShaderName("a_mask_texcoord"), ShaderName("a_extra_mask_texcoord")};
  DrawCanvasQuad(program, ShaderName("a_position"), texcoords, 2,
                 "ProcessWholeCanvasWithTwoMask");
}

void GLLutBaseFilter::ProcessMeshTriGridNormal(GLProgram* program,
                                               GLVertexBufferObject* positionBuffer,
                                               GLElementBuffer* elementBuffer) {
  GLVertexBufferObject* const buffers[] = {positionBuffer};
  DrawMesh(program, buffers, 0, elementBuffer);
}

void GLLutBaseFilter::ProcessMeshTriGridWithMask(GLProgram* program,
                                                 GLVertexBufferObject* positionBuffer,
                                                 GLVertexBufferObject* maskBuffer,
                                                 GLElementBuffer* elementBuffer) {
  GLVertexBufferObject* const buffers[] = {positionBuffer, maskBuffer};
  DrawMesh(program, buffers, 1, elementBuffer);
}

void GLLutBaseFilter::ProcessMeshGridWithTwoMask(GLProgram* program,
                                                 GLVertexBufferObject* positionBuffer,
                                                 GLVertexBufferObject* maskBuffer,
                                                 GLVertexBufferObject* extraMaskBuffer,
                                                 GLElementBuffer* elementBuffer) {
  GLVertexBufferObject* const buffers[] = {positionBuffer, maskBuffer, extraMaskBuffer};
  DrawMesh(program, buffers, 2, elementBuffer);
}

void GLLutBaseFilter::ProcessMeshTriGridNormal(GLProgram* program, const float* positions,
                                               const uint16_t* indices, int32_t indexCount) {
  const float* const arrays[] = {positions};
  DrawMesh(program, arrays, 0, indices, indexCount);
}

void GLLutBaseFilter::ProcessMeshTriGridWithMask(GLProgram* program, const float* positions,
                                                 const float* maskCoords, const uint16_t* indices,
                                                 int32_t indexCount) {
  const float* const arrays[] = {positions, maskCoords};
  DrawMesh(program, arrays, 1, indices, indexCount);
}

void GLLutBaseFilter::ProcessMeshGridWithTwoMask(GLProgram* program, const float* positions,
                                                 const float* maskCoords,
                                                 const float* extraMaskCoords,
                                                 const uint16_t* indices, int32_t indexCount) {
  const float* const arrays[] = {positions, maskCoords, extraMaskCoords};
  DrawMesh(program, arrays, 2, indices, indexCount);
}

void GLLutBaseFilter::DrawMesh(GLProgram* program, const float* const* arrays, int maskCount,
                               const uint16_t* indices, int32_t indexCount) {
  if (program == nullptr || indexCount <= 0) return;
  maskCount = ClampMaskCount(maskCount);
  const char* const names[] = {ShaderName("a_position"), ShaderName("a_mask_texcoord"),
                               ShaderName("a_extra_mask_texcoord")};
  const int inputCount = maskCount + 1;
  bool complete = indices != nullptr;
  for (int i = 0; i < inputCount; ++i) complete = complete && arrays[i] != nullptr;
  if (!complete) {
    LV_LOGE(LV_TAG_SERVICE, "%s::%s::vertex or index array is nullptr, draw skipped.", LogName(),
            kMeshRoutines[maskCount]);
    return;
  }
  // The pointers are client memory: no array or element buffer may stay bound.
  glBindBuffer(GL_ARRAY_BUFFER, 0);
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
  for (int i = 0; i < inputCount; ++i) {
    program->SetVertexAttribPointer(names[i], 2, GL_FLOAT, false, 0, arrays[i]);
  }
  glDrawElements(GL_TRIANGLES, indexCount, GL_UNSIGNED_SHORT, indices);
  for (int i = 0; i < inputCount; ++i) DisableAttributeArray(program, names[i]);
}

void GLLutBaseFilter::DrawMesh(GLProgram* program, GLVertexBufferObject* const* buffers,
                               int maskCount, GLElementBuffer* elementBuffer) {
  if (program == nullptr) return;
  maskCount = ClampMaskCount(maskCount);
  const char* const names[] = {ShaderName("a_position"), ShaderName("a_mask_texcoord"),
                               ShaderName("a_extra_mask_texcoord")};
  const int inputCount = maskCount + 1;
  // A buffer that cannot be bound skips the draw: its attribute offset would otherwise be
  // read as a client address.
  bool complete = elementBuffer != nullptr && elementBuffer->m_nEboId != 0;
  for (int i = 0; i < inputCount && complete; ++i) {
    GLVertexBufferObject* vbo = buffers[i];
    if (vbo != nullptr) vbo->Bind();  // logs an invalid or empty buffer
    if (vbo == nullptr || !vbo->IsValid() || !vbo->m_bIsFilled) {
      complete = false;
      break;
    }
    program->SetVertexAttribPointer(names[i], 2, GL_FLOAT, false, kPackedStride,
                                    BufferOffset(0));
  }
  if (complete) {
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, elementBuffer->m_nEboId);
    if (elementBuffer->m_nCount > 0) {
      glDrawElements(GL_TRIANGLES, elementBuffer->m_nCount, GL_UNSIGNED_SHORT, BufferOffset(0));
    }
  } else {
    LV_LOGE(LV_TAG_SERVICE, "%s::%s::vertex or element buffer is missing, draw skipped.",
            LogName(), kMeshRoutines[maskCount]);
  }
  for (int i = 0; i < inputCount; ++i) DisableAttributeArray(program, names[i]);
  glBindBuffer(GL_ARRAY_BUFFER, 0);
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
}

}  // namespace ServiceEngine
