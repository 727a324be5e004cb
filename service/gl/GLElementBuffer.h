#pragma once
// One GL element buffer of 16-bit indices. Its users upload and draw with it directly:
//   upload: bind to GL_ELEMENT_ARRAY_BUFFER, glBufferData(2 * count, indices, GL_STATIC_DRAW),
//           bind 0, then set m_nCount, m_nUsage and m_nSize;
//   draw:   bind, glDrawElements(GL_TRIANGLES, m_nCount, GL_UNSIGNED_SHORT, 0).

#include <GLES3/gl32.h>

#include <cstdint>

#include "service/gl/GLFunctions.h"

namespace ServiceEngine {

// Chosen by whoever makes the buffer; -1 is no type.
using ElementBufferType = int32_t;

class GLElementBuffer : public GLFunctions {
 public:
  GLElementBuffer();
  // The type is kept only when GL gave a name.
  explicit GLElementBuffer(ElementBufferType type);
  ~GLElementBuffer() override;

  GLuint m_nEboId = 0;
  int64_t m_nSize = 0;  // bytes of index data, 2 * m_nCount
  int32_t m_nCount = 0;
  int32_t m_nUsage = 0;
  ElementBufferType m_nType = -1;
  int32_t m_nIndexType = GL_UNSIGNED_SHORT;
};

}  // namespace ServiceEngine
