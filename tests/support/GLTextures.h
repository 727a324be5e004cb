#pragma once
// RGBA textures made and read with plain GL calls, independent of the code under test.

#include <GLES3/gl32.h>

#include <cstdint>
#include <vector>

namespace lvtest {

// A 2D RGBA8 texture holding `pixels` (row 0 first; undefined contents when null) with the
// given filter and wrap on both axes (GL_REPEAT is GL's own default wrap).
inline GLuint MakeRgbaTexture(int width, int height, const uint8_t* pixels,
                              GLint filter = GL_NEAREST, GLint wrap = GL_CLAMP_TO_EDGE) {
  GLuint texture = 0;
  glGenTextures(1, &texture);
  glBindTexture(GL_TEXTURE_2D, texture);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, wrap);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, wrap);
  glBindTexture(GL_TEXTURE_2D, 0);
  return texture;
}

// As above; an empty vector leaves the contents undefined.
inline GLuint MakeRgbaTexture(int width, int height, const std::vector<uint8_t>& pixels,
                              GLint filter = GL_NEAREST, GLint wrap = GL_CLAMP_TO_EDGE) {
  return MakeRgbaTexture(width, height, pixels.empty() ? nullptr : pixels.data(), filter, wrap);
}

// Reads an RGBA8 texture's width * height * 4 bytes (row 0 first) into `out` through a
// temporary frame buffer; the frame-buffer binding is restored.
inline void ReadRgbaInto(GLuint texture, int width, int height, uint8_t* out) {
  GLint previous = 0;
  glGetIntegerv(GL_FRAMEBUFFER_BINDING, &previous);
  GLuint frameBuffer = 0;
  glGenFramebuffers(1, &frameBuffer);
  glBindFramebuffer(GL_FRAMEBUFFER, frameBuffer);
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
  glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, out);
  glBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(previous));
  glDeleteFramebuffers(1, &frameBuffer);
}

inline std::vector<uint8_t> ReadRgba(GLuint texture, int width, int height) {
  std::vector<uint8_t> pixels(static_cast<size_t>(width) * height * 4, 0);
  ReadRgbaInto(texture, width, height, pixels.data());
  return pixels;
}

// A 2D texture's sampling state: min filter, mag filter, wrap S, wrap T.
inline std::vector<GLint> SamplingState(GLuint texture) {
  std::vector<GLint> state(4, 0);
  glBindTexture(GL_TEXTURE_2D, texture);
  glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &state[0]);
  glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, &state[1]);
  glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, &state[2]);
  glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, &state[3]);
  glBindTexture(GL_TEXTURE_2D, 0);
  return state;
}

}  // namespace lvtest
