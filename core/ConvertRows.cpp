#include "core/ConvertRows.h"

#include <libyuv.h>
#include <libyuv/row.h>

#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstring>

#include "core/ScratchBuffer.h"

namespace LVCore {

const RgbLayout kRgbaLayout{4, 0, 1, 2, libyuv::ABGRToJ400};
const RgbLayout kBgraLayout{4, 2, 1, 0, libyuv::ARGBToJ400};
const RgbLayout kRgbLayout{3, 0, 1, 2, libyuv::RAWToJ400};
const RgbLayout kBgrLayout{3, 2, 1, 0, libyuv::RGB24ToJ400};

namespace {

uint32_t Load32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
         static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

void Store16(uint8_t* p, uint32_t value) {
  p[0] = static_cast<uint8_t>(value);
  p[1] = static_cast<uint8_t>(value >> 8);
}

struct Rgb10 {
  int r;
  int g;
  int b;
};

Rgb10 UnpackAR30(const uint8_t* p) {
  const uint32_t word = Load32(p);
  return {static_cast<int>((word >> 20) & 0x3ff), static_cast<int>((word >> 10) & 0x3ff),
          static_cast<int>(word & 0x3ff)};
}

// libyuv's convention for a negative height: start at the last row and walk upwards.
void StartAtLastRow(const uint8_t*& plane, int& stride, int rows) {
  plane += static_cast<ptrdiff_t>(rows - 1) * stride;
  stride = -stride;
}

const uint8_t* Row(const uint8_t* plane, int stride, int row) {
  return plane + static_cast<ptrdiff_t>(row) * stride;
}

uint8_t* Row(uint8_t* plane, int stride, int row) {
  return plane + static_cast<ptrdiff_t>(row) * stride;
}

// One row of Y and the U and V rows of 4:2:2, in this thread's conversion scratch; `y` is
// null when the memory cannot be had.
struct RowBuffers {
  uint8_t* y;
  uint8_t* u;
  uint8_t* v;
  RowBuffers(int width, int halfWidth) {
    y = ThreadScratch(ScratchSlot::kConvert0,
                      static_cast<size_t>(width) + 2 * static_cast<size_t>(halfWidth));
    u = y ? y + width : nullptr;
    v = u ? u + halfWidth : nullptr;
  }
};

}  // namespace

namespace {

// The full-range chroma of per-channel sums s = (sum of four + 1) >> 1.
inline void StoreUVJ(int sR, int sG, int sB, uint8_t* u, uint8_t* v) {
  // Never negative: the negative coefficients sum to 63, and s is at most 510.
  *u = static_cast<uint8_t>((63 * sB - 42 * sG - 21 * sR + 0x8080) >> 8);
  *v = static_cast<uint8_t>((63 * sR - 53 * sG - 10 * sB + 0x8080) >> 8);
}

// Fixed channel offsets let the compiler unroll and vectorise the block loop.
template <int N, int R, int G, int B>
void UVJRow(const uint8_t* row0, const uint8_t* row1, int width, uint8_t* dstU, uint8_t* dstV,
            int step) {
  int x = 0;
  for (; x + 1 < width; x += 2) {
    const uint8_t* p = row0 + x * N;
    const uint8_t* q = row1 + x * N;
    StoreUVJ((p[R] + p[N + R] + q[R] + q[N + R] + 1) >> 1,
             (p[G] + p[N + G] + q[G] + q[N + G] + 1) >> 1,
             (p[B] + p[N + B] + q[B] + q[N + B] + 1) >> 1, dstU, dstV);
    dstU += step;
    dstV += step;
  }
  if (x < width) {
    // The last column of an odd width: the sum of the two vertically adjacent samples.
    const uint8_t* p = row0 + x * N;
    const uint8_t* q = row1 + x * N;
    StoreUVJ(p[R] + q[R], p[G] + q[G], p[B] + q[B], dstU, dstV);
  }
}

}  // namespace

void RGBToUVJRow_C(const uint8_t* row0, const uint8_t* row1, const RgbLayout& layout, int width,
                   uint8_t* dstU, uint8_t* dstV, int step) {
  if (layout.nBytes == 4) {
    if (layout.nR == 0) {
      UVJRow<4, 0, 1, 2>(row0, row1, width, dstU, dstV, step);
    } else {
      UVJRow<4, 2, 1, 0>(row0, row1, width, dstU, dstV, step);
    }
  } else if (layout.nR == 0) {
    UVJRow<3, 0, 1, 2>(row0, row1, width, dstU, dstV, step);
  } else {
    UVJRow<3, 2, 1, 0>(row0, row1, width, dstU, dstV, step);
  }
}

namespace {

using UVJRowFn = void (*)(const uint8_t*, const uint8_t*, const RgbLayout&, int, uint8_t*, uint8_t*,
                          int);
using SwapRowFn = void (*)(const uint8_t*, uint8_t*, int);

// The widest form the CPU runs, picked on first use.
template <class Fn>
Fn Pick(Fn portable, Fn ssse3, Fn avx2) {
  if (AVX2Available()) return avx2;
  if (SSSE3Available()) return ssse3;
  return portable;
}

}  // namespace

void RGBToUVJRow(const uint8_t* row0, const uint8_t* row1, const RgbLayout& layout, int width,
                 uint8_t* dstU, uint8_t* dstV, int step) {
  static const UVJRowFn row =
      AVX512Available() ? RGBToUVJRow_AVX512
                        : Pick<UVJRowFn>(RGBToUVJRow_C, RGBToUVJRow_SSSE3, RGBToUVJRow_AVX2);
  row(row0, row1, layout, width, dstU, dstV, step);
}

void SwapRB30Row_C(const uint8_t* src, uint8_t* dst, int width) {
  for (int x = 0; x < width; ++x) {
    const uint32_t word = Load32(src + 4 * x);
    const uint32_t swapped =
        (word & 0xc00ffc00u) | ((word >> 20) & 0x3ffu) | ((word & 0x3ffu) << 20);
    for (int i = 0; i < 4; ++i) dst[4 * x + i] = static_cast<uint8_t>(swapped >> (8 * i));
  }
}

void SwapRB30Row(const uint8_t* src, uint8_t* dst, int width) {
  static const SwapRowFn row = Pick<SwapRowFn>(SwapRB30Row_C, SwapRB30Row_SSSE3, SwapRB30Row_AVX2);
  row(src, dst, width);
}

const uint8_t kSwapRB8Order[4] = {2, 1, 0, 3};
const uint8_t kSwapUV16Order[4] = {2, 3, 0, 1};
const uint8_t kSwapYUY2UVOrder[4] = {0, 3, 2, 1};

void Shuffle4Row_C(const uint8_t* src, uint8_t* dst, const uint8_t order[4], int groups) {
  for (int x = 0; x < groups; ++x) {
    const uint8_t g[4] = {src[4 * x], src[4 * x + 1], src[4 * x + 2], src[4 * x + 3]};
    for (int k = 0; k < 4; ++k) dst[4 * x + k] = g[order[k]];
  }
}

void Shuffle4Row(const uint8_t* src, uint8_t* dst, const uint8_t order[4], int groups) {
  using Fn = void (*)(const uint8_t*, uint8_t*, const uint8_t*, int);
  static const Fn row = Pick<Fn>(Shuffle4Row_C, Shuffle4Row_SSSE3, Shuffle4Row_AVX2);
  row(src, dst, order, groups);
}

void Shift8To16Row(const uint8_t* src, uint8_t* dst16, int count) {
  for (int i = 0; i < count; ++i) {
    dst16[2 * i] = 0;
    dst16[2 * i + 1] = src[i];
  }
}

void AR30ToY10Row(const uint8_t* src, uint8_t* dstY16, int width) {
  for (int x = 0; x < width; ++x) {
    const Rgb10 c = UnpackAR30(src + 4 * x);
    // The rounding term lifts full white to 1024, one past the 10-bit range.
    const int y = std::min((38 * c.r + 75 * c.g + 15 * c.b + 128) >> 7, 1023);
    Store16(dstY16 + 2 * x, static_cast<uint32_t>(y) << 6);
  }
}

void AR30ToUV10Row(const uint8_t* row0, const uint8_t* row1, uint8_t* dstUV16, int width) {
  for (int x = 0; x < width; x += 2) {
    // The last column of an odd width stands in for its missing neighbour.
    const int right = 4 * (x + 1 < width ? x + 1 : x);
    const Rgb10 p = UnpackAR30(row0 + 4 * x);
    const Rgb10 pr = UnpackAR30(row0 + right);
    const Rgb10 q = UnpackAR30(row1 + 4 * x);
    const Rgb10 qr = UnpackAR30(row1 + right);
    const int aR = (p.r + pr.r + q.r + qr.r + 2) >> 2;
    const int aG = (p.g + pr.g + q.g + qr.g + 2) >> 2;
    const int aB = (p.b + pr.b + q.b + qr.b + 2) >> 2;
    const int u = (127 * aB - 84 * aG - 43 * aR + 0x20080) >> 8;
    const int v = (127 * aR - 107 * aG - 20 * aB + 0x20080) >> 8;
    Store16(dstUV16, static_cast<uint32_t>(u) << 6);
    Store16(dstUV16 + 2, static_cast<uint32_t>(v) << 6);
    dstUV16 += 4;
  }
}

namespace {

using RowFn = void (*)(const uint8_t* src, uint8_t* dst, int width);

// The row libyuv's own plane calls run on this CPU: its SIMD rows for any width, else the
// portable one. Its SIMD and portable luma rows give the same bytes.
RowFn PickRow(RowFn portable, RowFn ssse3, RowFn avx2) {
  if (avx2 && libyuv::TestCpuFlag(libyuv::kCpuHasAVX2)) return avx2;
  if (ssse3 && libyuv::TestCpuFlag(libyuv::kCpuHasSSSE3)) return ssse3;
  return portable;
}

#if defined(HAS_ABGRTOYJROW_AVX2)
constexpr RowFn kABGRToYJRowAvx2 = libyuv::ABGRToYJRow_Any_AVX2;
#else
constexpr RowFn kABGRToYJRowAvx2 = nullptr;
#endif
#if defined(HAS_ABGRTOYJROW_SSSE3)
constexpr RowFn kABGRToYJRowSsse3 = libyuv::ABGRToYJRow_Any_SSSE3;
#else
constexpr RowFn kABGRToYJRowSsse3 = nullptr;
#endif
#if defined(HAS_ARGBTOYJROW_AVX2)
constexpr RowFn kARGBToYJRowAvx2 = libyuv::ARGBToYJRow_Any_AVX2;
#else
constexpr RowFn kARGBToYJRowAvx2 = nullptr;
#endif
#if defined(HAS_ARGBTOYJROW_SSSE3)
constexpr RowFn kARGBToYJRowSsse3 = libyuv::ARGBToYJRow_Any_SSSE3;
#else
constexpr RowFn kARGBToYJRowSsse3 = nullptr;
#endif
#if defined(HAS_RAWTOARGBROW_SSSE3)
constexpr RowFn kRAWToARGBRowSsse3 = libyuv::RAWToARGBRow_Any_SSSE3;
#else
constexpr RowFn kRAWToARGBRowSsse3 = nullptr;
#endif
#if defined(HAS_RGB24TOARGBROW_SSSE3)
constexpr RowFn kRGB24ToARGBRowSsse3 = libyuv::RGB24ToARGBRow_Any_SSSE3;
#else
constexpr RowFn kRGB24ToARGBRowSsse3 = nullptr;
#endif

// libyuv's full-range luma row of 4-byte pixels, R first (its ABGR) or B first (its ARGB):
// the rows behind its J400 planes.
RowFn LumaRow4(bool rFirst) {
  static const RowFn rgba = PickRow(libyuv::ABGRToYJRow_C, kABGRToYJRowSsse3, kABGRToYJRowAvx2);
  static const RowFn bgra = PickRow(libyuv::ARGBToYJRow_C, kARGBToYJRowSsse3, kARGBToYJRowAvx2);
  return rFirst ? rgba : bgra;
}

// 3-byte pixels to bytes B, G, R, A.
RowFn WidenRow3(bool rFirst) {
  static const RowFn raw = PickRow(libyuv::RAWToARGBRow_C, kRAWToARGBRowSsse3, nullptr);
  static const RowFn rgb24 = PickRow(libyuv::RGB24ToARGBRow_C, kRGB24ToARGBRowSsse3, nullptr);
  return rFirst ? raw : rgb24;
}

}  // namespace

void RGBToJ420Row_C(const uint8_t* row0, const uint8_t* row1, const RgbLayout& layout, int width,
                    uint8_t* dstY0, uint8_t* dstY1, uint8_t* dstU, uint8_t* dstV, int step) {
  const bool rFirst = layout.nR == 0;
  const RowFn luma = layout.nBytes == 4 ? (rFirst ? libyuv::ABGRToYJRow_C : libyuv::ARGBToYJRow_C)
                                        : (rFirst ? libyuv::RAWToYJRow_C : libyuv::RGB24ToYJRow_C);
  luma(row0, dstY0, width);
  if (dstY1 != dstY0) luma(row1, dstY1, width);
  RGBToUVJRow_C(row0, row1, layout, width, dstU, dstV, step);
}

// With AVX-512, every layout goes through the one-read row pair kernel, which also fetches
// the frame ahead of its reads. With AVX2 alone, rows of 3-byte pixels too wide for the
// widened pair to stay in L1 take the AVX2 one-read kernel, which saves the widened copy.
// Otherwise they are widened to 4 bytes per row pair first, as libyuv's own RAW and RGB24 to
// J420 do on x86: its 4-byte luma rows are the faster ones and give the same bytes as its
// 3-byte rows for every colour, and the chroma does not depend on the byte order. 4-byte
// pixels take libyuv's luma rows and then the chroma row while the pair is in cache: on that
// path that is faster than the AVX2 one-read kernel, whose shuffles cost more than the
// second read.
int RGBToJ420(const uint8_t* src, int srcStride, const RgbLayout& layout, uint8_t* dstY,
              int dstStrideY, uint8_t* dstU, int dstStrideU, uint8_t* dstV, int dstStrideV,
              int uvStep, int width, int height) {
  if (!src || !dstY || !dstU || !dstV || width < 1 || height == 0) return -1;
  if (height < 0) {
    height = -height;
    StartAtLastRow(src, srcStride, height);
  }
  static const bool avx2 = AVX2Available();
  static const bool avx512 = AVX512Available();
  // Source and widened pair, 14 bytes a column, stay in a 32 KiB L1 up to this width.
  constexpr int kWidenedPairFitsL1 = 2340;
  using PairRowFn = void (*)(const uint8_t*, const uint8_t*, const RgbLayout&, int, uint8_t*,
                             uint8_t*, uint8_t*, uint8_t*, int);
  PairRowFn pairRow = nullptr;
  if (avx512) {
    pairRow = RGBToJ420Row_AVX512;
  } else if (avx2 && layout.nBytes == 3 && width > kWidenedPairFitsL1) {
    pairRow = RGBToJ420Row_AVX2;
  }
  if (pairRow) {
    for (int y = 0; y < height; y += 2) {
      const uint8_t* row0 = Row(src, srcStride, y);
      uint8_t* y0 = Row(dstY, dstStrideY, y);
      // The last row of an odd height pairs with itself.
      const bool pair = y + 1 < height;
      pairRow(row0, pair ? row0 + srcStride : row0, layout, width, y0,
              pair ? Row(dstY, dstStrideY, y + 1) : y0, Row(dstU, dstStrideU, y / 2),
              Row(dstV, dstStrideV, y / 2), uvStep);
    }
    return 0;
  }
  const bool widen = layout.nBytes == 3;
  const RgbLayout& rowLayout = widen ? kBgraLayout : layout;
  const RowFn luma = LumaRow4(rowLayout.nR == 0);
  const RowFn widenRow = WidenRow3(layout.nR == 0);
  const size_t wideRow = 4 * static_cast<size_t>(width);
  uint8_t* wide = widen ? ThreadScratch(ScratchSlot::kConvert0, 2 * wideRow) : nullptr;
  if (widen && !wide) return -1;
  for (int y = 0; y < height; y += 2) {
    const uint8_t* row0 = Row(src, srcStride, y);
    const bool pair = y + 1 < height;
    // The last row of an odd height pairs with itself.
    const uint8_t* row1 = pair ? row0 + srcStride : row0;
    if (widen) {
      widenRow(row0, wide, width);
      if (pair) widenRow(row1, wide + wideRow, width);
      row0 = wide;
      row1 = pair ? wide + wideRow : wide;
    }
    luma(row0, Row(dstY, dstStrideY, y), width);
    if (pair) luma(row1, Row(dstY, dstStrideY, y + 1), width);
    RGBToUVJRow(row0, row1, rowLayout, width, Row(dstU, dstStrideU, y / 2),
                Row(dstV, dstStrideV, y / 2), uvStep);
  }
  return 0;
}

int RGBToJ422(const uint8_t* src, int srcStride, const RgbLayout& layout, uint8_t* dstY,
              int dstStrideY, uint8_t* dstU, int dstStrideU, uint8_t* dstV, int dstStrideV,
              int width, int height) {
  if (!src || !dstY || !dstU || !dstV || width < 1 || height == 0) return -1;
  if (height < 0) {
    height = -height;
    StartAtLastRow(src, srcStride, height);
  }
  static const bool avx512 = AVX512Available();
  for (int y = 0; y < height; ++y) {
    const uint8_t* row = Row(src, srcStride, y);
    uint8_t* lumaRow = Row(dstY, dstStrideY, y);
    if (avx512) {
      // A row paired with itself gives its 4:2:2 chroma.
      RGBToJ420Row_AVX512(row, row, layout, width, lumaRow, lumaRow, Row(dstU, dstStrideU, y),
                          Row(dstV, dstStrideV, y), 1);
      continue;
    }
    if (layout.pLumaPlane(row, srcStride, lumaRow, dstStrideY, width, 1) != 0) return -1;
    RGBToUVJRow(row, row, layout, width, Row(dstU, dstStrideU, y), Row(dstV, dstStrideV, y), 1);
  }
  return 0;
}

int RGBToYUY2J(const uint8_t* src, int srcStride, const RgbLayout& layout, uint8_t* dstYUY2,
               int dstStride, int width, int height) {
  if (!src || !dstYUY2 || width < 1 || height == 0) return -1;
  if (height < 0) {
    height = -height;
    StartAtLastRow(src, srcStride, height);
  }
  const int halfWidth = (width + 1) / 2;
  RowBuffers buffers(width, halfWidth);
  if (!buffers.y) return -1;
  static const bool avx512 = AVX512Available();
  for (int row = 0; row < height; ++row) {
    const uint8_t* line = Row(src, srcStride, row);
    if (avx512) {
      RGBToJ420Row_AVX512(line, line, layout, width, buffers.y, buffers.y, buffers.u, buffers.v, 1);
    } else {
      if (layout.pLumaPlane(line, srcStride, buffers.y, width, width, 1) != 0) return -1;
      RGBToUVJRow(line, line, layout, width, buffers.u, buffers.v, 1);
    }
    if (libyuv::I422ToYUY2(buffers.y, width, buffers.u, halfWidth, buffers.v, halfWidth,
                           Row(dstYUY2, dstStride, row), dstStride, width, 1) != 0) {
      return -1;
    }
  }
  return 0;
}

int RGBToP010J(const uint8_t* src, int srcStride, const RgbLayout& layout, uint8_t* dstY,
               int dstStrideY, uint8_t* dstUV, int dstStrideUV, int width, int height) {
  if (!src || !dstY || !dstUV || width < 1 || height == 0) return -1;
  if (height < 0) {
    height = -height;
    StartAtLastRow(src, srcStride, height);
  }
  const int chromaSamples = 2 * ((width + 1) / 2);
  // One luma row, then the interleaved chroma of a row pair.
  uint8_t* y = ThreadScratch(ScratchSlot::kConvert0,
                             static_cast<size_t>(width) + static_cast<size_t>(chromaSamples));
  if (!y) return -1;
  uint8_t* uv = y + width;
  for (int row = 0; row < height; ++row) {
    const uint8_t* line = Row(src, srcStride, row);
    if (layout.pLumaPlane(line, srcStride, y, width, width, 1) != 0) return -1;
    Shift8To16Row(y, Row(dstY, dstStrideY, row), width);
    if (row % 2 == 0) {
      const uint8_t* below = row + 1 < height ? line + srcStride : line;
      RGBToUVJRow(line, below, layout, width, uv, uv + 1, 2);
      Shift8To16Row(uv, Row(dstUV, dstStrideUV, row / 2), chromaSamples);
    }
  }
  return 0;
}

int NV12ToP010Shift(const uint8_t* srcY, int srcStrideY, const uint8_t* srcUV, int srcStrideUV,
                    uint8_t* dstY, int dstStrideY, uint8_t* dstUV, int dstStrideUV, int width,
                    int height) {
  if (!srcY || !srcUV || !dstY || !dstUV || width < 1 || height == 0) return -1;
  if (height < 0) {
    height = -height;
    StartAtLastRow(srcY, srcStrideY, height);
    StartAtLastRow(srcUV, srcStrideUV, (height + 1) / 2);
  }
  const int chromaSamples = 2 * ((width + 1) / 2);
  for (int row = 0; row < height; ++row) {
    Shift8To16Row(Row(srcY, srcStrideY, row), Row(dstY, dstStrideY, row), width);
  }
  for (int row = 0; row < (height + 1) / 2; ++row) {
    Shift8To16Row(Row(srcUV, srcStrideUV, row), Row(dstUV, dstStrideUV, row), chromaSamples);
  }
  return 0;
}

int AR30ToP010J(const uint8_t* src, int srcStride, uint8_t* dstY, int dstStrideY, uint8_t* dstUV,
                int dstStrideUV, int width, int height) {
  if (!src || !dstY || !dstUV || width < 1 || height == 0) return -1;
  if (height < 0) {
    height = -height;
    StartAtLastRow(src, srcStride, height);
  }
  for (int row = 0; row < height; ++row) {
    const uint8_t* line = Row(src, srcStride, row);
    AR30ToY10Row(line, Row(dstY, dstStrideY, row), width);
    if (row % 2 == 0) {
      const uint8_t* below = row + 1 < height ? line + srcStride : line;
      AR30ToUV10Row(line, below, Row(dstUV, dstStrideUV, row / 2), width);
    }
  }
  return 0;
}

namespace {

// libyuv's x86 SIMD YUV rows weigh each interleaved (U, V) byte pair with the byte pairs of
// kUVToB, kUVToG and kUVToR. With the B and R arrays exchanged they write R where they wrote
// B, the very sums of the mirrored matrix on exchanged U and V, so a packed or biplanar
// source gives R-first pixels with no exchange pass. The portable rows read one weight of
// each array only: they keep the exchange pass.
libyuv::YuvConstants RFirstConstants(const libyuv::YuvConstants& constants) {
  libyuv::YuvConstants swapped = constants;
  std::memcpy(swapped.kUVToB, constants.kUVToR, sizeof swapped.kUVToB);
  std::memcpy(swapped.kUVToR, constants.kUVToB, sizeof swapped.kUVToR);
  return swapped;
}

// The SIMD rows load the constants with aligned moves.
struct alignas(64) AlignedConstants {
  libyuv::YuvConstants c;
};

const libyuv::YuvConstants* RFirstJPEG() {
  static const AlignedConstants constants{RFirstConstants(libyuv::kYuvJPEGConstants)};
  return &constants.c;
}

const libyuv::YuvConstants* RFirstH709() {
  static const AlignedConstants constants{RFirstConstants(libyuv::kYuvH709Constants)};
  return &constants.c;
}

using YUY2RowFn = void (*)(const uint8_t*, uint8_t*, const libyuv::YuvConstants*, int);

// The row and whether it is a SIMD row, which takes the exchanged constants.
struct YUY2Row {
  YUY2RowFn fn;
  bool simd;
};

YUY2Row PickYUY2Row() {
#if defined(HAS_YUY2TOARGBROW_AVX2)
  if (libyuv::TestCpuFlag(libyuv::kCpuHasAVX2)) return {libyuv::YUY2ToARGBRow_Any_AVX2, true};
#endif
#if defined(HAS_YUY2TOARGBROW_SSSE3)
  if (libyuv::TestCpuFlag(libyuv::kCpuHasSSSE3)) return {libyuv::YUY2ToARGBRow_Any_SSSE3, true};
#endif
  return {libyuv::YUY2ToARGBRow_C, false};
}

}  // namespace

// The installed libyuv has no YUY2ToARGBMatrix, but its YUY2 row takes a matrix and does the
// arithmetic of its I422 rows.
int YUY2ToARGBJ(const uint8_t* src, int srcStride, uint8_t* dst, int dstStride, bool rFirst,
                int width, int height) {
  if (!src || !dst || width < 1 || height == 0) return -1;
  if (height < 0) {
    height = -height;
    StartAtLastRow(src, srcStride, height);
  }
  static const YUY2Row toArgb = PickYUY2Row();
  if (!rFirst || toArgb.simd) {
    // Packed rows of an even width are one long row, as libyuv treats them: its rows convert
    // pixel pairs independently, so the bytes are the same with one call instead of one a row.
    if (srcStride == 2 * width && dstStride == 4 * width && width <= INT_MAX / 4 / height) {
      width *= height;
      height = 1;
    }
    const libyuv::YuvConstants* constants = rFirst ? RFirstJPEG() : &libyuv::kYuvJPEGConstants;
    for (int row = 0; row < height; ++row) {
      toArgb.fn(Row(src, srcStride, row), Row(dst, dstStride, row), constants, width);
    }
    return 0;
  }
  // The portable row: U and V exchanged while the row is in cache, then the mirrored matrix.
  const int halfWidth = (width + 1) / 2;
  uint8_t* swapped = ThreadScratch(ScratchSlot::kConvert0, 4 * static_cast<size_t>(halfWidth));
  if (!swapped) return -1;
  for (int row = 0; row < height; ++row) {
    Shuffle4Row(Row(src, srcStride, row), swapped, kSwapYUY2UVOrder, halfWidth);
    toArgb.fn(swapped, Row(dst, dstStride, row), &libyuv::kYvuJPEGConstants, width);
  }
  return 0;
}

namespace {

using P210RowFn = void (*)(const uint16_t*, const uint16_t*, uint8_t*, const libyuv::YuvConstants*,
                           int);

struct P210Row {
  P210RowFn fn;
  bool simd;
};

P210Row PickP210ARGBRow() {
#if defined(HAS_P210TOARGBROW_AVX2)
  if (libyuv::TestCpuFlag(libyuv::kCpuHasAVX2)) return {libyuv::P210ToARGBRow_Any_AVX2, true};
#endif
#if defined(HAS_P210TOARGBROW_SSSE3)
  if (libyuv::TestCpuFlag(libyuv::kCpuHasSSSE3)) return {libyuv::P210ToARGBRow_Any_SSSE3, true};
#endif
  return {libyuv::P210ToARGBRow_C, false};
}

P210Row PickP210AR30Row() {
#if defined(HAS_P210TOAR30ROW_AVX2)
  if (libyuv::TestCpuFlag(libyuv::kCpuHasAVX2)) return {libyuv::P210ToAR30Row_Any_AVX2, true};
#endif
#if defined(HAS_P210TOAR30ROW_SSSE3)
  if (libyuv::TestCpuFlag(libyuv::kCpuHasSSSE3)) return {libyuv::P210ToAR30Row_Any_SSSE3, true};
#endif
  return {libyuv::P210ToAR30Row_C, false};
}

// P010 to R-first pixels, as libyuv's P010 matrix call does it (one 4:2:2 row call per row,
// the chroma row used twice). SIMD rows take the exchanged constants; the portable row takes
// a copy of each chroma row with U and V exchanged, under the mirrored matrix.
int P010RowsRFirst(const uint8_t* srcY, int srcStrideY, const uint8_t* srcUV, int srcStrideUV,
                   uint8_t* dst, int dstStride, int width, int height, const P210Row& row,
                   const libyuv::YuvConstants* rFirst, const libyuv::YuvConstants* mirrored) {
  const auto samples = [](const uint8_t* p) { return reinterpret_cast<const uint16_t*>(p); };
  if (row.simd) {
    for (int y = 0; y < height; ++y) {
      row.fn(samples(Row(srcY, srcStrideY, y)), samples(Row(srcUV, srcStrideUV, y / 2)),
             Row(dst, dstStride, y), rFirst, width);
    }
    return 0;
  }
  const int halfWidth = (width + 1) / 2;
  uint8_t* vu = ThreadScratch(ScratchSlot::kConvert0, 4 * static_cast<size_t>(halfWidth));
  if (!vu) return -1;
  for (int y = 0; y < height; ++y) {
    if (y % 2 == 0) Shuffle4Row(Row(srcUV, srcStrideUV, y / 2), vu, kSwapUV16Order, halfWidth);
    row.fn(samples(Row(srcY, srcStrideY, y)), samples(vu), Row(dst, dstStride, y), mirrored, width);
  }
  return 0;
}

}  // namespace

// The installed libyuv has no P010ToABGR, and a biplanar source cannot exchange U and V by
// pointer.
int P010ToABGRH709(const uint8_t* srcY, int srcStrideY, const uint8_t* srcUV, int srcStrideUV,
                   uint8_t* dst, int dstStride, int width, int height) {
  if (!srcY || !srcUV || !dst || width < 1 || height == 0) return -1;
  if (height < 0) {
    height = -height;
    StartAtLastRow(srcY, srcStrideY, height);
    StartAtLastRow(srcUV, srcStrideUV, (height + 1) / 2);
  }
  static const P210Row row = PickP210ARGBRow();
  return P010RowsRFirst(srcY, srcStrideY, srcUV, srcStrideUV, dst, dstStride, width, height, row,
                        RFirstH709(), &libyuv::kYvuH709Constants);
}

// As above with the AR30 rows: R-first they write R in the low bits. A negative height turns
// the destination over, as libyuv's P010ToAR30Matrix does, so the result is always that
// function's followed by the R/B exchange.
int P010ToAB30J(const uint8_t* srcY, int srcStrideY, const uint8_t* srcUV, int srcStrideUV,
                uint8_t* dst, int dstStride, int width, int height) {
  if (!srcY || !srcUV || !dst || width < 1 || height == 0) return -1;
  if (height < 0) {
    height = -height;
    dst += static_cast<ptrdiff_t>(height - 1) * dstStride;
    dstStride = -dstStride;
  }
  static const P210Row row = PickP210AR30Row();
  return P010RowsRFirst(srcY, srcStrideY, srcUV, srcStrideUV, dst, dstStride, width, height, row,
                        RFirstJPEG(), &libyuv::kYvuJPEGConstants);
}

// libyuv's AR30ToAB30 has only a portable row; same result, same bottom-up convention
// (a negative height reads the source from its last row).
int AR30ToAB30Rows(const uint8_t* src, int srcStride, uint8_t* dst, int dstStride, int width,
                   int height) {
  if (!src || !dst || width < 1 || height == 0) return -1;
  if (height < 0) {
    height = -height;
    StartAtLastRow(src, srcStride, height);
  }
  for (int row = 0; row < height; ++row) {
    SwapRB30Row(Row(src, srcStride, row), Row(dst, dstStride, row), width);
  }
  return 0;
}

// libyuv's I422ToNV21 makes 4:2:0 chroma planes in a buffer it allocates on every call;
// this is its two steps with that buffer kept per thread. A negative height reads the
// source bottom-up.
int I422ToNV21Kept(const uint8_t* srcY, int srcStrideY, const uint8_t* srcU, int srcStrideU,
                   const uint8_t* srcV, int srcStrideV, uint8_t* dstY, int dstStrideY,
                   uint8_t* dstVU, int dstStrideVU, int width, int height) {
  if (!srcY || !srcU || !srcV || !dstY || !dstVU || width < 1 || height == 0) return -1;
  const int halfWidth = (width + 1) / 2;
  const int halfHeight = ((height < 0 ? -height : height) + 1) / 2;
  const size_t planeBytes = static_cast<size_t>(halfWidth) * static_cast<size_t>(halfHeight);
  uint8_t* u = ThreadScratch(ScratchSlot::kConvert1, 2 * planeBytes);
  if (!u) return -1;
  uint8_t* v = u + planeBytes;
  if (libyuv::I422ToI420(srcY, srcStrideY, srcU, srcStrideU, srcV, srcStrideV, dstY, dstStrideY, u,
                         halfWidth, v, halfWidth, width, height) != 0) {
    return -1;
  }
  libyuv::MergeUVPlane(v, halfWidth, u, halfWidth, dstVU, dstStrideVU, halfWidth, halfHeight);
  return 0;
}

}  // namespace LVCore
