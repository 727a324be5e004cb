#pragma once
// The image operations that prepare network inputs: colour conversion, conversion to float
// tensors, resize, rotation between orientations and affine warps. Each operation that
// makes an image or a tensor has a filling form (destination by reference) and a
// value-returning form (optional destination pointer; the result is a copy of the filled
// destination and shares its buffer). A destination is re-created unless its size and
// format already fit, and then keeps its buffer. Matrices are six floats, row-major 2 x 3,
// mapping source pixels forward to destination pixels. Failures are reported under the
// tag "KelAI" and return -1 (or leave the destination as the operation's rules say).

#include "core/LvaiImage.h"
#include "core/LvaiTensor.h"
#include "face/image/WarpKernels.h"

namespace LVAI {

// ---- Colour conversion (full-range BT.601) ----
// 0, or -1 for an unsupported format pair or a source without its planes. The same format
// and gray from YUV share the source's pixels.
int cvtColor(const Image& src, Image& dst, PixelFormat format);
Image cvtColor(const Image& src, PixelFormat format, Image* dst = nullptr);

// ---- Float tensors: {channels, height, width}, samples 0..255 ----
void cvtToFp(const Image& src, Tensor& dst, PixelFormat format);
Tensor cvtToFp(const Image& src, PixelFormat format, Tensor* dst = nullptr);
// In place, plane by plane: (x - mean) * scale; either array may be null.
void normalizePlanes(float* data, int channels, int height, int width, const float* mean,
                     const float* scale);

// ---- Resize and rotation ----
void resize(const Image& src, Image& dst, int width, int height);
Image resize(const Image& src, int width, int height, Image* dst = nullptr);
// Rearranges the pixels for `orientation` (1..8) and records it: 0, or -1.
int rotation(const Image& src, Image& dst, const int& orientation);
Image rotate(const Image& src, int orientation, Image* dst = nullptr);
// The transform code 1..8 that takes orientation `from` to `to`; codes outside 1..8 read as 1.
int orientationTransform(int from, int to);

// ---- Affine warps ----
// Into an image of the source's format; with keepFormat false, 4:2:0 sources give I444.
// Outside the source: 0 in luma and colour, 128 in chroma.
void warpAffineCv(const Image& src, Image& dst, int width, int height, const float* matrix,
                  bool keepFormat);
Image warpAffineCv(const Image& src, int width, int height, const float* matrix,
                   Image* dst = nullptr, bool keepFormat = true);
void warpAffineFixed(const Image& src, Image& dst, int width, int height, const float* matrix,
                     bool keepFormat);
Image warpAffineFixed(const Image& src, int width, int height, const float* matrix,
                      Image* dst = nullptr, bool keepFormat = true);
// Warped and delivered in `format`; NV12 / NV21 to packed colour in one fused pass.
void warpAffineToFormat(const Image& src, Image& dst, PixelFormat format, int width, int height,
                        const float* matrix);
Image warpAffineToFormat(const Image& src, int width, int height, PixelFormat format,
                         const float* matrix, Image* dst = nullptr);
// Into a {3, height, width} float tensor whose planes are in `order` (BGR or RGB).
void warpToFPCv(const Image& src, Tensor& out, PixelFormat order, int width, int height,
                const float* matrix, bool keepFormat);
Tensor warpToFPCv(const Image& src, PixelFormat order, int width, int height, const float* matrix,
                  Tensor* dst = nullptr, bool keepFormat = true);
void warpToFPFixed(const Image& src, Tensor& out, PixelFormat order, int width, int height,
                   const float* matrix, bool keepFormat);
Tensor warpToFPFixed(const Image& src, PixelFormat order, int width, int height,
                     const float* matrix, Tensor* dst = nullptr, bool keepFormat = true);

// The tensor operations under the names the classifiers use.
inline Tensor warpToTensor(const Image& src, PixelFormat order, int width, int height,
                           const float* matrix, Tensor* dst = nullptr, bool keepFormat = true) {
  return warpToFPFixed(src, order, width, height, matrix, dst, keepFormat);
}
inline void normalizeTensor(float* data, int channels, int height, int width, const float* mean,
                            const float* scale) {
  normalizePlanes(data, channels, height, width, mean, scale);
}
// The image operations under the names the identity detectors use.
inline Image warpImage(const Image& src, int width, int height, const float* matrix,
                       Image* dst = nullptr, bool keepFormat = true) {
  return warpAffineFixed(src, width, height, matrix, dst, keepFormat);
}
inline Image convertImage(const Image& src, PixelFormat format, Image* dst = nullptr) {
  return cvtColor(src, format, dst);
}

}  // namespace LVAI
