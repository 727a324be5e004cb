// Affine warps of face crops: into 8-bit images (through OpenCV or the fixed-point kernels),
// into planar float tensors, and fused with the NV12 / NV21 colour conversion.

#include <libyuv.h>

#include <opencv2/imgproc.hpp>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "core/LvaiError.h"
#include "face/image/ImageOps.h"
#include "face/image/ImageOpsInternal.h"

namespace LVAI {

namespace {

// One plane to warp: pointer, size in samples, stride, bytes per sample. A missing plane
// reads as a plane of no pixels, so everything lands outside it.
struct Plane {
  // May be null. PlaneOf then sets both sizes to 0, and the pointer must not be read.
  uint8_t* data;
  int width;
  int height;
  int stride;
};

// Keeps the pointer and stride but zeroes the size when there is nothing to read. WarpPlane tests
// that size, so an absent chroma plane gives a border-filled output plane and no error.
Plane PlaneOf(uint8_t* data, int width, int height, int stride) {
  if (data == nullptr || width <= 0 || height <= 0) return {data, 0, 0, stride};
  return {data, width, height, stride};
}

// kCv goes through cv::warpAffine and kFixed through the warpBilinearC1 to C4 kernels. The choice
// holds plane by plane, because WarpPlane also sends a kCv request to the kernels when the source
// plane has no pixels.
enum class Engine { kCv, kFixed };

// Warps one plane of interleaved samples. The matrix is in units of this plane's own samples, so
// callers rescale it for subsampled chroma. The border packs one fill byte per channel, channel 0
// in the low byte: 0x8080 fills both bytes of a chroma pair with 128.
void WarpPlane(Engine engine, const Plane& from, const Plane& to, int bytes, const float* m,
               int border) {
  // An absent or zero-sized output plane is skipped silently, so callers need not check each
  // destination plane themselves.
  if (to.data == nullptr || to.width <= 0 || to.height <= 0) return;
  // OpenCV refuses a source without pixels; every sample of such a source is outside.
  if (engine == Engine::kCv && from.width > 0 && from.height > 0) {
    const int type = CV_8UC(bytes);
    // Both Mats are headers over existing memory and copy no pixels. The destination header
    // already has the size and type that warpAffine asks for, so OpenCV writes straight into the
    // plane and does not allocate a new buffer.
    const cv::Mat src(from.height, from.width, type, from.data, static_cast<size_t>(from.stride));
    cv::Mat dst(to.height, to.width, type, to.data, static_cast<size_t>(to.stride));
    // The cast is there because the Mat constructor takes a non-const pointer. The matrix is used
    // only as input.
    const cv::Mat matrix(2, 3, CV_32F, const_cast<float*>(m));
    cv::Scalar value(0, 0, 0, 0);
    // Unpacks the border, one byte per channel. For 0x8080 and two channels, c = 0 gives 0x80 and
    // c = 1 gives (0x8080 >> 8) & 0xff = 0x80, so both are 128.
    for (int c = 0; c < bytes && c < 4; ++c) value[c] = (border >> (8 * c)) & 0xff;
    // Without WARP_INVERSE_MAP OpenCV takes the matrix as source to destination and inverts it
    // itself. An already inverted matrix here would warp the wrong way.
    cv::warpAffine(src, dst, matrix, cv::Size(to.width, to.height), cv::INTER_LINEAR,
                   cv::BORDER_CONSTANT, value);
    return;
  }
  // Reached by kFixed, and by kCv when the source has no pixels. In that second case the kernel's
  // work is just to fill the output with the border.
  switch (bytes) {
    case 1:
      warpBilinearC1(from.data, from.width, from.height, from.stride, to.data, to.width, to.height,
                     to.stride, m, border);
      break;
    case 2:
      warpBilinearC2(from.data, from.width, from.height, from.stride, to.data, to.width, to.height,
                     to.stride, m, border);
      break;
    case 3:
      warpBilinearC3(from.data, from.width, from.height, from.stride, to.data, to.width, to.height,
                     to.stride, m, border);
      break;
    // Any count other than 1, 2 or 3 is treated as four bytes per pixel.
    default:
      warpBilinearC4(from.data, from.width, from.height, from.stride, to.data, to.width, to.height,
                     to.stride, m, border);
      break;
  }
}

// Must list exactly the formats that the switch in WarpImage can handle. That switch ends in a
// default that reads the source as NV12 or NV21, so a format added here without its own case would
// be warped as luma plus chroma pairs.
bool IsWarpable(int format) {
  switch (format) {
    case GRAY:
    case BGR:
    case RGB:
    case RGBA:
    case BGRA:
    case NV12:
    case NV21:
    case I420:
    case I444: return true;
    default: return false;
  }
}

// Warps every plane of an image with one luma-space matrix, deriving the chroma matrices from it.
// With keepFormat the output has the source's format; without it a 4:2:0 source comes out as I444,
// its chroma enlarged in the same interpolation as the warp.
void WarpImage(Engine engine, const Image& src, Image& dst, int width, int height, const float* m,
               bool keepFormat) {
  // Taken before dst is touched, because src and dst may be the same object. All later reads go
  // through this copy, which keeps the pixels alive while dst is detached and prepared.
  const Image source = src;
  detail::Detach(dst, source);
  const bool widens = !keepFormat && detail::IsYuv420(source.format);
  // A destination that does not fit is re-created in every case, keepFormat false with a
  // source that keeps its format included.
  detail::Prepare(dst, width, height, widens ? I444 : source.format, source.orientation);
  // This test comes after Prepare, so for an unsupported format the destination has already been
  // laid out anew when the error is logged, and its former content should not be counted on.
  if (!IsWarpable(source.format)) {
    logError("Un impl warpToFP: %d", source.format);
    return;
  }
  if (dst.empty()) return;
  // For chroma halved on both sides: with x = 2u and x' = 2u', x' = a x + t becomes u' = a u + t /
  // 2. The linear part stays and only the translation is halved, so a shift of 10 luma pixels is 5
  // chroma samples.
  const float half[6] = {m[0], m[1], m[2] * 0.5f, m[3], m[4], m[5] * 0.5f};
  // For halved source chroma written at full size: x' = a (2u) + t, so the linear part doubles and
  // the translation stays. With a = 1 and t = 10, chroma sample 3 lands at 16, just where luma
  // pixel 6 lands.
  const float widen[6] = {2 * m[0], 2 * m[1], m[2], 2 * m[3], 2 * m[4], m[5]};
  const int W = source.width, H = source.height;
  // An empty source hands on null planes, which PlaneOf turns into planes of no pixels. The output
  // is then all border, luma 0 with chroma 128, and no source pointer is read.
  const bool ok = !source.empty();
  uint8_t* s0 = ok ? source.plane0 : nullptr;
  uint8_t* s1 = ok ? source.plane1 : nullptr;
  uint8_t* s2 = ok ? source.plane2 : nullptr;
  const Plane luma = PlaneOf(s0, W, H, source.stride0);
  const Plane out0{dst.plane0, dst.width, dst.height, dst.stride0};
  // The destination's chroma covers its own layout, the odd last pair column and row
  // included; the source's is read as W / 2 x H / 2.
  const int dw = (dst.width + 1) / 2, dh = (dst.height + 1) / 2;
  switch (source.format) {
    case GRAY:
    case BGR:
    case RGB:
    case RGBA:
    // Packed formats are one plane warped with all channels together. The border is 0 in every
    // byte, so for RGBA and BGRA the alpha outside the source is 0 as well.
    case BGRA: WarpPlane(engine, luma, out0, detail::PixelBytes(source.format), m, 0); break;
    case I444:
      WarpPlane(engine, luma, out0, 1, m, 0);
      // Chroma is filled with 128, its neutral value, where luma is filled with 0. A chroma border
      // of 0 would tint the area outside the source instead of leaving it black.
      WarpPlane(engine, PlaneOf(s1, W, H, source.stride1), {dst.plane1, dst.width, dst.height, dst.stride1}, 1, m, 128);
      WarpPlane(engine, PlaneOf(s2, W, H, source.stride2), {dst.plane2, dst.width, dst.height, dst.stride2}, 1, m, 128);
      break;
    case I420:
      WarpPlane(engine, luma, out0, 1, m, 0);
      if (keepFormat) {
        WarpPlane(engine, PlaneOf(s1, W / 2, H / 2, source.stride1), {dst.plane1, dw, dh, dst.stride1}, 1, half, 128);
        WarpPlane(engine, PlaneOf(s2, W / 2, H / 2, source.stride2), {dst.plane2, dw, dh, dst.stride2}, 1, half, 128);
      } else {
        // The chroma is enlarged and warped in a single bilinear step, so these outputs take the
        // full destination size and not dw x dh.
        WarpPlane(engine, PlaneOf(s1, W / 2, H / 2, source.stride1), {dst.plane1, dst.width, dst.height, dst.stride1}, 1, widen, 128);
        WarpPlane(engine, PlaneOf(s2, W / 2, H / 2, source.stride2), {dst.plane2, dst.width, dst.height, dst.stride2}, 1, widen, 128);
      }
      break;
    default: {  // NV12, NV21
      WarpPlane(engine, luma, out0, 1, m, 0);
      // Width here counts pairs, not bytes. The two bytes of a pair are warped as two channels of
      // one sample, which keeps U from blending into V.
      const Plane pairs = PlaneOf(s1, W / 2, H / 2, source.stride1);
      if (keepFormat) {
        WarpPlane(engine, pairs, {dst.plane1, dw, dh, dst.stride1}, 2, half, 0x8080);
        break;
      }
      const int w = dst.width, h = dst.height;
      // Holds w x h full-size pairs between the warp and the split. The size is multiplied as
      // size_t, so the product is not formed in int.
      std::vector<uint8_t> scratch(2 * static_cast<size_t>(w) * static_cast<size_t>(h), 0);
      WarpPlane(engine, pairs, {scratch.data(), w, h, 2 * w}, 2, widen, 0x8080);
      // NV12 stores each pair as U, V and NV21 as V, U. Choosing the split targets by format puts
      // U in plane1 and V in plane2 either way.
      uint8_t* first = source.format == NV12 ? dst.plane1 : dst.plane2;
      uint8_t* second = source.format == NV12 ? dst.plane2 : dst.plane1;
      libyuv::SplitUVPlane(scratch.data(), 2 * w, first, dst.stride0, second, dst.stride0, w, h);
      break;
    }
  }
}

// ---- Float kernels: one pixel at a time, coordinates in double, values in float ----

enum class FloatKind { kGray, kFour };

// What both float row loops share, built once per warp by WarpToFloat. The output planes are
// dense: pixel (x, y) is at y * width + x, with no padding between rows.
struct FloatWarpArgs {
  const uint8_t* P;  // plane 0
  ptrdiff_t S;  // its stride
  int W, H;  // 0 x 0 for a source without pixels
  // Three consecutive stretches of width * height floats within one tensor, which the caller keeps
  // alive during the warp.
  float* planes[3];
  int width, height;
  // Maps an output pixel to its source position, the inverse of the matrix callers pass in. It is
  // inverted in float and only then widened to double.
  double inv[6];
};

// One output pixel: byte k0, k1, k2 of a kBytes-byte source pixel goes to plane 0, 1, 2;
// positions outside [0, W - 1) x [0, H - 1), NaN included, give 0. Inlined into the plain
// rows and the FMA-enabled ones: both round every fused step once, so they give the same
// floats.
template <int kBytes, int k0, int k1, int k2, FloatKind kKind>
__attribute__((always_inline)) inline void FloatPixel(const FloatWarpArgs& a, double sx, double sy,
                                                      ptrdiff_t o, bool fast) {
  const double x0d = std::floor(sx), y0d = std::floor(sy);
  // The test is written as a negated "inside" so that a NaN, for which every comparison is false,
  // counts as outside. With W = 10 the floor may be 0 to 8, since the right tap at x0 + 1 must be
  // at most 9. A caller that passes fast has already established this for the row.
  if (!fast && !(y0d >= 0 && y0d < a.H - 1 && x0d >= 0 && x0d < a.W - 1)) {
    a.planes[0][o] = a.planes[1][o] = a.planes[2][o] = 0.0f;
    return;
  }
  const int x0 = static_cast<int>(x0d), y0 = static_cast<int>(y0d);
  const float fx = static_cast<float>(sx - x0d);
  const float fy = static_cast<float>(sy - y0d);
  // q0 is the top-left tap and q1 the one below it. The right neighbours are kBytes further on, so
  // four taps are read in two adjacent rows.
  const uint8_t* q0 = a.P + y0 * a.S + static_cast<ptrdiff_t>(x0) * kBytes;
  const uint8_t* q1 = q0 + a.S;
  // Gray blends along x first and then along y, and repeats the value in all three planes. With
  // taps 100, 200 above 140, 180, fx = 0.25 and fy = 0.5: top = 125, bottom = 150, result = 137.5.
  if (kKind == FloatKind::kGray) {
    const float g = 1.0f - fx;
    const float top = std::fma(static_cast<float>(q0[kBytes]), fx, g * static_cast<float>(q0[0]));
    const float bottom = std::fma(static_cast<float>(q1[kBytes]), fx, g * static_cast<float>(q1[0]));
    a.planes[0][o] = a.planes[1][o] = a.planes[2][o] = std::fma(bottom - top, fy, top);
    return;
  }
  const float ga = 1.0f - fx, gb = 1.0f - fy;
  // The four weights add up to 1 before rounding. For fx = 0.25 and fy = 0.5 they are 0.375,
  // 0.125, 0.375 and 0.125.
  const float w00 = ga * gb, w01 = gb * fx, w10 = ga * fy, w11 = fx * fy;
  const int bytes[3] = {k0, k1, k2};
  for (int c = 0; c < 3; ++c) {
    const int k = bytes[c];
    // The order of the terms, one plain product and then three fused additions, is the same as in
    // Weighted. Reordering one of them alone would make the plain and vector rows differ in their
    // last bits.
    float v = w00 * static_cast<float>(q0[k]);
    v = std::fma(w01, static_cast<float>(q0[kBytes + k]), v);
    v = std::fma(w10, static_cast<float>(q1[k]), v);
    a.planes[c][o] = std::fma(w11, static_cast<float>(q1[kBytes + k]), v);
  }
}

// The rows one pixel at a time. A fast row is one whose end samples lie at least a pixel
// inside, so every sample of it does.
template <int kBytes, int k0, int k1, int k2, FloatKind kKind>
void WarpRowsPlain(const FloatWarpArgs& a) {
  const double d0 = a.inv[0], d1 = a.inv[1], d2 = a.inv[2], d3 = a.inv[3], d4 = a.inv[4],
               d5 = a.inv[5];
  const int W = a.W, H = a.H, width = a.width;
  double yd = 0.0;
  for (int y = 0; y < a.height; ++y, yd += 1.0) {
    // Each row start is computed afresh from the row number, so the rounding of the additions
    // along x does not carry over from one row to the next.
    double sx = std::fma(yd, d1, d2);
    double sy = std::fma(yd, d4, d5);
    const double ex = sx + d0 * (width - 1), ey = sy + d3 * (width - 1);
    auto fastEnd = [&](double x, double yy) {
      const double fx = std::floor(x), fy = std::floor(yy);
      // One pixel stricter than the test in FloatPixel. The row end was found by a multiplication,
      // while the loop reaches it by repeated addition, and the two can round differently; the
      // margin absorbs that. For W = 100 the ends must have floors in 1 to 97, though floors 0 to
      // 98 are readable. NaN fails and leaves the row checked pixel by pixel.
      return fx >= 1 && fx <= W - 3 && fy >= 1 && fy <= H - 3;
    };
    const bool fast = fastEnd(sx, sy) && fastEnd(ex, ey);
    const ptrdiff_t rowBase = static_cast<ptrdiff_t>(y) * width;
    for (int x = 0; x < width; ++x, sx += d0, sy += d3)
      FloatPixel<kBytes, k0, k1, k2, kKind>(a, sx, sy, rowBase + x, fast);
  }
}


#if defined(__x86_64__)
// The channel-k byte of eight 4-byte taps, as floats.
template <int k>
__attribute__((target("avx2,fma"), always_inline)) inline __m256 Byte(__m256i pixels) {
  // The taps were copied from memory into 32-bit lanes on a little-endian machine, so memory byte
  // k sits at bits 8k and up. For k = 2 the shift is 16, and the mask then drops the byte above.
  return _mm256_cvtepi32_ps(
      _mm256_and_si256(_mm256_srli_epi32(pixels, 8 * k), _mm256_set1_epi32(0xff)));
}

// The vector form of the colour sum in FloatPixel, for one channel: the same terms in the same
// order with the same fused steps, so each lane rounds as the scalar code does.
template <int k>
__attribute__((target("avx2,fma"), always_inline)) inline __m256 Weighted(
    __m256i g00, __m256i g01, __m256i g10, __m256i g11, __m256 w00, __m256 w01, __m256 w10,
    __m256 w11) {
  __m256 v = _mm256_mul_ps(w00, Byte<k>(g00));
  v = _mm256_fmadd_ps(w01, Byte<k>(g01), v);
  v = _mm256_fmadd_ps(w10, Byte<k>(g10), v);
  return _mm256_fmadd_ps(w11, Byte<k>(g11), v);
}

// Four positions: their floors, which lie inside [0, W - 1) x [0, H - 1), and which of those
// read past the end of the last row.
struct Quad {
  __m256d fx, fy;  // floors, 0 where outside
  __m128 tx, ty;  // fractions as floats
  __m128i offset;  // byte offset of the top-left tap, 0 where outside
  // Bit i is set when position i can be read. The caller joins two of these into eight bits to
  // mask its output.
  int inside;  // lane bits
  // Bit i is set when position i is inside but a four-byte read of its bottom right tap would
  // overrun the plane. One such bit sends the whole block to the scalar path.
  int tail;
};

// Turns four positions into floors, fractions and byte offsets. With fast set both tests are
// skipped: the row then stays at least one row above the last tap row, so reading a few bytes
// beyond a tap still falls within the plane.
template <int kBytes>
__attribute__((target("avx2,fma"), always_inline)) inline Quad Locate(
    const double* xs, const double* ys, bool fast, int W, int H, ptrdiff_t S) {
  const __m256d zero = _mm256_setzero_pd();
  const __m256d SX = _mm256_setr_pd(xs[0], xs[1], xs[2], xs[3]);
  const __m256d SY = _mm256_setr_pd(ys[0], ys[1], ys[2], ys[3]);
  Quad q;
  q.fx = _mm256_floor_pd(SX);
  q.fy = _mm256_floor_pd(SY);
  // Fractions are taken before the floors are blended to 0, so an outside lane may carry a
  // meaningless or NaN fraction. The caller's final mask removes it.
  q.tx = _mm256_cvtpd_ps(_mm256_sub_pd(SX, q.fx));
  q.ty = _mm256_cvtpd_ps(_mm256_sub_pd(SY, q.fy));
  q.inside = 0xf;
  q.tail = 0;
  if (!fast) {
    // The ordered comparisons are false for NaN, so a NaN lane counts as outside, just as in
    // FloatPixel.
    const __m256d valid = _mm256_and_pd(
        _mm256_and_pd(_mm256_cmp_pd(q.fy, zero, _CMP_GE_OQ),
                      _mm256_cmp_pd(q.fy, _mm256_set1_pd(H - 1), _CMP_LT_OQ)),
        _mm256_and_pd(_mm256_cmp_pd(q.fx, zero, _CMP_GE_OQ),
                      _mm256_cmp_pd(q.fx, _mm256_set1_pd(W - 1), _CMP_LT_OQ)));
    q.inside = _mm256_movemask_pd(valid);
    // A tap pixel x + 1 whose four-byte read would pass the end of the last row.
    const __m256d tailX = _mm256_set1_pd(static_cast<double>(S - 4) / kBytes - 1);
    // Only a top tap in row H - 2 has its lower taps in the last row. With 3 bytes per pixel and S
    // = 30 the limit is 26 / 3 - 1, about 7.67: at x = 7 the right tap reads bytes 24 to 27, which
    // fits, but at x = 8 it reads 27 to 30 and passes the row's end at 29.
    q.tail = _mm256_movemask_pd(_mm256_and_pd(
        valid, _mm256_and_pd(_mm256_cmp_pd(q.fy, _mm256_set1_pd(H - 2), _CMP_EQ_OQ),
                             _mm256_cmp_pd(q.fx, tailX, _CMP_GT_OQ))));
    // Outside lanes read nothing and convert no out-of-range position.
    q.fx = _mm256_blendv_pd(zero, q.fx, valid);
    q.fy = _mm256_blendv_pd(zero, q.fy, valid);
  }
  // The floors are whole numbers, so the truncating conversion is exact. The offset is formed in
  // 32-bit lanes, so it has to stay below 2^31 bytes.
  q.offset = _mm_add_epi32(_mm_mullo_epi32(_mm256_cvttpd_epi32(q.fy),
                                           _mm_set1_epi32(static_cast<int32_t>(S))),
                           _mm_mullo_epi32(_mm256_cvttpd_epi32(q.fx), _mm_set1_epi32(kBytes)));
  return q;
}

// Eight pixels at a time: positions still accumulate one addition per pixel, and the
// floors, tests, weights and fused sums are the scalar ones lane by lane. Each tap is read
// as four bytes, at most two past the tap: inside the row or the next one, except near the
// end of the last row, where the pixels go one by one.
template <int kBytes, int k0, int k1, int k2, FloatKind kKind>
__attribute__((target("avx2,fma"))) void WarpRowsFma(const FloatWarpArgs& a) {
  const double d0 = a.inv[0], d1 = a.inv[1], d2 = a.inv[2], d3 = a.inv[3], d4 = a.inv[4],
               d5 = a.inv[5];
  const int W = a.W, H = a.H, width = a.width;
  const ptrdiff_t S = a.S;
  const __m256 one = _mm256_set1_ps(1.0f);
  double yd = 0.0;
  for (int y = 0; y < a.height; ++y, yd += 1.0) {
    double sx = std::fma(yd, d1, d2);
    double sy = std::fma(yd, d4, d5);
    const double ex = sx + d0 * (width - 1), ey = sy + d3 * (width - 1);
    const double fsx = std::floor(sx), fsy = std::floor(sy), fex = std::floor(ex),
                 fey = std::floor(ey);
    // The same condition as fastEnd in the plain rows, with the same one-pixel margin. It must
    // hold at both ends of the row, because Locate then checks nothing.
    const bool fast = fsx >= 1 && fsx <= W - 3 && fsy >= 1 && fsy <= H - 3 && fex >= 1 &&
                      fex <= W - 3 && fey >= 1 && fey <= H - 3;
    const ptrdiff_t rowBase = static_cast<ptrdiff_t>(y) * width;
    int x = 0;
    for (; x + 8 <= width; x += 8) {
      double xs[8], ys[8];
      // Saves the eight positions while sx and sy move on. The saved values serve the scalar
      // fallback, and the advanced ones start the next block or the leftover pixels.
      for (int k = 0; k < 8; ++k, sx += d0, sy += d3) {
        xs[k] = sx;
        ys[k] = sy;
      }
      const ptrdiff_t o = rowBase + x;
      const Quad lo = Locate<kBytes>(xs, ys, fast, W, H, S);
      const Quad hi = Locate<kBytes>(xs + 4, ys + 4, fast, W, H, S);
      // Bit k stands for pixel x + k. With lo.inside = 0xC and hi.inside = 0xF the result is 0xFC:
      // the first two pixels are outside and the other six are inside.
      const int lanes = lo.inside | (hi.inside << 4);
      // The scalar path reads just the bytes it needs. It is called with fast false because tail
      // bits arise only in rows that are not fast, where other pixels of the block may lie
      // outside.
      if ((lo.tail | hi.tail) != 0) {
        for (int k = 0; k < 8; ++k)
          FloatPixel<kBytes, k0, k1, k2, kKind>(a, xs[k], ys[k], o + k, false);
        continue;
      }
      // A block wholly outside is written as zeros at once, without gathering any taps.
      if (lanes == 0) {
        const __m256 z = _mm256_setzero_ps();
        _mm256_storeu_ps(a.planes[0] + o, z);
        _mm256_storeu_ps(a.planes[1] + o, z);
        _mm256_storeu_ps(a.planes[2] + o, z);
        continue;
      }
      alignas(32) int32_t at[8];
      _mm_store_si128(reinterpret_cast<__m128i*>(at), lo.offset);
      _mm_store_si128(reinterpret_cast<__m128i*>(at + 4), hi.offset);
      // Zeroed so that lanes skipped in the loop below hold defined values. Their result is masked
      // off later.
      int32_t taps[4][8] = {};
      for (int k = 0; k < 8; ++k) {
        if (((lanes >> k) & 1) == 0) continue;
        const uint8_t* q = a.P + at[k];
        // memcpy makes the unaligned four-byte reads well defined. The four tables hold the top
        // left, top right, bottom left and bottom right taps, the order Weighted expects.
        std::memcpy(&taps[0][k], q, 4);
        std::memcpy(&taps[1][k], q + kBytes, 4);
        std::memcpy(&taps[2][k], q + S, 4);
        std::memcpy(&taps[3][k], q + S + kBytes, 4);
      }
      // Built in registers: a vector load of just-stored lanes would stall on the stores.
      __m256i g[4];
      for (int t = 0; t < 4; ++t)
        g[t] = _mm256_setr_epi32(taps[t][0], taps[t][1], taps[t][2], taps[t][3], taps[t][4],
                                 taps[t][5], taps[t][6], taps[t][7]);
      // Negating a bit gives 0 or -1, that is no bits or all bits set. ANDed with a result, this
      // keeps inside lanes as they are and turns outside lanes into 0.0, even where a NaN fraction
      // made the result NaN.
      const __m256 kept = _mm256_castsi256_ps(_mm256_setr_epi32(
          -(lanes & 1), -((lanes >> 1) & 1), -((lanes >> 2) & 1), -((lanes >> 3) & 1),
          -((lanes >> 4) & 1), -((lanes >> 5) & 1), -((lanes >> 6) & 1), -((lanes >> 7) & 1)));
      // The first argument of _mm256_set_m128 is the upper half, so hi comes first to keep lane k
      // matched with pixel x + k.
      const __m256 fx = _mm256_set_m128(hi.tx, lo.tx);
      const __m256 fy = _mm256_set_m128(hi.ty, lo.ty);
      // Mirrors the gray branch of FloatPixel, along x and then along y. Only the lowest byte of
      // each tap is used; the other three are neighbouring pixels picked up by the wide read.
      if (kKind == FloatKind::kGray) {
        const __m256 gx = _mm256_sub_ps(one, fx);
        const __m256 top = _mm256_fmadd_ps(Byte<0>(g[1]), fx, _mm256_mul_ps(gx, Byte<0>(g[0])));
        const __m256 bottom = _mm256_fmadd_ps(Byte<0>(g[3]), fx, _mm256_mul_ps(gx, Byte<0>(g[2])));
        const __m256 v = _mm256_and_ps(_mm256_fmadd_ps(_mm256_sub_ps(bottom, top), fy, top), kept);
        _mm256_storeu_ps(a.planes[0] + o, v);
        _mm256_storeu_ps(a.planes[1] + o, v);
        _mm256_storeu_ps(a.planes[2] + o, v);
        continue;
      }
      const __m256 ga = _mm256_sub_ps(one, fx), gb = _mm256_sub_ps(one, fy);
      const __m256 w00 = _mm256_mul_ps(ga, gb), w01 = _mm256_mul_ps(gb, fx);
      const __m256 w10 = _mm256_mul_ps(ga, fy), w11 = _mm256_mul_ps(fx, fy);
      _mm256_storeu_ps(a.planes[0] + o,
                       _mm256_and_ps(Weighted<k0>(g[0], g[1], g[2], g[3], w00, w01, w10, w11), kept));
      _mm256_storeu_ps(a.planes[1] + o,
                       _mm256_and_ps(Weighted<k1>(g[0], g[1], g[2], g[3], w00, w01, w10, w11), kept));
      _mm256_storeu_ps(a.planes[2] + o,
                       _mm256_and_ps(Weighted<k2>(g[0], g[1], g[2], g[3], w00, w01, w10, w11), kept));
    }
    // The last width % 8 pixels, continuing from the accumulated position. For a width of 20 two
    // blocks cover 16 pixels and 4 are done here.
    for (; x < width; ++x, sx += d0, sy += d3)
      FloatPixel<kBytes, k0, k1, k2, kKind>(a, sx, sy, rowBase + x, fast);
  }
}

// The processor is queried once, at the first call, while vectorKernelsUsed is asked again on
// later calls, so that switch can still send work to the plain rows. Both AVX2 and FMA are needed
// because WarpRowsFma is compiled for the two together.
bool HasFma() {
  static const bool has = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
  return has && vectorKernelsUsed();
}
#endif

// Shapes the tensor as 3 x height x width, inverts the matrix and runs one of the two row loops.
// The byte layout is a template argument, so each source format gets a loop with its offsets fixed
// at compile time.
template <int kBytes, int k0, int k1, int k2, FloatKind kKind>
void WarpToFloat(const Image& src, Tensor& out, int width, int height, const float* m) {
  if (!detail::ShapeTensor(out, {3, height, width})) return;
  float inv[6];
  // Callers give the source to destination matrix, but the row loops walk over output pixels and
  // need the way back.
  invertAffine(m, inv);
  if (height < 1) return;
  // Without readable planes the source counts as 0 x 0. Every position then fails the inside test,
  // so the tensor is filled with zeros and src.plane0 is not read.
  const bool readable = detail::HasPlanes(src);
  const ptrdiff_t n = static_cast<ptrdiff_t>(width) * height;
  FloatWarpArgs a{src.plane0, src.stride0, readable ? src.width : 0, readable ? src.height : 0,
                  {out.data, out.data + n, out.data + 2 * n}, width, height,
                  {inv[0], inv[1], inv[2], inv[3], inv[4], inv[5]}};
#if defined(__x86_64__)
  // Chosen at run time, so a build for plain x86-64 also runs on processors without AVX2 and falls
  // through to the plain rows.
  if (HasFma()) {
    WarpRowsFma<kBytes, k0, k1, k2, kKind>(a);
    return;
  }
#endif
  WarpRowsPlain<kBytes, k0, k1, k2, kKind>(a);
}

void warpGrayToFP(const Image& s, Tensor& t, int w, int h, const float* m) {
  WarpToFloat<1, 0, 0, 0, FloatKind::kGray>(s, t, w, h, m);
}
void warpC3ToFP(const Image& s, Tensor& t, int w, int h, const float* m) {
  WarpToFloat<3, 0, 1, 2, FloatKind::kFour>(s, t, w, h, m);
}
// Byte 2 goes to plane 0 and byte 0 to plane 2, which exchanges the first and last channel during
// the warp without a separate pass.
void warpC3ToFPSwap(const Image& s, Tensor& t, int w, int h, const float* m) {
  WarpToFloat<3, 2, 1, 0, FloatKind::kFour>(s, t, w, h, m);
}
// The fourth byte of each pixel is stepped over and does not reach the tensor.
void warpC4ToFP(const Image& s, Tensor& t, int w, int h, const float* m) {
  WarpToFloat<4, 0, 1, 2, FloatKind::kFour>(s, t, w, h, m);
}
void warpC4ToFPSwap(const Image& s, Tensor& t, int w, int h, const float* m) {
  WarpToFloat<4, 2, 1, 0, FloatKind::kFour>(s, t, w, h, m);
}

// The order names the channel of plane 0 first: BGR puts blue in plane 0. Packed and gray sources
// are interpolated straight into floats, so engine and keepFormat matter only for the 4:2:0
// sources, which pass through an 8-bit crop.
void WarpToFP(Engine engine, const Image& src, Tensor& out, PixelFormat order, int width,
              int height, const float* m, bool keepFormat) {
  if (order != BGR && order != RGB) {
    logError("Un impl warpToFP: %d", static_cast<int>(order));
    return;
  }
  const bool bgr = order == BGR;
  switch (src.format) {
    case GRAY: warpGrayToFP(src, out, width, height, m); return;
    // The swap is needed whenever the source's byte order differs from the requested plane order,
    // which is why the two kernels change places between the BGR and RGB lines.
    case BGR: (bgr ? warpC3ToFP : warpC3ToFPSwap)(src, out, width, height, m); return;
    case RGB: (bgr ? warpC3ToFPSwap : warpC3ToFP)(src, out, width, height, m); return;
    case RGBA: (bgr ? warpC4ToFPSwap : warpC4ToFP)(src, out, width, height, m); return;
    case BGRA: (bgr ? warpC4ToFP : warpC4ToFPSwap)(src, out, width, height, m); return;
    case NV12:
    case NV21:
    case I420: {
      Image crop;
      // Warping comes before colour conversion, so only the crop's pixels are converted. The
      // tensor is built in a local and moved into out at the end.
      WarpImage(engine, src, crop, width, height, m, keepFormat);
      Tensor planes;
      cvtToFp(crop, planes, order);
      out = std::move(planes);
      return;
    }
    default:
      // Remaining formats, I444 among them, are supported for BGR order only.
      if (!bgr) {
        logError("Un impl warpToFP: %d", src.format);
        return;
      }
      {
        Image rgba;
        // An unconvertible source leaves the output as it was.
        if (cvtColor(src, rgba, RGBA) != 0) return;
        // The whole source has been converted to RGBA, whose byte 2 is blue, so the swapping
        // kernel gives the BGR plane order required here.
        warpC4ToFPSwap(rgba, out, width, height, m);
      }
      return;
  }
}

using FusedKernel = void (*)(const uint8_t*, int, const uint8_t*, int, int, int, uint8_t*, int,
                             int, int, const float*, const uint8_t*);

// Looks up a kernel that warps and converts in one pass. It exists for NV12 and NV21 into the four
// packed colour formats; for other pairs the null result tells warpAffineToFormat to do the two
// steps separately.
FusedKernel FusedKernelFor(int source, int format) {
  struct Entry {
    int source;
    int format;
    FusedKernel kernel;
  };
  static const Entry kEntries[] = {
      {NV12, BGR, warpNV12ToBGR},   {NV12, RGB, warpNV12ToRGB}, {NV12, RGBA, warpNV12ToRGBA},
      {NV12, BGRA, warpNV12ToBGRA}, {NV21, BGR, warpNV21ToBGR}, {NV21, RGB, warpNV21ToRGB},
      {NV21, RGBA, warpNV21ToRGBA}, {NV21, BGRA, warpNV21ToBGRA},
  };
  for (const Entry& e : kEntries)
    if (e.source == source && e.format == format) return e.kernel;
  return nullptr;
}

}  // namespace

void warpAffineCv(const Image& src, Image& dst, int width, int height, const float* matrix,
                  bool keepFormat) {
  WarpImage(Engine::kCv, src, dst, width, height, matrix, keepFormat);
}

void warpAffineFixed(const Image& src, Image& dst, int width, int height, const float* matrix,
                     bool keepFormat) {
  WarpImage(Engine::kFixed, src, dst, width, height, matrix, keepFormat);
}

// Hands the filling to the overload above and returns what FillInto gives back. The handling of
// dst, null or not, rests with FillInto.
Image warpAffineCv(const Image& src, int width, int height, const float* matrix, Image* dst,
                   bool keepFormat) {
  return detail::FillInto(dst, [&](Image& out) {
    warpAffineCv(src, out, width, height, matrix, keepFormat);
  });
}

Image warpAffineFixed(const Image& src, int width, int height, const float* matrix, Image* dst,
                      bool keepFormat) {
  return detail::FillInto(dst, [&](Image& out) {
    warpAffineFixed(src, out, width, height, matrix, keepFormat);
  });
}

// Takes one of three routes: a fused kernel if the pair has one, a plain warp if the format does
// not change, otherwise a warp in the source's format followed by a conversion. The last two
// always use OpenCV.
void warpAffineToFormat(const Image& src, Image& dst, PixelFormat format, int width, int height,
                        const float* matrix) {
  // Keeps the source's pixels alive when dst is the same image, since dst is detached and prepared
  // next.
  const Image source = src;
  detail::Detach(dst, source);
  detail::Prepare(dst, width, height, format, source.orientation);
  const FusedKernel kernel = FusedKernelFor(source.format, format);
  if (kernel != nullptr) {
    if (dst.empty()) return;
    static const uint8_t kBlack[3] = {0, 0, 0};
    // A source without its planes has no pixel inside: the crop is border only.
    const bool readable = detail::HasPlanes(source);
    kernel(source.plane0, source.stride0, source.plane1, source.stride1,
           readable ? source.width : 0, readable ? source.height : 0, dst.plane0, dst.stride0,
           dst.width, dst.height, matrix, kBlack);
    return;
  }
  if (format == source.format) {
    warpAffineCv(source, dst, width, height, matrix, true);
    return;
  }
  // The crop stays in the source's format so that the conversion runs over width x height pixels
  // and not over the whole source.
  Image crop;
  warpAffineCv(source, crop, width, height, matrix, true);
  cvtColor(crop, dst, format);
}

Image warpAffineToFormat(const Image& src, int width, int height, PixelFormat format,
                         const float* matrix, Image* dst) {
  return detail::FillInto(dst, [&](Image& out) {
    warpAffineToFormat(src, out, format, width, height, matrix);
  });
}

// OpenCV is used here only for NV12, NV21 and I420 sources. For the others this call and
// warpToFPFixed run the same float kernels.
void warpToFPCv(const Image& src, Tensor& out, PixelFormat order, int width, int height,
                const float* matrix, bool keepFormat) {
  WarpToFP(Engine::kCv, src, out, order, width, height, matrix, keepFormat);
}

void warpToFPFixed(const Image& src, Tensor& out, PixelFormat order, int width, int height,
                   const float* matrix, bool keepFormat) {
  WarpToFP(Engine::kFixed, src, out, order, width, height, matrix, keepFormat);
}

Tensor warpToFPCv(const Image& src, PixelFormat order, int width, int height, const float* matrix,
                  Tensor* dst, bool keepFormat) {
  return detail::FillInto(dst, [&](Tensor& out) {
    warpToFPCv(src, out, order, width, height, matrix, keepFormat);
  });
}

Tensor warpToFPFixed(const Image& src, PixelFormat order, int width, int height,
                     const float* matrix, Tensor* dst, bool keepFormat) {
  return detail::FillInto(dst, [&](Tensor& out) {
    warpToFPFixed(src, out, order, width, height, matrix, keepFormat);
  });
}

}  // namespace LVAI
