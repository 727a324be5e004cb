#pragma once
// Read-back of the face-part GL buffers (the shared GL context of support/GLTestEnvironment.h
// must be current) and the dense points of a face, as the face-part tests use them.

#include <GLES3/gl32.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "core/Vector2.h"
#include "service/face/FacePointExtender.h"
#include "service/gl/GLElementBuffer.h"
#include "service/gl/GLVertexBufferObject.h"

namespace lvtest {

// The first `bytes` bytes of a GL buffer as elements of T; empty when it cannot be mapped.
template <typename T>
std::vector<T> ReadGLBuffer(GLenum target, GLuint name, int64_t bytes) {
  std::vector<T> out;
  if (name == 0 || bytes <= 0) return out;
  GLint previous = 0;
  glGetIntegerv(
      target == GL_ELEMENT_ARRAY_BUFFER ? GL_ELEMENT_ARRAY_BUFFER_BINDING : GL_ARRAY_BUFFER_BINDING,
      &previous);
  glBindBuffer(target, name);
  const void* mapped = glMapBufferRange(target, 0, static_cast<GLsizeiptr>(bytes), GL_MAP_READ_BIT);
  if (mapped != nullptr) {
    out.resize(static_cast<size_t>(bytes) / sizeof(T));
    std::memcpy(out.data(), mapped, out.size() * sizeof(T));
    glUnmapBuffer(target);
  }
  glBindBuffer(target, static_cast<GLuint>(previous));
  return out;
}

inline std::vector<LVCore::Vector2> ReadPoints(ServiceEngine::GLVertexBufferObject& vbo) {
  return ReadGLBuffer<LVCore::Vector2>(GL_ARRAY_BUFFER, vbo.GetHandle(), vbo.m_nSize);
}

inline std::vector<uint16_t> ReadIndices(const ServiceEngine::GLElementBuffer& ebo) {
  return ReadGLBuffer<uint16_t>(GL_ELEMENT_ARRAY_BUFFER, ebo.m_nEboId, ebo.m_nSize);
}

// The 414-point mesh set of a face, as the 2D face info makes it (yaw 0).
inline std::vector<LVCore::Vector2> DensePointsOf(const LVCore::Vector2* landmarks) {
  std::vector<LVCore::Vector2> dense(ServiceEngine::kMeshPointCount);
  ServiceEngine::FacePointExtender extender;
  extender.Reset();
  extender.m_pOwner = &extender;
  int count = 0;
  extender.GenerateMeshPoints(landmarks, ServiceEngine::kFaceLandmarkCount, dense.data(), count,
                              0.0f);
  extender.ClearOwner();
  if (count != ServiceEngine::kMeshPointCount) dense.clear();
  return dense;
}

}  // namespace lvtest
