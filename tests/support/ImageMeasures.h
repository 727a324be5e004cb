#pragma once
// Texture measures of RGBA images over a box (any type with x0, y0, x1, y1, the last two
// exclusive), on the BT.601 luma; the box must keep the windows they read inside the image.

#include <cmath>
#include <cstddef>

#include "Lucernova/Image.h"

namespace lvtest {

// BT.601 luma of an RGBA pixel.
inline double Luma(const Lucernova::Image& rgba, int x, int y) {
  const unsigned char* p = rgba.plane0 + static_cast<size_t>(y) * rgba.stride0 + 4 * x;
  return 0.299 * p[0] + 0.587 * p[1] + 0.114 * p[2];
}

// Variance of the luma in the 7 x 7 window around each pixel, averaged over the box.
template <class Box>
double LocalVariance(const Lucernova::Image& rgba, const Box& box) {
  double total = 0.0;
  for (int y = box.y0; y < box.y1; ++y) {
    for (int x = box.x0; x < box.x1; ++x) {
      double sum = 0.0, squares = 0.0;
      for (int j = -3; j <= 3; ++j) {
        for (int i = -3; i <= 3; ++i) {
          const double v = Luma(rgba, x + i, y + j);
          sum += v;
          squares += v * v;
        }
      }
      const double mean = sum / 49.0;
      total += squares / 49.0 - mean * mean;
    }
  }
  return total / ((box.x1 - box.x0) * (box.y1 - box.y0));
}

// Mean magnitude of the central-difference luma gradient over the box.
template <class Box>
double MeanGradient(const Lucernova::Image& rgba, const Box& box) {
  double total = 0.0;
  for (int y = box.y0; y < box.y1; ++y) {
    for (int x = box.x0; x < box.x1; ++x) {
      const double gx = (Luma(rgba, x + 1, y) - Luma(rgba, x - 1, y)) / 2.0;
      const double gy = (Luma(rgba, x, y + 1) - Luma(rgba, x, y - 1)) / 2.0;
      total += std::sqrt(gx * gx + gy * gy);
    }
  }
  return total / ((box.x1 - box.x0) * (box.y1 - box.y0));
}

}  // namespace lvtest
