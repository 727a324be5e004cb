#pragma once
// The CPU addresses of a Mat's images as the image operations walk them: packed images one
// after another without gaps; for the semi-planar formats the n luma planes, then the n
// chroma planes. Each address is checked against the sizes the Mat reports first.

#include <cstddef>
#include <cstdint>

#include "lvnet/core/Mat.h"

namespace LVNet {

bool IsSemiPlanarFormat(int32_t format);

struct MatPlanes {
  int32_t batch = 0;
  int32_t rows = 0;
  int32_t cols = 0;
  int32_t pixelBytes = 0;
  uint8_t* data = nullptr;
  int32_t rowBytes = 0;  // packed: cols x pixel bytes; semi-planar: the luma row stride
  uint8_t* chroma = nullptr;  // semi-planar only
  int32_t chromaRows = 0;
  int32_t chromaCols = 0;

  int32_t chromaStride() const { return chromaCols * 2; }
  uint8_t* image(int32_t m) const {
    return data + static_cast<ptrdiff_t>(m) * rows * rowBytes;
  }
  uint8_t* chromaImage(int32_t m) const {
    return chroma + static_cast<ptrdiff_t>(m) * chromaRows * chromaStride();
  }
};

// Fills `planes` for `mat` (reading GL storage back first). False when the pixels cannot be
// addressed on the CPU or lie outside what the Mat holds; a semi-planar Mat without a chroma
// plane is refused only when `needChroma`.
bool MatPlanesOf(const Mat& mat, bool needChroma, MatPlanes* planes);

}  // namespace LVNet
