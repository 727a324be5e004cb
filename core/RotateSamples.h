#pragma once
// A plane of kUnit-byte samples (3-byte pixels, chroma pairs, 4-byte pixels at strides of
// no whole pixel) turned clockwise sample by sample, for the layouts libyuv's rotations
// cannot take.

#include <libyuv/rotate.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace LVCore {

// Width and height are the source's; `srcStride` may be negative (a flipped source given
// by its last row). The output is height x width for 90 and 270 degrees.
template <size_t kUnit>
void RotateSamples(const uint8_t* src, ptrdiff_t srcStride, uint8_t* dst, int dstStride,
                   int width, int height, libyuv::RotationMode mode) {
  const ptrdiff_t ss = srcStride;
  const ptrdiff_t unit = static_cast<ptrdiff_t>(kUnit);
  const bool swaps = mode == libyuv::kRotate90 || mode == libyuv::kRotate270;
  const int outWidth = swaps ? height : width;
  const int outHeight = swaps ? width : height;
  for (int y = 0; y < outHeight; ++y) {
    // The source sample of output column 0 in this row, and the step between columns.
    const uint8_t* from = nullptr;
    ptrdiff_t step = 0;
    switch (mode) {
      case libyuv::kRotate90:
        from = src + (height - 1) * ss + y * unit;
        step = -ss;
        break;
      case libyuv::kRotate180:
        from = src + (height - 1 - y) * ss + (width - 1) * unit;
        step = -unit;
        break;
      case libyuv::kRotate270:
        from = src + (width - 1 - y) * unit;
        step = ss;
        break;
      default:
        from = src + y * ss;
        step = unit;
        break;
    }
    uint8_t* to = dst + static_cast<ptrdiff_t>(y) * dstStride;
    for (int x = 0; x < outWidth; ++x, from += step, to += unit) std::memcpy(to, from, kUnit);
  }
}

}  // namespace LVCore
