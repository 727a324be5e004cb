/*
 * Chooses the depth format from the driver's extension string, allocates storage for a new render
 * buffer at construction and deletes the name at destruction.
 */
#include "service/gl/GLRenderbuffer.h"

#include <GLES2/gl2ext.h>

#include <cstring>

#include "config/log/Log.h"

namespace ServiceEngine {

namespace {

bool HasDepth24() {
  // glGetString gives null when no context is current; that counts as no 24-bit support.
  const char* extensions = reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS));
  return extensions != nullptr && std::strstr(extensions, "GL_OES_depth24") != nullptr;
}

}  // namespace

GLRenderbuffer::GLRenderbuffer(int width, int height) {
  // The name stays 0 and the object invalid, so the destructor makes no GL call either.
  if (width < 1 || height < 1) return;
  m_nWidth = width;
  m_nHeight = height;
  glGenRenderbuffers(1, &m_nRenderbufferId);
  glBindRenderbuffer(GL_RENDERBUFFER, m_nRenderbufferId);
  GLenum depthFormat = GL_DEPTH_COMPONENT24_OES;
  if (!HasDepth24()) {
    LV_LOGE(LV_TAG_SERVICE,
            "new GLRenderbuffer: warning: current phone is not support "
            "GL_DEPTH_COMPONENT24_OES.");
    depthFormat = GL_DEPTH_COMPONENT16;
  }
  glRenderbufferStorage(GL_RENDERBUFFER, depthFormat, width, height);
  m_bIsValid = m_nRenderbufferId != 0;
}

GLRenderbuffer::~GLRenderbuffer() {
  if (m_nRenderbufferId != 0) glDeleteRenderbuffers(1, &m_nRenderbufferId);
}

}  // namespace ServiceEngine
