#pragma once
// Helpers of the smoothing tests: an RGBA8 frame as the engine hands it to a cell (a double
// buffer over two textures the test owns), and 8-bit images as floats.

#include <GLES3/gl32.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <random>
#include <vector>

#include "service/gl/GLDoubleBuffer.h"
#include "service/gl/GLFrameBufferObject.h"
#include "service/gl/GLTexture.h"
#include "tests/service/filter/FilterTestSupport.h"

namespace lvtest {

// Random RGBA values k / 255, exact in an RGBA8 texture.
inline FloatImage RandomByteImage(int w, int h, uint32_t seed) {
  FloatImage image(w, h);
  std::mt19937 random(seed);
  std::uniform_int_distribution<int> value(0, 255);
  for (float& p : image.pixels) p = static_cast<float>(value(random)) / 255.0f;
  return image;
}

inline std::vector<uint8_t> ToBytes(const FloatImage& image) {
  std::vector<uint8_t> bytes(image.pixels.size());
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const float v =
        image.pixels[i] < 0.0f ? 0.0f : (image.pixels[i] > 1.0f ? 1.0f : image.pixels[i]);
    bytes[i] = static_cast<uint8_t>(std::lround(v * 255.0f));
  }
  return bytes;
}

// An RGBA8 texture of `image`.
inline std::unique_ptr<ServiceEngine::GLTexture> MakeByteTexture(const FloatImage& image) {
  const std::vector<uint8_t> bytes = ToBytes(image);
  return std::make_unique<ServiceEngine::GLTexture>(image.width, image.height, bytes.data(),
                                                    GL_RGBA);
}

// The frame of one Render: the front holds `front`, the back `back`.
class TestFrame {
 public:
  TestFrame(ServiceEngine::ServiceContext* context, const FloatImage& front, const FloatImage& back)
      : m_pFront(MakeByteTexture(front)), m_pBack(MakeByteTexture(back)) {
    m_pair.m_pServiceContextRef = context;
    EXPECT_TRUE(m_pair.SetData(m_pFront->m_nTextureId, m_pBack->m_nTextureId, front.width,
                               front.height, 0, 0, GL_RGBA));
    m_pFirstFront = m_pair.m_pFrontFBO;
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
  }
  ~TestFrame() { glBindFramebuffer(GL_FRAMEBUFFER, 0); }

  ServiceEngine::GLDoubleBuffer& Pair() { return m_pair; }
  FloatImage ReadFront() { return ReadRgba8(*m_pair.m_pFrontFBO); }
  FloatImage ReadBack() { return ReadRgba8(*m_pair.m_pBackFBO); }
  // The frame buffer that was the front when the frame was made.
  ServiceEngine::GLFrameBufferObject* FirstFront() const { return m_pFirstFront; }
  bool Swapped() const { return m_pair.m_pFrontFBO != m_pFirstFront; }

 private:
  std::unique_ptr<ServiceEngine::GLTexture> m_pFront;
  std::unique_ptr<ServiceEngine::GLTexture> m_pBack;
  ServiceEngine::GLDoubleBuffer m_pair;
  ServiceEngine::GLFrameBufferObject* m_pFirstFront = nullptr;
};

// Bilinear sample of `image` at normalised (u, v), edges clamped, as GL_LINEAR reads it.
inline float SampleBilinear(const FloatImage& image, float u, float v, int c) {
  const float x = u * image.width - 0.5f;
  const float y = v * image.height - 0.5f;
  const int x0 = static_cast<int>(std::floor(x));
  const int y0 = static_cast<int>(std::floor(y));
  const float fx = x - x0;
  const float fy = y - y0;
  const float top = image.Clamped(x0, y0, c) * (1 - fx) + image.Clamped(x0 + 1, y0, c) * fx;
  const float bottom =
      image.Clamped(x0, y0 + 1, c) * (1 - fx) + image.Clamped(x0 + 1, y0 + 1, c) * fx;
  return top * (1 - fy) + bottom * fy;
}

}  // namespace lvtest
