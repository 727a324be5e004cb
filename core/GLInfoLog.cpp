#include "core/GLInfoLog.h"

#include <cstddef>
#include <vector>

namespace LVCore {

namespace {

// Reads a log of the stated length; one byte more than stated keeps the text terminated
// even when a driver leaves the last byte unwritten.
template <typename GetLength, typename GetLog>
std::string ReadInfoLog(GLuint object, GetLength getLength, GetLog getLog) {
  GLint length = 0;
  getLength(object, GL_INFO_LOG_LENGTH, &length);
  if (length <= 0) return std::string();
  std::vector<char> text(static_cast<std::size_t>(length) + 1, '\0');
  getLog(object, length, nullptr, text.data());
  return std::string(text.data());
}

}  // namespace

std::string ShaderInfoLog(GLuint shader) {
  return ReadInfoLog(shader, glGetShaderiv, glGetShaderInfoLog);
}

std::string ProgramInfoLog(GLuint program) {
  return ReadInfoLog(program, glGetProgramiv, glGetProgramInfoLog);
}

}  // namespace LVCore
