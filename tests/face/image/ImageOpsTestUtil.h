#pragma once
// Random face-analysis images with padded strides, and pixel access for the references.

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "core/LvaiImage.h"
#include "face/image/WarpKernels.h"

namespace lvtest {

inline const std::vector<int>& AllFaceFormats() {
  static const std::vector<int> formats = {LVAI::GRAY, LVAI::NV12, LVAI::NV21,
                                           LVAI::I420, LVAI::I444, LVAI::BGR,
                                           LVAI::RGB,  LVAI::RGBA, LVAI::BGRA};
  return formats;
}

struct Size2 {
  int width;
  int height;
};

// The sizes every fixed-point path is checked at.
inline const std::vector<Size2>& CheckSizes() {
  static const std::vector<Size2> sizes = {{1, 1}, {2, 2}, {7, 5}, {33, 17}};
  return sizes;
}

inline int BytesOf(int format) {
  switch (format) {
    case LVAI::BGR:
    case LVAI::RGB: return 3;
    case LVAI::RGBA:
    case LVAI::BGRA: return 4;
    default: return 1;
  }
}

// Every byte of the storage random, padding included; each stride a few bytes longer than
// its rows.
inline LVAI::Image RandomImage(int format, int width, int height, uint32_t seed, int pad = 5) {
  int s0 = width * BytesOf(format) + pad, s1 = 0, s2 = 0;
  switch (format) {
    case LVAI::NV12:
    case LVAI::NV21: s1 = 2 * ((width + 1) / 2) + pad + 1; break;
    case LVAI::I420: s1 = s2 = (width + 1) / 2 + pad; break;
    case LVAI::I444: s1 = s2 = width + pad + 2; break;
    default: break;
  }
  LVAI::Image image;
  EXPECT_TRUE(image.create(width, height, format, 1, s0, s1, s2));
  std::mt19937 rng(seed);
  for (int64_t i = 0; i < image.total(); ++i) image.plane0[i] = static_cast<uint8_t>(rng());
  return image;
}

inline uint8_t At(const uint8_t* plane, int stride, int x, int y, int bytes = 1, int c = 0) {
  return plane[static_cast<ptrdiff_t>(y) * stride + static_cast<ptrdiff_t>(x) * bytes + c];
}

// Rows of `bytes` x width bytes compared; the first difference is reported.
inline void ExpectPlaneEq(const uint8_t* expected, int expectedStride, const uint8_t* actual,
                          int actualStride, int rowBytes, int rows, const std::string& what) {
  for (int y = 0; y < rows; ++y) {
    for (int x = 0; x < rowBytes; ++x) {
      const int e = expected[static_cast<ptrdiff_t>(y) * expectedStride + x];
      const int a = actual[static_cast<ptrdiff_t>(y) * actualStride + x];
      if (e != a) {
        ADD_FAILURE() << what << ": byte " << x << " of row " << y << " is " << a << ", expected "
                      << e;
        return;
      }
    }
  }
}

// Runs `check` with the vector kernels and with the portable ones; restores the setting.
template <typename Check>
void WithEveryKernelPath(Check check) {
  const bool saved = LVAI::vectorKernelsUsed();
  for (const bool vector : {true, false}) {
    LVAI::useVectorKernels(vector);
    SCOPED_TRACE(vector ? "vector kernels" : "portable kernels");
    check();
  }
  LVAI::useVectorKernels(saved);
}

}  // namespace lvtest
