#pragma once
// One GL array buffer with the layout facts a filter needs to draw from it.

#include <GLES3/gl32.h>

#include <cstdint>

#include "service/gl/GLFunctions.h"

namespace ServiceEngine {

// Chosen by whoever makes the buffer; -1 is no type. 0 and 1 are the whole-canvas quads in
// pixel and in clip units.
using VertexBufferObjectType = int32_t;

class GLVertexBufferObject : public GLFunctions {
 public:
  // Valid when GL gave a name; empty and not filled.
  explicit GLVertexBufferObject(VertexBufferObjectType type);
  ~GLVertexBufferObject() override;

  // 0, or -1 when the buffer is not valid. Array buffer 0 is bound afterwards.
  int FillData(int64_t size, const void* data, int stride, int width, int height, GLenum usage);
  // Replaces bytes [offset, offset + size); the layout fields stay. A null `data` does nothing.
  void UpdateData(int64_t offset, const void* data, int64_t size);
  // Binds to GL_ARRAY_BUFFER; logs and does nothing when invalid or never filled.
  void Bind();

  virtual bool IsValid();
  virtual GLuint GetHandle();

  GLuint m_nVboId = 0;
  VertexBufferObjectType m_nType = -1;
  int32_t m_nWidth = 0;   // canvas width for a quad, vertex count for a point or mesh buffer
  int32_t m_nHeight = 0;  // canvas height for a quad, 1 for a point or mesh buffer
  int32_t m_nStride = 0;  // bytes from one vertex to the next
  int64_t m_nSize = 0;    // bytes given to the last FillData
  bool m_bIsValid = false;
  bool m_bIsFilled = false;
};

}  // namespace ServiceEngine
