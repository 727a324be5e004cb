#pragma once
// Image fixtures of the bridge tests: owned images whose bytes follow a pattern, and the
// bytes of one plane read row by row.

#include <cstdint>
#include <vector>

#include "Lucernova/Image.h"

namespace lvtest {

// An owned image of the format whose bytes follow a pattern (so every plane differs).
inline Lucernova::Image PatternImage(Lucernova::Image::ImageFormat format, int width, int height,
                                     int orientation = 1) {
  Lucernova::Image image(width, height, format, orientation);
  for (int64_t k = 0; k < image.total(); ++k)
    image.plane0[k] = static_cast<unsigned char>((k * 37 + 11) % 251);
  return image;
}

// Bytes of one plane row by row, `rowBytes` per row.
inline std::vector<unsigned char> PlaneBytes(const unsigned char* plane, int stride, int rowBytes,
                                             int rows) {
  std::vector<unsigned char> bytes;
  for (int y = 0; y < rows; ++y)
    bytes.insert(bytes.end(), plane + y * stride, plane + y * stride + rowBytes);
  return bytes;
}

}  // namespace lvtest
