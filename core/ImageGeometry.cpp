// The geometric members of ImageUtils: resize, rotate and the warps.

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include <libyuv/planar_functions.h>
#include <libyuv/rotate.h>
#include <libyuv/rotate_argb.h>
#include <libyuv/scale.h>
#include <libyuv/scale_argb.h>
#include <libyuv/scale_uv.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <exception>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <stdexcept>

#include "Lucernova/ImageUtils.h"
#include "config/log/Log.h"
#include "core/Orientation.h"
#include "core/RotateSamples.h"
#include "core/ScratchBuffer.h"

namespace {

using Lucernova::Image;
using Lucernova::ImageUtils;

// libyuv's scalers refuse larger sources; the ones that return nothing are checked here.
constexpr int kMaxScaleSource = 32768;

int HalfUp(int value) { return (value + 1) / 2; }

// Every plane the format has is present.
bool HasPlanes(const Image& image) {
  switch (image.format) {
    case Image::kImageFormat_NV12:
    case Image::kImageFormat_NV21:
    case Image::kImageFormat_P010: return image.plane0 != nullptr && image.plane1 != nullptr;
    case Image::kImageFormat_I420:
    case Image::kImageFormat_YV12:
    case Image::kImageFormat_I422:
      return image.plane0 != nullptr && image.plane1 != nullptr && image.plane2 != nullptr;
    default: return image.plane0 != nullptr;
  }
}

// A source the geometry functions can read: pixels, a positive size, the format's planes.
bool IsReadable(const Image& image) {
  return !image.empty() && image.width > 0 && image.height > 0 && HasPlanes(image);
}

// The meaningful bytes per row and the rows of each plane; unused planes are zero.
struct PlaneLayout {
  size_t rowBytes[3];
  int rows[3];
};

PlaneLayout LayoutOf(Image::ImageFormat format, int w, int h) {
  const size_t wide = static_cast<size_t>(w);
  const size_t half = static_cast<size_t>(HalfUp(w));
  switch (format) {
    case Image::kImageFormat_GRAY: return {{wide, 0, 0}, {h, 0, 0}};
    case Image::kImageFormat_RGBA:
    case Image::kImageFormat_BGRA:
    case Image::kImageFormat_BGR10A2:
    case Image::kImageFormat_RGB10A2: return {{4 * wide, 0, 0}, {h, 0, 0}};
    case Image::kImageFormat_RGB:
    case Image::kImageFormat_BGR: return {{3 * wide, 0, 0}, {h, 0, 0}};
    case Image::kImageFormat_NV12:
    case Image::kImageFormat_NV21: return {{wide, 2 * half, 0}, {h, HalfUp(h), 0}};
    case Image::kImageFormat_P010: return {{2 * wide, 4 * half, 0}, {h, HalfUp(h), 0}};
    case Image::kImageFormat_I420:
    case Image::kImageFormat_YV12: return {{wide, half, half}, {h, HalfUp(h), HalfUp(h)}};
    case Image::kImageFormat_I422: return {{wide, half, half}, {h, h, h}};
    case Image::kImageFormat_YUY2: return {{4 * half, 0, 0}, {h, 0, 0}};
    default: return {{0, 0, 0}, {0, 0, 0}};
  }
}

// A view of this thread's scratch memory in `slot`, rows packed, or an empty image when
// the memory cannot be had. Valid until the slot is taken again on this thread.
Image ScratchImage(LVCore::ScratchSlot slot, Image::ImageFormat format, int w, int h,
                   int orientation) {
  const PlaneLayout layout = LayoutOf(format, w, h);
  size_t bytes = 0;
  for (int p = 0; p < 3; ++p) bytes += layout.rowBytes[p] * static_cast<size_t>(layout.rows[p]);
  if (bytes == 0) return Image();
  for (size_t rowBytes : layout.rowBytes) {
    if (rowBytes > static_cast<size_t>(INT32_MAX)) return Image();
  }
  uint8_t* memory = LVCore::ThreadScratch(slot, bytes);
  if (memory == nullptr) return Image();
  uint8_t* planes[3] = {memory, nullptr, nullptr};
  for (int p = 1; p < 3; ++p) {
    if (layout.rowBytes[p] == 0) break;
    planes[p] = planes[p - 1] + layout.rowBytes[p - 1] * static_cast<size_t>(layout.rows[p - 1]);
  }
  const int s0 = static_cast<int>(layout.rowBytes[0]);
  const int s1 = static_cast<int>(layout.rowBytes[1]);
  const int s2 = static_cast<int>(layout.rowBytes[2]);
  if (format == Image::kImageFormat_YV12) {
    return Image::create_yv12(w, h, planes[0], planes[1], planes[2], orientation, s0, s1, s2);
  }
  return Image::create_any(w, h, format, orientation, planes[0], s0, planes[1], s1, planes[2],
                           s2);
}

// The source itself, or a copy in scratch memory when `dst` is written in place and holds
// the same pixels (one image, or views of one buffer). A destination that is recreated
// leaves the source's pixels with the shared copy returned here.
Image WorkingCopy(const Image& src, const Image& dst, bool dstKept) {
  const bool aliased = &src == &dst || (src.plane0 != nullptr && src.plane0 == dst.plane0);
  if (!aliased || !dstKept) return src;
  Image copy = ScratchImage(LVCore::ScratchSlot::kGeometry2, src.format, src.width, src.height,
                            src.orientation);
  if (copy.empty()) {
    LV_LOGE(LV_TAG_SDK, "[%s][%d] no memory for a copy of a %dx%d source", __FUNCTION__,
            __LINE__, src.width, src.height);
    return copy;
  }
  const PlaneLayout layout = LayoutOf(src.format, src.width, src.height);
  const uint8_t* from[3] = {src.plane0, src.plane1, src.plane2};
  const int fromStride[3] = {src.stride0, src.stride1, src.stride2};
  uint8_t* to[3] = {copy.plane0, copy.plane1, copy.plane2};
  const int toStride[3] = {copy.stride0, copy.stride1, copy.stride2};
  for (int p = 0; p < 3 && layout.rowBytes[p] != 0; ++p) {
    libyuv::CopyPlane(from[p], fromStride[p], to[p], toStride[p],
                      static_cast<int>(layout.rowBytes[p]), layout.rows[p]);
  }
  return copy;
}

// The existing destination fits and keeps its storage.
bool Fits(const Image& dst, int width, int height, Image::ImageFormat format) {
  return !dst.empty() && dst.width == width && dst.height == height && dst.format == format;
}

libyuv::RotationMode ModeOf(int degrees) {
  switch (degrees) {
    case 90: return libyuv::kRotate90;
    case 180: return libyuv::kRotate180;
    case 270: return libyuv::kRotate270;
    default: return libyuv::kRotate0;
  }
}

// A plane of kUnit-byte samples rotated sample by sample, for strides the libyuv paths
// below cannot take. Same conventions as libyuv: width and height are the source's, a
// negative height flips it first.
template <size_t kUnit>
int RotateInterleavedPlane(const uint8_t* src, int srcStride, uint8_t* dst, int dstStride,
                           int width, int height, libyuv::RotationMode mode) {
  if (src == nullptr || dst == nullptr || width <= 0 || height == 0) return -1;
  ptrdiff_t ss = srcStride;
  if (height < 0) {
    height = -height;
    src += (height - 1) * ss;
    ss = -ss;
  }
  LVCore::RotateSamples<kUnit>(src, ss, dst, dstStride, width, height, mode);
  return 0;
}

// Source columns per band of a quarter turn of byte pairs: the split planes of one band
// stay in cache between the turn and the merge.
constexpr int kPairBandColumns = 128;

// A plane of interleaved byte pairs (NV12 / NV21 chroma) rotated with libyuv's SIMD rows:
// plain copies and mirrors, and quarter turns that split, turn and merge one band of source
// columns at a time. Same conventions as libyuv.
int RotateBytePairs(const uint8_t* src, int srcStride, uint8_t* dst, int dstStride, int width,
                    int height, libyuv::RotationMode mode) {
  if (src == nullptr || dst == nullptr || width <= 0 || height == 0) return -1;
  if (mode == libyuv::kRotate0) {
    libyuv::CopyPlane(src, srcStride, dst, dstStride, 2 * width, height);
    return 0;
  }
  if (mode == libyuv::kRotate180) {
    // A half turn is a mirror of the flipped rows; a flip first leaves only the mirror.
    libyuv::MirrorUVPlane(src, srcStride, dst, dstStride, width, -height);
    return 0;
  }
  if (height < 0) {
    height = -height;
    src += static_cast<ptrdiff_t>(height - 1) * srcStride;
    srcStride = -srcStride;
  }
  const int band = width < kPairBandColumns ? width : kPairBandColumns;
  const size_t planeBytes = static_cast<size_t>(band) * static_cast<size_t>(height);
  uint8_t* u = LVCore::ThreadScratch(LVCore::ScratchSlot::kGeometry1, 2 * planeBytes);
  if (u == nullptr) {
    LV_LOGE(LV_TAG_SDK, "[%s][%d] no memory for a %dx%d chroma band", __FUNCTION__, __LINE__,
            band, height);
    return -1;
  }
  uint8_t* v = u + planeBytes;
  for (int x = 0; x < width; x += band) {
    const int columns = width - x < band ? width - x : band;
    // Source column c becomes destination row c (90) or width - 1 - c (270).
    const int firstRow = mode == libyuv::kRotate90 ? x : width - x - columns;
    if (libyuv::SplitRotateUV(src + 2 * static_cast<ptrdiff_t>(x), srcStride, u, height, v,
                              height, columns, height, mode) != 0) {
      return -1;
    }
    libyuv::MergeUVPlane(u, height, v, height, dst + static_cast<ptrdiff_t>(firstRow) * dstStride,
                         dstStride, height, columns);
  }
  return 0;
}

// A plane of 4-byte samples (P010 chroma pairs) rotated as ARGB pixels; libyuv's ARGB
// paths need strides in whole pixels, other strides go sample by sample.
int RotateQuadSamples(const uint8_t* src, int srcStride, uint8_t* dst, int dstStride, int width,
                      int height, libyuv::RotationMode mode) {
  if (srcStride % 4 != 0 || dstStride % 4 != 0) {
    return RotateInterleavedPlane<4>(src, srcStride, dst, dstStride, width, height, mode);
  }
  return libyuv::ARGBRotate(src, srcStride, dst, dstStride, width, height, mode);
}

uint16_t* Samples16(uint8_t* plane) { return reinterpret_cast<uint16_t*>(plane); }

// One output row of interleaved 16-bit sample pairs at exactly half size: each sample the
// mean of its 2 x 2 block rounded half to even, which is what OpenCV's bilinear resize gives
// at exactly half size (it takes its area path there), without its thread pool.
void HalvePairRow16(const uint16_t* row0, const uint16_t* row1, uint16_t* dst, int pairs) {
  int x = 0;
#if defined(__SSE2__)
  const __m128i zero = _mm_setzero_si128();
  const __m128i one = _mm_set1_epi32(1);
  const __m128i flip32 = _mm_set1_epi32(0x8000);
  const __m128i flip16 = _mm_set1_epi16(static_cast<int16_t>(0x8000));
  // Four output pairs from eight input pairs of each row.
  for (; x + 4 <= pairs; x += 4) {
    __m128i out[2];
    for (int k = 0; k < 2; ++k) {
      const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row0 + 4 * x + 8 * k));
      const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row1 + 4 * x + 8 * k));
      // U0 V0 U1 V1 and U2 V2 U3 V3 of both rows, added as 32-bit lanes.
      const __m128i lo = _mm_add_epi32(_mm_unpacklo_epi16(a, zero), _mm_unpacklo_epi16(b, zero));
      const __m128i hi = _mm_add_epi32(_mm_unpackhi_epi16(a, zero), _mm_unpackhi_epi16(b, zero));
      const __m128i sums = _mm_add_epi32(_mm_unpacklo_epi64(lo, hi), _mm_unpackhi_epi64(lo, hi));
      // Means up to 65535 pack through the signed saturating pack shifted by 32768.
      // (sum + 1 + (sum / 4 odd)) / 4 rounds a quarter of the sum half to even.
      const __m128i odd = _mm_and_si128(_mm_srli_epi32(sums, 2), one);
      const __m128i mean = _mm_srli_epi32(_mm_add_epi32(_mm_add_epi32(sums, one), odd), 2);
      out[k] = _mm_sub_epi32(mean, flip32);
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 2 * x),
                     _mm_xor_si128(_mm_packs_epi32(out[0], out[1]), flip16));
  }
#endif
  for (; x < pairs; ++x) {
    for (int c = 0; c < 2; ++c) {
      const uint32_t sum = static_cast<uint32_t>(row0[4 * x + c]) + row0[4 * x + 2 + c] +
                           row1[4 * x + c] + row1[4 * x + 2 + c];
      dst[2 * x + c] = static_cast<uint16_t>((sum + 1 + ((sum >> 2) & 1)) >> 2);
    }
  }
}

cv::Mat PlaneMat(const uint8_t* plane, int width, int height, int stride, int channels) {
  return cv::Mat(height, width, CV_8UC(channels), const_cast<uint8_t*>(plane),
                 static_cast<size_t>(stride));
}

// The matrix OpenCV gets for one plane: 2 x 3 (affine) or 3 x 3 (perspective), in double.
// A half-resolution chroma plane uses the luma map conjugated by the half scale: halved
// translation and, for a perspective map, doubled projective terms.
cv::Mat WarpMatrix(const float* matrix, bool perspective, bool chroma) {
  cv::Mat m(perspective ? 3 : 2, 3, CV_64F);
  for (int i = 0; i < m.rows * 3; ++i) m.at<double>(i / 3, i % 3) = matrix[i];
  if (chroma) {
    m.at<double>(0, 2) /= 2.0;
    m.at<double>(1, 2) /= 2.0;
    if (perspective) {
      m.at<double>(2, 0) *= 2.0;
      m.at<double>(2, 1) *= 2.0;
    }
  }
  return m;
}

// Warps one plane into caller-sized memory; OpenCV must not replace the destination.
void WarpPlane(const cv::Mat& src, cv::Mat& dst, const cv::Mat& m, bool perspective, int border,
               const cv::Scalar& borderValue) {
  const uint8_t* target = dst.data;
  if (perspective) {
    cv::warpPerspective(src, dst, m, dst.size(), cv::INTER_LINEAR, border, borderValue);
  } else {
    cv::warpAffine(src, dst, m, dst.size(), cv::INTER_LINEAR, border, borderValue);
  }
  if (dst.data != target) throw std::runtime_error("warp reallocated its destination plane");
}

int Warp(const char* function, const Image& src, Image& dst, int width, int height,
         const float* matrix, bool perspective) {
  if (matrix == nullptr) {
    LV_LOGE(LV_TAG_SDK, "[%s][%d] no matrix", function, __LINE__);
    return -1;
  }
  if (!IsReadable(src)) {
    LV_LOGE(LV_TAG_SDK, "[%s][%d] empty or incomplete source image", function, __LINE__);
    return -1;
  }
  if (width < 1 || height < 1) {
    LV_LOGE(LV_TAG_SDK, "[%s][%d] bad destination size %dx%d", function, __LINE__, width, height);
    return -1;
  }
  const Image work = (&src == &dst) ? src.clone() : src;
  if (work.empty()) return -1;
  dst.create(width, height, work.format, work.orientation, 0, 0, 0);

  int channels = 0;
  switch (work.format) {
    case Image::kImageFormat_GRAY:
    case Image::kImageFormat_NV12:
    case Image::kImageFormat_NV21:
    case Image::kImageFormat_I420: channels = 1; break;
    case Image::kImageFormat_RGBA:
    case Image::kImageFormat_BGRA: channels = 4; break;
    case Image::kImageFormat_RGB:
    case Image::kImageFormat_BGR: channels = 3; break;
    default:
      LV_LOGD(LV_TAG_SDK, "unsupport warp to image with pixelformat (%d)", work.format);
      return -1;
  }
  if (!HasPlanes(dst) || dst.format != work.format) {
    LV_LOGE(LV_TAG_SDK, "[%s][%d] no memory for a %dx%d image", function, __LINE__, width, height);
    return -1;
  }

  cv::Mat lumaIn = PlaneMat(work.plane0, work.width, work.height, work.stride0, channels);
  cv::Mat lumaOut = PlaneMat(dst.plane0, width, height, dst.stride0, channels);
  WarpPlane(lumaIn, lumaOut, WarpMatrix(matrix, perspective, false), perspective,
            cv::BORDER_CONSTANT, cv::Scalar::all(0));
  if (work.format == Image::kImageFormat_GRAY || channels != 1) return 0;

  // Chroma planes cover (size + 1) / 2 samples each way, so odd sizes keep their last one.
  const cv::Mat chromaMatrix = WarpMatrix(matrix, perspective, true);
  const int inW = HalfUp(work.width), inH = HalfUp(work.height);
  const int outW = HalfUp(width), outH = HalfUp(height);
  if (work.format == Image::kImageFormat_I420) {
    cv::Mat uIn = PlaneMat(work.plane1, inW, inH, work.stride1, 1);
    cv::Mat uOut = PlaneMat(dst.plane1, outW, outH, dst.stride1, 1);
    WarpPlane(uIn, uOut, chromaMatrix, perspective, cv::BORDER_CONSTANT, cv::Scalar::all(128));
    cv::Mat vIn = PlaneMat(work.plane2, inW, inH, work.stride2, 1);
    cv::Mat vOut = PlaneMat(dst.plane2, outW, outH, dst.stride2, 1);
    WarpPlane(vIn, vOut, chromaMatrix, perspective, cv::BORDER_CONSTANT, cv::Scalar::all(128));
  } else {
    cv::Mat uvIn = PlaneMat(work.plane1, inW, inH, work.stride1, 2);
    cv::Mat uvOut = PlaneMat(dst.plane1, outW, outH, dst.stride1, 2);
    WarpPlane(uvIn, uvOut, chromaMatrix, perspective, cv::BORDER_CONSTANT, cv::Scalar::all(128));
  }
  return 0;
}

}  // namespace

namespace Lucernova {

int ImageUtils::resize(const Image& src, Image& dst, int width, int height) {
  try {
    if (!IsReadable(src)) {
      LV_LOGE(LV_TAG_SDK, "[%s][%d] empty or incomplete source image", __FUNCTION__, __LINE__);
      return -1;
    }
    if (width < 1 || height < 1) {
      LV_LOGE(LV_TAG_SDK, "[%s][%d] bad destination size %dx%d", __FUNCTION__, __LINE__, width,
              height);
      return -1;
    }
    const int w = src.width, h = src.height;
    // Refusals come before the destination is touched.
    switch (src.format) {
      case Image::kImageFormat_BGR10A2:
        LV_LOGE(LV_TAG_SDK, "%s-%d: not support BGR10A2", __FUNCTION__, __LINE__);
        return -1;
      case Image::kImageFormat_RGB10A2:
        LV_LOGE(LV_TAG_SDK, "%s-%d: not support RGB10A2", __FUNCTION__, __LINE__);
        return -1;
      case Image::kImageFormat_GRAY:
      case Image::kImageFormat_P010:
        if (w > kMaxScaleSource || h > kMaxScaleSource) return -1;
        break;
      case Image::kImageFormat_YUY2: {
        // Scaled as the I422 it unpacks to, which is read in full before dst is written.
        Image planar = ScratchImage(LVCore::ScratchSlot::kGeometry0, Image::kImageFormat_I422, w,
                                    h, src.orientation);
        if (planar.empty()) {
          LV_LOGE(LV_TAG_SDK, "[%s][%d] no memory for a %dx%d temporary", __FUNCTION__,
                  __LINE__, w, h);
          return -1;
        }
        if (convertToI422(src, planar) != 0) return -1;
        return resize(planar, dst, width, height);
      }
      default:
        if (LayoutOf(src.format, w, h).rows[0] == 0) return -1;
        break;
    }
    const bool kept = Fits(dst, width, height, src.format);
    // Keeps the source alive (and unchanged) when dst is the same image.
    const Image work = WorkingCopy(src, dst, kept);
    if (work.empty()) return -1;
    if (kept) {
      dst.orientation = work.orientation;
    } else {
      dst.create(width, height, work.format, work.orientation, 0, 0, 0);
    }
    if (!HasPlanes(dst)) {
      LV_LOGE(LV_TAG_SDK, "[%s][%d] no memory for a %dx%d image", __FUNCTION__, __LINE__, width,
              height);
      return -1;
    }

    const libyuv::FilterMode filter = libyuv::kFilterBilinear;
    switch (dst.format) {
      case Image::kImageFormat_GRAY:
        libyuv::ScalePlane(work.plane0, work.stride0, w, h, dst.plane0, dst.stride0, width, height,
                           filter);
        return 0;
      case Image::kImageFormat_RGBA:
      case Image::kImageFormat_BGRA:
        return libyuv::ARGBScale(work.plane0, work.stride0, w, h, dst.plane0, dst.stride0, width,
                                 height, filter);
      case Image::kImageFormat_RGB:
      case Image::kImageFormat_BGR: {
        const cv::Mat in = PlaneMat(work.plane0, w, h, work.stride0, 3);
        cv::Mat out = PlaneMat(dst.plane0, width, height, dst.stride0, 3);
        const uint8_t* target = out.data;
        cv::resize(in, out, out.size(), 0, 0, cv::INTER_LINEAR);
        return out.data == target ? 0 : -1;
      }
      case Image::kImageFormat_NV12:
      case Image::kImageFormat_NV21:
        return libyuv::NV12Scale(work.plane0, work.stride0, work.plane1, work.stride1, w, h,
                                 dst.plane0, dst.stride0, dst.plane1, dst.stride1, width, height,
                                 filter);
      case Image::kImageFormat_I420:
      case Image::kImageFormat_YV12:
        return libyuv::I420Scale(work.plane0, work.stride0, work.plane1, work.stride1, work.plane2,
                                 work.stride2, w, h, dst.plane0, dst.stride0, dst.plane1,
                                 dst.stride1, dst.plane2, dst.stride2, width, height, filter);
      case Image::kImageFormat_I422:
        return libyuv::I422Scale(work.plane0, work.stride0, work.plane1, work.stride1, work.plane2,
                                 work.stride2, w, h, dst.plane0, dst.stride0, dst.plane1,
                                 dst.stride1, dst.plane2, dst.stride2, width, height, filter);
      case Image::kImageFormat_P010:
        // Strides in 16-bit samples.
        libyuv::ScalePlane_16(Samples16(work.plane0), work.stride0 / 2, w, h, Samples16(dst.plane0),
                              dst.stride0 / 2, width, height, filter);
        if (HalfUp(w) == 2 * HalfUp(width) && HalfUp(h) == 2 * HalfUp(height)) {
          const int rows = HalfUp(height);
          const int pairs = HalfUp(width);
          for (int y = 0; y < rows; ++y) {
            const uint8_t* top = work.plane1 + static_cast<ptrdiff_t>(2 * y) * work.stride1;
            HalvePairRow16(reinterpret_cast<const uint16_t*>(top),
                           reinterpret_cast<const uint16_t*>(top + work.stride1),
                           Samples16(dst.plane1 + static_cast<ptrdiff_t>(y) * dst.stride1), pairs);
          }
          return 0;
        }
        {
          // This libyuv's UVScale_16 handles only 1:1 and doubling, so the 16-bit chroma
          // pairs are scaled by OpenCV.
          const cv::Mat in(HalfUp(h), HalfUp(w), CV_16UC2, work.plane1,
                           static_cast<size_t>(work.stride1));
          cv::Mat out(HalfUp(height), HalfUp(width), CV_16UC2, dst.plane1,
                      static_cast<size_t>(dst.stride1));
          const uint8_t* target = out.data;
          cv::resize(in, out, out.size(), 0, 0, cv::INTER_LINEAR);
          return out.data == target ? 0 : -1;
        }
      default: return -1;
    }
  } catch (const std::exception& e) {
    LV_LOGE(LV_TAG_SDK, "[%s][%d] %s", __FUNCTION__, __LINE__, e.what());
  } catch (...) {
    LV_LOGE(LV_TAG_SDK, "[%s][%d] unknown failure", __FUNCTION__, __LINE__);
  }
  return -1;
}

int ImageUtils::rotate(const Image& src, Image& dst, int orientation) {
  try {
    const int code = LVCore::OrientationTransition(src.orientation, orientation);
    LVCore::OrientationTransform transform{};
    if (!LVCore::GetOrientationTransform(code, transform)) {
      LV_LOGE(LV_TAG_SDK, "[%s][%d] orientation %d to %d: not EXIF codes 1..8", __FUNCTION__,
              __LINE__, src.orientation, orientation);
      return -1;
    }
    if (!IsReadable(src)) {
      LV_LOGE(LV_TAG_SDK, "[%s][%d] empty or incomplete source image", __FUNCTION__, __LINE__);
      return -1;
    }
    const int w = src.width, h = src.height;
    // Refusals come before the destination is touched.
    switch (src.format) {
      case Image::kImageFormat_BGR10A2:
        LV_LOGE(LV_TAG_SDK, "%s-%d: not support BGR10A2", __FUNCTION__, __LINE__);
        return -1;
      case Image::kImageFormat_RGB10A2:
        LV_LOGE(LV_TAG_SDK, "%s-%d: not support RGB10A2", __FUNCTION__, __LINE__);
        return -1;
      case Image::kImageFormat_YUY2: {
        // Turned as the I422 it unpacks to, which is read in full before dst is written.
        Image planar = ScratchImage(LVCore::ScratchSlot::kGeometry0, Image::kImageFormat_I422, w,
                                    h, src.orientation);
        if (planar.empty()) {
          LV_LOGE(LV_TAG_SDK, "[%s][%d] no memory for a %dx%d temporary", __FUNCTION__,
                  __LINE__, w, h);
          return -1;
        }
        if (convertToI422(src, planar) != 0) return -1;
        return rotate(planar, dst, orientation);
      }
      default:
        if (LayoutOf(src.format, w, h).rows[0] == 0) return -1;
        break;
    }
    const int outW = transform.bSwapsSize ? h : w;
    const int outH = transform.bSwapsSize ? w : h;
    const bool packedRgb =
        src.format == Image::kImageFormat_RGB || src.format == Image::kImageFormat_BGR;
    const bool kept = Fits(dst, outW, outH, src.format);
    // RGB is read in full into a temporary before dst is written, so it needs no copy.
    const Image work = WorkingCopy(src, dst, kept && !packedRgb);
    if (work.empty()) return -1;
    if (kept) {
      dst.orientation = orientation;
    } else {
      dst.create(outW, outH, work.format, orientation, 0, 0, 0);
    }
    if (!HasPlanes(dst)) {
      LV_LOGE(LV_TAG_SDK, "[%s][%d] no memory for a %dx%d image", __FUNCTION__, __LINE__, outW,
              outH);
      return -1;
    }

    // libyuv flips a source handed over with a negative height.
    const int signedH = transform.bFlipFirst ? -h : h;
    const int signedHalfH = transform.bFlipFirst ? -HalfUp(h) : HalfUp(h);
    const libyuv::RotationMode mode = ModeOf(transform.nRotation);
    switch (work.format) {
      case Image::kImageFormat_GRAY:
        return libyuv::RotatePlane(work.plane0, work.stride0, dst.plane0, dst.stride0, w, signedH,
                                   mode);
      case Image::kImageFormat_RGBA:
      case Image::kImageFormat_BGRA:
        return libyuv::ARGBRotate(work.plane0, work.stride0, dst.plane0, dst.stride0, w, signedH,
                                  mode);
      case Image::kImageFormat_NV12:
      case Image::kImageFormat_NV21:
        // The chroma pairs move together, so one path serves both orders.
        if (libyuv::RotatePlane(work.plane0, work.stride0, dst.plane0, dst.stride0, w, signedH,
                                mode) != 0) {
          return -1;
        }
        return RotateBytePairs(work.plane1, work.stride1, dst.plane1, dst.stride1, HalfUp(w),
                               signedHalfH, mode);
      case Image::kImageFormat_I420:
      case Image::kImageFormat_YV12:
        return libyuv::I420Rotate(work.plane0, work.stride0, work.plane1, work.stride1, work.plane2,
                                  work.stride2, dst.plane0, dst.stride0, dst.plane1, dst.stride1,
                                  dst.plane2, dst.stride2, w, signedH, mode);
      case Image::kImageFormat_I422: {
        // This libyuv's I422Rotate asserts on a negative height for quarter turns, so a flip
        // is handed over as bottom-up rows (last row first, negated strides) instead.
        const ptrdiff_t last = transform.bFlipFirst ? h - 1 : 0;
        const int sign = transform.bFlipFirst ? -1 : 1;
        return libyuv::I422Rotate(
            work.plane0 + last * work.stride0, sign * work.stride0,
            work.plane1 + last * work.stride1, sign * work.stride1,
            work.plane2 + last * work.stride2, sign * work.stride2,
            dst.plane0, dst.stride0, dst.plane1, dst.stride1, dst.plane2, dst.stride2, w, h, mode);
      }
      case Image::kImageFormat_P010:
        // Luma strides in 16-bit samples; a chroma pair is 4 bytes.
        if (libyuv::RotatePlane_16(Samples16(work.plane0), work.stride0 / 2, Samples16(dst.plane0),
                                   dst.stride0 / 2, w, signedH, mode) != 0) {
          return -1;
        }
        return RotateQuadSamples(work.plane1, work.stride1, dst.plane1, dst.stride1, HalfUp(w),
                                 signedHalfH, mode);
      case Image::kImageFormat_BGR:
      case Image::kImageFormat_RGB: {
        // libyuv turns 4-byte pixels only: through RGBA temporaries kept per thread.
        Image rgba = ScratchImage(LVCore::ScratchSlot::kGeometry0, Image::kImageFormat_RGBA, w, h,
                                  work.orientation);
        Image turned = ScratchImage(LVCore::ScratchSlot::kGeometry1, Image::kImageFormat_RGBA,
                                    outW, outH, orientation);
        if (rgba.empty() || turned.empty()) {
          LV_LOGE(LV_TAG_SDK, "[%s][%d] no memory for %dx%d temporaries", __FUNCTION__, __LINE__,
                  w, h);
          return -1;
        }
        if (convertToRGBA(work, rgba) != 0) return -1;
        if (rotate(rgba, turned, orientation) != 0) return -1;
        return work.format == Image::kImageFormat_BGR ? convertToBGR(turned, dst)
                                                      : convertToRGB(turned, dst);
      }
      default: return -1;
    }
  } catch (const std::exception& e) {
    LV_LOGE(LV_TAG_SDK, "[%s][%d] %s", __FUNCTION__, __LINE__, e.what());
  } catch (...) {
    LV_LOGE(LV_TAG_SDK, "[%s][%d] unknown failure", __FUNCTION__, __LINE__);
  }
  return -1;
}

int ImageUtils::warpAffine(const Image& src, Image& dst, int width, int height,
                           const float* matrix) {
  try {
    return Warp(__FUNCTION__, src, dst, width, height, matrix, false);
  } catch (const std::exception& e) {
    LV_LOGE(LV_TAG_SDK, "[%s][%d] %s", __FUNCTION__, __LINE__, e.what());
  } catch (...) {
    LV_LOGE(LV_TAG_SDK, "[%s][%d] unknown failure", __FUNCTION__, __LINE__);
  }
  return -1;
}

int ImageUtils::warpPerspective(const Image& src, Image& dst, int width, int height,
                                const float* matrix) {
  try {
    return Warp(__FUNCTION__, src, dst, width, height, matrix, true);
  } catch (const std::exception& e) {
    LV_LOGE(LV_TAG_SDK, "[%s][%d] %s", __FUNCTION__, __LINE__, e.what());
  } catch (...) {
    LV_LOGE(LV_TAG_SDK, "[%s][%d] unknown failure", __FUNCTION__, __LINE__);
  }
  return -1;
}

int ImageUtils::warpAffineGray(const Image& src, int frameWidth, int frameHeight, Image& dst,
                               int width, int height, const float* matrix) {
  try {
    if (!IsReadable(src) || src.format != Image::kImageFormat_GRAY) {
      LV_LOGE(LV_TAG_SDK, "[%s][%d] needs a GRAY source, got format %d", __FUNCTION__, __LINE__,
              src.format);
      return -1;
    }
    if (matrix == nullptr) {
      LV_LOGE(LV_TAG_SDK, "[%s][%d] no matrix", __FUNCTION__, __LINE__);
      return -1;
    }
    // The matrix is rescaled by the frame size, so a zero frame is refused up front.
    if (frameWidth == 0 || frameHeight == 0 || width < 1 || height < 1) {
      LV_LOGE(LV_TAG_SDK, "[%s][%d] bad frame %dx%d or destination %dx%d", __FUNCTION__, __LINE__,
              frameWidth, frameHeight, width, height);
      return -1;
    }
    // Keeps the source alive when dst is the same image and gets recreated.
    const Image work = src;
    if (dst.empty() || dst.width != width || dst.height != height ||
        dst.format != Image::kImageFormat_GRAY) {
      dst.create(width, height, Image::kImageFormat_GRAY, 1, 0, 0, 0);
      if (dst.plane0 == nullptr) {
        LV_LOGE(LV_TAG_SDK, "[%s][%d] no memory for a %dx%d image", __FUNCTION__, __LINE__, width,
                height);
        return -1;
      }
      std::memset(dst.plane0, 0, static_cast<size_t>(dst.stride0) * static_cast<size_t>(height));
    }

    cv::Mat m(2, 3, CV_64F);
    const double scale[2] = {static_cast<double>(width), static_cast<double>(height)};
    const double frame[2] = {std::fabs(static_cast<double>(frameWidth)),
                             std::fabs(static_cast<double>(frameHeight))};
    for (int i = 0; i < 6; ++i) {
      m.at<double>(i / 3, i % 3) = static_cast<double>(matrix[i]) / frame[i / 3] * scale[i / 3];
    }
    const cv::Mat in = PlaneMat(work.plane0, work.width, work.height, work.stride0, 1);
    cv::Mat out = PlaneMat(dst.plane0, width, height, dst.stride0, 1);
    WarpPlane(in, out, m, false, cv::BORDER_TRANSPARENT, cv::Scalar());
    return 0;
  } catch (const std::exception& e) {
    LV_LOGE(LV_TAG_SDK, "[%s][%d] %s", __FUNCTION__, __LINE__, e.what());
  } catch (...) {
    LV_LOGE(LV_TAG_SDK, "[%s][%d] unknown failure", __FUNCTION__, __LINE__);
  }
  return -1;
}

}  // namespace Lucernova
