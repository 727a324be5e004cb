#include "lvnet/imgproc/ResizeBilinear.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <utility>
#include <vector>

namespace LVNet {

namespace {

int16_t ToWeight(float value) {
  // Nearest integer, halves away from zero, saturated to 16 bits.
  const long rounded = std::lround(value);
  return static_cast<int16_t>(std::clamp<long>(rounded, std::numeric_limits<int16_t>::min(),
                                               std::numeric_limits<int16_t>::max()));
}

// Horizontal pass of one source row into 16-bit values (weights of 11 bits, shifted by 4).
template <int kCn>
void FilterRow(const uint8_t* row, const BilinearTap* taps, int32_t dstWidth, int16_t* out) {
  for (int32_t dx = 0; dx < dstWidth; ++dx) {
    const BilinearTap& t = taps[dx];
    const uint8_t* p0 = row + t.offset0;
    const uint8_t* p1 = row + t.offset1;
    for (int k = 0; k < kCn; ++k) {
      out[dx * kCn + k] = static_cast<int16_t>((p0[k] * t.weight0 + p1[k] * t.weight1) >> 4);
    }
  }
}

// Vertical pass of two filtered rows into bytes.
void BlendRows(const int16_t* r0, const int16_t* r1, int16_t b0, int16_t b1, int32_t count,
               uint8_t* out) {
  for (int32_t i = 0; i < count; ++i) {
    const int32_t v = (((r0[i] * b0) >> 16) + ((r1[i] * b1) >> 16) + 2) >> 2;
    out[i] = static_cast<uint8_t>(std::clamp(v, 0, 255));
  }
}

template <int kCn>
void ResizeBilinear(const uint8_t* src, int32_t srcWidth, int32_t srcHeight, int32_t srcStride,
                    uint8_t* dst, int32_t dstWidth, int32_t dstHeight, int32_t dstStride) {
  if (src == nullptr || dst == nullptr || srcWidth < 1 || srcHeight < 1 || dstWidth < 1 ||
      dstHeight < 1) {
    return;
  }
  std::vector<BilinearTap> columns(static_cast<size_t>(dstWidth));
  for (int32_t dx = 0; dx < dstWidth; ++dx)
    columns[dx] = BilinearTapAt(dx, srcWidth, dstWidth, kCn);
  std::vector<BilinearTap> rows(static_cast<size_t>(dstHeight));
  for (int32_t dy = 0; dy < dstHeight; ++dy) rows[dy] = BilinearTapAt(dy, srcHeight, dstHeight, 1);

  const size_t rowValues = static_cast<size_t>(dstWidth) * kCn;
  std::vector<int16_t> buffers(2 * rowValues);
  int16_t* first = buffers.data();
  int16_t* second = first + rowValues;
  int32_t last = -2;  // source row index of the two filtered rows
  for (int32_t dy = 0; dy < dstHeight; ++dy) {
    const BilinearTap& t = rows[dy];
    const uint8_t* row0 = src + static_cast<ptrdiff_t>(t.offset0) * srcStride;
    const uint8_t* row1 = src + static_cast<ptrdiff_t>(t.offset1) * srcStride;
    if (t.index == last + 1) {
      std::swap(first, second);
      FilterRow<kCn>(row1, columns.data(), dstWidth, second);
    } else if (t.index != last) {
      FilterRow<kCn>(row0, columns.data(), dstWidth, first);
      FilterRow<kCn>(row1, columns.data(), dstWidth, second);
    }
    last = t.index;
    BlendRows(first, second, t.weight0, t.weight1, static_cast<int32_t>(rowValues),
              dst + static_cast<ptrdiff_t>(dy) * dstStride);
  }
}

}  // namespace

BilinearTap BilinearTapAt(int32_t d, int32_t srcSize, int32_t dstSize, int32_t cn) {
  const double scale = static_cast<double>(srcSize) / dstSize;
  const float f = static_cast<float>(std::fma(d + 0.5, scale, -0.5));
  int32_t s = static_cast<int32_t>(std::floor(f));
  float frac = f - static_cast<float>(s);
  if (s < 0) {
    s = 0;
    frac = 0.f;
  }
  if (s >= srcSize - 1) {
    s = srcSize - 2;
    frac = 1.f;
  }
  BilinearTap tap;
  tap.index = s;
  // With one source pixel s is -1 with weight 0: both taps read that pixel instead.
  tap.offset0 = std::max(s, 0) * cn;
  tap.offset1 = std::min(s + 1, srcSize - 1) * cn;
  tap.weight0 = ToWeight((1.f - frac) * 2048.f);
  tap.weight1 = ToWeight(frac * 2048.f);
  return tap;
}

void resizeBilinearC1(const uint8_t* src, int32_t srcWidth, int32_t srcHeight, int32_t srcStride,
                      uint8_t* dst, int32_t dstWidth, int32_t dstHeight, int32_t dstStride) {
  ResizeBilinear<1>(src, srcWidth, srcHeight, srcStride, dst, dstWidth, dstHeight, dstStride);
}

void resizeBilinearC2(const uint8_t* src, int32_t srcWidth, int32_t srcHeight, int32_t srcStride,
                      uint8_t* dst, int32_t dstWidth, int32_t dstHeight, int32_t dstStride) {
  ResizeBilinear<2>(src, srcWidth, srcHeight, srcStride, dst, dstWidth, dstHeight, dstStride);
}

void resizeBilinearC3(const uint8_t* src, int32_t srcWidth, int32_t srcHeight, int32_t srcStride,
                      uint8_t* dst, int32_t dstWidth, int32_t dstHeight, int32_t dstStride) {
  ResizeBilinear<3>(src, srcWidth, srcHeight, srcStride, dst, dstWidth, dstHeight, dstStride);
}

void resizeBilinearC4(const uint8_t* src, int32_t srcWidth, int32_t srcHeight, int32_t srcStride,
                      uint8_t* dst, int32_t dstWidth, int32_t dstHeight, int32_t dstStride) {
  ResizeBilinear<4>(src, srcWidth, srcHeight, srcStride, dst, dstWidth, dstHeight, dstStride);
}

}  // namespace LVNet
