/*
 * Creates one GL array buffer name at construction and tracks separately whether that name exists
 * and whether data has been given to it. FillData allocates storage and records the layout,
 * UpdateData overwrites part of that storage, and Bind checks both flags before drawing code may
 * use the buffer.
 */
#include "service/gl/GLVertexBufferObject.h"

#include "config/log/Log.h"

namespace ServiceEngine {

GLVertexBufferObject::GLVertexBufferObject(VertexBufferObjectType type) : m_nType(type) {
  glGenBuffers(1, &m_nVboId);
  m_bIsValid = m_nVboId != 0;
}

GLVertexBufferObject::~GLVertexBufferObject() {
  if (m_nVboId != 0) glDeleteBuffers(1, &m_nVboId);
}

int GLVertexBufferObject::FillData(int64_t size, const void* data, int stride, int width,
                                   int height, GLenum usage) {
  if (!m_bIsValid) {
    LV_LOGE(LV_TAG_SERVICE, "GLVertexBufferObject::FillData failed, vbo is invalid.");
    return -1;
  }
  glBindBuffer(GL_ARRAY_BUFFER, m_nVboId);
  // A null data pointer is legal here: GL then allocates the storage with undefined contents, to
  // be written later by UpdateData.
  glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(size), data, usage);
  glBindBuffer(GL_ARRAY_BUFFER, 0);
  m_nHeight = height;
  m_nStride = stride;
  m_nWidth = width;
  m_nSize = size;
  m_bIsFilled = true;
  return 0;
}

void GLVertexBufferObject::UpdateData(int64_t offset, const void* data, int64_t size) {
  if (data == nullptr) return;
  if (!m_bIsValid) {
    LV_LOGE(LV_TAG_SERVICE, "GLVertexBufferObject::UpdateData failed, vbo is invalid.");
    return;
  }
  glBindBuffer(GL_ARRAY_BUFFER, m_nVboId);
  // This call cannot grow the storage; GL rejects a range that ends beyond the size last given to
  // glBufferData.
  glBufferSubData(GL_ARRAY_BUFFER, static_cast<GLintptr>(offset), static_cast<GLsizeiptr>(size),
                  data);
  glBindBuffer(GL_ARRAY_BUFFER, 0);
  m_bIsFilled = true;
}

void GLVertexBufferObject::Bind() {
  if (!m_bIsValid) {
    LV_LOGE(LV_TAG_SERVICE, "GLVertexBufferObject::Bind failed, vbo is invalid.");
  } else if (!m_bIsFilled) {
    LV_LOGE(LV_TAG_SERVICE, "GLVertexBufferObject::Bind failed, vbo data is not filled.");
  } else {
    glBindBuffer(GL_ARRAY_BUFFER, m_nVboId);
  }
}

bool GLVertexBufferObject::IsValid() { return m_bIsValid; }

GLuint GLVertexBufferObject::GetHandle() { return m_nVboId; }

}  // namespace ServiceEngine
