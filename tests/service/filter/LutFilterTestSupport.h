#pragma once
// Helpers of the colour look-up filter tests: look-up images of the four layouts made from a
// cell function, a colour cube frame, and a CPU model of a look-up (bilinear texel reads of
// two blue slices, mixed by blue), written from the layouts' description.

#include <GLES3/gl32.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>

#include "service/filter/GLNormalLutBaseFilter.h"
#include "tests/service/filter/FilterTestSupport.h"

namespace lvtest {

using LutRgb = std::array<float, 3>;

struct LutLayout {
  ServiceEngine::NormalLutType type;
  int width;
  int height;
  int levels;       // cube size
  int tilesPerRow;
};

inline const std::array<LutLayout, 4>& LutLayouts() {
  static const std::array<LutLayout, 4> layouts = {{
      {ServiceEngine::kNormalLut64x64, 64, 64, 16, 4},
      {ServiceEngine::kNormalLut512x512, 512, 512, 64, 8},
      {ServiceEngine::kNormalLut256x16, 256, 16, 16, 16},
      {ServiceEngine::kNormalLut1024x32, 1024, 32, 32, 32},
  }};
  return layouts;
}

inline float Quantise(float value, float steps) {
  return std::round(std::clamp(value, 0.0f, 1.0f) * steps) / steps;
}

// (red, green, blue) cell indices over levels - 1 in, the cell's colour out.
using LutCellFunction = std::function<LutRgb(float r, float g, float b)>;

// A smooth recolouring with cross terms, so that a wrong slice, row or column shows.
inline LutRgb TintCell(float r, float g, float b) {
  return {0.1f + 0.7f * g + 0.15f * r * b, 0.05f + 0.6f * b + 0.3f * r * (1.0f - g),
          0.2f + 0.5f * r + 0.25f * g * b};
}

inline LutRgb IdentityCell(float r, float g, float b) { return {r, g, b}; }

// The look-up image of `cell`: slice n at tile (n % tilesPerRow, n / tilesPerRow), red along
// x and green along y inside a tile; values k / 1024, held exactly by half floats.
inline FloatImage MakeLutImage(const LutLayout& layout, const LutCellFunction& cell) {
  FloatImage image(layout.width, layout.height);
  const int n = layout.levels;
  const float top = static_cast<float>(n - 1);
  for (int slice = 0; slice < n; ++slice)
    for (int j = 0; j < n; ++j)
      for (int i = 0; i < n; ++i) {
        const LutRgb colour = cell(i / top, j / top, slice / top);
        const int x = (slice % layout.tilesPerRow) * n + i;
        const int y = (slice / layout.tilesPerRow) * n + j;
        for (int c = 0; c < 3; ++c) image.At(x, y, c) = Quantise(colour[c], 1024.0f);
        image.At(x, y, 3) = 1.0f;
      }
  return image;
}

// GL_LINEAR with GL_CLAMP_TO_EDGE at (u, v).
inline float Bilinear(const FloatImage& image, double u, double v, int c) {
  const double x = u * image.width - 0.5;
  const double y = v * image.height - 0.5;
  const int x0 = static_cast<int>(std::floor(x));
  const int y0 = static_cast<int>(std::floor(y));
  const double fx = x - x0;
  const double fy = y - y0;
  const double top = image.Clamped(x0, y0, c) * (1 - fx) + image.Clamped(x0 + 1, y0, c) * fx;
  const double bottom =
      image.Clamped(x0, y0 + 1, c) * (1 - fx) + image.Clamped(x0 + 1, y0 + 1, c) * fx;
  return static_cast<float>(top * (1 - fy) + bottom * fy);
}

// The colour a look-up gives for `c`: the slices below and above blue (the last one at most),
// each read between the first and the last texel centre of its tile, mixed by blue.
inline LutRgb LutReference(const FloatImage& lut, const LutLayout& layout, const LutRgb& c) {
  const int n = layout.levels;
  const double m = c[2] * (n - 1);
  const int lower = std::min(n - 1, static_cast<int>(std::floor(m)));
  const int upper = std::min(n - 1, lower + 1);
  const double f = m - lower;
  const auto sample = [&](int slice, int channel) {
    const int column = slice % layout.tilesPerRow;
    const int row = slice / layout.tilesPerRow;
    const double u = (column * n + 0.5 + (n - 1) * c[0]) / layout.width;
    const double v = (row * n + 0.5 + (n - 1) * c[1]) / layout.height;
    return Bilinear(lut, u, v, channel);
  };
  LutRgb out{};
  for (int k = 0; k < 3; ++k) {
    out[k] = static_cast<float>(sample(lower, k) * (1 - f) + sample(upper, k) * f);
  }
  return out;
}

// A 27 x 27 frame holding the 9^3 colour cube (k / 8 per channel), alpha varying per pixel;
// the two cells past the cube are mid grey.
inline FloatImage ColourCube() {
  FloatImage image(27, 27);
  for (int index = 0; index < 27 * 27; ++index) {
    const int x = index % 27, y = index / 27;
    const int cube = index % 729;
    image.At(x, y, 0) = (cube % 9) / 8.0f;
    image.At(x, y, 1) = ((cube / 9) % 9) / 8.0f;
    image.At(x, y, 2) = (cube / 81) / 8.0f;
    image.At(x, y, 3) = 0.25f + 0.25f * (index % 4);
  }
  return image;
}

inline LutRgb ColourAt(const FloatImage& image, int x, int y) {
  return {image.At(x, y, 0), image.At(x, y, 1), image.At(x, y, 2)};
}

}  // namespace lvtest
