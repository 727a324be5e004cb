#pragma once
// The CPU reference of the blend programs, shared by the blend-mode, colour-layer and
// image-layer tests: the fourteen modes per channel, the HSL of the COLOR mode, and the mix
// of the blended colour with the frame under the layer.

#include <algorithm>
#include <array>
#include <cmath>

#include "tests/service/filter/FilterTestSupport.h"

namespace lvtest {

using Rgb = std::array<double, 3>;

// Ids as the registry's blend-mode tables number them; any other id behaves as NORMAL.
enum BlendModeId {
  kNormal = 0,
  kMultiply = 1,
  kSoftLight = 2,
  kLighten = 3,
  kScreen = 4,
  kOverlay = 5,
  kColorBurn = 6,
  kVividLight = 7,
  kDarken = 8,
  kHardLight = 9,
  kColorDodge = 10,
  kColor = 11,
  kLinearLight = 12,
  kAdd = 13,
};

inline double BurnReference(double b, double s) {
  return s == 0.0 ? 0.0 : std::max(1.0 - (1.0 - b) / s, 0.0);
}

inline double DodgeReference(double b, double s) {
  return s == 1.0 ? 1.0 : std::min(b / (1.0 - s), 1.0);
}

inline double OverlayReference(double b, double s) {
  return b < 0.5 ? 2.0 * b * s : 1.0 - 2.0 * (1.0 - b) * (1.0 - s);
}

inline double ChannelReference(int mode, double b, double s) {
  switch (mode) {
    case kMultiply:
      return b * s;
    case kSoftLight:
      return s < 0.5 ? 2.0 * b * s + b * b * (1.0 - 2.0 * s)
                     : std::sqrt(b) * (2.0 * s - 1.0) + 2.0 * b * (1.0 - s);
    case kLighten:
      return std::max(s, b);
    case kScreen:
      return 1.0 - (1.0 - b) * (1.0 - s);
    case kOverlay:
      return OverlayReference(b, s);
    case kColorBurn:
      return BurnReference(b, s);
    case kVividLight:
      return s < 0.5 ? BurnReference(b, 2.0 * s) : DodgeReference(b, 2.0 * (s - 0.5));
    case kDarken:
      return std::min(s, b);
    case kHardLight:
      return OverlayReference(s, b);
    case kColorDodge:
      return DodgeReference(b, s);
    case kLinearLight:
      return s < 0.5 ? std::max(b + 2.0 * s - 1.0, 0.0) : std::min(b + 2.0 * (s - 0.5), 1.0);
    case kAdd:
      return std::min(b + s, 1.0);
    default:
      return s;
  }
}

// Hue in turns, saturation and lightness by the usual HSL definitions.
inline Rgb RgbToHsl(const Rgb& c) {
  const double maxValue = std::max({c[0], c[1], c[2]});
  const double minValue = std::min({c[0], c[1], c[2]});
  const double chroma = maxValue - minValue;
  const double lightness = (maxValue + minValue) / 2.0;
  double hue = 0.0;
  if (chroma > 0.0) {
    if (maxValue == c[0]) {
      hue = std::fmod((c[1] - c[2]) / chroma + 6.0, 6.0) / 6.0;
    } else if (maxValue == c[1]) {
      hue = ((c[2] - c[0]) / chroma + 2.0) / 6.0;
    } else {
      hue = ((c[0] - c[1]) / chroma + 4.0) / 6.0;
    }
  }
  const double denominator = 1.0 - std::abs(2.0 * lightness - 1.0);
  const double saturation = denominator > 0.0 ? chroma / denominator : 0.0;
  return {hue, saturation, lightness};
}

inline Rgb HslToRgb(const Rgb& hsl) {
  const double chroma = (1.0 - std::abs(2.0 * hsl[2] - 1.0)) * hsl[1];
  const double h6 = hsl[0] * 6.0;
  const double x = chroma * (1.0 - std::abs(std::fmod(h6, 2.0) - 1.0));
  Rgb rgb = {0.0, 0.0, 0.0};
  if (h6 < 1.0)
    rgb = {chroma, x, 0.0};
  else if (h6 < 2.0)
    rgb = {x, chroma, 0.0};
  else if (h6 < 3.0)
    rgb = {0.0, chroma, x};
  else if (h6 < 4.0)
    rgb = {0.0, x, chroma};
  else if (h6 < 5.0)
    rgb = {x, 0.0, chroma};
  else
    rgb = {chroma, 0.0, x};
  const double m = hsl[2] - chroma / 2.0;
  return {rgb[0] + m, rgb[1] + m, rgb[2] + m};
}

inline Rgb BlendReference(int mode, const Rgb& b, const Rgb& s) {
  if (mode == kColor) {
    const Rgb layer = RgbToHsl(s);
    return HslToRgb({layer[0], layer[1], RgbToHsl(b)[2]});
  }
  return {ChannelReference(mode, b[0], s[0]), ChannelReference(mode, b[1], s[1]),
          ChannelReference(mode, b[2], s[2])};
}

// The output pixel over the frame pixel `base` (RGBA) for coverage `c`: a linear mix, or with
// `blendAlpha` the blended colour with alpha c * base alpha.
inline std::array<double, 4> MixReference(int mode, const std::array<double, 4>& base,
                                          const Rgb& layer, double c, bool blendAlpha,
                                          bool threshold) {
  if (threshold && c <= 0.01) return base;
  const Rgb r = BlendReference(mode, {base[0], base[1], base[2]}, layer);
  if (blendAlpha) return {r[0], r[1], r[2], c * base[3]};
  return {base[0] + (r[0] - base[0]) * c, base[1] + (r[1] - base[1]) * c,
          base[2] + (r[2] - base[2]) * c, base[3]};
}

// A frame buffer that stays empty whatever size it is asked for, so a filter's own target
// cannot be bound.
class UnbindableFbo : public ServiceEngine::GLFrameBufferObject {
 public:
  UnbindableFbo() : ServiceEngine::GLFrameBufferObject(0, 0, GL_RGBA) {}
  bool Resize(int, int) override { return true; }
};

// An RGBA32F frame buffer that starts with `image` in it: the frame a layer is blended into
// in place.
class ImageTarget {
 public:
  explicit ImageTarget(const FloatImage& image) : m_fbo(image.width, image.height, GL_RGBA32F) {
    glBindTexture(GL_TEXTURE_2D, m_fbo.GetTexture()->m_nTextureId);
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, image.width, image.height, GL_RGBA, GL_FLOAT,
                    image.pixels.data());
    glBindTexture(GL_TEXTURE_2D, 0);
    EXPECT_TRUE(m_fbo.Bind());
  }
  void Bind() { m_fbo.Bind(); }
  FloatImage Read() {
    FloatImage image(m_fbo.m_nWidth, m_fbo.m_nHeight);
    m_fbo.Bind();
    glReadPixels(0, 0, image.width, image.height, GL_RGBA, GL_FLOAT, image.pixels.data());
    return image;
  }

 private:
  ServiceEngine::GLFrameBufferObject m_fbo;
};

// The texel of `image` that GL_NEAREST picks at texture coordinate (u, v).
inline std::array<double, 4> NearestTexel(const FloatImage& image, double u, double v) {
  const int x =
      std::min(std::max(static_cast<int>(std::floor(u * image.width)), 0), image.width - 1);
  const int y =
      std::min(std::max(static_cast<int>(std::floor(v * image.height)), 0), image.height - 1);
  return {image.At(x, y, 0), image.At(x, y, 1), image.At(x, y, 2), image.At(x, y, 3)};
}

// The texture bound to GL_TEXTURE_2D of `unit`; the active unit is left at unit 0.
inline GLint BoundTexture(GLenum unit) {
  GLint name = -1;
  glActiveTexture(unit);
  glGetIntegerv(GL_TEXTURE_BINDING_2D, &name);
  glActiveTexture(GL_TEXTURE0);
  return name;
}

inline std::array<double, 4> PixelOf(const FloatImage& image, int x, int y) {
  return {image.At(x, y, 0), image.At(x, y, 1), image.At(x, y, 2), image.At(x, y, 3)};
}

}  // namespace lvtest
