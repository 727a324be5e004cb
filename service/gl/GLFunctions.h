#pragma once
// The common base of the GL object wrappers and of the pools that hand them out.

namespace ServiceEngine {

class GLFunctions {
 public:
  GLFunctions() = default;
  virtual ~GLFunctions() = default;
  // Each wrapper owns or borrows one GL name; copying would delete it twice.
  GLFunctions(const GLFunctions&) = delete;
  GLFunctions& operator=(const GLFunctions&) = delete;
};

}  // namespace ServiceEngine
