#pragma once
// The largest difference of two NV21 images: 256 for images of different sizes, otherwise
// over the luma and every chroma sample of the 4:2:0 frame, odd edges included.

#include <algorithm>
#include <cstddef>
#include <cstdlib>

#include "Lucernova/Image.h"

namespace lvtest {

inline int MaxDifferenceNV21(const Lucernova::Image& a, const Lucernova::Image& b) {
  if (a.width != b.width || a.height != b.height) return 256;
  int worst = 0;
  for (int y = 0; y < a.height; ++y) {
    for (int x = 0; x < a.width; ++x) {
      worst = std::max(worst, std::abs(a.plane0[static_cast<size_t>(y) * a.stride0 + x] -
                                       b.plane0[static_cast<size_t>(y) * b.stride0 + x]));
    }
  }
  for (int y = 0; y < (a.height + 1) / 2; ++y) {
    for (int x = 0; x < 2 * ((a.width + 1) / 2); ++x) {
      worst = std::max(worst, std::abs(a.plane1[static_cast<size_t>(y) * a.stride1 + x] -
                                       b.plane1[static_cast<size_t>(y) * b.stride1 + x]));
    }
  }
  return worst;
}

}  // namespace lvtest
