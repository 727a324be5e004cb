#pragma once
// Helpers shared by the image operations: geometry checks, destination preparation and the
// shaping of float outputs.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/LvaiImage.h"
#include "core/LvaiTensor.h"

namespace LVAI {
namespace detail {

inline bool IsYuv420(int format) { return format == NV12 || format == NV21 || format == I420; }

// Bytes per pixel of plane 0 for the packed and gray formats; 1 for the YUV luma planes.
inline int PixelBytes(int format) {
  switch (format) {
    case BGR:
    case RGB: return 3;
    case RGBA:
    case BGRA: return 4;
    default: return 1;
  }
}

// Pixels of every plane the format uses are present, with rows at least as long as the
// pixels they hold: the kernels may read whole rows.
inline bool HasPlanes(const Image& image) {
  if (image.empty() || image.width <= 0 || image.height <= 0 || image.plane0 == nullptr) return false;
  const int64_t w = image.width;
  switch (image.format) {
    case GRAY:
    case BGR:
    case RGB:
    case RGBA:
    case BGRA: return image.stride0 >= w * PixelBytes(image.format);
    case NV12:
    case NV21:
      return image.plane1 != nullptr && image.stride0 >= w && image.stride1 >= 2 * ((w + 1) / 2);
    case I420:
      return image.plane1 != nullptr && image.plane2 != nullptr && image.stride0 >= w &&
             image.stride1 >= (w + 1) / 2 && image.stride2 >= (w + 1) / 2;
    case I444:
      return image.plane1 != nullptr && image.plane2 != nullptr && image.stride0 >= w &&
             image.stride1 >= w && image.stride2 >= w;
    default: return false;
  }
}

inline bool Fits(const Image& dst, int width, int height, int format) {
  return !dst.empty() && dst.width == width && dst.height == height && dst.format == format;
}

// Runs `fill` on *dst when one is given, else on a new T, and returns what it filled (for
// *dst a copy sharing its storage). The returning forms of the operations go through it.
template <typename T, typename Fill>
T FillInto(T* dst, Fill&& fill) {
  if (dst != nullptr) {
    fill(*dst);
    return *dst;
  }
  T result;
  fill(result);
  return result;
}

// A destination that shares the source's pixels is let go first, so that nothing is
// written over the pixels being read.
inline void Detach(Image& dst, const Image& src) {
  if (dst.begin() != nullptr && dst.begin() == src.begin()) dst.release();
}

// Re-created with default strides unless it already fits; a fitting one only takes the
// orientation.
inline void Prepare(Image& dst, int width, int height, int format, int orientation) {
  if (Fits(dst, width, height, format)) {
    dst.orientation = orientation;
  } else {
    dst.create(width, height, format, orientation, 0, 0, 0);
  }
}

// Gives `tensor` the shape (reported by checkShape when refused) and, when the element
// count changes, storage for it (reuse allowed, 16-byte aligned). False, with the tensor
// left empty, when there are no elements to write or their storage cannot be had.
inline bool ShapeTensor(Tensor& tensor, const std::vector<int>& shape) {
  int64_t count = checkShape(shape) ? 1 : 0;
  for (const int dim : shape) count *= dim;
  if (count > 0 && count != tensor.count) tensor.allocate(static_cast<int>(count), true, 16);
  tensor.shape = shape;
  tensor.count = static_cast<int>(count);
  if (count > 0 && tensor.data == nullptr) {
    tensor.release();
    tensor.shape.clear();
    tensor.count = 0;
  }
  if (count == 0) tensor.release();
  return tensor.count > 0;
}

}  // namespace detail
}  // namespace LVAI
