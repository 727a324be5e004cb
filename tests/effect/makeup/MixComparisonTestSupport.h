#pragma once
// A drawn frame against the CPU mix of the frame and a cell's colour, for the makeup render
// tests: each pixel either unchanged or the mix, and the changes inside a rectangle of pixel
// centres.

#include <algorithm>
#include <cmath>

#include "tests/effect/brighten/SyntheticFaceFixture.h"

namespace lvtest {

struct Comparison {
  int mixed = 0;           // changed pixels that match the mix
  int wrong = 0;           // pixels that are neither unchanged nor the mix
  int outsideChanged = 0;  // changed pixels outside the allowed rectangle
};

struct PixelBox {
  float x0, y0, x1, y1;
  bool Holds(int x, int y) const {
    return x + 0.5f >= x0 && x + 0.5f <= x1 && y + 0.5f >= y0 && y + 0.5f <= y1;
  }
};

// `out` against `in`: each pixel unchanged (within a level) or in + (target(in) - in) * s
// (within two levels), the changes only inside `allowed`; pixels outside `only` not counted.
template <class Target>
Comparison Compare(const FloatImage& in, const FloatImage& out, Target target, float s,
                   const PixelBox& allowed, const PixelBox* only = nullptr) {
  constexpr float kLevel = 1.0f / 255.0f;
  Comparison result;
  for (int y = 0; y < in.height; ++y) {
    for (int x = 0; x < in.width; ++x) {
      float unchanged = 0.0f, mix = 0.0f;
      for (int c = 0; c < 3; ++c) {
        const float src = in.At(x, y, c);
        const float expected = src + (target(src, c) - src) * s;
        unchanged = std::max(unchanged, std::abs(out.At(x, y, c) - src));
        mix = std::max(mix, std::abs(out.At(x, y, c) - expected));
      }
      const bool same = unchanged <= kLevel + 1e-4f;
      if (!same && !allowed.Holds(x, y)) ++result.outsideChanged;
      if (only != nullptr && !only->Holds(x, y)) continue;
      if (!same && mix <= 2 * kLevel + 1e-4f) ++result.mixed;
      if (!same && mix > 2 * kLevel + 1e-4f) ++result.wrong;
    }
  }
  return result;
}

// The region a draw copied to the (black) back: how many of `back`'s pixels have a positive
// red channel, and how many of those lie outside `box` grown by `margin` pixels.
struct CopiedRegion {
  int copied = 0;
  int outside = 0;
};
inline CopiedRegion CopiedRegionOf(const FloatImage& back, const PixelBox& box, float margin) {
  const PixelBox grown{box.x0 - margin, box.y0 - margin, box.x1 + margin, box.y1 + margin};
  CopiedRegion region;
  for (int y = 0; y < back.height; ++y) {
    for (int x = 0; x < back.width; ++x) {
      if (back.At(x, y, 0) <= 0.0f) continue;
      ++region.copied;
      if (!grown.Holds(x, y)) ++region.outside;
    }
  }
  return region;
}

}  // namespace lvtest
