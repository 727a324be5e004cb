// 8-bit images to planar float tensors, and per-plane normalisation.

#include <cstddef>
#include <cstdint>

#include "core/LvaiError.h"
#include "face/image/ImageOps.h"
#include "face/image/ImageOpsInternal.h"

namespace LVAI {

namespace {

// Returned when the tensor has no storage, as distinct from the -1 Run gives for a source without
// its planes. Callers here only compare the result with 0.
constexpr int kNoElements = -100;

// Each output value is its own function of the pixel's kBytes bytes: `Out` writes the
// planes of one pixel. Unpadded images are one long row.
template <int kBytes, typename Out>
int ConvertRows(const uint8_t* plane, int width, int height, int stride, Tensor& dst, Out out) {
  // Only the presence of storage is checked, not its size. The caller must have shaped dst for as
  // many planes as `out` writes.
  if (dst.count <= 0 || dst.data == nullptr) return kNoElements;
  const ptrdiff_t planeSize = static_cast<ptrdiff_t>(width) * height;
  int rows = height, columns = width;
  // For example, 640 x 480 BGR with stride 1920 is walked as one row of 307200 pixels; with stride
  // 1924 it stays 480 rows of 640.
  if (stride == width * kBytes) {
    rows = 1;
    columns = width * height;
  }
  float* base = dst.data;
  // Runs on across rows without a reset, so source padding never reaches the output: pixel (x, y)
  // lands at y * width + x in each plane.
  ptrdiff_t index = 0;
  for (int y = 0; y < rows; ++y) {
    const uint8_t* p = plane + static_cast<ptrdiff_t>(y) * stride;
    for (int x = 0; x < columns; ++x, p += kBytes, ++index) out(p, base + index, planeSize);
  }
  return 0;
}

// Keeps the 0..255 range; any scaling is a separate step, as in normalizePlanes.
float F(uint8_t v) { return static_cast<float>(v); }

int cvtC1ToFp(const uint8_t* p, int w, int h, int s, Tensor& t) {
  return ConvertRows<1>(p, w, h, s, t, [](const uint8_t* q, float* o, ptrdiff_t) { o[0] = F(q[0]); });
}
int cvtC1ToFpC3(const uint8_t* p, int w, int h, int s, Tensor& t) {
  return ConvertRows<1>(p, w, h, s, t, [](const uint8_t* q, float* o, ptrdiff_t n) {
    // Repeats the gray sample in three planes, so the tensor needs three channels even though the
    // source has one.
    o[0] = o[n] = o[2 * n] = F(q[0]);
  });
}
template <int kBytes, int k0, int k1, int k2>
int Planes3(const uint8_t* p, int w, int h, int s, Tensor& t) {
  // kBytes only sets the step between pixels, while k0..k2 pick the byte for each plane. With
  // kBytes 4 and offsets 0..2 the alpha byte is skipped.
  return ConvertRows<kBytes>(p, w, h, s, t, [](const uint8_t* q, float* o, ptrdiff_t n) {
    o[0] = F(q[k0]);
    o[n] = F(q[k1]);
    o[2 * n] = F(q[k2]);
  });
}
template <int k0, int k1, int k2, int k3>
int Planes4(const uint8_t* p, int w, int h, int s, Tensor& t) {
  return ConvertRows<4>(p, w, h, s, t, [](const uint8_t* q, float* o, ptrdiff_t n) {
    o[0] = F(q[k0]);
    o[n] = F(q[k1]);
    o[2 * n] = F(q[k2]);
    o[3 * n] = F(q[k3]);
  });
}
// Luma without a rounding term: floor((77 R + 150 G + 29 B) / 256).
template <int kBytes, int kR, int kB>
int GrayOf(const uint8_t* p, int w, int h, int s, Tensor& t) {
  return ConvertRows<kBytes>(p, w, h, s, t, [](const uint8_t* q, float* o, ptrdiff_t) {
    // The weights add up to 256, so white stays 255 and nothing exceeds it. Pure red gives 77 *
    // 255 = 19635, and 19635 >> 8 = 76. Green is byte 1 in every packed order, hence no parameter
    // for it.
    o[0] = static_cast<float>((77 * q[kR] + 150 * q[1] + 29 * q[kB]) >> 8);
  });
}

// The plain kernels keep the source's byte order in the planes; the Swap ones exchange the first
// and third, which turns BGR into RGB and back.
int cvtC3ToFp(const uint8_t* p, int w, int h, int s, Tensor& t) { return Planes3<3, 0, 1, 2>(p, w, h, s, t); }
int cvtC3ToFpSwap(const uint8_t* p, int w, int h, int s, Tensor& t) { return Planes3<3, 2, 1, 0>(p, w, h, s, t); }
int cvtRgbToGrayFp(const uint8_t* p, int w, int h, int s, Tensor& t) { return GrayOf<3, 0, 2>(p, w, h, s, t); }
int cvtBgrToGrayFp(const uint8_t* p, int w, int h, int s, Tensor& t) { return GrayOf<3, 2, 0>(p, w, h, s, t); }
int cvtC4ToFp(const uint8_t* p, int w, int h, int s, Tensor& t) { return Planes4<0, 1, 2, 3>(p, w, h, s, t); }
// Alpha stays in the last plane; only red and blue trade places.
int cvtC4ToFpSwap(const uint8_t* p, int w, int h, int s, Tensor& t) { return Planes4<2, 1, 0, 3>(p, w, h, s, t); }
int cvtC4ToFpC3(const uint8_t* p, int w, int h, int s, Tensor& t) { return Planes3<4, 0, 1, 2>(p, w, h, s, t); }
int cvtC4ToFpC3Swap(const uint8_t* p, int w, int h, int s, Tensor& t) { return Planes3<4, 2, 1, 0>(p, w, h, s, t); }
int cvtRgbaToGrayFp(const uint8_t* p, int w, int h, int s, Tensor& t) { return GrayOf<4, 0, 2>(p, w, h, s, t); }
int cvtBgraToGrayFp(const uint8_t* p, int w, int h, int s, Tensor& t) { return GrayOf<4, 2, 0>(p, w, h, s, t); }

int Channels(int format) {
  switch (format) {
    case GRAY: return 1;
    case I444:
    case BGR:
    case RGB: return 3;
    case RGBA:
    case BGRA: return 4;
    // Formats such as NV12 have no tensor layout here. Zero makes cvtToFp refuse them before it
    // touches dst.
    default: return 0;
  }
}

bool IsYuv(int format) { return format == NV12 || format == NV21 || format == I420 || format == I444; }

// The kernels read whole rows of plane 0: a source without them converts nothing.
int Run(int (*kernel)(const uint8_t*, int, int, int, Tensor&), const Image& src, Tensor& dst) {
  // HasPlanes also requires strides that cover a full row, which the row walk in ConvertRows
  // relies on.
  if (!detail::HasPlanes(src)) return -1;
  return kernel(src.plane0, src.width, src.height, src.stride0, dst);
}

void ToPlanarYuv(const Image& src, Tensor& dst) {
  Image yuv;
  if (src.format == I444) {
    yuv = src;
  } else if (cvtColor(src, yuv, I444) != 0) {
    // cvtToFp has already shaped dst, so a failed conversion leaves a shaped tensor whose elements
    // were not written.
    return;
  }
  if (!detail::HasPlanes(yuv) || dst.count <= 0 || dst.data == nullptr) return;
  // One size serves all three planes because I444 chroma is not subsampled. The strides may still
  // differ, so each plane is walked with its own.
  const ptrdiff_t planeSize = static_cast<ptrdiff_t>(yuv.width) * yuv.height;
  const unsigned char* planes[3] = {yuv.plane0, yuv.plane1, yuv.plane2};
  const int strides[3] = {yuv.stride0, yuv.stride1, yuv.stride2};
  for (int c = 0; c < 3; ++c) {
    float* out = dst.data + c * planeSize;
    for (int y = 0; y < yuv.height; ++y) {
      const unsigned char* row = planes[c] + static_cast<ptrdiff_t>(y) * strides[c];
      for (int x = 0; x < yuv.width; ++x) *out++ = F(row[x]);
    }
  }
}

// BGR and RGB planes from a YUV source go through an RGBA image.
void ToColourPlanes(const Image& src, Tensor& dst, PixelFormat format) {
  const bool bgr = format == BGR;
  Image rgba;
  // Points at either the caller's image or the local `rgba`, which must therefore outlive the
  // switch below.
  const Image* from = &src;
  if (IsYuv(src.format)) {
    if (cvtColor(src, rgba, RGBA) != 0) return;
    from = &rgba;
  }
  // Bytes already in the wanted order use the plain kernel, others the Swap one. BGR planes from
  // RGBA take bytes 2, 1, 0, so blue comes first.
  switch (from->format) {
    case GRAY: Run(cvtC1ToFpC3, *from, dst); break;
    case BGR: Run(bgr ? cvtC3ToFp : cvtC3ToFpSwap, *from, dst); break;
    case RGB: Run(bgr ? cvtC3ToFpSwap : cvtC3ToFp, *from, dst); break;
    case RGBA: Run(bgr ? cvtC4ToFpC3Swap : cvtC4ToFpC3, *from, dst); break;
    case BGRA: Run(bgr ? cvtC4ToFpC3 : cvtC4ToFpC3Swap, *from, dst); break;
    default: logError("Un impl cvtToFp: %d", from->format); break;
  }
}

void FillPlane(Tensor& dst, int plane, float value) {
  // The plane size is read from the shape, so only {channels, height, width} tensors are filled.
  // `plane` is not checked and must be below shape[0].
  if (dst.count <= 0 || dst.data == nullptr || dst.shape.size() != 3) return;
  const ptrdiff_t n = static_cast<ptrdiff_t>(dst.shape[1]) * dst.shape[2];
  float* p = dst.data + plane * n;
  for (ptrdiff_t i = 0; i < n; ++i) p[i] = value;
}

}  // namespace

void cvtToFp(const Image& src, Tensor& dst, PixelFormat format) {
  const int channels = Channels(format);
  if (channels == 0) {
    logError("Un impl cvtToFp: %d", static_cast<int>(format));
    return;
  }
  // Without storage for the elements the tensor stays empty and nothing is written.
  if (!detail::ShapeTensor(dst, {channels, src.height, src.width})) return;
  switch (format) {
    case GRAY:
      switch (src.format) {
        case GRAY:
        case NV12:
        case NV21:
        case I420:
        // Plane 0 of the YUV formats is luma, which serves as gray without conversion; the chroma
        // planes are not read.
        case I444: Run(cvtC1ToFp, src, dst); break;
        case BGR: Run(cvtBgrToGrayFp, src, dst); break;
        case RGB: Run(cvtRgbToGrayFp, src, dst); break;
        case RGBA: Run(cvtRgbaToGrayFp, src, dst); break;
        case BGRA: Run(cvtBgraToGrayFp, src, dst); break;
        default: logError("Un impl cvtToFp: %d", src.format); break;
      }
      break;
    case I444: ToPlanarYuv(src, dst); break;
    case BGR:
    case RGB: ToColourPlanes(src, dst, format); break;
    case RGBA:
      switch (src.format) {
        case BGR:
          // The three-byte kernel leaves plane 3 unwritten, so it is filled with opaque alpha, and
          // only once the colour planes have been written.
          if (Run(cvtC3ToFpSwap, src, dst) == 0) FillPlane(dst, 3, 255.0f);
          break;
        case RGB:
          if (Run(cvtC3ToFp, src, dst) == 0) FillPlane(dst, 3, 255.0f);
          break;
        case RGBA: Run(cvtC4ToFp, src, dst); break;
        case BGRA: Run(cvtC4ToFpSwap, src, dst); break;
        default: logError("Un impl cvtColor: %d", src.format); break;
      }
      break;
    // Only BGRA gets here, since formats without a channel count returned earlier. It accepts
    // four-byte sources only, so alpha always comes from the source.
    default:  // BGRA
      switch (src.format) {
        case RGBA: Run(cvtC4ToFpSwap, src, dst); break;
        case BGRA: Run(cvtC4ToFp, src, dst); break;
        default: logError("Un impl cvtColor: %d", src.format); break;
      }
      break;
  }
}

Tensor cvtToFp(const Image& src, PixelFormat format, Tensor* dst) {
  return detail::FillInto(dst, [&](Tensor& out) { cvtToFp(src, out, format); });
}

void normalizePlanes(float* data, int channels, int height, int width, const float* mean,
                     const float* scale) {
  // With neither array there is nothing to apply, and the data stays as it is.
  if (data == nullptr || (mean == nullptr && scale == nullptr) || channels <= 0 || height <= 0 ||
      width <= 0) {
    return;
  }
  const ptrdiff_t n = static_cast<ptrdiff_t>(height) * width;
  for (int c = 0; c < channels; ++c) {
    float* p = data + c * n;
    // The choice is made once per plane, which keeps the inner loops free of branches. Each array
    // given must hold `channels` entries.
    if (mean != nullptr && scale != nullptr) {
      const float m = mean[c], s = scale[c];
      // The mean is in sample units because it is subtracted before scaling: 200 with mean 100 and
      // scale 0.5 gives 50. Working in place, a second call would normalise again.
      for (ptrdiff_t i = 0; i < n; ++i) p[i] = (p[i] - m) * s;
    } else if (mean != nullptr) {
      const float m = mean[c];
      for (ptrdiff_t i = 0; i < n; ++i) p[i] = p[i] - m;
    } else {
      const float s = scale[c];
      for (ptrdiff_t i = 0; i < n; ++i) p[i] = p[i] * s;
    }
  }
}

}  // namespace LVAI
