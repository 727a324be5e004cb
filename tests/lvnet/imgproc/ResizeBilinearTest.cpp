// Bilinear resize kernels: the taps of each column and row, the fixed-point arithmetic
// against a direct per-pixel evaluation, and the edges.

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "lvnet/imgproc/ResizeBilinear.h"

namespace {

using namespace LVNet;

using Kernel = void (*)(const uint8_t*, int32_t, int32_t, int32_t, uint8_t*, int32_t, int32_t,
                        int32_t);
const Kernel kKernels[5] = {nullptr, resizeBilinearC1, resizeBilinearC2, resizeBilinearC3,
                            resizeBilinearC4};

TEST(LVNetResizeBilinearTest, TapsAlignCentresAndRepeatEdges) {
  struct Case {
    int32_t src, dst, d, cn;
    BilinearTap want;  // index, offset0, offset1, weight0, weight1
  };
  const std::vector<Case> cases = {
      // Same size: every pair 2048 and 0, the last one 0 and 2048 on the column before.
      {4, 4, 0, 1, {0, 0, 1, 2048, 0}},
      {4, 4, 2, 1, {2, 2, 3, 2048, 0}},
      {4, 4, 3, 1, {2, 2, 3, 0, 2048}},
      // Upscale by 2: f = -0.25 clamps to column 0; 0.25 and 0.75 split; 1.25 passes the last.
      {2, 4, 0, 1, {0, 0, 1, 2048, 0}},
      {2, 4, 1, 1, {0, 0, 1, 1536, 512}},
      {2, 4, 2, 3, {0, 0, 3, 512, 1536}},
      {2, 4, 3, 4, {0, 0, 4, 0, 2048}},
      // Downscale by 2: centres between source pixels.
      {4, 2, 0, 1, {0, 0, 1, 1024, 1024}},
      {4, 2, 1, 2, {2, 4, 6, 1024, 1024}},
      // f = 3955 / 4096: both weights end in a half and round away from zero (71 + 1978).
      {3, 2048, 1000, 1, {0, 0, 1, 71, 1978}},
      // One source pixel: both taps read it, with the full weight on the second.
      {1, 3, 0, 3, {-1, 0, 0, 0, 2048}},
      {1, 3, 2, 1, {-1, 0, 0, 0, 2048}},
  };
  ASSERT_FALSE(cases.empty());
  for (const Case& c : cases) {
    const BilinearTap t = BilinearTapAt(c.d, c.src, c.dst, c.cn);
    SCOPED_TRACE(testing::Message() << c.src << " -> " << c.dst << " at " << c.d);
    EXPECT_EQ(t.index, c.want.index);
    EXPECT_EQ(t.offset0, c.want.offset0);
    EXPECT_EQ(t.offset1, c.want.offset1);
    EXPECT_EQ(t.weight0, c.want.weight0);
    EXPECT_EQ(t.weight1, c.want.weight1);
  }
}

TEST(LVNetResizeBilinearTest, TwoPixelRowToFourByHand) {
  const uint8_t src[2] = {0, 255};
  uint8_t dst[4] = {};
  resizeBilinearC1(src, 2, 1, 2, dst, 4, 1, 4);
  // (255 x 512) >> 4 = 8160; (8160 x 2048) >> 16 = 255; (255 + 2) >> 2 = 64, and so on.
  EXPECT_EQ(std::vector<int>(dst, dst + 4), (std::vector<int>{0, 64, 191, 255}));
}

// Each destination byte evaluated on its own from the taps: no row buffers, no reuse.
std::vector<uint8_t> Direct(const std::vector<uint8_t>& src, int sw, int sh, int cn, int dw,
                            int dh) {
  std::vector<uint8_t> out(static_cast<size_t>(dw) * dh * cn);
  for (int dy = 0; dy < dh; ++dy) {
    const BilinearTap ty = BilinearTapAt(dy, sh, dh, 1);
    for (int dx = 0; dx < dw; ++dx) {
      const BilinearTap tx = BilinearTapAt(dx, sw, dw, cn);
      for (int k = 0; k < cn; ++k) {
        auto h = [&](int row) {
          const uint8_t* r = src.data() + static_cast<size_t>(row) * sw * cn;
          return (r[tx.offset0 + k] * tx.weight0 + r[tx.offset1 + k] * tx.weight1) >> 4;
        };
        const int v =
            (((h(ty.offset0) * ty.weight0) >> 16) + ((h(ty.offset1) * ty.weight1) >> 16) + 2) >> 2;
        out[(static_cast<size_t>(dy) * dw + dx) * cn + k] =
            static_cast<uint8_t>(std::clamp(v, 0, 255));
      }
    }
  }
  return out;
}

TEST(LVNetResizeBilinearTest, KernelsMatchDirectEvaluation) {
  struct Case {
    int sw, sh, dw, dh;
  };
  const std::vector<Case> cases = {{7, 5, 7, 5},  {7, 5, 16, 11}, {16, 11, 5, 3},
                                   {9, 4, 4, 13}, {1, 1, 5, 3},   {1, 6, 4, 2},
                                   {6, 1, 2, 5},  {3, 3, 1, 1},   {33, 17, 32, 48}};
  ASSERT_FALSE(cases.empty());
  std::mt19937 rng(7);
  for (int cn = 1; cn <= 4; ++cn) {
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message()
                   << "cn " << cn << " " << c.sw << "x" << c.sh << " -> " << c.dw << "x" << c.dh);
      // Exactly sized buffers: any read or write outside them is reported by the sanitizer.
      std::vector<uint8_t> src(static_cast<size_t>(c.sw) * c.sh * cn);
      for (uint8_t& v : src) v = static_cast<uint8_t>(rng());
      std::vector<uint8_t> dst(static_cast<size_t>(c.dw) * c.dh * cn, 0xEE);
      kKernels[cn](src.data(), c.sw, c.sh, c.sw * cn, dst.data(), c.dw, c.dh, c.dw * cn);
      EXPECT_EQ(dst, Direct(src, c.sw, c.sh, cn, c.dw, c.dh));
      if (c.sw == c.dw && c.sh == c.dh) {
        EXPECT_EQ(dst, src);
      }
    }
  }
}

TEST(LVNetResizeBilinearTest, OnePixelSourceFillsEveryPixel) {
  const uint8_t src[3] = {10, 128, 250};
  std::vector<uint8_t> dst(5 * 4 * 3);
  resizeBilinearC3(src, 1, 1, 3, dst.data(), 5, 4, 15);
  for (size_t i = 0; i < dst.size(); ++i) EXPECT_EQ(dst[i], src[i % 3]) << i;
}

TEST(LVNetResizeBilinearTest, StridesSkipRowPadding) {
  // 3 x 2 source in rows of 5 bytes; 2 x 2 destination in rows of 4 bytes, padding kept.
  const uint8_t src[10] = {10, 20, 30, 99, 99, 40, 50, 60, 99, 99};
  uint8_t dst[8];
  std::fill(dst, dst + 8, 7);
  resizeBilinearC1(src, 3, 2, 5, dst, 3, 2, 4);
  EXPECT_EQ(std::vector<int>(dst, dst + 8), (std::vector<int>{10, 20, 30, 7, 40, 50, 60, 7}));
}

TEST(LVNetResizeBilinearTest, BadArgumentsWriteNothing) {
  const uint8_t src[4] = {1, 2, 3, 4};
  uint8_t dst[4] = {9, 9, 9, 9};
  resizeBilinearC1(nullptr, 2, 2, 2, dst, 2, 2, 2);
  resizeBilinearC1(src, 0, 2, 2, dst, 2, 2, 2);
  resizeBilinearC1(src, 2, 2, 2, dst, 2, 0, 2);
  resizeBilinearC1(src, 2, 2, 2, nullptr, 2, 2, 2);
  EXPECT_EQ(std::vector<int>(dst, dst + 4), (std::vector<int>{9, 9, 9, 9}));
}

}  // namespace
