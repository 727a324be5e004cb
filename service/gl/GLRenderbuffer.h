#pragma once
// A depth render buffer: 24-bit where the driver offers GL_OES_depth24, else 16-bit.

#include <GLES3/gl32.h>

#include <cstdint>

#include "service/gl/GLFunctions.h"

namespace ServiceEngine {

class GLRenderbuffer : public GLFunctions {
 public:
  // Valid when a name was made and both sizes are positive; no GL call for a size below 1.
  // The render buffer stays bound.
  GLRenderbuffer(int width, int height);
  ~GLRenderbuffer() override;

  int32_t m_nWidth = 0;
  int32_t m_nHeight = 0;
  GLuint m_nRenderbufferId = 0;
  bool m_bIsValid = false;
};

}  // namespace ServiceEngine
