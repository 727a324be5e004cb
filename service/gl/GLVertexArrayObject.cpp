/*
 * Holds one GL vertex array name that Prepare creates on demand, while Bind and the destructor
 * leave the zero name alone.
 */
#include "service/gl/GLVertexArrayObject.h"

#include "config/log/Log.h"

namespace ServiceEngine {

GLVertexArrayObject::GLVertexArrayObject() = default;

GLVertexArrayObject::~GLVertexArrayObject() {
  if (m_nVaoId != 0) glDeleteVertexArrays(1, &m_nVaoId);
}

bool GLVertexArrayObject::Prepare() {
  if (!m_bPrepared) {
    // Set before the attempt, so a failed creation is neither retried nor logged again.
    m_bPrepared = true;
    glGenVertexArrays(1, &m_nVaoId);
    if (m_nVaoId == 0) {
      LV_LOGE(LV_TAG_SERVICE, "GLVertexArrayObject::%s::create vao failed!", "Prepare");
    }
  }
  return m_nVaoId != 0;
}

void GLVertexArrayObject::Bind() {
  if (m_nVaoId != 0) glBindVertexArray(m_nVaoId);
}

void GLVertexArrayObject::Unbind() { glBindVertexArray(0); }

}  // namespace ServiceEngine
