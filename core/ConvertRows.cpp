#include "core/ConvertRows.h"

#include <libyuv.h>

#include <algorithm>
#include <cstddef>
#include <vector>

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

void RGBToUVJRow(const uint8_t* row0, const uint8_t* row1, const RgbLayout& layout, int width,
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

int RGBToJ420(const uint8_t* src, int srcStride, const RgbLayout& layout, uint8_t* dstY,
              int dstStrideY, uint8_t* dstU, int dstStrideU, uint8_t* dstV, int dstStrideV,
              int uvStep, int width, int height) {
  if (!src || !dstY || !dstU || !dstV || width < 1 || height == 0) return -1;
  if (height < 0) {
    height = -height;
    StartAtLastRow(src, srcStride, height);
  }
  if (layout.pLumaPlane(src, srcStride, dstY, dstStrideY, width, height) != 0) return -1;
  for (int y = 0; y < height; y += 2) {
    const uint8_t* row0 = Row(src, srcStride, y);
    // The last row of an odd height pairs with itself.
    const uint8_t* row1 = y + 1 < height ? row0 + srcStride : row0;
    RGBToUVJRow(row0, row1, layout, width, Row(dstU, dstStrideU, y / 2),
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
  if (layout.pLumaPlane(src, srcStride, dstY, dstStrideY, width, height) != 0) return -1;
  for (int y = 0; y < height; ++y) {
    const uint8_t* row = Row(src, srcStride, y);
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
  std::vector<uint8_t> y(static_cast<size_t>(width));
  std::vector<uint8_t> u(static_cast<size_t>(halfWidth));
  std::vector<uint8_t> v(static_cast<size_t>(halfWidth));
  for (int row = 0; row < height; ++row) {
    const uint8_t* line = Row(src, srcStride, row);
    if (layout.pLumaPlane(line, srcStride, y.data(), width, width, 1) != 0) return -1;
    RGBToUVJRow(line, line, layout, width, u.data(), v.data(), 1);
    if (libyuv::I422ToYUY2(y.data(), width, u.data(), halfWidth, v.data(), halfWidth,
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
  std::vector<uint8_t> y(static_cast<size_t>(width));
  std::vector<uint8_t> uv(static_cast<size_t>(chromaSamples));
  for (int row = 0; row < height; ++row) {
    const uint8_t* line = Row(src, srcStride, row);
    if (layout.pLumaPlane(line, srcStride, y.data(), width, width, 1) != 0) return -1;
    Shift8To16Row(y.data(), Row(dstY, dstStrideY, row), width);
    if (row % 2 == 0) {
      const uint8_t* below = row + 1 < height ? line + srcStride : line;
      RGBToUVJRow(line, below, layout, width, uv.data(), uv.data() + 1, 2);
      Shift8To16Row(uv.data(), Row(dstUV, dstStrideUV, row / 2), chromaSamples);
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

int AR30ToP010J(const uint8_t* src, int srcStride, uint8_t* dstY, int dstStrideY,
                uint8_t* dstUV, int dstStrideUV, int width, int height) {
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

// The installed libyuv has no YUY2ToARGBMatrix: each row is unpacked with its YUY2ToI422
// and converted with its I422 matrix row, which is the same arithmetic.
int YUY2ToARGBJ(const uint8_t* src, int srcStride, uint8_t* dst, int dstStride, bool rFirst,
                int width, int height) {
  if (!src || !dst || width < 1 || height == 0) return -1;
  if (height < 0) {
    height = -height;
    StartAtLastRow(src, srcStride, height);
  }
  const int halfWidth = (width + 1) / 2;
  std::vector<uint8_t> y(static_cast<size_t>(width));
  std::vector<uint8_t> u(static_cast<size_t>(halfWidth));
  std::vector<uint8_t> v(static_cast<size_t>(halfWidth));
  // R first is B first with U and V exchanged under the mirrored matrix.
  const uint8_t* first = rFirst ? v.data() : u.data();
  const uint8_t* second = rFirst ? u.data() : v.data();
  const libyuv::YuvConstants* matrix =
      rFirst ? &libyuv::kYvuJPEGConstants : &libyuv::kYuvJPEGConstants;
  for (int row = 0; row < height; ++row) {
    if (libyuv::YUY2ToI422(Row(src, srcStride, row), srcStride, y.data(), width, u.data(),
                           halfWidth, v.data(), halfWidth, width, 1) != 0 ||
        libyuv::I422ToARGBMatrix(y.data(), width, first, halfWidth, second, halfWidth,
                                 Row(dst, dstStride, row), dstStride, matrix, width, 1) != 0) {
      return -1;
    }
  }
  return 0;
}

// The installed libyuv has no P010ToABGR, and a biplanar source cannot swap U and V by
// pointer: each row goes through its P010 matrix row and its byte shuffle.
int P010ToABGRH709(const uint8_t* srcY, int srcStrideY, const uint8_t* srcUV, int srcStrideUV,
                   uint8_t* dst, int dstStride, int width, int height) {
  if (!srcY || !srcUV || !dst || width < 1 || height == 0) return -1;
  if (height < 0) {
    height = -height;
    StartAtLastRow(srcY, srcStrideY, height);
    StartAtLastRow(srcUV, srcStrideUV, (height + 1) / 2);
  }
  std::vector<uint8_t> argb(static_cast<size_t>(width) * 4);
  for (int row = 0; row < height; ++row) {
    const auto* y = reinterpret_cast<const uint16_t*>(Row(srcY, srcStrideY, row));
    const auto* uv = reinterpret_cast<const uint16_t*>(Row(srcUV, srcStrideUV, row / 2));
    if (libyuv::P010ToARGBMatrix(y, srcStrideY / 2, uv, srcStrideUV / 2, argb.data(), width * 4,
                                 &libyuv::kYuvH709Constants, width, 1) != 0 ||
        libyuv::ARGBToABGR(argb.data(), width * 4, Row(dst, dstStride, row), dstStride, width,
                           1) != 0) {
      return -1;
    }
  }
  return 0;
}

}  // namespace LVCore
