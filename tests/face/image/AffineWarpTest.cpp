/*
 * Checks the affine warps of images and of images to float planes against results obtained another
 * way: the single-plane kernels, a scalar recomputation, or a warp followed by a colour
 * conversion. The matrices map source to destination, so the references invert them to find where
 * an output pixel samples. PlaneOf and Kernel let one loop cover gray, packed, semi-planar and
 * planar formats. The remaining tests pin the border values, singular and NaN matrices, reuse of
 * the destination, and the logged refusals.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

#include "face/image/ImageOps.h"
#include "face/image/ImageOpsTestUtil.h"
#include "support/LogCapture.h"

namespace {

using lvtest::At;

// These are the formats whose chroma has half the luma resolution, and the only ones that a false
// keep flag turns into I444.
bool IsHalf(int f) { return f == LVAI::NV12 || f == LVAI::NV21 || f == LVAI::I420; }

// The six entries are two rows: x' = m[0] x + m[1] y + m[2] and y' = m[3] x + m[4] y + m[5], from
// source to destination.
struct MatrixCase {
  std::string name;
  float m[6];
};

// The turned case shifts in proportion to the source size, so small and large sources are both
// partly covered. A negative shift moves the crop into the source: under "interior", output (0, 0)
// samples source (2.5, 2.25).
std::vector<MatrixCase> Matrices(int W, int H) {
  const float a = 1.3f * std::cos(0.5235988f), b = 1.3f * std::sin(0.5235988f);
  return {
      {"identity", {1, 0, 0, 0, 1, 0}},
      {"halfPixel", {1, 0, -0.5f, 0, 1, 0}},
      {"rotation30scaled", {a, -b, W * 0.3f, b, a, -H * 0.2f}},
      {"downscale", {0.45f, 0.05f, 1.0f, -0.05f, 0.45f, 0.5f}},
      {"upscaleAcrossLeftEdge", {2.1f, 0, 5.3f, 0, 1.9f, 0.7f}},
      // Rows of these lie wholly inside a large enough source.
      {"interior", {1, 0, -2.5f, 0, 1, -2.25f}},
      {"interiorTurned", {0.9f, 0.1f, -3.0f, -0.1f, 0.9f, -2.0f}},
  };
}

// Plane p of an image: pointer, stride, size in samples and bytes per sample.
struct PlaneView {
  // Points into the image without owning it, so the image must outlive the view. In an interleaved
  // chroma plane a U, V pair counts as one sample of two bytes.
  const uint8_t* data;
  int stride, width, height, bytes;
};

// Chroma sizes round down when halfChroma is true and up when it is false: 33 x 17 gives 16 x 8 or
// 17 x 9. The tests view sources rounded down, as the warp samples them, and destinations rounded
// up, as they are stored.
PlaneView PlaneOf(const LVAI::Image& img, int p, bool halfChroma) {
  const int w = img.width, h = img.height;
  switch (p) {
    case 0: return {img.plane0, img.stride0, w, h, lvtest::BytesOf(img.format)};
    case 1:
      if (img.format == LVAI::NV12 || img.format == LVAI::NV21)
        return {img.plane1, img.stride1, halfChroma ? w / 2 : (w + 1) / 2, halfChroma ? h / 2 : (h + 1) / 2, 2};
      // Planar formats have one plane per chroma channel, so plane 1 shares the branch of plane 2,
      // where p picks the pointer.
      [[fallthrough]];
    default: {
      // I444 has full-size chroma and returns early; only I420 needs the halved sizes here.
      const bool half = IsHalf(img.format);
      const uint8_t* d = p == 1 ? img.plane1 : img.plane2;
      const int s = p == 1 ? img.stride1 : img.stride2;
      if (!half) return {d, s, w, h, 1};
      return {d, s, halfChroma ? w / 2 : (w + 1) / 2, halfChroma ? h / 2 : (h + 1) / 2, 1};
    }
  }
}

int PlaneCount(int format) {
  if (format == LVAI::NV12 || format == LVAI::NV21) return 2;
  if (format == LVAI::I420 || format == LVAI::I444) return 3;
  return 1;
}

void Kernel(const PlaneView& from, uint8_t* to, int w, int h, int stride, const float* m, int border) {
  using Fn = void (*)(const uint8_t*, int, int, int, uint8_t*, int, int, int, const float*, int);
  const Fn fns[4] = {LVAI::warpBilinearC1, LVAI::warpBilinearC2, LVAI::warpBilinearC3, LVAI::warpBilinearC4};
  // The table is indexed by bytes per sample less one, so bytes must lie in 1 to 4.
  fns[from.bytes - 1](from.data, from.width, from.height, from.stride, to, w, h, stride, m, border);
}

// Each plane of warpAffineFixed's result is the plane kernel over the matching source plane,
// with m for full planes, m' for half to half, and m'' for half to full chroma.
TEST(FaceAffineWarp, FixedWarpIsThePlaneKernelOnEveryPlane) {
  int checked = 0;
  for (int format : lvtest::AllFaceFormats()) {
    for (const lvtest::Size2& s : lvtest::CheckSizes()) {
      const LVAI::Image src = lvtest::RandomImage(format, s.width, s.height, format ^ s.width);
      for (const MatrixCase& mc : Matrices(s.width, s.height)) {
        for (const lvtest::Size2& d : lvtest::CheckSizes()) {
          for (bool keep : {true, false}) {
            const std::string what = std::to_string(format) + " " + mc.name + " " + std::to_string(d.width) +
                                     "x" + std::to_string(d.height) + (keep ? " keep" : " widen");
            LVAI::Image dst;
            LVAI::warpAffineFixed(src, dst, d.width, d.height, mc.m, keep);
            const bool widen = !keep && IsHalf(format);
            ASSERT_EQ(dst.format, widen ? LVAI::I444 : format) << what;
            ASSERT_EQ(dst.width, d.width);
            const float* m = mc.m;
            // Between two half-size planes both coordinates are halved, so the linear part stays
            // and only the shift halves: 3 luma pixels are 1.5 chroma samples.
            const float half[6] = {m[0], m[1], m[2] * 0.5f, m[3], m[4], m[5] * 0.5f};
            // From half to full size the source index counts double while the destination does
            // not. The linear part doubles and the shift stays: under the identity, chroma sample
            // 4 lands on pixel 8.
            const float full[6] = {2 * m[0], 2 * m[1], m[2], 2 * m[3], 2 * m[4], m[5]};
            for (int p = 0; p < PlaneCount(format); ++p) {
              const PlaneView from = PlaneOf(src, p, true);
              const bool chroma = p > 0;
              const bool halfDst = chroma && IsHalf(format) && !widen;
              const int w = halfDst ? (d.width + 1) / 2 : d.width, h = halfDst ? (d.height + 1) / 2 : d.height;
              // Splitting pairs leaves one byte per sample in the destination, while the expected
              // buffer below still holds both bytes of each pair.
              const int bytes = widen ? 1 : from.bytes;
              std::vector<uint8_t> expected(static_cast<size_t>(w) * h * from.bytes);
              const float* mm = !chroma || format == LVAI::I444 ? m : (widen ? full : half);
              // The two-channel kernel takes its border packed in one integer, so 0x8080 puts 128
              // into both U and V.
              Kernel(from, expected.data(), w, h, w * from.bytes, mm,
                     chroma ? (from.bytes == 2 ? 0x8080 : 128) : 0);
              if (widen && from.bytes == 2) {
                // Pairs split: U to plane 1, V to plane 2, whichever order the source had.
                const int ui = format == LVAI::NV12 ? 0 : 1;
                // c is the byte within the pair. NV12 stores U first, so byte 0 belongs to plane
                // 1; NV21 stores V first, so there byte 1 does.
                for (int c = 0; c < 2; ++c) {
                  const uint8_t* plane = c == ui ? dst.plane1 : dst.plane2;
                  const int stride = c == ui ? dst.stride1 : dst.stride2;
                  for (int y = 0; y < h; ++y)
                    for (int x = 0; x < w; ++x)
                      ASSERT_EQ(At(plane, stride, x, y), expected[(static_cast<size_t>(y) * w + x) * 2 + c]) << what;
                }
                // The split planes are already compared, and the comparison below expects the
                // destination to have the byte layout of the source.
                continue;
              }
              const PlaneView out = PlaneOf(dst, p, false);
              lvtest::ExpectPlaneEq(expected.data(), w * from.bytes, out.data, out.stride, w * bytes, h,
                                    what + " plane " + std::to_string(p));
            }
            ++checked;
          }
        }
      }
    }
  }
  // Guards against a pass in which an empty size or format list left nothing to compare.
  EXPECT_GT(checked, 0);
}

// Shifts the source by 5000 on both axes, so a small crop samples near (-5000, -5000), outside
// every source used here.
const float kFarAway[6] = {1, 0, 5000, 0, 1, 5000};

// Outside the source every warp gives 0 in luma, gray and colour and 128 in chroma; OpenCV's
// warp of a source without pixels (an empty image, the chroma of a 1 x 1 frame) too.
TEST(FaceAffineWarp, OutsideIsBlackWithNeutralChroma) {
  LVAI::Image empty;
  empty.format = LVAI::NV12;
  int checked = 0;
  for (int format : lvtest::AllFaceFormats()) {
    for (const lvtest::Size2& s : {lvtest::Size2{16, 12}, lvtest::Size2{1, 1}, lvtest::Size2{0, 0}}) {
      LVAI::Image src = s.width == 0 ? empty : lvtest::RandomImage(format, s.width, s.height, 1);
      if (s.width == 0) src.format = format;
      for (bool cv : {false, true}) {
        // The 16 x 12 and 1 x 1 sources are pushed out of reach. The source without pixels takes
        // the identity, since even an unshifted crop finds nothing to sample there.
        const float* m = s.width == 16 ? kFarAway : nullptr;
        const float identity[6] = {1, 0, 0, 0, 1, 0};
        if (m == nullptr) m = s.width == 1 ? kFarAway : identity;
        LVAI::Image dst;
        if (cv) {
          LVAI::warpAffineCv(src, dst, 10, 6, m, true);
        } else {
          LVAI::warpAffineFixed(src, dst, 10, 6, m, true);
        }
        const std::string what = std::to_string(format) + (cv ? " cv " : " fixed ") + std::to_string(s.width);
        ASSERT_EQ(dst.format, format) << what;
        for (int p = 0; p < PlaneCount(format); ++p) {
          const PlaneView out = PlaneOf(dst, p, false);
          // Runs over bytes, so both halves of an interleaved chroma pair are checked.
          for (int y = 0; y < out.height; ++y)
            for (int x = 0; x < out.width * out.bytes; ++x)
              ASSERT_EQ(At(out.data, out.stride, x, y), p == 0 ? 0 : 128) << what << " plane " << p;
        }
        ++checked;
      }
    }
  }
  // Nine formats, three sources and two warps; a format added to the shared list changes this
  // number.
  EXPECT_EQ(checked, 9 * 3 * 2);
}

TEST(FaceAffineWarp, SingularMatrixFillsWithTheTopLeftPixel) {
  // The determinant is 1 * 4 - 2 * 2 = 0. With the reciprocal replaced by 0, as in RefWarpToFloat,
  // the whole inverse becomes zero, its shift included, and each output pixel samples source (0,
  // 0) with full weight.
  const float singular[6] = {1, 2, 3, 2, 4, 6};
  for (int format : {LVAI::GRAY, LVAI::BGR, LVAI::RGBA}) {
    const LVAI::Image src = lvtest::RandomImage(format, 7, 5, 9);
    const LVAI::Image dst = LVAI::warpAffineFixed(src, 9, 3, singular);
    const int n = lvtest::BytesOf(format);
    for (int y = 0; y < 3; ++y)
      for (int x = 0; x < 9; ++x)
        for (int c = 0; c < n; ++c) ASSERT_EQ(At(dst.plane0, dst.stride0, x, y, n, c), src.plane0[c]);
    const LVAI::Tensor t = LVAI::warpToFPFixed(src, LVAI::BGR, 4, 4, singular);
    ASSERT_EQ(t.count, 48);
    // The tensor is planar in the requested BGR order, so element 0 is blue and element 47, the
    // last of 3 * 4 * 4, is red. RGBA keeps blue in byte 2 and red in byte 0; gray has one byte
    // for all planes.
    const float blue = format == LVAI::RGBA ? src.plane0[2] : src.plane0[0];
    EXPECT_EQ(t.data[0], blue);
    EXPECT_EQ(t.data[47], format == LVAI::RGBA ? src.plane0[0] : src.plane0[n == 1 ? 0 : 2]);
  }
}

TEST(FaceAffineWarp, DestinationPreparation) {
  const LVAI::Image src = lvtest::RandomImage(LVAI::BGR, 8, 8, 4);
  const float identity[6] = {1, 0, 0, 0, 1, 0};
  LVAI::Image dst(6, 6, LVAI::BGR, 3);
  // The destination already has the requested size and format, so the warp must write into this
  // buffer and not allocate another.
  unsigned char* kept = dst.plane0;
  LVAI::warpAffineFixed(src, dst, 6, 6, identity, true);
  EXPECT_EQ(dst.plane0, kept);
  EXPECT_EQ(dst.orientation, 1);
  // keepFormat false with a destination of another size and format: re-created.
  LVAI::Image wrong(3, 3, LVAI::GRAY, 1);
  LVAI::warpAffineCv(src, wrong, 6, 6, identity, false);
  EXPECT_EQ(wrong.format, LVAI::BGR);
  EXPECT_EQ(wrong.width, 6);
  lvtest::ExpectPlaneEq(src.plane0, src.stride0, wrong.plane0, wrong.stride0, 18, 6, "cv identity");
  // Warping an image into itself reads the pixels it had.
  LVAI::Image self = src.clone();
  const float shift[6] = {1, 0, -1, 0, 1, -1};
  // Taken from src and not from self, so the in-place run cannot influence what it is compared
  // with.
  const LVAI::Image expected = LVAI::warpAffineFixed(src, 8, 8, shift);
  LVAI::warpAffineFixed(self, self, 8, 8, shift, true);
  lvtest::ExpectPlaneEq(expected.plane0, expected.stride0, self.plane0, self.stride0, 24, 8, "in place");

  // Starts here, so messages of the warps above stay out of the exact list below.
  lvtest::LogCapture log;
  LVAI::Image other(4, 4, 770, 1);
  LVAI::Image out;
  LVAI::warpAffineFixed(other, out, 4, 4, identity, true);
  EXPECT_EQ(out.format, 770);
  EXPECT_EQ(log.Texts(), std::vector<std::string>{"Un impl warpToFP: 770"});
}

// ---- Float warps ----

// The planes of the float warp of a gray or packed source, from the description.
std::vector<float> RefWarpToFloat(const LVAI::Image& src, int order, int w, int h, const float* m) {
  std::vector<float> out(static_cast<size_t>(3) * w * h, -1.0f);
  float inv[6];
  {
    // The comparison with the library is exact, so the reference must round in the same places.
    // Which product is fused and which is rounded first is part of the expected result.
    const float det = std::fma(m[4], m[0], -(m[3] * m[1]));
    const float f = det == 0 ? 0.0f : 1.0f / det;
    inv[0] = f * m[4];
    inv[1] = -f * m[1];
    inv[3] = -f * m[3];
    inv[4] = f * m[0];
    // The inverse shift is minus the inverse linear part times the shift: for a pure shift of -2.5
    // it is 2.5, the source position of output column 0.
    inv[2] = std::fma(-inv[0], m[2], -(inv[1] * m[5]));
    inv[5] = std::fma(-inv[3], m[2], -(inv[4] * m[5]));
  }
  const int n = lvtest::BytesOf(src.format);
  const bool rFirst = src.format == LVAI::RGB || src.format == LVAI::RGBA;
  // Source byte for plane c.
  int byteFor[3] = {0, 0, 0};
  if (n > 1) {
    // From RGBA to BGR, red is byte 0 and blue byte 2, so the planes read bytes 2, 1, 0. Gray
    // skips this block and reads byte 0 for all three.
    const int red = rFirst ? 0 : 2, blue = rFirst ? 2 : 0;
    byteFor[0] = order == LVAI::BGR ? blue : red;
    byteFor[1] = 1;
    byteFor[2] = order == LVAI::BGR ? red : blue;
  }
  const int W = src.width, H = src.height;
  for (int y = 0; y < h; ++y) {
    // Row starts are computed afresh from y in double, while positions along the row grow by
    // repeated addition in the loop below. Multiplying by x there could round to another position.
    double sx = std::fma(double(y), double(inv[1]), double(inv[2]));
    double sy = std::fma(double(y), double(inv[4]), double(inv[5]));
    auto ok = [&](double x, double yy) {
      // Four taps need a floor between 0 and W - 2; the row test asks for 1 to W - 3. The spare
      // pixel on each side absorbs the drift between the multiplied row end and the added-up
      // positions.
      return std::floor(x) >= 1 && std::floor(x) <= W - 3 && std::floor(yy) >= 1 && std::floor(yy) <= H - 3;
    };
    // Positions along a row lie on a straight line, so if both ends are inside, those between are
    // too. In a 33 x 17 source "interior" samples x from 2.5 to 10.5 and takes this path.
    const bool fast = ok(sx, sy) && ok(sx + double(inv[0]) * (w - 1), sy + double(inv[3]) * (w - 1));
    for (int x = 0; x < w; ++x, sx += double(inv[0]), sy += double(inv[3])) {
      const double x0 = std::floor(sx), y0 = std::floor(sy);
      float v[3] = {0, 0, 0};
      // A pixel is black unless all four taps are inside; nothing is blended with the border.
      // Under the identity a 7-pixel-wide source gives 0 in column 6, and a 1 x 1 source gives
      // only zeros. NaN positions fail these comparisons as well.
      if (fast || (y0 >= 0 && y0 < H - 1 && x0 >= 0 && x0 < W - 1)) {
        const float fx = float(sx - x0), fy = float(sy - y0);
        auto p = [&](int dx, int dy, int c) {
          return float(At(src.plane0, src.stride0, int(x0) + dx, int(y0) + dy, n, byteFor[c]));
        };
        for (int c = 0; c < 3; ++c) {
          // Gray blends along x and then y, while packed colour sums four weighted taps. The two
          // agree mathematically but round differently, so each needs its own form.
          if (n == 1) {
            const float top = std::fma(p(1, 0, c), fx, (1 - fx) * p(0, 0, c));
            const float bottom = std::fma(p(1, 1, c), fx, (1 - fx) * p(0, 1, c));
            v[c] = std::fma(bottom - top, fy, top);
          } else {
            const float a = 1 - fx, b = 1 - fy;
            // With fx = 0.25 and fy = 0.5 the four weights are 0.375, 0.125, 0.375 and 0.125,
            // which sum to 1.
            float r = (a * b) * p(0, 0, c);
            r = std::fma(b * fx, p(1, 0, c), r);
            r = std::fma(a * fy, p(0, 1, c), r);
            r = std::fma(fx * fy, p(1, 1, c), r);
            v[c] = r;
          }
        }
      }
      for (int c = 0; c < 3; ++c) out[static_cast<size_t>(c) * w * h + y * w + x] = v[c];
    }
  }
  return out;
}

// Takes no arguments because it is handed to WithEveryKernelPath as a function.
void CheckFloatWarps() {
  int checked = 0;
  for (int format : {LVAI::GRAY, LVAI::BGR, LVAI::RGB, LVAI::RGBA, LVAI::BGRA}) {
    for (lvtest::Size2 s : {lvtest::Size2{1, 1}, lvtest::Size2{2, 2}, lvtest::Size2{7, 5}, lvtest::Size2{33, 17}}) {
      // Unpadded rows too: there the last row's taps end where the plane does.
      for (int pad : {5, 0}) {
        const LVAI::Image src = lvtest::RandomImage(format, s.width, s.height, format + 3 * s.height, pad);
        for (const MatrixCase& mc : Matrices(s.width, s.height)) {
          for (int order : {LVAI::BGR, LVAI::RGB}) {
            // Both entry points are held to the same reference, so for these formats they must
            // agree bit for bit.
            for (bool fixed : {true, false}) {
              const std::string what = std::to_string(format) + " " + mc.name + " to " + std::to_string(order);
              LVAI::Tensor t;
              if (fixed) {
                LVAI::warpToFPFixed(src, t, static_cast<LVAI::PixelFormat>(order), 9, 6, mc.m, true);
              } else {
                LVAI::warpToFPCv(src, t, static_cast<LVAI::PixelFormat>(order), 9, 6, mc.m, true);
              }
              // The shape is channels, height, width, whereas the call passes width 9 before
              // height 6.
              ASSERT_EQ(t.shape, (std::vector<int>{3, 6, 9})) << what;
              const auto expected = RefWarpToFloat(src, order, 9, 6, mc.m);
              ASSERT_EQ(std::vector<float>(t.data, t.data + t.count), expected) << what << " pad " << pad;
              ++checked;
            }
          }
        }
      }
    }
  }
  EXPECT_GT(checked, 0);
}

TEST(FaceAffineWarp, FloatWarpsEqualTheReference) {
  lvtest::WithEveryKernelPath(CheckFloatWarps);
}

TEST(FaceAffineWarp, FloatWarpOfYuvIsTheImageWarpThenTheFloatConversion) {
  const float m[6] = {0.8f, 0.1f, 2.0f, -0.1f, 0.8f, 1.0f};
  for (int format : {LVAI::NV12, LVAI::NV21, LVAI::I420}) {
    const LVAI::Image src = lvtest::RandomImage(format, 33, 17, format);
    for (bool keep : {true, false}) {
      for (bool fixed : {true, false}) {
        // keep decides whether the crop still has half-size chroma when it reaches the float
        // conversion, so both ways are compared with the matching image warp.
        const LVAI::Image crop = fixed ? LVAI::warpAffineFixed(src, 12, 10, m, nullptr, keep)
                                       : LVAI::warpAffineCv(src, 12, 10, m, nullptr, keep);
        const LVAI::Tensor expected = LVAI::cvtToFp(crop, LVAI::RGB);
        const LVAI::Tensor t = fixed ? LVAI::warpToFPFixed(src, LVAI::RGB, 12, 10, m, nullptr, keep)
                                     : LVAI::warpToFPCv(src, LVAI::RGB, 12, 10, m, nullptr, keep);
        ASSERT_EQ(t.shape, expected.shape);
        EXPECT_EQ(std::vector<float>(t.data, t.data + t.count),
                  std::vector<float>(expected.data, expected.data + expected.count));
      }
    }
  }
}

TEST(FaceAffineWarp, FloatWarpRefusalsAndLostMatrices) {
  lvtest::LogCapture log;
  const float identity[6] = {1, 0, 0, 0, 1, 0};
  const LVAI::Image i444 = lvtest::RandomImage(LVAI::I444, 6, 6, 2);
  // The overload that returns a tensor accepts I444 and must give the same floats as converting to
  // RGBA first.
  const LVAI::Tensor viaRgba = LVAI::warpToFPFixed(i444, LVAI::BGR, 6, 6, identity);
  const LVAI::Tensor expected = LVAI::warpToFPFixed(LVAI::cvtColor(i444, LVAI::RGBA), LVAI::BGR, 6, 6, identity);
  EXPECT_EQ(std::vector<float>(viaRgba.data, viaRgba.data + viaRgba.count),
            std::vector<float>(expected.data, expected.data + expected.count));
  LVAI::Tensor kept({2, 2});
  // With a destination tensor and a true last argument the same source is refused. Each of the two
  // calls logs one message and leaves the tensor with its {2, 2} shape.
  LVAI::warpToFPFixed(i444, kept, LVAI::RGB, 6, 6, identity, true);
  LVAI::warpToFPCv(i444, kept, static_cast<LVAI::PixelFormat>(770), 6, 6, identity, true);
  EXPECT_EQ(kept.shape, (std::vector<int>{2, 2}));
  EXPECT_EQ(log.Texts(), (std::vector<std::string>{"Un impl warpToFP: 259", "Un impl warpToFP: 770"}));

  // A lost face (NaN or infinite entries): a black crop, without undefined conversions.
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // NaN on the diagonal makes the determinant NaN, and through it the whole inverse, so no output
  // pixel has a usable source position.
  const float lost[6] = {nan, 0, 0, 0, nan, 0};
  const LVAI::Image bgr = lvtest::RandomImage(LVAI::BGR, 16, 16, 3);
  const LVAI::Tensor t = LVAI::warpToFPFixed(bgr, LVAI::BGR, 8, 8, lost);
  ASSERT_EQ(t.count, 192);
  for (int i = 0; i < t.count; ++i) ASSERT_EQ(t.data[i], 0.0f);
  const LVAI::Image nv21 = lvtest::RandomImage(LVAI::NV21, 16, 16, 3);
  const LVAI::Image crop = LVAI::warpAffineFixed(nv21, 8, 8, lost);
  for (int i = 0; i < 64; ++i) ASSERT_EQ(crop.plane0[i], 0);
  // An 8 x 8 crop has 4 x 4 chroma pairs, 32 bytes. These loops read each plane as one run, which
  // presumes rows without padding.
  for (int i = 0; i < 32; ++i) ASSERT_EQ(crop.plane1[i], 128);
  const LVAI::Image fused = LVAI::warpAffineToFormat(nv21, 8, 8, LVAI::BGR, lost);
  for (int i = 0; i < 192; ++i) ASSERT_EQ(fused.plane0[i], 0);

  // Width 0: "Invalid Shape", no elements.
  LVAI::Tensor none = LVAI::warpToFPFixed(bgr, LVAI::BGR, 0, 4, identity);
  EXPECT_EQ(none.count, 0);
  EXPECT_TRUE(log.Contains("Invalid Shape"));
}

// ---- The fused warp ----

TEST(FaceAffineWarp, FusedWarpDispatchAndChromaOrder) {
  const float m[6] = {0.9f, 0.2f, 1.5f, -0.2f, 0.9f, 3.0f};
  const LVAI::Image nv12 = lvtest::RandomImage(LVAI::NV12, 33, 17, 11);
  // A copy with U and V swapped and relabelled describes the same picture, so both warps must give
  // identical bytes.
  LVAI::Image nv21 = nv12.clone();
  nv21.format = LVAI::NV21;
  // 33 x 17 luma has 17 x 9 chroma pairs, rounded up; stopping at 16 x 8 would leave the last
  // column and row in the wrong order.
  for (int y = 0; y < 9; ++y)
    for (int x = 0; x < 17; ++x)
      std::swap(nv21.plane1[y * nv21.stride1 + 2 * x], nv21.plane1[y * nv21.stride1 + 2 * x + 1]);
  for (int format : {LVAI::BGR, LVAI::RGB, LVAI::RGBA, LVAI::BGRA}) {
    const auto f = static_cast<LVAI::PixelFormat>(format);
    const LVAI::Image a = LVAI::warpAffineToFormat(nv12, 20, 14, f, m);
    const LVAI::Image b = LVAI::warpAffineToFormat(nv21, 20, 14, f, m);
    ASSERT_EQ(a.format, format);
    const int rowBytes = 20 * lvtest::BytesOf(format);
    lvtest::ExpectPlaneEq(a.plane0, a.stride0, b.plane0, b.stride0, rowBytes, 14, "NV12 and NV21");
    std::vector<uint8_t> direct(static_cast<size_t>(rowBytes) * 14);
    const uint8_t black[3] = {0, 0, 0};
    const LVAI::FusedYuvWarpFn fn = format == LVAI::BGR ? LVAI::warpNV12ToBGR
                                    : format == LVAI::RGB ? LVAI::warpNV12ToRGB
                                    : format == LVAI::RGBA ? LVAI::warpNV12ToRGBA : LVAI::warpNV12ToBGRA;
    // Calling the kernel directly with tight rows and a black border shows that the dispatcher
    // picks the kernel of the requested channel order and passes the matrix on unchanged.
    fn(nv12.plane0, nv12.stride0, nv12.plane1, nv12.stride1, 33, 17, direct.data(), rowBytes, 20, 14, m, black);
    lvtest::ExpectPlaneEq(direct.data(), rowBytes, a.plane0, a.stride0, rowBytes, 14, "the kernel");
  }
  // Other pairs: OpenCV's warp, then the colour conversion.
  const LVAI::Image gray = lvtest::RandomImage(LVAI::GRAY, 33, 17, 12);
  const LVAI::Image viaCv = LVAI::cvtColor(LVAI::warpAffineCv(gray, 20, 14, m), LVAI::BGR);
  const LVAI::Image out = LVAI::warpAffineToFormat(gray, 20, 14, LVAI::BGR, m);
  lvtest::ExpectPlaneEq(viaCv.plane0, viaCv.stride0, out.plane0, out.stride0, 60, 14, "gray to BGR");
}

// The fused NV21 to BGR warp against the warp to NV21 followed by the conversion, where both
// interpolate bilinearly (pair rows, no last odd column) and every tap is inside the source.
// The two round differently: the warp's row starts come from the translation applied per
// row, the fused ones from the inverse's constant terms, so a position may differ by one
// 1/1024 step on each axis (under half a level of luma or chroma, one level after the
// truncating shifts); and the conversion adds 32 before its shift by 6 where the fused one
// truncates, with y1 = Y * 257 * 16320 >> 16 in place of Y * 64 (one level). One level of
// U and V moves B by 113/64, G by 68/64 and R by 90/64 levels: at most 1 + 1.77 + 1 < 4.
TEST(FaceAffineWarp, FusedNV21ToBGRAgreesWithWarpThenConversion) {
  const LVAI::Image src = lvtest::RandomImage(LVAI::NV21, 96, 80, 21);
  const float a = 0.7f * std::cos(0.3f), b = 0.7f * std::sin(0.3f);
  // At scale 0.7 the crop reaches 20 / 0.7, about 29, by 16 / 0.7, about 23, source pixels from
  // the centre. Turned by 0.3 rad it spans roughly x 14 to 82 and y 10 to 70 of the 96 x 80
  // source.
  const int w = 41, h = 33;
  // Source (48, 40) lands on the crop's centre; the whole crop samples well inside.
  const float m[6] = {a, -b, 20.0f - (a * 48 - b * 40), b, a, 16.0f - (b * 48 + a * 40)};
  const LVAI::Image fused = LVAI::warpAffineToFormat(src, w, h, LVAI::BGR, m);
  const LVAI::Image split = LVAI::cvtColor(LVAI::warpAffineFixed(src, w, h, m), LVAI::BGR);
  int worst = 0, compared = 0;
  // Both crop sizes are odd, so leaving out the last row and column keeps whole chroma pairs: 40 x
  // 32 pixels.
  for (int y = 0; y < h - 1; ++y) {
    for (int x = 0; x < w - 1; ++x) {
      for (int c = 0; c < 3; ++c) {
        const int d = std::abs(At(fused.plane0, fused.stride0, x, y, 3, c) - At(split.plane0, split.stride0, x, y, 3, c));
        worst = std::max(worst, d);
      }
      ++compared;
    }
  }
  EXPECT_EQ(compared, 40 * 32);
  // Puts the largest difference in the test report, so a drift towards the limit shows even while
  // the test passes.
  RecordProperty("worstLevels", worst);
  EXPECT_LE(worst, 4);
}

}  // namespace
