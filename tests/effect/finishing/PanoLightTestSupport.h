#pragma once
// CPU references of the relighting passes, written from the pass descriptions and kept apart
// from the shaders: the fourteen blend modes, the lighting of one pixel, the face-normal turn
// and the depth ramp.

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

namespace lvtest {

using Vec3 = std::array<float, 3>;

inline float Clamp01(float v) { return std::min(std::max(v, 0.0f), 1.0f); }

// One channel of the separable modes; a is the base (the shadowed frame), b the blend (the
// light colour).
inline float BlendChannel(int mode, float a, float b) {
  const auto burn = [](float x, float y) { return y == 0.0f ? 0.0f : std::max(1 - (1 - x) / y, 0.0f); };
  const auto dodge = [](float x, float y) { return y == 1.0f ? 1.0f : std::min(x / (1 - y), 1.0f); };
  switch (mode) {
    case 0:
      return b;
    case 1:
      return a * b;
    case 2:
      return b < 0.5f ? 2 * a * b + a * a * (1 - 2 * b)
                      : std::sqrt(a) * (2 * b - 1) + 2 * a * (1 - b);
    case 3:
      return std::max(b, a);
    case 4:
      return 1 - (1 - a) * (1 - b);
    case 5:
      return a < 0.5f ? 2 * a * b : 1 - 2 * (1 - a) * (1 - b);
    case 6:
      return burn(a, b);
    case 7:
      return b < 0.5f ? burn(a, 2 * b) : dodge(a, 2 * (b - 0.5f));
    case 8:
      return std::min(b, a);
    case 9:
      return b < 0.5f ? 2 * a * b : 1 - 2 * (1 - b) * (1 - a);
    case 10:
      return dodge(a, b);
    case 12:
      return b < 0.5f ? std::max(a + 2 * b - 1, 0.0f) : std::min(a + 2 * (b - 0.5f), 1.0f);
    case 13:
      return std::min(a + b, 1.0f);
    default:
      return b;  // no mode: the light colour
  }
}

// Hue, saturation, lightness by the formulas of the COLOR mode.
inline Vec3 ToHsl(const Vec3& c) {
  float p[4], q[4];
  if (c[1] < c[2]) {
    p[0] = c[2], p[1] = c[1], p[2] = -1.0f, p[3] = 2.0f / 3.0f;
  } else {
    p[0] = c[1], p[1] = c[2], p[2] = 0.0f, p[3] = -1.0f / 3.0f;
  }
  if (c[0] < p[0]) {
    q[0] = p[0], q[1] = p[1], q[2] = p[3], q[3] = c[0];
  } else {
    q[0] = c[0], q[1] = p[1], q[2] = p[2], q[3] = p[0];
  }
  const float k = q[0] - std::min(q[3], q[1]);
  const float h = std::abs((q[3] - q[1]) / (6 * k + 1e-7f) + q[2]);
  const float l = q[0] - k / 2;
  const float s = k / (1 - std::abs(2 * l - 1) + 1e-7f);
  return {h, s, l};
}

inline Vec3 FromHsl(const Vec3& hsl) {
  const float h = hsl[0];
  const Vec3 rgb = {Clamp01(std::abs(6 * h - 3) - 1), Clamp01(2 - std::abs(6 * h - 2)),
                    Clamp01(2 - std::abs(6 * h - 4))};
  Vec3 out;
  for (int c = 0; c < 3; ++c) out[c] = (rgb[c] - 0.5f) * (1 - std::abs(2 * hsl[2] - 1)) * hsl[1] + hsl[2];
  return out;
}

// t of the blend mode `mode` (-1 or a number past 13: none) for base a and blend b.
inline Vec3 BlendColour(int mode, const Vec3& a, const Vec3& b) {
  if (mode == 11) {
    const Vec3 layer = ToHsl(b);
    return FromHsl({layer[0], layer[1], ToHsl(a)[2]});
  }
  Vec3 t;
  for (int c = 0; c < 3; ++c) t[c] = BlendChannel(mode, a[c], b[c]);
  return t;
}

struct LightSetup {
  std::vector<Vec3> directions;  // unit
  std::vector<Vec3> colours;     // times intensity
  Vec3 base{{0, 0, 0}};          // times alpha
  float shadowMin = 0.9f, shadowMax = 1.0f, threshold = 0.9f;
  int blend = -1;
  int debug = 0;
};

inline float SmoothStep(float e0, float e1, float x) {
  const float t = Clamp01((x - e0) / (e1 - e0));
  return t * t * (3 - 2 * t);
}

// The lit colour of frame colour d with normal texel value n (0..1) at strength w.
inline Vec3 LightPixel(const LightSetup& s, const Vec3& d, const Vec3& n, float w) {
  Vec3 e, diffuse{{0, 0, 0}};
  for (int c = 0; c < 3; ++c) e[c] = 2 * n[c] - 1;
  for (std::size_t i = 0; i < s.directions.size(); ++i) {
    const float lambert = std::max(
        e[0] * s.directions[i][0] + e[1] * s.directions[i][1] + e[2] * s.directions[i][2], 0.0f);
    for (int c = 0; c < 3; ++c) diffuse[c] += lambert * s.colours[i][c];
  }
  float v = SmoothStep(s.shadowMin, s.shadowMax,
                       0.299f * diffuse[0] + 0.587f * diffuse[1] + 0.114f * diffuse[2]);
  v = v * (1 - s.threshold) + s.threshold;
  Vec3 light, shadowed;
  for (int c = 0; c < 3; ++c) {
    light[c] = diffuse[c] + s.base[c];
    shadowed[c] = d[c] * v;
  }
  const Vec3 t = BlendColour(s.blend, shadowed, light);
  Vec3 out;
  for (int c = 0; c < 3; ++c) out[c] = d[c] + (t[c] - d[c]) * w;
  if (s.debug == 1) out = e;
  if (s.debug == 2) out = light;
  if (s.debug == 3) out = {v, v, v};
  return out;
}

// Rz Ry Rx of the angles about x, y and z, row by row.
inline std::array<float, 9> PoseRows(float ax, float ay, float az) {
  const float sx = std::sin(ax), cx = std::cos(ax), sy = std::sin(ay), cy = std::cos(ay),
              sz = std::sin(az), cz = std::cos(az);
  return {cz * cy, cz * sy * sx - sz * cx, sz * sx + cz * sy * cx,
          sz * cy, cz * cx + sz * sy * sx, sz * sy * cx - cz * sx,
          -sy,     cy * sx,                cy * cx};
}

// The depth ramp of the mesh passes at clip-space depth z.
inline float DepthRamp(float z) { return 1.0f - (z - 0.5f) / 0.4f; }

}  // namespace lvtest
