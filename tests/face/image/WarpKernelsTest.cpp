/*
 * Checks the affine warp kernels bit for bit against slow references that repeat their fixed-point
 * arithmetic. Both references invert the matrix, turn destination positions into source
 * coordinates with 10 fraction bits through Rnd and Of, and blend neighbours with Bil. RefBilinear
 * covers the kernels for one to four interleaved channels; RefFused covers those that sample an
 * NV12 or NV21 frame and convert it to packed colour in one pass. The order of roundings is part
 * of what is compared, so rearranging a formula here can break equality. Separate tests fix edge
 * samples, singular and non-finite matrices and the identity.
 */
#include "face/image/WarpKernels.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "face/image/ImageOpsTestUtil.h"

namespace {

using lvtest::At;

// ---- The reference, step by step from the kernels' description ----

struct Inverse {
  float i0, i1, i2, i3, i4, i5;
};

// The matrix takes source to destination positions, and the result takes destination back to
// source. Each fma rounds once where a product and a sum would round twice, so every product kept
// apart must stay apart. A zero determinant makes f zero, and with finite input all six values are
// then zero.
Inverse RefInvert(const float* m) {
  const float p = m[3] * m[1];
  const float det = std::fma(m[4], m[0], -p);
  const float f = det == 0.0f ? 0.0f : 1.0f / det;
  Inverse r{};
  r.i0 = f * m[4];
  r.i1 = -f * m[1];
  r.i3 = -f * m[3];
  r.i4 = f * m[0];
  const float q2 = r.i1 * m[5];
  r.i2 = std::fma(-r.i0, m[2], -q2);
  const float q5 = r.i4 * m[5];
  r.i5 = std::fma(-r.i3, m[2], -q5);
  return r;
}

// Rounds halves away from zero: 2.5 gives 3 and -2.5 gives -3, since the cast truncates. The value
// must be finite and fit 64 bits, so matrices with NaN or infinity are not run through the
// references.
int64_t Rnd(float v) { return static_cast<int64_t>(v >= 0 ? v + 0.5f : v - 0.5f); }
// Whole coordinates are held to 16 bits, so a position far away stays far away on the same side.
int Sat(int64_t v) { return static_cast<int>(std::clamp<int64_t>(v, -32768, 32767)); }

// Whole part i and fraction f of a coordinate, f from 0 to 1023 in steps of 1/1024.
struct Coord {
  int i;
  int f;
};
// The shift rounds down and the mask gives the matching non-negative fraction, also below zero:
// -0.5 is -512, which becomes i = -1 and f = 512.
Coord Of(int64_t v) { return {Sat(v >> 10), static_cast<int>(v & 1023)}; }

// Truncates twice, by 5 bits after the horizontal blend and by 15 after the vertical one, which
// removes the 20 weight bits. For 10 and 21 with fx = 512 and fy = 0, top is 15872 >> 5 = 496 and
// the result is (496 * 1024) >> 15 = 15. Four equal taps give their own value back.
int Bil(int p00, int p01, int p10, int p11, int fx, int fy) {
  const unsigned top = (unsigned(p00) * (1024 - fx) + unsigned(p01) * fx) >> 5;
  const unsigned bottom = (unsigned(p10) * (1024 - fx) + unsigned(p11) * fx) >> 5;
  return static_cast<int>((top * (1024 - fy) + bottom * fy) >> 15);
}

std::vector<uint8_t> RefBilinear(int n, const uint8_t* src, int W, int H, int S, int w, int h,
                                 const float* m, int border) {
  std::vector<uint8_t> out(static_cast<size_t>(w) * h * n);
  // Not shared with RefInvert on purpose of the arithmetic: here m[5] is taken off the row number
  // before the product, and the terms are grouped differently, so the last bits can differ between
  // the two.
  const float det = std::fma(m[4], m[0], -(m[3] * m[1]));
  const float f = det == 0 ? 0.0f : 1.0f / det;
  const float i0 = f * m[4], i3 = f * (-m[3]), i4 = f * m[0], i1 = m[1] * (-f);
  const float cx = m[2] * i0, cy = m[2] * i3;
  std::vector<int64_t> A(w), B(w);
  for (int x = 0; x < w; ++x) {
    // The column part and the row part of a coordinate are rounded to fixed point separately and
    // then added as integers. Rounding their sum instead could shift a fraction by one step.
    const float xf = static_cast<float>(x) * 1024.0f;
    A[x] = Rnd(xf * i0);
    B[x] = Rnd(xf * i3);
  }
  // Channel c takes byte c of the border, lowest first: 0x203040 gives 0x40, 0x30, 0x20.
  auto borderByte = [&](int c) { return (border >> (8 * c)) & 0xff; };
  for (int y = 0; y < h; ++y) {
    const float t = static_cast<float>(y) - m[5];
    const int64_t X0 = Rnd(1024.0f * std::fma(i1, t, -cx));
    const int64_t Y0 = Rnd(1024.0f * std::fma(i4, t, -cy));
    auto xy = [&](int x) { return std::make_pair(Of(A[x] + X0), Of(B[x] + Y0)); };
    auto perPixel = [&](int x) {
      const auto [px, py] = xy(x);
      uint8_t* o = &out[(static_cast<size_t>(y) * w + x) * n];
      // From -1 to W - 1 at least one of the two tap columns lies in the source, and likewise for
      // rows. Outside that range the border is written directly; inside it, each missing tap is
      // replaced by the border byte and still blended.
      const bool touches = px.i >= -1 && px.i < W && py.i >= -1 && py.i < H;
      for (int c = 0; c < n; ++c) {
        if (!touches) {
          o[c] = static_cast<uint8_t>(borderByte(c));
          continue;
        }
        auto tap = [&](int tx, int ty) {
          return (tx >= 0 && tx < W && ty >= 0 && ty < H) ? At(src, S, tx, ty, n, c)
                                                          : borderByte(c);
        };
        o[c] = static_cast<uint8_t>(Bil(tap(px.i, py.i), tap(px.i + 1, py.i),
                                        tap(px.i, py.i + 1), tap(px.i + 1, py.i + 1), px.f, py.f));
      }
    };
    int x = 0;
    for (; w >= 8 && x + 7 < w; x += 8) {
      // A block of eight is judged by its first and last column. Coordinates run in one direction
      // along a row, so the columns between lie between those two.
      const auto [ax, ay] = xy(x);
      const auto [bx, by] = xy(x + 7);
      auto in = [&](Coord cx_, Coord cy_) {
        // The limit is W - 2 and H - 2 because the taps reach one pixel further right and down.
        return cx_.i >= 0 && cx_.i <= W - 2 && cy_.i >= 0 && cy_.i <= H - 2;
      };
      if (in(ax, ay) && in(bx, by)) {
        for (int k = 0; k < 8; ++k) {
          const auto [px, py] = xy(x + k);
          for (int c = 0; c < n; ++c)
            out[(static_cast<size_t>(y) * w + x + k) * n + c] = static_cast<uint8_t>(
                Bil(At(src, S, px.i, py.i, n, c), At(src, S, px.i + 1, py.i, n, c),
                    At(src, S, px.i, py.i + 1, n, c), At(src, S, px.i + 1, py.i + 1, n, c), px.f,
                    py.f));
        }
      } else if ((ax.i <= -2 && bx.i <= -2) || (ax.i >= W && bx.i >= W) ||
                 (ay.i <= -2 && by.i <= -2) || (ay.i >= H && by.i >= H)) {
        for (int k = 0; k < 8; ++k)
          for (int c = 0; c < n; ++c)
            out[(static_cast<size_t>(y) * w + x + k) * n + c] = static_cast<uint8_t>(borderByte(c));
      } else {
        // A block that straddles an edge, or whose ends lie beyond different sides, is decided
        // pixel by pixel.
        for (int k = 0; k < 8; ++k) perPixel(x + k);
      }
    }
    for (; x < w; ++x) perPixel(x);
  }
  return out;
}

using BilinearFn = void (*)(const uint8_t*, int, int, int, uint8_t*, int, int, int, const float*,
                            int);
// Indexed by channel count, so entry 0 is empty.
const BilinearFn kBilinear[5] = {nullptr, LVAI::warpBilinearC1, LVAI::warpBilinearC2,
                                 LVAI::warpBilinearC3, LVAI::warpBilinearC4};

// Runs one kernel with a destination stride longer than its rows, then copies the rows together so
// that they can be compared with the reference. Padding bytes are left out of the comparison.
std::vector<uint8_t> RunBilinear(int n, const uint8_t* src, int W, int H, int S, int w, int h,
                                 const float* m, int border, int pad = 3) {
  const int D = w * n + pad;
  std::vector<uint8_t> buffer(static_cast<size_t>(D) * std::max(h, 1), 0xA5);
  kBilinear[n](src, W, H, S, buffer.data(), w, h, D, m, border);
  std::vector<uint8_t> out(static_cast<size_t>(w) * h * n);
  for (int y = 0; y < h; ++y)
    std::copy_n(&buffer[static_cast<size_t>(y) * D], w * n, &out[static_cast<size_t>(y) * w * n]);
  return out;
}

// The generator's sequence is fixed for a given seed, so a failure repeats with the same bytes.
std::vector<uint8_t> RandomBytes(size_t count, uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<uint8_t> bytes(count);
  for (auto& b : bytes) b = static_cast<uint8_t>(rng());
  return bytes;
}

struct MatrixCase {
  std::string name;
  float m[6];
};

// A 30 degree rotation with scale 1.3 about a point, a shift to the left edge, and others.
std::vector<MatrixCase> Matrices(int W, int H) {
  const float a = 1.3f * std::cos(0.5235988f), b = 1.3f * std::sin(0.5235988f);
  return {
      {"identity", {1, 0, 0, 0, 1, 0}},
      {"translation", {1, 0, 2.25f, 0, 1, -1.5f}},
      {"rotation30scaled", {a, -b, W * 0.3f, b, a, -H * 0.2f}},
      {"downscale", {0.45f, 0.05f, 1.0f, -0.05f, 0.45f, 0.5f}},
      {"upscaleAcrossLeftEdge", {2.1f, 0, 5.3f, 0, 1.9f, 0.7f}},
      {"mirrored", {-1, 0, W - 0.5f, 0, 1, 0.25f}},
  };
}

TEST(FaceWarpKernels, InvertAffineCases) {
  float inv[6];
  const float identity[6] = {1, 0, 0, 0, 1, 0};
  LVAI::invertAffine(identity, inv);
  EXPECT_EQ(std::vector<float>(inv, inv + 6), (std::vector<float>{1, 0, 0, 0, 1, 0}));

  const float shift[6] = {1, 0, 12.5f, 0, 1, -3.25f};
  LVAI::invertAffine(shift, inv);
  EXPECT_EQ(inv[2], -12.5f);
  EXPECT_EQ(inv[5], 3.25f);

  const float singular[6] = {2, 4, 7, 1, 2, 9};
  LVAI::invertAffine(singular, inv);
  for (float v : inv) EXPECT_EQ(v, 0.0f);

  // m4 m0 - m3 m1 with the product m3 m1 rounded first and the rest fused: here the
  // unfused difference is 0 (singular), the fused one is the rounding error of m3 m1.
  const float x = 1.0f + std::ldexp(1.0f, -12);
  // With x = 1 + 2^-12 the exact square is 1 + 2^-11 + 2^-24, and rounding to float drops the last
  // term. The fused determinant is therefore 2^-24, its reciprocal 2^24, and inv[0] becomes
  // 16781312 instead of 0.
  const float nearSingular[6] = {x, x, 0, x, x, 0};
  LVAI::invertAffine(nearSingular, inv);
  const float unfusedDet = nearSingular[4] * nearSingular[0] - nearSingular[3] * nearSingular[1];
  EXPECT_EQ(unfusedDet, 0.0f);
  EXPECT_NE(inv[0], 0.0f) << "the determinant was not fused";
  const Inverse ref = RefInvert(nearSingular);
  EXPECT_EQ(inv[0], ref.i0);
  EXPECT_EQ(inv[4], ref.i4);
}

TEST(FaceWarpKernels, BilinearKernelsEqualTheReferenceBitForBit) {
  const std::vector<lvtest::Size2>& sizes = lvtest::CheckSizes();
  ASSERT_FALSE(sizes.empty());
  // Indexed by channel count like the kernel table. The multi-byte values differ per channel for
  // three and four channels, so a wrong byte order is seen.
  const int borders[5] = {0, 0, 0x8080, 0x203040, 0x11223344};
  int checked = 0;
  for (int n = 1; n <= 4; ++n) {
    for (const lvtest::Size2& s : sizes) {
      const int S = s.width * n + 7;
      const std::vector<uint8_t> src = RandomBytes(static_cast<size_t>(S) * s.height, 17 * n + s.width);
      for (const MatrixCase& mc : Matrices(s.width, s.height)) {
        for (const lvtest::Size2& d : sizes) {
          const auto expected =
              RefBilinear(n, src.data(), s.width, s.height, S, d.width, d.height, mc.m, borders[n]);
          const auto actual = RunBilinear(n, src.data(), s.width, s.height, S, d.width, d.height,
                                          mc.m, borders[n]);
          ASSERT_EQ(expected, actual) << "C" << n << " " << mc.name << " from " << s.width << "x"
                                      << s.height << " to " << d.width << "x" << d.height;
          ++checked;
        }
      }
    }
  }
  EXPECT_GT(checked, 0);
}

TEST(FaceWarpKernels, BilinearEdgeSamples) {
  // fy = 0, fx = 512 between two pixels: the mean rounded down.
  const uint8_t row[2 * 3] = {10, 21, 0, 200, 0, 0};  // 3 x 2, stride 3
  // The matrix moves the picture half a pixel left, so destination x reads source x + 0.5.
  const float half[6] = {1, 0, -0.5f, 0, 1, 0};
  uint8_t out[2] = {};
  LVAI::warpBilinearC1(row, 3, 2, 3, out, 2, 1, 2, half, 0);
  EXPECT_EQ(out[0], (10 + 21) / 2);
  // At x = -1 with fx = 512: the mean of the border and the first pixel.
  const float left[6] = {1, 0, 0.5f, 0, 1, 0};
  LVAI::warpBilinearC1(row, 3, 2, 3, out, 1, 1, 1, left, 100);
  EXPECT_EQ(out[0], (100 + 10) / 2);
  // Identity keeps the last row and column: the taps beyond carry weight 0.
  const uint8_t grid[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
  const float identity[6] = {1, 0, 0, 0, 1, 0};
  uint8_t copy[9] = {};
  LVAI::warpBilinearC1(grid, 3, 3, 3, copy, 3, 3, 3, identity, 77);
  EXPECT_EQ(std::vector<uint8_t>(copy, copy + 9), std::vector<uint8_t>(grid, grid + 9));
  // A singular matrix samples the top-left pixel everywhere.
  const float singular[6] = {1, 2, 0, 2, 4, 0};
  LVAI::warpBilinearC1(grid, 3, 3, 3, copy, 3, 3, 3, singular, 77);
  for (uint8_t v : copy) EXPECT_EQ(v, 1);
  // A source of no pixels gives the border, chroma pairs (128, 128).
  uint8_t pairs[2 * 9] = {};
  // Nine columns make one block of eight and a lone column in the reference's split, and the null
  // source must not be read in either.
  LVAI::warpBilinearC2(nullptr, 0, 0, 0, pairs, 9, 1, 18, identity, 0x8080);
  for (uint8_t v : pairs) EXPECT_EQ(v, 128);
}

// NaN, infinity or coordinates beyond the integer range must end as border in the whole output.
// The expected values are plain constants, and the filler 1 differs from them, so bytes left
// unwritten would fail too.
TEST(FaceWarpKernels, LostMatricesGiveTheBorderWithoutUndefinedConversions) {
  const std::vector<uint8_t> src = RandomBytes(16 * 16 * 4, 5);
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  const std::vector<std::vector<float>> lost = {
      {nan, 0, 0, 0, 1, 0}, {1, 0, nan, 0, 1, 0}, {1, 0, 3e38f, 0, 1, 0},
      {1, 0, 3e38f, 0, 1, -3e38f}, {inf, 0, 0, 0, inf, 0}, {1, 0, 0, 0, 1, nan}};
  for (const auto& m : lost) {
    for (int n = 1; n <= 4; ++n) {
      std::vector<uint8_t> out(12 * 9 * n, 1);
      kBilinear[n](src.data(), 16, 16, 16 * n, out.data(), 12, 9, 12 * n, m.data(), 0x40404040);
      for (uint8_t v : out) ASSERT_EQ(v, 0x40) << "C" << n << " m0 " << m[0] << " m2 " << m[2];
    }
    std::vector<uint8_t> bgr(12 * 9 * 3, 1);
    const uint8_t border[3] = {9, 8, 7};
    // The random bytes serve as a 16 x 16 luma plane followed by its chroma at offset 256. The
    // border is given as R, G, B, so a BGR pixel must read 7, 8, 9.
    LVAI::warpNV21ToBGR(src.data(), 16, src.data() + 256, 16, 16, 16, bgr.data(), 36, 12, 9,
                        m.data(), border);
    for (size_t i = 0; i < bgr.size(); i += 3) {
      ASSERT_EQ(bgr[i], 7);
      ASSERT_EQ(bgr[i + 1], 8);
      ASSERT_EQ(bgr[i + 2], 9);
    }
  }
}

// ---- The fused kernels' reference ----

enum class Kind { kBil, kHor, kVer, kNear };

// Describes one kernel to the shared reference: uIndex is the place of U within a chroma pair, r,
// g and b are byte offsets within an output pixel, and bytes is the pixel's size.
struct FusedSpec {
  const char* name;
  LVAI::FusedYuvWarpFn fn;
  int uIndex;
  int r, g, b, bytes;
};

const FusedSpec kFused[] = {
    {"NV12ToBGR", LVAI::warpNV12ToBGR, 0, 2, 1, 0, 3},
    {"NV12ToRGB", LVAI::warpNV12ToRGB, 0, 0, 1, 2, 3},
    {"NV12ToRGBA", LVAI::warpNV12ToRGBA, 0, 0, 1, 2, 4},
    {"NV12ToBGRA", LVAI::warpNV12ToBGRA, 0, 2, 1, 0, 4},
    {"NV21ToBGR", LVAI::warpNV21ToBGR, 1, 2, 1, 0, 3},
    {"NV21ToRGB", LVAI::warpNV21ToRGB, 1, 0, 1, 2, 3},
    {"NV21ToRGBA", LVAI::warpNV21ToRGBA, 1, 0, 1, 2, 4},
    {"NV21ToBGRA", LVAI::warpNV21ToBGRA, 1, 2, 1, 0, 4},
};

// W and H are the luma size; ys and uvs are strides in bytes.
struct YuvSource {
  const uint8_t* y;
  int ys;
  const uint8_t* uv;
  int uvs;
  int W, H;
};

int Clamp8(int v) { return std::clamp(v, 0, 255); }

// Every destination pixel decided on its own: its row group, its column group, the group's
// test and the interpolation the group's place gives it.
std::vector<uint8_t> RefFused(const FusedSpec& k, const YuvSource& s, int w, int h,
                              const float* m, const uint8_t* border) {
  std::vector<uint8_t> out(static_cast<size_t>(w) * h * k.bytes);
  const Inverse inv = RefInvert(m);
  std::vector<int64_t> A(w), B(w);
  for (int x = 0; x < w; ++x) {
    A[x] = Rnd(static_cast<float>(x) * 1024.0f * inv.i0);
    B[x] = Rnd(static_cast<float>(x) * 1024.0f * inv.i3);
  }
  // Multiplies by the scale after the fused sum and rounds once; the column part is added later as
  // an integer.
  auto rowStart = [&](float scale, float a, int y, float b) {
    return Rnd(scale * std::fma(a, static_cast<float>(y), b));
  };
  auto luma = [&](int x, int y) {
    return std::make_pair(Of(A[x] + rowStart(1024, inv.i1, y, inv.i2)),
                          Of(B[x] + rowStart(1024, inv.i4, y, inv.i5)));
  };
  auto chroma = [&](int x, int r) {
    // Chroma lives at half the luma position. Column x / 2 with the full step, plus a row term
    // scaled by 512 instead of 1024, gives half the luma coordinate of the group's first pixel.
    // Under the identity, x = 6 and r = 4 give chroma column 3 and row 2.
    const int kk = x / 2;
    return std::make_pair(Of(A[kk] + rowStart(512, inv.i1, r, inv.i2)),
                          Of(B[kk] + rowStart(512, inv.i4, r, inv.i5)));
  };
  auto inside = [&](int x, int y) {
    const auto [cx, cy] = luma(x, y);
    // Stops one short of the last column and row, so the luma reads at i + 1 further down stay
    // inside the plane without clamping.
    return cx.i >= 0 && cx.i <= s.W - 2 && cy.i >= 0 && cy.i <= s.H - 2;
  };
  const int cw = (s.W + 1) / 2, ch = (s.H + 1) / 2;
  // vector: reads clamped to the plane; scalar: taps past the plane read the border's G, B.
  auto cTap = [&](int cx, int cy, bool first, bool scalar, int byte) -> int {
    // The first tap is exempt and is clamped instead. For W = 7, chroma column 3 still counts as
    // inside because 6 < 7, while column 4 takes border[1] or border[2], according to the byte
    // wanted.
    if (scalar && !first && !(2 * cx < s.W && 2 * cy < s.H)) return border[1 + byte];
    cx = std::clamp(cx, 0, cw - 1);
    cy = std::clamp(cy, 0, ch - 1);
    return s.uv[static_cast<ptrdiff_t>(cy) * s.uvs + 2 * cx + byte];
  };
  auto Y = [&](int x, int y) { return static_cast<int>(s.y[static_cast<ptrdiff_t>(y) * s.ys + x]); };

  // Rows go in pairs while more than two remain at the start of a pair. For h = 6 rows 0 to 3 are
  // paired and rows 4 and 5 stand alone; for h = 5 only row 4 does.
  int pairRows = 0;
  for (int y = 0; y < h - 2; y += 2) pairRows = y + 2;
  const int blockEnd = (w / 8) * 8;
  // After the blocks of eight come column pairs and perhaps one lone column: w = 7 has no block,
  // pairs up to column 5, and column 6 alone.
  const int pairEnd = blockEnd + 2 * ((w - blockEnd) / 2);

  for (int y = 0; y < h; ++y) {
    int first = y, rows = 1;
    // One kind each for luma and chroma: lb and cb within blocks, lp and cp within pairs, ll and
    // cl for the lone column. Rows and columns without a partner drop the blend in that direction,
    // so the corner case is a plain read.
    Kind lb, cb, lp, cp, ll, cl;
    if (y < pairRows) {
      first = y & ~1;
      rows = 2;
      lb = cb = lp = cp = Kind::kBil;
      ll = cl = Kind::kVer;
    } else if (h % 2 == 0 && y == h - 2) {
      lb = Kind::kBil;
      cb = lp = cp = Kind::kHor;
      ll = Kind::kVer;
      cl = Kind::kNear;
    } else {
      lb = cb = lp = cp = Kind::kHor;
      ll = cl = Kind::kNear;
    }
    // Chroma is taken at the first row of the group, so both rows of a pair get the same chroma
    // sample position.
    const int r = first;
    for (int x = 0; x < w; ++x) {
      uint8_t* o = &out[(static_cast<size_t>(y) * w + x) * k.bytes];
      auto putBorder = [&] {
        o[k.r] = border[0];
        o[k.g] = border[1];
        o[k.b] = border[2];
        if (k.bytes == 4) o[3] = 0;
      };
      bool computed = false, scalar = true;
      Kind lk = Kind::kBil, ck = Kind::kBil;
      // A group is computed only if each of its luma positions is inside; a single one outside
      // turns the whole group, up to 2 x 2 pixels, into border.
      auto groupInside = [&](int x0, int columns) {
        for (int j = 0; j < rows; ++j)
          for (int i = 0; i < columns; ++i)
            if (!inside(x0 + i, first + j)) return false;
        return true;
      };
      if (x < blockEnd) {
        const int bx = x / 8 * 8;
        // Both rows of a pair share the verdict. The block is computed at once only if its ends
        // are inside in each row, and chroma must leave a further row below for the vertical
        // blend. If any row lies wholly beyond one side, all rows become border.
        bool in = true, outside = false;
        for (int j = 0; j < rows; ++j) {
          in = in && inside(bx, first + j) && inside(bx + 7, first + j);
          const auto [ax, ay] = luma(bx, first + j);
          const auto [ex, ey] = luma(bx + 7, first + j);
          outside = outside || (ax.i <= -2 && ex.i <= -2) || (ax.i >= s.W && ex.i >= s.W) ||
                    (ay.i <= -2 && ey.i <= -2) || (ay.i >= s.H && ey.i >= s.H);
        }
        in = in && chroma(bx, r).second.i < s.H / 2 - 1 && chroma(bx + 6, r).second.i < s.H / 2 - 1;
        lk = lb;
        ck = cb;
        if (in) {
          computed = true;
          scalar = false;
        } else if (!outside) {
          // A mixed block falls back to pairs but keeps the block's interpolation kinds; only the
          // handling of chroma taps past the plane changes, through the scalar flag.
          computed = groupInside(x & ~1, 2);
        }
      } else if (x < pairEnd) {
        lk = lp;
        ck = cp;
        computed = groupInside(blockEnd + (x - blockEnd) / 2 * 2, 2);
      } else {
        lk = ll;
        ck = cl;
        computed = groupInside(x, 1);
      }
      if (!computed) {
        putBorder();
        continue;
      }
      const auto [lx, ly] = luma(x, y);
      int yv = 0;
      switch (lk) {
        case Kind::kBil:
          yv = Bil(Y(lx.i, ly.i), Y(lx.i + 1, ly.i), Y(lx.i, ly.i + 1), Y(lx.i + 1, ly.i + 1), lx.f, ly.f);
          break;
        case Kind::kHor: yv = (Y(lx.i, ly.i) * (1024 - lx.f) + Y(lx.i + 1, ly.i) * lx.f) >> 10; break;
        case Kind::kVer: yv = (Y(lx.i, ly.i) * (1024 - ly.f) + Y(lx.i, ly.i + 1) * ly.f) >> 10; break;
        case Kind::kNear: yv = Y(lx.i, ly.i); break;
      }
      // Luma uses its own coordinate for each pixel, while chroma depends on x / 2 and the group's
      // first row only.
      const auto [cx, cy] = chroma(x, r);
      int pair[2];
      for (int byte = 0; byte < 2; ++byte) {
        const int p00 = cTap(cx.i, cy.i, true, scalar, byte);
        switch (ck) {
          case Kind::kBil:
            pair[byte] = Bil(p00, cTap(cx.i + 1, cy.i, false, scalar, byte),
                             cTap(cx.i, cy.i + 1, false, scalar, byte),
                             cTap(cx.i + 1, cy.i + 1, false, scalar, byte), cx.f, cy.f);
            break;
          case Kind::kHor:
            pair[byte] = (p00 * (1024 - cx.f) + cTap(cx.i + 1, cy.i, false, scalar, byte) * cx.f) >> 10;
            break;
          case Kind::kVer:
            pair[byte] = (p00 * (1024 - cy.f) + cTap(cx.i, cy.i + 1, false, scalar, byte) * cy.f) >> 10;
            break;
          case Kind::kNear: pair[byte] = p00; break;
        }
      }
      const int u = pair[k.uIndex] - 128, v = pair[1 - k.uIndex] - 128;
      // No rounding term is added, so the shift rounds down: luma 100 with u = 10 gives blue (6400
      // + 1130) >> 6 = 117. With u and v at 0 the luma value passes through exactly, 255 included.
      const int y64 = yv * 64;
      o[k.r] = static_cast<uint8_t>(Clamp8((y64 + 90 * v) >> 6));
      o[k.g] = static_cast<uint8_t>(Clamp8((y64 - 46 * v - 22 * u) >> 6));
      o[k.b] = static_cast<uint8_t>(Clamp8((y64 + 113 * u) >> 6));
      if (k.bytes == 4) o[3] = 0;
    }
  }
  return out;
}

// Like RunBilinear, with a stride five bytes longer than the rows, which are joined up afterwards.
std::vector<uint8_t> RunFused(const FusedSpec& k, const YuvSource& s, int w, int h,
                              const float* m, const uint8_t* border) {
  const int D = w * k.bytes + 5;
  std::vector<uint8_t> buffer(static_cast<size_t>(D) * std::max(h, 1), 0x5A);
  k.fn(s.y, s.ys, s.uv, s.uvs, s.W, s.H, buffer.data(), D, w, h, m, border);
  std::vector<uint8_t> out(static_cast<size_t>(w) * h * k.bytes);
  for (int y = 0; y < h; ++y)
    std::copy_n(&buffer[static_cast<size_t>(y) * D], w * k.bytes,
                &out[static_cast<size_t>(y) * w * k.bytes]);
  return out;
}

void CheckFusedKernels() {
  // Sources at the check sizes and one larger frame, so that blocks of eight fall inside.
  std::vector<lvtest::Size2> sources = lvtest::CheckSizes();
  sources.push_back({40, 30});
  std::vector<lvtest::Size2> dests = lvtest::CheckSizes();
  // 24 x 6 holds three whole blocks per row, two row pairs and two single rows, so both single-row
  // cases meet blocks of eight.
  dests.push_back({24, 6});
  const uint8_t borders[2][3] = {{0, 0, 0}, {30, 60, 90}};
  int checked = 0;
  for (const FusedSpec& k : kFused) {
    for (const lvtest::Size2& s : sources) {
      const int ys = s.width + 3, uvs = 2 * ((s.width + 1) / 2) + 4;
      const int ch = (s.height + 1) / 2;
      // The chroma plane is allocated to its exact extent, so a read past it is caught.
      const std::vector<uint8_t> y = RandomBytes(static_cast<size_t>(ys) * s.height, s.width * 7 + 1);
      const std::vector<uint8_t> uv = RandomBytes(static_cast<size_t>(uvs) * (ch - 1) + 2 * ((s.width + 1) / 2), s.height * 3 + 2);
      const YuvSource src{y.data(), ys, uv.data(), uvs, s.width, s.height};
      for (const MatrixCase& mc : Matrices(s.width, s.height)) {
        for (const lvtest::Size2& d : dests) {
          for (const auto& border : borders) {
            // The reference does not depend on the kernel setting, so equality on both paths also
            // makes the vector and portable kernels equal to each other.
            const auto expected = RefFused(k, src, d.width, d.height, mc.m, border);
            const auto actual = RunFused(k, src, d.width, d.height, mc.m, border);
            ASSERT_EQ(expected, actual) << k.name << " " << mc.name << " from " << s.width << "x"
                                        << s.height << " to " << d.width << "x" << d.height;
            ++checked;
          }
        }
      }
    }
  }
  EXPECT_GT(checked, 0);
}

TEST(FaceWarpKernels, FusedKernelsEqualTheReferenceBitForBit) {
  lvtest::WithEveryKernelPath(CheckFusedKernels);
}

TEST(FaceWarpKernels, FusedIdentityKeepsLumaAndBlackensTheLastRowAndColumns) {
  const int W = 16, H = 8;
  // Neutral chroma makes u and v zero, so R, G and B must all equal the luma, which runs from 20
  // to 147 without wrapping.
  std::vector<uint8_t> y(W * H), uv(W * H / 2, 128);
  for (int i = 0; i < W * H; ++i) y[i] = static_cast<uint8_t>(20 + i);
  const float identity[6] = {1, 0, 0, 0, 1, 0};
  const uint8_t black[3] = {0, 0, 0};
  std::vector<uint8_t> rgba(W * H * 4, 0xEE);
  LVAI::warpNV12ToRGBA(y.data(), W, uv.data(), W, W, H, rgba.data(), W * 4, W, H, identity, black);
  for (int yy = 0; yy < H; ++yy) {
    for (int x = 0; x < W; ++x) {
      const uint8_t* p = &rgba[(yy * W + x) * 4];
      // Row 7 has no row below it to sample, and column 15 none to its right. Column 14 is inside
      // by itself but shares a pair with 15, so both turn black; row 6 stands alone and is kept.
      const bool black_ = yy == H - 1 || x >= W - 2;
      const int expected = black_ ? 0 : y[yy * W + x];
      EXPECT_EQ(p[0], expected) << x << "," << yy;
      EXPECT_EQ(p[1], expected);
      EXPECT_EQ(p[2], expected);
      EXPECT_EQ(p[3], 0);
    }
  }
  // Saturated colours clamp alike everywhere: Y = 0, U = 128, V = 0 gives R = 0.
  std::fill(y.begin(), y.end(), 0);
  for (size_t i = 0; i < uv.size(); i += 2) {
    uv[i] = 128;
    uv[i + 1] = 0;
  }
  LVAI::warpNV12ToRGBA(y.data(), W, uv.data(), W, W, H, rgba.data(), W * 4, W, H, identity, black);
  for (int i = 0; i < W * H; ++i) EXPECT_EQ(rgba[i * 4], 0);
  // Green at the first pixel is (0 - 46 * -128 - 0) >> 6 = 92, which shows that the pixel was
  // computed and is not border.
  EXPECT_EQ(rgba[1], (46 * 128) >> 6 > 255 ? 255 : (46 * 128) >> 6);
}

}  // namespace
