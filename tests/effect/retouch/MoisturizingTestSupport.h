#pragma once
// CPU references of the moisturising filters, written from the formulas and not from the
// shaders: the 256-entry maps are sampled with linear filtering and clamped edges as GL does.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

#include "tests/effect/smoothing/SmoothingTestSupport.h"

namespace lvtest {

// A row of `table` (or a 1-D table) read at normalised `u` with linear filtering.
inline float SampleTable1D(const uint8_t* row, int size, float u) {
  const float x = u * size - 0.5f;
  const int x0 = static_cast<int>(std::floor(x));
  const float f = x - x0;
  const auto at = [&](int i) { return row[std::clamp(i, 0, size - 1)] / 255.0f; };
  return at(x0) * (1.0f - f) + at(x0 + 1) * f;
}

// The 256 x 256 skin table (row = red, column = blue) read at (s, t) with linear filtering.
inline float SampleSkinTable(const std::vector<uint8_t>& table, float s, float t) {
  const float y = t * 256.0f - 0.5f;
  const int y0 = static_cast<int>(std::floor(y));
  const float f = y - y0;
  const auto row = [&](int i) { return table.data() + std::clamp(i, 0, 255) * 256; };
  return SampleTable1D(row(y0), 256, s) * (1.0f - f) + SampleTable1D(row(y0 + 1), 256, s) * f;
}

// The weight texel of a pixel (colour with luma in alpha) and its blurred luma.
inline std::array<float, 4> WeightReference(const std::vector<uint8_t>& skinTable,
                                            const std::array<uint8_t, 256>& hardLight,
                                            const float pixel[4], float blurredLuma) {
  const float skin = SampleSkinTable(skinTable, pixel[2], pixel[0]);
  std::array<float, 4> out = {skin, 0.0f, 0.0f, 1.0f};
  if (skin > 0.0f) {
    const float luma = pixel[3];
    float t = std::clamp(luma + 2.0f * (1.0f - blurredLuma) - 1.0f, 0.0f, 1.0f);
    t = (t + luma) * 0.5f;
    out[1] = 1.0f - SampleTable1D(hardLight.data(), 256, t);
  }
  return out;
}

// The processed colour of `c` by the detail weight, the strength k and the beauty curve
// (red of its middle row, `curve`).
inline std::array<float, 3> ProcessReference(const float c[3], float detail, float k,
                                             const std::vector<uint8_t>& curve) {
  std::array<float, 3> out = {c[0], c[1], c[2]};
  if (k <= 0.0f) return out;
  const float y = 0.299f * c[0] + 0.587f * c[1] + 0.114f * c[2];
  const float u = -0.169f * c[0] - 0.331f * c[1] + 0.5f * c[2];
  const float v = 0.5f * c[0] - 0.419f * c[1] - 0.081f * c[2];
  const float mapped = SampleTable1D(curve.data(), static_cast<int>(curve.size()), y);
  float q = y + (mapped - y) * detail;
  q = y + (q - y) * k;
  out = {q - 0.00093f * u + 1.401687f * v, q - 0.3437f * u - 0.71417f * v,
         q + 1.77216f * u + 0.00099f * v};
  return out;
}

// A gentle beauty curve: the identity lifted in the middle by up to 20 levels.
inline std::vector<uint8_t> LiftCurve() {
  std::vector<uint8_t> curve(256);
  for (int i = 0; i < 256; ++i) {
    const float lift = 20.0f * std::sin(3.14159265f * i / 255.0f);
    curve[i] = static_cast<uint8_t>(std::clamp(std::lround(i + lift), 0L, 255L));
  }
  return curve;
}

inline std::vector<uint8_t> IdentityCurve() {
  std::vector<uint8_t> curve(256);
  for (int i = 0; i < 256; ++i) curve[i] = static_cast<uint8_t>(i);
  return curve;
}

// RGBA8 pixels of a `rows`-high image whose every row's red is `curve`.
inline std::vector<uint8_t> CurveImagePixels(const std::vector<uint8_t>& curve, int rows) {
  std::vector<uint8_t> pixels;
  for (int y = 0; y < rows; ++y)
    for (uint8_t value : curve) pixels.insert(pixels.end(), {value, value, value, 255});
  return pixels;
}

}  // namespace lvtest
