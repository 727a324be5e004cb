// Mat colour conversion between the seven 8-bit image formats: one table of (source,
// destination) entries, each a per-image routine (a libyuv call where libyuv gives exactly
// these values, else one of our kernels), a copy, or a refusal.

#include <libyuv.h>

#include <cstddef>
#include <new>

#include "lvnet/core/LVNetLog.h"
#include "lvnet/core/Mat.h"
#include "lvnet/imgproc/ColorKernels.h"
#include "lvnet/imgproc/MatPlanes.h"

namespace LVNet {

namespace {

constexpr int32_t kMatOpFailed = -500000;
constexpr int kSemiPlanarWarning = -1000013;

using Convert = void (*)(const MatPlanes& s, const MatPlanes& d, int32_t m);
using Warn = void (*)();

// ---- Per-image routines: source image m into result image m ----

template <const PixelLayout& kLayout>
void ToGrey(const MatPlanes& s, const MatPlanes& d, int32_t m) {
  PackedToGreyRow(s.image(m), kLayout, d.image(m), s.rows * s.cols);
}

// Grey to four channels, alpha 255; the three colour bytes are equal, so the order of the
// destination does not matter.
void SpreadTo4(const MatPlanes& s, const MatPlanes& d, int32_t m) {
  libyuv::J400ToARGB(s.image(m), s.rowBytes, d.image(m), d.rowBytes, s.cols, s.rows);
}

void SpreadTo3(const MatPlanes& s, const MatPlanes& d, int32_t m) {
  GreyToPacked3Row(s.image(m), d.image(m), s.rows * s.cols);
}

// Neutral chroma (128) reads the same in either pair order.
void GreyToSemiPlanar(const MatPlanes& s, const MatPlanes& d, int32_t m) {
  libyuv::I400ToNV21(s.image(m), s.rowBytes, d.image(m), d.rowBytes, d.chromaImage(m),
                     d.chromaStride(), s.cols, s.rows);
}

using SemiPlanarKernel = void (*)(const uint8_t*, uint8_t*, uint8_t*, int32_t, int32_t, int32_t,
                                  int32_t, int32_t, int32_t);

template <SemiPlanarKernel kKernel>
void ToSemiPlanar(const MatPlanes& s, const MatPlanes& d, int32_t m) {
  kKernel(s.image(m), d.image(m), d.chromaImage(m), s.cols, s.rows, d.rowBytes, d.chromaCols,
          d.chromaRows, d.chromaStride());
}

void SemiPlanarToGrey(const MatPlanes& s, const MatPlanes& d, int32_t m) {
  libyuv::CopyPlane(s.image(m), s.rowBytes, d.image(m), d.rowBytes, s.cols, s.rows);
}

template <bool kUFirst, const YuvToRgbCoefficients& kCoefficients, const PixelLayout& kLayout>
void FromSemiPlanar(const MatPlanes& s, const MatPlanes& d, int32_t m) {
  const uint8_t* luma = s.image(m);
  const uint8_t* chroma = s.chromaImage(m);
  uint8_t* out = d.image(m);
  for (int32_t y = 0; y < s.rows; ++y) {
    YuvToPackedRow(luma + static_cast<ptrdiff_t>(y) * s.rowBytes,
                   chroma + static_cast<ptrdiff_t>(y / 2) * s.chromaStride(), kUFirst,
                   kCoefficients, kLayout, out + static_cast<ptrdiff_t>(y) * d.rowBytes, s.cols);
  }
}

// Reorders. libyuv's names count bytes from the other end: its "ARGB" is memory B, G, R, A,
// but the moves are the same whatever the channels are called.
void Swap4(const MatPlanes& s, const MatPlanes& d, int32_t m) {  // (2, 1, 0, 3)
  libyuv::ABGRToARGB(s.image(m), s.rowBytes, d.image(m), d.rowBytes, s.cols, s.rows);
}
void Drop4(const MatPlanes& s, const MatPlanes& d, int32_t m) {  // (0, 1, 2)
  libyuv::ARGBToRGB24(s.image(m), s.rowBytes, d.image(m), d.rowBytes, s.cols, s.rows);
}
void Drop4Swap(const MatPlanes& s, const MatPlanes& d, int32_t m) {  // (2, 1, 0)
  libyuv::ARGBToRAW(s.image(m), s.rowBytes, d.image(m), d.rowBytes, s.cols, s.rows);
}
void Swap3(const MatPlanes& s, const MatPlanes& d, int32_t m) {  // (2, 1, 0)
  libyuv::RAWToRGB24(s.image(m), s.rowBytes, d.image(m), d.rowBytes, s.cols, s.rows);
}

constexpr int32_t kKeepOrder[3] = {0, 1, 2};
constexpr int32_t kSwapOrder[3] = {2, 1, 0};

// Three channels to four with alpha 0 (libyuv would write 255).
template <const int32_t (&kOrder)[3]>
void Expand(const MatPlanes& s, const MatPlanes& d, int32_t m) {
  Expand3To4Row(s.image(m), kOrder, d.image(m), s.rows * s.cols);
}

// ---- Warnings: one process-wide flag for each source and semi-planar destination ----

template <int kSource, int kDestination>
void WarnIntoSemiPlanar() {
  LVNET_WARN_CODE_ONCE(kSemiPlanarWarning);
}

// Grey into NV12 or NV21 shares one flag.
void WarnGreyIntoSemiPlanar() { LVNET_WARN_CODE_ONCE(kSemiPlanarWarning); }

// ---- The table ----

enum class Action : uint8_t { kFail, kCopy, kConvert };

struct Entry {
  Action action;
  Convert convert;
  Warn warn;
};

constexpr Entry kFail{Action::kFail, nullptr, nullptr};
constexpr Entry kCopy{Action::kCopy, nullptr, nullptr};
constexpr Entry To(Convert convert, Warn warn = nullptr) {
  return Entry{Action::kConvert, convert, warn};
}

// Row and column order of the table.
int32_t SlotOf(int32_t format) {
  switch (format) {
    case MAT_GRAY: return 0;
    case MAT_RGBA: return 1;
    case MAT_NV12: return 2;
    case MAT_NV21: return 3;
    case MAT_BGRA: return 4;
    case MAT_BGR: return 5;
    case MAT_RGB: return 6;
    default: return -1;
  }
}

const Entry kTable[7][7] = {
    // MAT_GRAY
    {kCopy, To(SpreadTo4), To(GreyToSemiPlanar, WarnGreyIntoSemiPlanar),
     To(GreyToSemiPlanar, WarnGreyIntoSemiPlanar), To(SpreadTo4), To(SpreadTo3), To(SpreadTo3)},
    // MAT_RGBA
    {To(ToGrey<kLayoutRGBA>), kCopy,
     To(ToSemiPlanar<rgbaToNv12>, WarnIntoSemiPlanar<MAT_RGBA, MAT_NV12>),
     To(ToSemiPlanar<rgbaToNv21>, WarnIntoSemiPlanar<MAT_RGBA, MAT_NV21>), To(Swap4),
     To(Drop4Swap), To(Drop4)},
    // MAT_NV12
    {To(SemiPlanarToGrey), To(FromSemiPlanar<true, kYuvToRgbStandard, kLayoutRGBA>), kCopy, kFail,
     To(FromSemiPlanar<true, kYuvToRgbStandard, kLayoutBGRA>),
     To(FromSemiPlanar<true, kYuvToRgbStandard, kLayoutBGR>),
     To(FromSemiPlanar<true, kYuvToRgbStandard, kLayoutRGB>)},
    // MAT_NV21
    {To(SemiPlanarToGrey), To(FromSemiPlanar<false, kYuvToRgbWide, kLayoutRGBA>), kFail, kCopy,
     To(FromSemiPlanar<false, kYuvToRgbStandard, kLayoutBGRA>),
     To(FromSemiPlanar<false, kYuvToRgbStandard, kLayoutBGR>),
     To(FromSemiPlanar<false, kYuvToRgbStandard, kLayoutRGB>)},
    // MAT_BGRA
    {To(ToGrey<kLayoutBGRA>), To(Swap4),
     To(ToSemiPlanar<bgraToNv12>, WarnIntoSemiPlanar<MAT_BGRA, MAT_NV12>),
     To(ToSemiPlanar<bgraToNv21>, WarnIntoSemiPlanar<MAT_BGRA, MAT_NV21>), kCopy, To(Drop4),
     To(Drop4Swap)},
    // MAT_BGR
    {To(ToGrey<kLayoutBGR>), To(Expand<kSwapOrder>),
     To(ToSemiPlanar<bgrToNv12>, WarnIntoSemiPlanar<MAT_BGR, MAT_NV12>),
     To(ToSemiPlanar<bgrToNv21>, WarnIntoSemiPlanar<MAT_BGR, MAT_NV21>), To(Expand<kKeepOrder>),
     kCopy, To(Swap3)},
    // MAT_RGB
    {To(ToGrey<kLayoutRGB>), To(Expand<kKeepOrder>),
     To(ToSemiPlanar<rgbToNv12>, WarnIntoSemiPlanar<MAT_RGB, MAT_NV12>),
     To(ToSemiPlanar<rgbToNv21>, WarnIntoSemiPlanar<MAT_RGB, MAT_NV21>), To(Expand<kSwapOrder>),
     To(Swap3), kCopy},
};

// The number in the failure message of a source format.
int FailureNumber(int32_t source) {
  switch (source) {
    case MAT_GRAY: return 1;
    case MAT_RGBA: return 2;
    case MAT_BGRA: return 3;
    case MAT_BGR: return 4;
    case MAT_RGB: return 5;
    case MAT_NV12:
    case MAT_NV21: return 7;
    default: return 6;
  }
}

int32_t ConvertFailed(int number) {
  LVNET_LOGE("Failed to cvtcolor Mat %d", number);
  return kMatOpFailed;
}

}  // namespace

int32_t Mat::cvtColor(Mat& dst, int32_t format) const {
  const MatFormat from = this->format();
  if (channels() < 1 || from == MAT_8UCX) return ConvertFailed(0);
  try {
    if (from == MAT_NV12) {
      LVNET_WARN_CODE_ONCE(kSemiPlanarWarning);
    } else if (from == MAT_NV21) {
      LVNET_WARN_CODE_ONCE(kSemiPlanarWarning);
    }
    const int32_t row = SlotOf(from);
    const int32_t column = SlotOf(format);
    const Entry entry = row >= 0 && column >= 0 ? kTable[row][column] : kFail;
    if (entry.action == Action::kCopy) return combineBatch(dst, memType());

    const MemType kind = isMemType(MEM_CPU) ? memType() : MEM_CPU;
    Mat result(batch(), rows().count, cols().count, static_cast<MatFormat>(format), kind);
    if (entry.action == Action::kFail) {
      dst = result;
      return ConvertFailed(FailureNumber(from));
    }
    if (entry.warn != nullptr) entry.warn();
    // Nothing is written unless both Mats hold every plane the routine touches.
    const bool fromSemiPlanar = IsSemiPlanarFormat(from);
    const bool toSemiPlanar = IsSemiPlanarFormat(format);
    MatPlanes s;
    MatPlanes d;
    if (result.empty() || !MatPlanesOf(*this, fromSemiPlanar && format != MAT_GRAY, &s) ||
        !MatPlanesOf(result, toSemiPlanar, &d)) {
      return ConvertFailed(FailureNumber(from));
    }
    for (int32_t m = 0; m < s.batch; ++m) entry.convert(s, d, m);
    dst = result;
    return 0;
  } catch (const std::bad_alloc&) {
    return ConvertFailed(FailureNumber(from));
  }
}

}  // namespace LVNet
