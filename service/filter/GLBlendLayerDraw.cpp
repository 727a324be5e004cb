#include "service/filter/GLBlendLayerDraw.h"

#include "service/gl/GLElementBuffer.h"
#include "service/gl/GLResourceService.h"
#include "service/gl/GLVertexBufferObject.h"

namespace ServiceEngine {

namespace {

constexpr VertexBufferObjectType kNormalQuadType = 0;
constexpr GLsizei kPackedStride = 2 * sizeof(float);
// An interleaved whole-canvas vertex is (x, y, u, v).
constexpr uintptr_t kInterleavedTexcoordOffset = 2 * sizeof(float);

const void* BufferOffset(uintptr_t offset) { return reinterpret_cast<const void*>(offset); }

void DisableAttribute(GLProgram* program, const char* name) {
  const GLint location = program->GetAttribLocation(name);
  if (location != -1) glDisableVertexAttribArray(static_cast<GLuint>(location));
}

bool IsBindable(GLVertexBufferObject* vbo) {
  return vbo != nullptr && vbo->IsValid() && vbo->m_bIsFilled;
}

}  // namespace

void GLBlendLayerDraw::WholeCanvas(GLResourceService* resources, GLProgram* program, int width,
                                   int height, const char* positionName,
                                   const char* const* texcoordNames, int texcoordCount) {
  if (program == nullptr) return;
  GLVertexBufferObject* vbo =
      resources != nullptr ? resources->AllocVbo(width, height, kNormalQuadType) : nullptr;
  if (vbo != nullptr) {
    vbo->Bind();
    if (IsBindable(vbo)) {
      program->SetVertexAttribPointer(positionName, 2, GL_FLOAT, false, vbo->m_nStride,
                                      BufferOffset(0));
      for (int i = 0; i < texcoordCount; ++i) {
        program->SetVertexAttribPointer(texcoordNames[i], 2, GL_FLOAT, false, vbo->m_nStride,
                                        BufferOffset(kInterleavedTexcoordOffset));
      }
      glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
      DisableAttribute(program, positionName);
      for (int i = 0; i < texcoordCount; ++i) DisableAttribute(program, texcoordNames[i]);
    } else {
      LV_LOGE(LV_TAG_SERVICE, "GLBlendLayerDraw::%s::vertex buffer is not bound, draw skipped.",
              "WholeCanvas");
    }
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    resources->RecycleVbo(vbo);
    return;
  }
  const float w = static_cast<float>(width);
  const float h = static_cast<float>(height);
  const float positions[8] = {0.0f, h, w, h, 0.0f, 0.0f, w, 0.0f};
  const float texcoords[8] = {0.0f, 1.0f, 1.0f, 1.0f, 0.0f, 0.0f, 1.0f, 0.0f};
  glBindBuffer(GL_ARRAY_BUFFER, 0);
  program->SetVertexAttribPointer(positionName, 2, GL_FLOAT, false, kPackedStride, positions);
  for (int i = 0; i < texcoordCount; ++i) {
    program->SetVertexAttribPointer(texcoordNames[i], 2, GL_FLOAT, false, kPackedStride, texcoords);
  }
  glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
  DisableAttribute(program, positionName);
  for (int i = 0; i < texcoordCount; ++i) DisableAttribute(program, texcoordNames[i]);
}

void GLBlendLayerDraw::MeshFromBuffers(GLProgram* program, const BlendVertexInput* inputs,
                                       int inputCount, GLElementBuffer* elementBuffer,
                                       const char* className, const char* operation) {
  if (program == nullptr) return;
  bool complete = elementBuffer != nullptr && elementBuffer->m_nEboId != 0;
  for (int i = 0; i < inputCount && complete; ++i) {
    GLVertexBufferObject* vbo = inputs[i].pBuffer;
    if (vbo != nullptr) vbo->Bind();  // logs an invalid or empty buffer
    if (!IsBindable(vbo)) {
      complete = false;
      break;
    }
    program->SetVertexAttribPointer(inputs[i].pName, 2, GL_FLOAT, false, kPackedStride,
                                    BufferOffset(0));
  }
  if (complete) {
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, elementBuffer->m_nEboId);
    if (elementBuffer->m_nCount > 0) {
      glDrawElements(GL_TRIANGLES, elementBuffer->m_nCount, GL_UNSIGNED_SHORT, BufferOffset(0));
    }
  } else {
    LV_LOGE(LV_TAG_SERVICE, "%s::%s::vertex or element buffer is missing, draw skipped.", className,
            operation);
  }
  for (int i = 0; i < inputCount; ++i) DisableAttribute(program, inputs[i].pName);
  glBindBuffer(GL_ARRAY_BUFFER, 0);
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
}

void GLBlendLayerDraw::MeshFromArrays(GLProgram* program, const BlendVertexInput* inputs,
                                      int inputCount, const uint16_t* indices, int32_t indexCount,
                                      const char* className, const char* operation) {
  if (program == nullptr || indexCount <= 0) return;
  bool complete = indices != nullptr;
  for (int i = 0; i < inputCount; ++i) complete = complete && inputs[i].pArray != nullptr;
  if (!complete) {
    LV_LOGE(LV_TAG_SERVICE, "%s::%s::vertex or index array is nullptr, draw skipped.", className,
            operation);
    return;
  }
  // The pointers are client memory: no array or element buffer may stay bound.
  glBindBuffer(GL_ARRAY_BUFFER, 0);
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
  for (int i = 0; i < inputCount; ++i) {
    program->SetVertexAttribPointer(inputs[i].pName, 2, GL_FLOAT, false, 0, inputs[i].pArray);
  }
  glDrawElements(GL_TRIANGLES, indexCount, GL_UNSIGNED_SHORT, indices);
  for (int i = 0; i < inputCount; ++i) DisableAttribute(program, inputs[i].pName);
}

}  // namespace ServiceEngine
