#pragma once
// Helpers of the GL pool tests: the pattern of the pools' log messages and the content of a
// vertex buffer.

#include <GLES3/gl32.h>

#include <cctype>
#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

namespace lvtest {

// True when `text` is `head` + "[" + op + "][<line>]: " + `tail`.
inline bool IsPoolMessage(const std::string& text, const std::string& head, const std::string& op,
                          const std::string& tail) {
  const std::string start = head + "[" + op + "][";
  if (text.compare(0, start.size(), start) != 0) return false;
  std::size_t at = start.size();
  const std::size_t digits = at;
  while (at < text.size() && std::isdigit(static_cast<unsigned char>(text[at]))) ++at;
  return at > digits && text.substr(at) == "]: " + tail;
}

// The first 16 floats of a vertex buffer; -99 each when it cannot be mapped.
inline std::vector<float> ReadVertices(GLuint buffer) {
  std::vector<float> values(16, -99.0f);
  glBindBuffer(GL_ARRAY_BUFFER, buffer);
  const void* mapped = glMapBufferRange(GL_ARRAY_BUFFER, 0, 64, GL_MAP_READ_BIT);
  if (mapped != nullptr) std::memcpy(values.data(), mapped, 64);
  glUnmapBuffer(GL_ARRAY_BUFFER);
  glBindBuffer(GL_ARRAY_BUFFER, 0);
  return values;
}

}  // namespace lvtest
