#pragma once
// Helpers of the high/low-frequency retouch tests. A CPU model of the pixel step, written from the
// algorithm's description: the detail against the median, its tone map through the hard-light curve
// (sampled as GL_LINEAR samples a 256 x 1 texture), spot removal, smoothing and the clamp.

#include <algorithm>
#include <array>
#include <cmath>

#include "core/HardLightCurve.h"
#include "service/filter/GLSkinMaskHSVFilter.h"
#include "service/gl/GLFrameBufferObject.h"
#include "tests/effect/smoothing/SmoothingTestSupport.h"

namespace lvtest {

struct HLFreqSettings {
  float spotDegree = 0.0f;
  float retouchDegree = 0.0f;
  float acneThreshold = 0.0f;
  float spotHighFreq = 0.0f;
  float lowFreqAlpha = 0.0f;
  float retouchHighFreq = 0.0f;
  float diffMin = -0.3f;
  float diffMax = 0.3f;
};

struct HLFreqPixel {
  std::array<float, 3> rgb{};
  bool spot = false;
  // Distance of the spot decision from its two thresholds; small margins may flip on a GPU.
  float margin = 1.0f;
};

// The curve at x in [0, 1], linear between texel centres, edges clamped.
inline float HardLightAt(float x) {
  const auto& lut = LVCore::HardLightCurve();
  const float t = x * 256.0f - 0.5f;
  const int i0 = static_cast<int>(std::floor(t));
  const float f = t - static_cast<float>(i0);
  const int a = std::clamp(i0, 0, 255);
  const int b = std::clamp(i0 + 1, 0, 255);
  return (lut[a] * (1.0f - f) + lut[b] * f) / 255.0f;
}

// R before the final mix with the source: `spotWeight` is the mask the spot strength is
// scaled by (the skin mask, or the face mask's green).
inline HLFreqPixel HLFreqReference(const float P[3], const float M[3], const float G[3],
                                   float spotWeight, const HLFreqSettings& s) {
  HLFreqPixel out;
  float H[3], D[3], R[3];
  for (int c = 0; c < 3; ++c) {
    H[c] = P[c] - M[c];
    D[c] = H[c];
    R[c] = P[c];
  }
  if (s.spotDegree > 0.0f) {
    float u[3];
    for (int c = 0; c < 3; ++c) u[c] = (HardLightAt(H[c] * 0.5f + 0.5f) - 0.5f) * 2.0f;
    const float e = std::sqrt(u[0] * u[0] + u[1] * u[1] + u[2] * u[2]) / std::sqrt(3.0f);
    const float m = std::min({P[0], P[1], P[2]});
    out.margin = std::min(std::abs(e - s.acneThreshold), std::abs(m - 0.01f));
    if (e > s.acneThreshold || m < 0.01f) {
      out.spot = true;
      const float w = s.spotDegree * spotWeight;
      const float a = std::min(s.lowFreqAlpha + 0.2f, 1.0f);
      for (int c = 0; c < 3; ++c) {
        D[c] = H[c] + (H[c] * s.spotHighFreq - H[c]) * w;
        R[c] = M[c] + (G[c] - M[c]) * a * w + D[c];
      }
    }
  }
  if (s.retouchDegree > 0.0f) {
    float E = 0.0f;
    for (int c = 0; c < 3; ++c) E += std::min(D[c] * 7.07f * D[c] * 7.07f, 1.0f);
    E /= 3.0f;
    const float f = 0.1f + 0.9f * (1.0f - E / (E + 0.1f));
    const float b = std::clamp((std::min(P[0], G[0] - 0.1f) - 0.2f) * 4.0f, 0.0f, 1.0f);
    const float t = f * b * s.retouchDegree;
    for (int c = 0; c < 3; ++c) R[c] = R[c] + (G[c] - R[c]) * t + D[c] * s.retouchHighFreq;
  }
  for (int c = 0; c < 3; ++c) out.rgb[c] = P[c] + std::clamp(R[c] - P[c], s.diffMin, s.diffMax);
  return out;
}

// The HSV skin filter's mask of `image` (default settings), drawn into an RGBA8 buffer.
inline FloatImage HSVSkinMask(ServiceEngine::ServiceContext* context, const FloatImage& image) {
  ServiceEngine::GLSkinMaskHSVFilter hsv;
  hsv.m_pServiceContextRef = context;
  EXPECT_TRUE(hsv.Initialize());
  auto texture = MakeByteTexture(image);
  ServiceEngine::GLFrameBufferObject target(image.width, image.height, GL_RGBA);
  EXPECT_TRUE(target.Bind());
  hsv.SetCanvasSize(image.width, image.height);
  hsv.BindSource(texture.get(), 0);
  hsv.m_bExternalFBO = true;
  hsv.FilterWholeCanvasToFBO();
  return ReadRgba8(target);
}

}  // namespace lvtest
