#pragma once
// Helpers of the bright-eye filter tests: ramps of values exact in half floats, an RGBA16F
// target, the whole-canvas eye quad, the CPU extra-mask channel pick and bilinear reads, and
// the fixture that draws one quad and compares it with a CPU reference.

#include <GLES3/gl32.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <string>

#include "effect/brighten/GLBrightEyeProcessBaseFilter.h"
#include "service/core/ServiceContext.h"
#include "service/gl/GLFrameBufferObject.h"
#include "service/gl/GLTexture.h"
#include "tests/effect/smoothing/SmoothingTestSupport.h"
#include "tests/service/filter/FilterTestSupport.h"

namespace lvtest {

constexpr int kEyeW = 32;
constexpr int kEyeH = 24;
// Largest difference to a CPU reference (an RGBA16F target holds about 3 decimal digits).
constexpr float kEyeTolerance = 1e-3f;

// Value k / 256 of an integer expression, held to 0..1.
inline float Level(int k) { return static_cast<float>(std::min(std::max(k, 0), 256)) / 256.0f; }

// An image whose channel c at (x, y) is Level(f(x, y, c)).
inline FloatImage LevelImage(int w, int h, const std::function<int(int, int, int)>& f) {
  FloatImage image(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      for (int c = 0; c < 4; ++c) image.At(x, y, c) = Level(f(x, y, c));
  return image;
}

// The frame: three ramps in different directions.
inline FloatImage FrameRamps() {
  return LevelImage(kEyeW, kEyeH, [](int x, int y, int c) {
    const int values[4] = {20 + x * 7, 16 + y * 9, 230 - (x + y) * 4, 256};
    return values[c];
  });
}

// An eye mask of ramps; its red, green and blue each fall to 0 on a part of the frame.
inline FloatImage MaskRamps() {
  return LevelImage(kEyeW, kEyeH, [](int x, int y, int c) {
    const int values[4] = {x * 9 - 30, y * 12 - 20, 256 - x * 6 - y * 3, 256};
    return values[c];
  });
}

// The whole canvas as one strip: positions in pixels, coordinates 0..1.
struct CanvasQuad {
  float positions[8] = {0, kEyeH, kEyeW, kEyeH, 0, 0, kEyeW, 0};
  float texcoords[8] = {0, 1, 1, 1, 0, 0, 1, 0};
};

// The extra-mask value of texel (r, g, b, a) for a channel-type index of the registry's
// table, written from the table's names: one channel, or the clamped sum, minimum or maximum
// of the channels the name lists; red for any other index.
inline float ChannelValue(int32_t channel, const float t[4]) {
  static const char* const kNames[] = {
      "R",    "G",    "B",    "A",    "SUM_RG",  "SUM_RB",  "SUM_RA",  "SUM_GB",
      "SUM_GA", "SUM_BA", "SUM_RGB", "SUM_RGA", "SUM_RBA", "SUM_GBA", "SUM_RGBA", "MIN_RG",
      "MIN_RB", "MIN_RA", "MIN_GB", "MIN_GA", "MIN_BA", "MAX_RG", "MAX_RB", "MAX_RA",
      "MAX_GB", "MAX_GA", "MAX_BA", "MIN_RGB", "MIN_RGA", "MIN_RBA", "MIN_GBA", "MAX_RGB",
      "MAX_RGA", "MAX_RBA", "MAX_GBA", "MIN_RGBA", "MAX_RGBA"};
  constexpr int count = static_cast<int>(sizeof(kNames) / sizeof(kNames[0]));
  if (channel < 0 || channel >= count) return t[0];
  const std::string name = kNames[channel];
  const auto value = [&](char letter) { return t[std::string("RGBA").find(letter)]; };
  if (name.size() == 1) return value(name[0]);
  const std::string op = name.substr(0, 3);
  const std::string letters = name.substr(4);
  float v = value(letters[0]);
  for (std::size_t i = 1; i < letters.size(); ++i) {
    const float w = value(letters[i]);
    v = op == "SUM" ? v + w : (op == "MIN" ? std::min(v, w) : std::max(v, w));
  }
  return std::min(std::max(v, 0.0f), 1.0f);
}

// The four channels of `image` read bilinearly at (u, v), as an RGBA16F texture gives them.
inline void Texel(const FloatImage& image, float u, float v, float out[4]) {
  for (int c = 0; c < 4; ++c) out[c] = SampleBilinear(image, u, v, c);
}

// The extra-mask value a program reads for pixel (x, y) of the eye canvas: the texel at the
// pixel's centre, or with `roi` at that centre mapped by the row-major 3 x 3 `matrix`.
inline float ExtraMaskAt(const FloatImage& extra, int32_t channel, bool roi,
                         const float matrix[9], int x, int y) {
  float u = (x + 0.5f) / kEyeW, v = (y + 0.5f) / kEyeH;
  if (roi) {
    const float* a = matrix;
    const float z = a[6] * u + a[7] * v + a[8];
    const float mu = (a[0] * u + a[1] * v + a[2]) / z;
    v = (a[3] * u + a[4] * v + a[5]) / z;
    u = mu;
  }
  float t[4];
  Texel(extra, u, v, t);
  return ChannelValue(channel, t);
}

inline float Mix(float a, float b, float t) { return a + (b - a) * t; }
inline float Clamp01(float v) { return std::min(std::max(v, 0.0f), 1.0f); }

// Draws with the filter's inputs bound by the caller and returns the RGBA16F target.
class BrightEyeFilterTest : public FilterTest {
 protected:
  FloatImage DrawCanvas(EffectEngine::GLBrightEyeProcessBaseFilter& filter,
                        const float* extraTexcoords = nullptr, float clear = 0.5f) {
    HalfTarget target(kEyeW, kEyeH, clear);
    filter.SetCanvasSize(kEyeW, kEyeH);
    filter.m_bExternalFBO = true;
    const CanvasQuad quad;
    filter.FilterToFBO(quad.positions, quad.texcoords,
                       extraTexcoords != nullptr ? extraTexcoords : quad.texcoords);
    return target.Read();
  }
  // Largest difference of the colour to `expected`(x, y, rgb); every alpha must be 1.
  static float Worst(const FloatImage& out,
                     const std::function<void(int, int, float[3])>& expected) {
    float worst = 0.0f;
    for (int y = 0; y < out.height; ++y)
      for (int x = 0; x < out.width; ++x) {
        float e[3];
        expected(x, y, e);
        for (int c = 0; c < 3; ++c) worst = std::max(worst, std::abs(out.At(x, y, c) - e[c]));
        EXPECT_EQ(out.At(x, y, 3), 1.0f) << x << "," << y;
      }
    return worst;
  }
};

}  // namespace lvtest
