#pragma once
// Helpers of the teeth whitening filter tests: a frame of colour ramps and a hue wheel, a
// test look-up image, an RGBA16F target, and CPU models of the two colour steps and of the
// per-pixel weight and mix, written from the filters' description, not from their shaders.

#include <GLES3/gl32.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <map>
#include <string>

#include "service/gl/GLFrameBufferObject.h"
#include "service/gl/GLTexture.h"
#include "tests/effect/smoothing/SmoothingTestSupport.h"
#include "tests/service/filter/FilterTestSupport.h"

namespace lvtest {

using Rgb = std::array<float, 3>;

inline float Quantised(float value, float steps) {
  return std::round(std::clamp(value, 0.0f, 1.0f) * steps) / steps;
}

// Standard HSV (hue in degrees) to RGB, for making test colours.
inline Rgb HsvColour(float hue, float saturation, float value) {
  const float c = value * saturation;
  const float hp = std::fmod(hue, 360.0f) / 60.0f;
  const float x = c * (1.0f - std::abs(std::fmod(hp, 2.0f) - 1.0f));
  Rgb rgb{};
  switch (static_cast<int>(hp)) {
    case 0:
      rgb = {c, x, 0};
      break;
    case 1:
      rgb = {x, c, 0};
      break;
    case 2:
      rgb = {0, c, x};
      break;
    case 3:
      rgb = {0, x, c};
      break;
    case 4:
      rgb = {x, 0, c};
      break;
    default:
      rgb = {c, 0, x};
      break;
  }
  const float m = value - c;
  return {rgb[0] + m, rgb[1] + m, rgb[2] + m};
}

// A `w` x `h` frame, values k / 256 (exact in half floats), alpha 1: the upper half a hue
// wheel (hue along x; four saturations and four values down the rows), the lower half ramps
// of red along x, green down the rows and a blue saw.
inline FloatImage WheelAndRamps(int w, int h) {
  FloatImage image(w, h);
  const float saturations[4] = {0.25f, 0.5f, 0.75f, 1.0f};
  const float values[4] = {0.4f, 0.6f, 0.85f, 1.0f};
  const int wheelRows = h / 2;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      Rgb rgb{};
      if (y < wheelRows) {
        rgb = HsvColour(360.0f * x / w, saturations[y % 4], values[(y / 4) % 4]);
      } else {
        const int row = y - wheelRows;
        rgb = {static_cast<float>(x) / (w - 1), static_cast<float>(row) / (h - wheelRows - 1),
               static_cast<float>((x + 3 * row) % 32) / 31.0f};
      }
      for (int c = 0; c < 3; ++c) image.At(x, y, c) = Quantised(rgb[c], 256.0f);
      image.At(x, y, 3) = 1.0f;
    }
  return image;
}

// The look-up colour of cell (red i, green j) in tile t (blue level t), all / 63: a smooth
// whitening with cross terms, so that a wrong tile, row or column shows; k / 1024 values.
inline Rgb LutCell(int i, int j, int t) {
  const float r = i / 63.0f, g = j / 63.0f, b = t / 63.0f;
  return {Quantised(0.08f + 0.8f * r + 0.1f * g * b, 1024.0f),
          Quantised(0.12f + 0.55f * g + 0.3f * r * (1.0f - b), 1024.0f),
          Quantised(0.2f + 0.45f * b + 0.25f * r * g, 1024.0f)};
}

// The 512 x 512 image of LutCell: tile t at column t % 8, row t / 8, red along x, green along y.
inline FloatImage LutImage() {
  FloatImage image(512, 512);
  for (int t = 0; t < 64; ++t)
    for (int j = 0; j < 64; ++j)
      for (int i = 0; i < 64; ++i) {
        const Rgb cell = LutCell(i, j, t);
        const int x = (t % 8) * 64 + i;
        const int y = (t / 8) * 64 + j;
        for (int c = 0; c < 3; ++c) image.At(x, y, c) = cell[c];
        image.At(x, y, 3) = 1.0f;
      }
  return image;
}

// The look-up image read as a linear sampler does: two tiles around the blue level, each read
// at the red and green point between its first and last cell centre, mixed by blue.
inline Rgb LutReference(const FloatImage& lut, const Rgb& c) {
  const double b = c[2] * 63.0;
  const double lowerTile = std::floor(b), upperTile = std::ceil(b);
  const auto sample = [&](double tile, int channel) {
    const double row = std::floor(tile / 8.0), column = tile - 8.0 * row;
    // Texel (column * 64 + 0.5 + 63 r, row * 64 + 0.5 + 63 g) in pixels.
    const double u = (column * 64.0 + 0.5 + 63.0 * c[0]) / 512.0;
    const double v = (row * 64.0 + 0.5 + 63.0 * c[1]) / 512.0;
    return SampleBilinear(lut, static_cast<float>(u), static_cast<float>(v), channel);
  };
  const float f = static_cast<float>(b - lowerTile);
  Rgb out{};
  for (int k = 0; k < 3; ++k) {
    out[k] = sample(lowerTile, k) * (1.0f - f) + sample(upperTile, k) * f;
  }
  return out;
}

// ---- The colour bands ----

struct BandShape {
  float centre, halfWidth, offset;
  float hueFactor, saturationFactor, brightnessFactor;  // applied to the stored parameters
};

inline const std::array<BandShape, 8>& BandShapes() {
  static const std::array<BandShape, 8> shapes = {{
      {0, 30, 360, 0.47f, 0.65f, 0.65f},   // red
      {30, 20, 360, 0.52f, 0.65f, 0.65f},  // orange
      {50, 45, 0, 0.65f, 0.65f, 0.47f},    // yellow
      {120, 50, 0, 1, 1, 1},               // green
      {180, 20, 0, 1, 1, 1},               // cyan
      {240, 60, 0, 1, 1, 1},               // blue
      {300, 40, 0, 1, 1, 1},               // purple
      {330, 20, 0, 1, 1, 1},               // magenta
  }};
  return shapes;
}

// `cell` holds the cell's values (-1..1), band x 3 + (hue, saturation, lightness).
inline Rgb HslReference(const Rgb& c, const std::array<float, 24>& cell) {
  const float maxValue = std::max({c[0], c[1], c[2]});
  const float delta = maxValue - std::min({c[0], c[1], c[2]});
  float s = maxValue > 0.0f ? delta / maxValue : 0.0f;
  float v = maxValue;
  float h = 0.0f;
  if (s > 0.0f) {
    if (c[0] == maxValue) {
      h = (c[1] - c[2]) / delta;
    } else if (c[1] == maxValue) {
      h = 2.0f + (c[2] - c[0]) / delta;
    } else {
      h = 4.0f + (c[0] - c[1]) / delta;
    }
    h *= 60.0f;
    if (h < 0.0f) h += 360.0f;
  }
  const float h0 = h;
  for (int band = 0; band < 8; ++band) {
    const BandShape& shape = BandShapes()[band];
    const float ph = cell[band * 3] * 100.0f * shape.hueFactor;
    const float ps = cell[band * 3 + 1] * 100.0f * shape.saturationFactor;
    const float pl = cell[band * 3 + 2] * 100.0f * shape.brightnessFactor;
    if (ph == 0.0f && ps == 0.0f && pl == 0.0f) continue;
    const float shift = band == 3 ? ph * 0.7f + 10.0f : ph * 0.3f;
    const float saturationFactor = ps * 0.8f / 100.0f;
    const float brightnessFactor = band == 1 ? pl / 200.0f : pl / 100.0f;
    const float q = shape.centre + shape.offset;
    float t = h0;
    if (shape.offset != 0.0f) t = h0 > 180.0f ? h0 - 360.0f + shape.offset : h0 + shape.offset;
    if (t < q - shape.halfWidth || t > q + shape.halfWidth) continue;
    const float k = 1.0f - std::abs(t - q) / shape.halfWidth;
    h += shift * k;
    if (h >= 360.0f) h -= 360.0f;
    const float newS = std::clamp(s + s * saturationFactor * k, 0.0f, 1.0f);
    v = std::clamp(v + v * s * brightnessFactor * k, 0.0f, 1.0f);
    s = newS;
  }
  if (h < 0.0f) h += 360.0f;
  if (s <= 0.0f) return {v, v, v};
  const float x = h / 60.0f;
  const int sector = std::clamp(static_cast<int>(std::floor(x)), 0, 5);
  const float f = x - static_cast<float>(sector);
  const float p = v * (1.0f - s), q = v * (1.0f - s * f), t = v * (1.0f - s * (1.0f - f));
  switch (sector) {
    case 0:
      return {v, t, p};
    case 1:
      return {q, v, p};
    case 2:
      return {p, v, t};
    case 3:
      return {p, q, v};
    case 4:
      return {t, p, v};
    default:
      return {v, p, q};
  }
}

// ---- Weight and mix ----

enum class ExtraPick { kRed, kGreen, kMaxRgb };

struct WhitenSettings {
  float degree = 0.0f;
  float softLight = 0.0f;
  bool grayFuse = false;
  bool extraMask = false;
  ExtraPick pick = ExtraPick::kRed;
  float baseFactor = 0.0f;
  float factor = 0.0f;
};

// The weight of a pixel from its teeth-mask texel and, with the extra mask, its extra texel.
inline float WhitenWeight(const float mask[4], const float extra[4], const WhitenSettings& s) {
  float w = s.degree * std::min(mask[1], mask[2]);
  if (s.extraMask) {
    float e = extra[0];
    if (s.pick == ExtraPick::kGreen) e = extra[1];
    if (s.pick == ExtraPick::kMaxRgb)
      e = std::clamp(std::max({extra[0], extra[1], extra[2]}), 0.0f, 1.0f);
    w *= s.baseFactor + s.factor * e;
  }
  return w;
}

// The output colour of a pixel of colour `c`, weight `w` and recoloured `r`.
inline Rgb WhitenMix(const Rgb& c, Rgb r, float w, const WhitenSettings& s) {
  if (w <= 0.05f) return c;
  if (s.softLight > 0.0f) {
    for (float& value : r) value = value + (std::sqrt(value) - value) * s.softLight;
  }
  if (s.grayFuse) {
    const float y = c[0] * 0.298912f + c[1] * 0.586611f + c[2] * 0.114478f;
    for (int k = 0; k < 3; ++k) r[k] = c[k] + (r[k] - c[k]) * y;
  }
  Rgb out{};
  for (int k = 0; k < 3; ++k) out[k] = c[k] + (r[k] - c[k]) * w;
  return out;
}

}  // namespace lvtest
