#pragma once
// An optional vertex-array object of a filter. The GL object is made on the first Prepare
// only (in the context current then) and deleted with the holder; a filter that holds one
// records its attribute set-up in it instead of enabling the attributes of the default one.

#include <GLES3/gl32.h>

#include "service/gl/GLFunctions.h"

namespace ServiceEngine {

class GLVertexArrayObject : public GLFunctions {
 public:
  GLVertexArrayObject();
  ~GLVertexArrayObject() override;

  // Makes the GL object on the first call; every call returns whether it exists.
  bool Prepare();
  bool IsValid() const { return m_nVaoId != 0; }
  void Bind();
  void Unbind();

  GLuint m_nVaoId = 0;
  bool m_bPrepared = false;  // the first Prepare has run
};

}  // namespace ServiceEngine
