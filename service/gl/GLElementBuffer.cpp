/*
 * Creates one GL buffer name on construction and deletes it on destruction, so both need the
 * context current; filling the buffer is left to its users.
 */
#include "service/gl/GLElementBuffer.h"

#include "config/log/Log.h"

namespace ServiceEngine {

GLElementBuffer::GLElementBuffer() : GLElementBuffer(-1) {}

GLElementBuffer::GLElementBuffer(ElementBufferType type) {
  glGenBuffers(1, &m_nEboId);
  if (m_nEboId == 0) {
    LV_LOGE(LV_TAG_SERVICE, "GLElementBuffer::create vbo failed! vbo is invalid.");
    return;
  }
  m_nType = type;
}

GLElementBuffer::~GLElementBuffer() {
  if (m_nEboId != 0) glDeleteBuffers(1, &m_nEboId);
}

}  // namespace ServiceEngine
