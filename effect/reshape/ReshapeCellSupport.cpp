/*
 * Picks where a warp cell's draws go and does the GL work around them. The test for an active UV
 * map also gates its invalidation, so a map that is not taking draws is left alone. The GL helpers
 * need a current context, and the index upload keeps its buffer between calls through the caller's
 * shared pointer.
 */
#include "effect/reshape/ReshapeCellSupport.h"

#include "service/core/ServiceContext.h"
#include "service/core/UVMapService.h"
#include "service/gl/GLFrameBufferObject.h"
#include "service/gl/GLResourceService.h"

namespace EffectEngine {

bool IsReshapeUVMapActive(const ServiceEngine::ServiceContext* context) {
  const ServiceEngine::UVMapService* uvMap =
      context == nullptr ? nullptr : context->GetUVMapService();
  // True also guarantees a non-null context, service and canvas, which lets the invalidation below
  // dereference without checks of its own.
  return uvMap != nullptr && uvMap->m_bEnable && uvMap->m_bInit && uvMap->m_nDataStage >= 1 &&
         uvMap->m_pDoubleBuffer != nullptr;
}

void InvalidateReshapeUVMap(ServiceEngine::ServiceContext* context, bool forceDisableUVMap) {
  if (forceDisableUVMap || !IsReshapeUVMapActive(context)) return;
  context->GetUVMapService()->Invalidate();
}

void ClearToTransparent(ServiceEngine::GLFrameBufferObject* fbo) {
  if (fbo == nullptr || !fbo->Bind()) return;
  // The viewport stays at this size afterwards, so the next draw has to set its own.
  glViewport(0, 0, fbo->m_nWidth, fbo->m_nHeight);
  glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
  glClear(GL_COLOR_BUFFER_BIT);
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

bool StoreMeshIndices(ServiceEngine::GLResourceService* resources,
                      std::shared_ptr<ServiceEngine::GLElementBuffer>& buffer,
                      ServiceEngine::ElementBufferType type, const uint16_t* indices,
                      int32_t count, GLenum usage) {
  const GLsizeiptr bytes = static_cast<GLsizeiptr>(count) * 2;
  // Going from 300 to 306 indices, for example, needs a new buffer, while another 300 overwrite
  // the old 600 bytes.
  const bool reuse = buffer != nullptr && buffer->m_nEboId != 0 && buffer->m_nCount == count &&
                     buffer->m_nSize == static_cast<int64_t>(bytes);
  if (!reuse) {
    buffer = resources == nullptr ? nullptr : resources->GenIsolateEboAsSharedPtr(type);
    if (buffer == nullptr || buffer->m_nEboId == 0) {
      buffer.reset();
      return false;
    }
  }
  GLint previous = 0;
  glGetIntegerv(GL_ELEMENT_ARRAY_BUFFER_BINDING, &previous);
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, buffer->m_nEboId);
  if (reuse) {
    glBufferSubData(GL_ELEMENT_ARRAY_BUFFER, 0, bytes, indices);
  } else {
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, bytes, indices, usage);
    // Recorded for the reuse test of the next call.
    buffer->m_nSize = static_cast<int64_t>(bytes);
    buffer->m_nCount = count;
    buffer->m_nUsage = static_cast<int32_t>(usage);
  }
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLuint>(previous));
  return true;
}

}  // namespace EffectEngine
