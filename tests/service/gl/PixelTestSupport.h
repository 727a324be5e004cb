#pragma once
// Pixel helpers of the GL tests of the service library: images as RGBA bytes or floats with
// rows bottom first, as GL addresses them, filled into and read back from frame buffers and
// textures of the current context.

#include <GLES3/gl32.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "service/gl/GLFrameBufferObject.h"
#include "service/gl/GLTexture.h"

namespace lvtest {

using Pixels = std::vector<uint8_t>;
using FloatPixels = std::vector<float>;

inline Pixels RandomPixels(int width, int height, unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_int_distribution<int> byte(0, 255);
  Pixels pixels(static_cast<size_t>(width) * height * 4);
  for (uint8_t& p : pixels) p = static_cast<uint8_t>(byte(rng));
  return pixels;
}

inline FloatPixels SolidFloat(int width, int height, float r, float g, float b, float a) {
  FloatPixels pixels;
  for (int i = 0; i < width * height; ++i) pixels.insert(pixels.end(), {r, g, b, a});
  return pixels;
}

inline Pixels SolidPixels(int width, int height, uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
  Pixels pixels(static_cast<size_t>(width) * height * 4);
  for (size_t i = 0; i < pixels.size(); i += 4) {
    pixels[i] = r;
    pixels[i + 1] = g;
    pixels[i + 2] = b;
    pixels[i + 3] = a;
  }
  return pixels;
}

inline const uint8_t* PixelAt(const Pixels& pixels, int width, int x, int y) {
  return &pixels[(static_cast<size_t>(y) * width + x) * 4];
}

// Replaces the colour texture's content of an RGBA8 frame buffer.
inline void FillFbo(ServiceEngine::GLFrameBufferObject& fbo, const Pixels& pixels) {
  glBindTexture(GL_TEXTURE_2D, fbo.m_pTexture->m_nTextureId);
  glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, fbo.m_nWidth, fbo.m_nHeight, GL_RGBA, GL_UNSIGNED_BYTE,
                  pixels.data());
  glBindTexture(GL_TEXTURE_2D, 0);
}

// The texture read through a frame buffer of the test's own, so the frame buffer under test
// keeps its attachments and read buffer. `fill` marks what the read did not write.
template <typename T>
std::vector<T> ReadTextureAs(GLuint texture, int width, int height, GLenum type, T fill) {
  GLuint reader = 0;
  glGenFramebuffers(1, &reader);
  glBindFramebuffer(GL_FRAMEBUFFER, reader);
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
  std::vector<T> pixels(static_cast<size_t>(width) * height * 4, fill);
  glReadPixels(0, 0, width, height, GL_RGBA, type, pixels.data());
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  glDeleteFramebuffers(1, &reader);
  return pixels;
}

inline Pixels ReadTexture(GLuint texture, int width, int height) {
  return ReadTextureAs<uint8_t>(texture, width, height, GL_UNSIGNED_BYTE, 0x5A);
}

inline Pixels ReadFbo(ServiceEngine::GLFrameBufferObject& fbo) {
  return ReadTexture(fbo.m_pTexture->m_nTextureId, fbo.m_nWidth, fbo.m_nHeight);
}

// Four floats a pixel, from a texture of a float format.
inline FloatPixels ReadFloatTexture(GLuint texture, int width, int height) {
  return ReadTextureAs<float>(texture, width, height, GL_FLOAT, -99.0f);
}

inline void ClearFbo(ServiceEngine::GLFrameBufferObject& fbo, float r, float g, float b, float a) {
  fbo.Bind();
  glClearColor(r, g, b, a);
  glClear(GL_COLOR_BUFFER_BIT);
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

// Empty when every byte is within `tolerance`; otherwise where the first one is not.
inline std::string FirstMismatch(const Pixels& actual, const Pixels& expected, int tolerance = 0) {
  if (actual.size() != expected.size()) {
    return "size " + std::to_string(actual.size()) + " vs " + std::to_string(expected.size());
  }
  for (size_t i = 0; i < actual.size(); ++i) {
    if (std::abs(int(actual[i]) - int(expected[i])) > tolerance) {
      return "pixel " + std::to_string(i / 4) + " channel " + std::to_string(i % 4) + ": " +
             std::to_string(actual[i]) + " vs " + std::to_string(expected[i]);
    }
  }
  return "";
}

}  // namespace lvtest
