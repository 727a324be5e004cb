/*
 * Warps images through a 2 x 3 affine matrix by walking the destination and sampling the source in
 * fixed point, 1024 steps to a pixel. The matrix is inverted, its column part is tabulated once
 * per warp and its row part is computed per row; their sum gives a source position that is split
 * into a whole pixel and a 10-bit fraction. One template handles interleaved images of one to four
 * channels and blends edges with a border colour. Another reads NV12 or NV21 and converts to
 * colour in the same pass, using AVX2 for inside blocks where possible. Warps share only the
 * vector switch.
 */
#include "face/image/WarpKernels.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <vector>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace LVAI {

namespace {
// Atomic because it can be switched while other threads are warping. A fused warp reads it once,
// at the start of run(), so a change takes effect from the next warp and does not split one image
// between two paths.
std::atomic<bool> g_bVectorKernels{true};
}  // namespace

// Enabling only permits the vector path; the processor must also have AVX2 and the coordinates
// must fit 32 bits.
void useVectorKernels(bool enabled) { g_bVectorKernels.store(enabled); }
bool vectorKernelsUsed() { return g_bVectorKernels.load(); }

// m is row-major, {a, b, tx, c, d, ty}. The 2 x 2 part is inverted by its determinant and the
// shift becomes minus that inverse times (tx, ty). For {2, 0, 10, 0, 2, 20} the determinant is 4
// and the result {0.5, 0, -5, 0, 0.5, -10}. The fused multiply-adds round once, so rewriting them
// as separate operations can change the last bits and with them some pixels.
void invertAffine(const float* m, float* inv) {
  const float det = std::fma(m[4], m[0], -(m[3] * m[1]));
  // A singular matrix gets a factor of 0 instead of a division by zero. For finite input the
  // inverse is then all zeros, and every destination pixel maps to source position (0, 0).
  const float f = det == 0.0f ? 0.0f : 1.0f / det;
  const float i0 = f * m[4];
  const float i1 = -f * m[1];
  const float i3 = -f * m[3];
  const float i4 = f * m[0];
  inv[0] = i0;
  inv[1] = i1;
  inv[2] = std::fma(-i0, m[2], -(i1 * m[5]));
  inv[3] = i3;
  inv[4] = i4;
  inv[5] = std::fma(-i3, m[2], -(i4 * m[5]));
}

namespace {

// The per-pixel steps stay inside the loops that call them.
#define LV_PIXEL_STEP __attribute__((always_inline)) inline

// A NaN coordinate lands this far left of any source, whatever it is added to.
constexpr int64_t kLostCoordinate = -(int64_t{1} << 50);
// Beyond the 16-bit pixel range already, and small enough that two of them add up safely.
constexpr float kCoordinateLimit = 1099511627776.0f;  // 2^40

// Halves round away from zero, in float, as the coordinate tables are specified; a NaN or
// huge value (a lost face, a zero-size box) is clamped first so that the conversion is
// defined and the pixel falls outside the source.
LV_PIXEL_STEP int64_t RoundFixed(float v) {
  // NaN has to be caught before the clamp: its comparisons are false, so min and max would hand it
  // through to a conversion that is undefined.
  if (std::isnan(v)) return kLostCoordinate;
  v = std::min(std::max(v, -kCoordinateLimit), kCoordinateLimit);
  // The cast truncates towards zero, so the half is added with the sign of v: 2.5 gives 3 and -2.5
  // gives -3.
  return static_cast<int64_t>(v >= 0.0f ? v + 0.5f : v - 0.5f);
}

// Keeps far positions outside the image without letting them wrap when narrowed to int. On the
// high side this relies on source sides of at most 32767, since larger positions all become 32767.
LV_PIXEL_STEP int Sat16(int64_t v) { return static_cast<int>(std::min<int64_t>(std::max<int64_t>(v, -32768), 32767)); }

struct Fixed {
  int i;  // integer part, saturated to 16 bits
  uint32_t f;  // 10-bit fraction
};

// The shift rounds down and the mask keeps the fraction non-negative, also left of zero: 1536
// splits into 1 and 512, while -1 splits into -1 and 1023, just short of pixel 0.
LV_PIXEL_STEP Fixed Split(int64_t v) { return {Sat16(v >> 10), static_cast<uint32_t>(v & 1023)}; }

// The weights of each pair add up to 1024, so the two passes scale by 2^20, which the shifts of 5
// and 15 remove. After the first shift a sum is at most 255 * 1024 / 32 = 8160, small enough for
// the signed 16-bit lanes of the vector code, which uses the same shifts to get equal results.
// With 100 and 200 in both rows and fx = 512, top and bottom are 4800 and the result is 150.
LV_PIXEL_STEP uint32_t Bilinear(uint32_t p00, uint32_t p01, uint32_t p10, uint32_t p11, uint32_t fx,
                  uint32_t fy) {
  const uint32_t top = (p00 * (1024 - fx) + p01 * fx) >> 5;
  const uint32_t bottom = (p10 * (1024 - fx) + p11 * fx) >> 5;
  return (top * (1024 - fy) + bottom * fy) >> 15;
}

// Truncates like Bilinear: 10 and 20 with f = 256 give 12800 >> 10 = 12.
LV_PIXEL_STEP uint32_t Linear(uint32_t p0, uint32_t p1, uint32_t f) { return (p0 * (1024 - f) + p1 * f) >> 10; }

// x * 1024 * coefficient per destination column, rounded.
std::vector<int64_t> ColumnTable(int width, float coefficient) {
  // Each entry is computed from x itself, not by adding up a step, so rounding errors do not grow
  // along the row. A coefficient of 0.5 gives 1536 at x = 3, which is 1.5 source pixels. A
  // negative width yields an empty table.
  std::vector<int64_t> table(static_cast<size_t>(std::max(width, 0)), 0);
  for (int x = 0; x < width; ++x) table[x] = RoundFixed(static_cast<float>(x) * 1024.0f * coefficient);
  return table;
}

// N is the number of interleaved channels, from 1 to 4. Each row is cut into blocks of eight that
// are either interpolated without tests, filled with border, or handled pixel by pixel; the
// columns left over take the pixel path.
template <int N>
void WarpBilinear(const uint8_t* src, int W, int H, int srcStride, uint8_t* dst, int w, int h,
                  int dstStride, const float* m, int border) {
  if (dst == nullptr || w <= 0 || h <= 0) return;
  const float det = std::fma(m[4], m[0], -(m[3] * m[1]));
  const float f = det == 0.0f ? 0.0f : 1.0f / det;
  const float i0 = f * m[4];
  const float i3 = f * (-m[3]);
  const float i4 = f * m[0];
  const float i1 = m[1] * (-f);
  // The source position is i0 * (x - m[2]) + i1 * (y - m[5]), and likewise with i3 and i4. cx and
  // cy hold the constant m[2] part, and the row loop supplies the y part. This grouping rounds
  // differently from invertAffine, so swapping one for the other may shift results in the last
  // bit.
  const float cx = m[2] * i0;
  const float cy = m[2] * i3;
  const std::vector<int64_t> tableX = ColumnTable(w, i0);
  const std::vector<int64_t> tableY = ColumnTable(w, i3);
  uint8_t borderBytes[4];
  // Channel 0 is the lowest byte: a border of 0x00112233 gives 0x33 to channel 0 and 0x22 to
  // channel 1.
  for (int c = 0; c < 4; ++c) borderBytes[c] = static_cast<uint8_t>(border >> (8 * c));
  // Widened so that row offsets are computed in pointer width and not in int.
  const ptrdiff_t stride = srcStride;

  auto at = [&](int x, int y) { return src + y * stride + static_cast<ptrdiff_t>(x) * N; };
  auto inside = [&](const Fixed& fx, const Fixed& fy) {
    // The upper limits are W - 2 and H - 2 because interpolation also reads the next column and
    // the next row. A source one pixel wide or high therefore has no inside pixels and is drawn
    // through edgePixel.
    return fx.i >= 0 && fx.i <= W - 2 && fy.i >= 0 && fy.i <= H - 2;
  };
  auto interpolate = [&](const Fixed& fx, const Fixed& fy, uint8_t* out) {
    // Reads all four taps without a test, so the caller must have established inside() for this
    // pixel.
    const uint8_t* p0 = at(fx.i, fy.i);
    const uint8_t* p1 = p0 + stride;
    for (int c = 0; c < N; ++c)
      out[c] = static_cast<uint8_t>(Bilinear(p0[c], p0[N + c], p1[c], p1[N + c], fx.f, fy.f));
  };
  auto fill = [&](uint8_t* out, int count) {
    for (int k = 0; k < count; ++k)
      for (int c = 0; c < N; ++c) out[k * N + c] = borderBytes[c];
  };
  // The 2 x 2 neighbourhood touches the image: taps beyond the edge read the border.
  auto edgePixel = [&](const Fixed& fx, const Fixed& fy, uint8_t* out) {
    // Position -1 still counts because its right or lower taps fall on column or row 0, and W - 1
    // counts for its left taps. Further out all four taps would be border, so the plain fill gives
    // the result directly.
    if (!(fx.i >= -1 && fx.i < W && fy.i >= -1 && fy.i < H)) {
      fill(out, 1);
      return;
    }
    for (int c = 0; c < N; ++c) {
      uint32_t p[2][2];
      for (int j = 0; j < 2; ++j) {
        for (int i = 0; i < 2; ++i) {
          const int x = fx.i + i, y = fy.i + j;
          // The bounds are tested before at() is read, tap by tap, so the image fades into the
          // border colour over one pixel instead of ending in a hard step.
          p[j][i] = (x >= 0 && x < W && y >= 0 && y < H) ? at(x, y)[c] : borderBytes[c];
        }
      }
      out[c] = static_cast<uint8_t>(Bilinear(p[0][0], p[0][1], p[1][0], p[1][1], fx.f, fy.f));
    }
  };

  for (int y = 0; y < h; ++y) {
    const float t = static_cast<float>(y) - m[5];
    // The start is computed afresh for each row and already in 1/1024 pixels, so that it can be
    // added to the column tables.
    const int64_t x0 = RoundFixed(1024.0f * std::fma(i1, t, -cx));
    const int64_t y0 = RoundFixed(1024.0f * std::fma(i4, t, -cy));
    uint8_t* row = dst + static_cast<ptrdiff_t>(y) * dstStride;
    auto coords = [&](int x, Fixed& fx, Fixed& fy) {
      fx = Split(tableX[x] + x0);
      fy = Split(tableY[x] + y0);
    };
    int x = 0;
    for (; x + 7 < w; x += 8) {
      Fixed ax, ay, bx, by;
      coords(x, ax, ay);
      coords(x + 7, bx, by);
      uint8_t* out = row + static_cast<ptrdiff_t>(x) * N;
      // Testing the two ends is enough: along a row both coordinates only rise or only fall, so
      // the six pixels between them lie inside the same rectangle.
      if (inside(ax, ay) && inside(bx, by)) {
        for (int k = 0; k < 8; ++k) {
          Fixed px, py;
          coords(x + k, px, py);
          interpolate(px, py, out + k * N);
        }
      } else if ((ax.i <= -2 && bx.i <= -2) || (ax.i >= W && bx.i >= W) ||
                 (ay.i <= -2 && by.i <= -2) || (ay.i >= H && by.i >= H)) {
        fill(out, 8);
      } else {
        for (int k = 0; k < 8; ++k) {
          Fixed px, py;
          coords(x + k, px, py);
          edgePixel(px, py, out + k * N);
        }
      }
    }
    for (; x < w; ++x) {
      Fixed px, py;
      coords(x, px, py);
      // Up to seven columns remain. edgePixel also gives the right value for inside pixels, since
      // all its taps are then read from the image.
      edgePixel(px, py, row + static_cast<ptrdiff_t>(x) * N);
    }
  }
}

// ---- Fused NV12 / NV21 to colour ----

enum class Tap { kBilinear, kHorizontal, kVertical, kNearest };

// Luma and chroma interpolation of the three column groups of one row group.
struct GroupTaps {
  // Blocks are runs of eight columns, pairs the two-column groups after them, and last the single
  // column left when the width is odd.
  Tap lumaBlock, chromaBlock;
  Tap lumaPairs, chromaPairs;
  Tap lumaLast, chromaLast;
};

// For two rows that share one chroma row. The odd last column is interpolated only vertically.
constexpr GroupTaps kRowPairTaps{Tap::kBilinear,   Tap::kBilinear,   Tap::kBilinear,
                                 Tap::kBilinear,   Tap::kVertical,   Tap::kVertical};
// For the row before the last one when the height is even; it is processed alone, with chroma
// interpolated only along the row.
constexpr GroupTaps kSecondLastRowTaps{Tap::kBilinear,   Tap::kHorizontal, Tap::kHorizontal,
                                       Tap::kHorizontal, Tap::kVertical,   Tap::kNearest};
// For the last row, which takes no vertical interpolation at all; its odd last column is copied
// from the nearest sample.
constexpr GroupTaps kLastRowTaps{Tap::kHorizontal, Tap::kHorizontal, Tap::kHorizontal,
                                 Tap::kHorizontal, Tap::kNearest,    Tap::kNearest};

LV_PIXEL_STEP uint8_t ClampByte(int v) { return static_cast<uint8_t>(std::min(std::max(v, 0), 255)); }

// Eight pixels of an inside block in one or two rows, with AVX2: each luma tap pair read as
// two bytes, the weighted sums formed exactly in 32-bit lanes, and
// the colour of each pixel from its column pair's chroma (U - 128 and V - 128 given).
struct VectorBlock {
  const uint8_t* luma;
  ptrdiff_t stride;
  // Eight entries are loaded from here, and four from the chroma tables, so the tables must reach
  // at least to the end of the block.
  const int32_t* tableX;  // entries of the block's first column onwards
  const int32_t* tableY;
  // Row starts for up to two destination rows; only the first `rows` entries are set.
  int32_t x0[2], y0[2];
  int rows;
  bool bilinear;
  // The block's four chroma samples: table entries from column x / 2, the reference row's
  // chroma start, and the plane with its size in pairs.
  const int32_t* chromaTableX;
  const int32_t* chromaTableY;
  int32_t xc0, yc0;
  bool chromaBilinear;
  const uint8_t* chroma;
  ptrdiff_t chromaStride;
  int chromaColumns, chromaRows;
  uint8_t* out[2];
};

#if defined(__x86_64__)
bool HasAvx2() {
  // The processor is asked once, on first use, while the switch is read again at each call.
  static const bool has = __builtin_cpu_supports("avx2");
  return has && vectorKernelsUsed();
}

// Compiled for AVX2 whatever the rest of the file is built for, so it may run only after HasAvx2()
// has said yes. The luma taps are read untested, which requires that the whole block lies inside
// the source. Arithmetic and rounding follow the scalar block step by step; a change to either
// needs the same change in the other.
template <int kUIndex, int kR, int kG, int kB, int kBytes>
__attribute__((target("avx2"))) void VectorLumaColour(const VectorBlock& b) {
  const __m256i ax = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(b.tableX));
  const __m256i ay = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(b.tableY));
  const __m256i fraction = _mm256_set1_epi32(1023);
  const __m256i one = _mm256_set1_epi32(1024);
  const __m256i low = _mm256_set1_epi32(-32768), high = _mm256_set1_epi32(32767);
  const __m256i zero = _mm256_setzero_si256(), top8 = _mm256_set1_epi32(255);
  // Bytes 0 and 1 of each lane to its two 16-bit halves.
  const __m256i spread = _mm256_setr_epi8(0, -128, 1, -128, 4, -128, 5, -128, 8, -128, 9, -128,
                                          12, -128, 13, -128, 0, -128, 1, -128, 4, -128, 5, -128,
                                          8, -128, 9, -128, 12, -128, 13, -128);
  const __m256i stride = _mm256_set1_epi32(static_cast<int32_t>(b.stride));
  // Chroma: four samples, each pair's two bytes in lanes 2s and 2s + 1, taps clamped to
  // the plane.
  __m256i u, v;
  {
    const __m128i fraction4 = _mm_set1_epi32(1023), one4 = _mm_set1_epi32(1024);
    const __m128i X = _mm_add_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(b.chromaTableX)),
                                    _mm_set1_epi32(b.xc0));
    const __m128i Y = _mm_add_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(b.chromaTableY)),
                                    _mm_set1_epi32(b.yc0));
    const __m128i low4 = _mm_set1_epi32(-32768), high4 = _mm_set1_epi32(32767);
    // The same split as Split(): an arithmetic shift, then saturation to 16 bits.
    const __m128i xi = _mm_min_epi32(_mm_max_epi32(_mm_srai_epi32(X, 10), low4), high4);
    const __m128i yi = _mm_min_epi32(_mm_max_epi32(_mm_srai_epi32(Y, 10), low4), high4);
    const __m128i none = _mm_setzero_si128();
    const __m128i lastC = _mm_set1_epi32(b.chromaColumns - 1), lastR = _mm_set1_epi32(b.chromaRows - 1);
    // Each tap is clamped on its own, so beyond the plane's edge both taps use the same last pair
    // and the blend gives that pair back.
    const __m128i c0 = _mm_min_epi32(_mm_max_epi32(xi, none), lastC);
    const __m128i c1 = _mm_min_epi32(_mm_max_epi32(_mm_add_epi32(xi, _mm_set1_epi32(1)), none), lastC);
    const __m128i r0 = _mm_min_epi32(_mm_max_epi32(yi, none), lastR);
    const __m128i r1 = _mm_min_epi32(_mm_max_epi32(_mm_add_epi32(yi, _mm_set1_epi32(1)), none), lastR);
    const __m128i cs = _mm_set1_epi32(static_cast<int32_t>(b.chromaStride));
    alignas(16) int32_t a0[4], a1[4], b0[4], b1[4];
    // Byte offsets of the four taps: row times stride plus two bytes per chroma column.
    _mm_store_si128(reinterpret_cast<__m128i*>(a0), _mm_add_epi32(_mm_mullo_epi32(r0, cs), _mm_slli_epi32(c0, 1)));
    _mm_store_si128(reinterpret_cast<__m128i*>(a1), _mm_add_epi32(_mm_mullo_epi32(r0, cs), _mm_slli_epi32(c1, 1)));
    _mm_store_si128(reinterpret_cast<__m128i*>(b0), _mm_add_epi32(_mm_mullo_epi32(r1, cs), _mm_slli_epi32(c0, 1)));
    _mm_store_si128(reinterpret_cast<__m128i*>(b1), _mm_add_epi32(_mm_mullo_epi32(r1, cs), _mm_slli_epi32(c1, 1)));
    // Bytes U0 V0 U1 V1 of each sample's top (and bottom) taps.
    int32_t top[4], bottom[4];
    // Copies exactly the two bytes of each pair, so a tap on the last pair does not read past the
    // plane. It also avoids any need for alignment.
    for (int k = 0; k < 4; ++k) {
      uint16_t p0, p1;
      std::memcpy(&p0, b.chroma + a0[k], 2);
      std::memcpy(&p1, b.chroma + a1[k], 2);
      top[k] = static_cast<int32_t>(p0 | (static_cast<uint32_t>(p1) << 16));
      if (b.chromaBilinear) {
        std::memcpy(&p0, b.chroma + b0[k], 2);
        std::memcpy(&p1, b.chroma + b1[k], 2);
        bottom[k] = static_cast<int32_t>(p0 | (static_cast<uint32_t>(p1) << 16));
      }
    }
    // Each sample's word sits in two lanes: the first takes bytes 0 and 2, the second 1 and 3.
    const __m256i pairs = _mm256_setr_epi8(0, -128, 2, -128, 5, -128, 7, -128, 8, -128, 10, -128,
                                           13, -128, 15, -128, 0, -128, 2, -128, 5, -128, 7, -128,
                                           8, -128, 10, -128, 13, -128, 15, -128);
    const __m256i twice = _mm256_setr_epi32(0, 0, 1, 1, 2, 2, 3, 3);
    const __m128i fx4 = _mm_and_si128(X, fraction4), fy4 = _mm_and_si128(Y, fraction4);
    // Each lane holds 1024 - f in its low half and f in its high half, for example 768 and 256.
    // The multiply-add with two samples then yields their weighted sum in one step. `twice`
    // repeats each weight for the two bytes of the pair.
    const __m256i wx = _mm256_permutevar8x32_epi32(
        _mm256_castsi128_si256(_mm_or_si128(_mm_sub_epi32(one4, fx4), _mm_slli_epi32(fx4, 16))), twice);
    const __m256i t = _mm256_madd_epi16(
        _mm256_shuffle_epi8(_mm256_setr_epi32(top[0], top[0], top[1], top[1], top[2], top[2], top[3], top[3]),
                            pairs),
        wx);
    __m256i c;
    if (b.chromaBilinear) {
      const __m256i d = _mm256_madd_epi16(
          _mm256_shuffle_epi8(_mm256_setr_epi32(bottom[0], bottom[0], bottom[1], bottom[1], bottom[2],
                                                bottom[2], bottom[3], bottom[3]),
                              pairs),
          wx);
      const __m256i wy = _mm256_permutevar8x32_epi32(
          _mm256_castsi128_si256(_mm_or_si128(_mm_sub_epi32(one4, fy4), _mm_slli_epi32(fy4, 16))), twice);
      // The upper and lower sums, at most 8160 after the shift, are packed into one lane as 16-bit
      // halves, ready for the vertical weights.
      const __m256i pair = _mm256_or_si256(_mm256_srli_epi32(t, 5), _mm256_slli_epi32(_mm256_srli_epi32(d, 5), 16));
      c = _mm256_srli_epi32(_mm256_madd_epi16(pair, wy), 15);
    } else {
      c = _mm256_srli_epi32(t, 10);
    }
    // Lane 2s holds the pair's first byte, 2s + 1 its second; pixel i takes sample i / 2.
    const __m256i neutral = _mm256_set1_epi32(128);
    // With kUIndex 0 this picks lanes 0, 0, 2, 2, 4, 4, 6, 6 for U, and the next line the odd
    // lanes for V; with kUIndex 1 the two swap. Each sample thus covers two neighbouring pixels.
    u = _mm256_sub_epi32(_mm256_permutevar8x32_epi32(c, _mm256_setr_epi32(kUIndex, kUIndex, 2 + kUIndex, 2 + kUIndex, 4 + kUIndex, 4 + kUIndex, 6 + kUIndex, 6 + kUIndex)), neutral);
    v = _mm256_sub_epi32(_mm256_permutevar8x32_epi32(c, _mm256_setr_epi32(1 - kUIndex, 1 - kUIndex, 3 - kUIndex, 3 - kUIndex, 5 - kUIndex, 5 - kUIndex, 7 - kUIndex, 7 - kUIndex)), neutral);
  }
  // Colour factors are in 64ths: 90/64 is about 1.41 and 113/64 about 1.77. The chroma parts are
  // formed once, outside the row loop, because both rows share them.
  const __m256i addR = _mm256_mullo_epi32(v, _mm256_set1_epi32(90));
  const __m256i addG = _mm256_sub_epi32(
      _mm256_setzero_si256(),
      _mm256_add_epi32(_mm256_mullo_epi32(v, _mm256_set1_epi32(46)),
                       _mm256_mullo_epi32(u, _mm256_set1_epi32(22))));
  const __m256i addB = _mm256_mullo_epi32(u, _mm256_set1_epi32(113));
  for (int j = 0; j < b.rows; ++j) {
    const __m256i X = _mm256_add_epi32(ax, _mm256_set1_epi32(b.x0[j]));
    const __m256i Y = _mm256_add_epi32(ay, _mm256_set1_epi32(b.y0[j]));
    const __m256i xi = _mm256_min_epi32(_mm256_max_epi32(_mm256_srai_epi32(X, 10), low), high);
    const __m256i yi = _mm256_min_epi32(_mm256_max_epi32(_mm256_srai_epi32(Y, 10), low), high);
    const __m256i fx = _mm256_and_si256(X, fraction);
    const __m256i fy = _mm256_and_si256(Y, fraction);
    const __m256i offset = _mm256_add_epi32(_mm256_mullo_epi32(yi, stride), xi);
    // Same weight layout as for chroma, here with one weight pair per pixel.
    const __m256i wx = _mm256_or_si256(_mm256_sub_epi32(one, fx), _mm256_slli_epi32(fx, 16));
    alignas(32) int32_t at[8];
    _mm256_store_si256(reinterpret_cast<__m256i*>(at), offset);
    uint16_t t[8], d[8];
    for (int i = 0; i < 8; ++i) {
      // The two bytes are the pixel and its right neighbour. The row below is touched only for
      // bilinear blocks, so a horizontal block depends on one source row.
      std::memcpy(&t[i], b.luma + at[i], 2);
      if (b.bilinear) std::memcpy(&d[i], b.luma + at[i] + b.stride, 2);
    }
    const __m256i top = _mm256_madd_epi16(
        _mm256_shuffle_epi8(_mm256_setr_epi32(t[0], t[1], t[2], t[3], t[4], t[5], t[6], t[7]), spread),
        wx);
    __m256i value;
    if (b.bilinear) {
      const __m256i bottom = _mm256_madd_epi16(
          _mm256_shuffle_epi8(_mm256_setr_epi32(d[0], d[1], d[2], d[3], d[4], d[5], d[6], d[7]), spread),
          wx);
      const __m256i pair =
          _mm256_or_si256(_mm256_srli_epi32(top, 5), _mm256_slli_epi32(_mm256_srli_epi32(bottom, 5), 16));
      const __m256i wy = _mm256_or_si256(_mm256_sub_epi32(one, fy), _mm256_slli_epi32(fy, 16));
      value = _mm256_srli_epi32(_mm256_madd_epi16(pair, wy), 15);
    } else {
      value = _mm256_srli_epi32(top, 10);
    }
    const __m256i y64 = _mm256_slli_epi32(value, 6);
    // The shift has to be arithmetic because the sums can be negative; the clamp to 0..255 comes
    // after it, as in store().
    const __m256i sumR = _mm256_srai_epi32(_mm256_add_epi32(y64, addR), 6);
    const __m256i sumG = _mm256_srai_epi32(_mm256_add_epi32(y64, addG), 6);
    const __m256i sumB = _mm256_srai_epi32(_mm256_add_epi32(y64, addB), 6);
    const __m256i r = _mm256_min_epi32(_mm256_max_epi32(sumR, zero), top8);
    const __m256i g = _mm256_min_epi32(_mm256_max_epi32(sumG, zero), top8);
    const __m256i bl = _mm256_min_epi32(_mm256_max_epi32(sumB, zero), top8);
    // One 4-byte pixel a lane in the destination's byte order, the fourth byte 0.
    const __m256i packed = _mm256_or_si256(
        _mm256_or_si256(_mm256_slli_epi32(r, 8 * kR), _mm256_slli_epi32(g, 8 * kG)),
        _mm256_slli_epi32(bl, 8 * kB));
    uint8_t* o = b.out[j];
    if (kBytes == 4) {
      // Eight 4-byte pixels fill the 32 bytes exactly.
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(o), packed);
      continue;
    }
    // Four 3-byte pixels from each half, written as exactly 12 bytes.
    const __m256i squeeze = _mm256_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -128, -128,
                                             -128, -128, 0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14,
                                             -128, -128, -128, -128);
    // The shuffle works within each 128-bit half, leaving 12 used bytes at the start of both
    // halves. Copying just those writes 24 bytes for eight pixels and leaves the bytes after the
    // block alone.
    const __m256i three = _mm256_shuffle_epi8(packed, squeeze);
    alignas(32) uint8_t bytes[32];
    _mm256_store_si256(reinterpret_cast<__m256i*>(bytes), three);
    std::memcpy(o, bytes, 12);
    std::memcpy(o + 12, bytes + 16, 12);
  }
}
#endif

// kUIndex is the place of U within a chroma pair, kR, kG and kB are byte positions in a
// destination pixel and kBytes is its size. The object borrows the planes, which must outlive
// run(). run() sets up the tables and the target that the private methods read, so they depend on
// being reached through it.
template <int kUIndex, int kR, int kG, int kB, int kBytes>
class FusedWarp {
 public:
  FusedWarp(const uint8_t* srcY, int strideY, const uint8_t* srcUV, int strideUV, int W, int H,
            const uint8_t* border)
      : m_pY(srcY), m_nStrideY(strideY), m_pUV(srcUV), m_nStrideUV(strideUV), m_nW(W), m_nH(H),
        m_nChromaColumns((W + 1) / 2), m_nChromaRows((H + 1) / 2) {
    // The border is copied, so the caller's array is needed only during construction.
    for (int c = 0; c < 3; ++c) m_border[c] = border[c];
  }

  // Splits the height into row groups. For h = 6 the pairs start at rows 0 and 2, then rows 4 and
  // 5 go singly; for h = 5 the pairs cover rows 0 to 3 and row 4 is the last. Heights 1 and 2 have
  // no pairs.
  void run(uint8_t* dst, int dstStride, int w, int h, const float* m) {
    if (dst == nullptr || w <= 0 || h <= 0) return;
    float inv[6];
    invertAffine(m, inv);
    m_tableX = ColumnTable(w, inv[0]);
    m_tableY = ColumnTable(w, inv[3]);
    m_bVector = false;
#if defined(__x86_64__)
    // The vector blocks add in 32 bits: tables and row starts well inside that range.
    m_bVector = HasAvx2() && Fits32(m_tableX) && Fits32(m_tableY);
    if (m_bVector) {
      // The 32-bit copies let a vector block load consecutive entries directly. The 64-bit tables
      // remain in use for the tests and the scalar paths.
      m_tableX32.assign(m_tableX.begin(), m_tableX.end());
      m_tableY32.assign(m_tableY.begin(), m_tableY.end());
    }
#endif
    // Points at the local array above, so it is valid only until run() returns.
    m_inv = inv;
    m_pDst = dst;
    m_nDstStride = dstStride;
    m_nDstWidth = w;
    int y = 0;
    for (; y < h - 2; y += 2) rowGroup(y, 2, kRowPairTaps);
    if (h % 2 == 0) rowGroup(h - 2, 1, kSecondLastRowTaps);
    rowGroup(h - 1, 1, kLastRowTaps);
  }

 private:
  struct Row {
    int64_t x0, y0;  // luma row start
    int64_t xc0, yc0;  // chroma row start of the group's reference row
  };

  int64_t start(float scale, float a, int y, float b) const {
    // Used with scale 1024 for luma and 512 for chroma: chroma planes have half the resolution, so
    // the same position is half as far in chroma pixels.
    return RoundFixed(scale * std::fma(a, static_cast<float>(y), b));
  }

  LV_PIXEL_STEP void lumaAt(const Row& row, int x, Fixed& fx, Fixed& fy) const {
    fx = Split(m_tableX[x] + row.x0);
    fy = Split(m_tableY[x] + row.y0);
  }
  LV_PIXEL_STEP void chromaAt(const Row& row, int x, Fixed& fx, Fixed& fy) const {
    // The luma table serves chroma as well, because halving the column halves the position. With a
    // coefficient of 0.5, column 6 reads entry 3, which is 1.5 chroma columns or 3 luma columns.
    const int k = x / 2;
    fx = Split(m_tableX[k] + row.xc0);
    fy = Split(m_tableY[k] + row.yc0);
  }
  LV_PIXEL_STEP bool lumaInside(const Row& row, int x) const {
    Fixed fx, fy;
    lumaAt(row, x, fx, fy);
    return fx.i >= 0 && fx.i <= m_nW - 2 && fy.i >= 0 && fy.i <= m_nH - 2;
  }

  LV_PIXEL_STEP uint32_t luma(int x, int y) const {
    // Has no bounds test; callers establish lumaInside() first.
    return m_pY[static_cast<ptrdiff_t>(y) * m_nStrideY + x];
  }

  LV_PIXEL_STEP uint32_t interpolateLuma(const Fixed& fx, const Fixed& fy, Tap tap) const {
    const int x = fx.i, y = fy.i;
    // The one-directional taps ignore the other fraction, so a horizontal tap takes its upper row
    // as it is even when fy.f is large.
    switch (tap) {
      case Tap::kBilinear:
        return Bilinear(luma(x, y), luma(x + 1, y), luma(x, y + 1), luma(x + 1, y + 1), fx.f, fy.f);
      case Tap::kHorizontal: return Linear(luma(x, y), luma(x + 1, y), fx.f);
      case Tap::kVertical: return Linear(luma(x, y), luma(x, y + 1), fy.f);
      default: return luma(x, y);
    }
  }

  // One chroma pair. Reads stay inside plane 1: a column or row index beyond the plane takes
  // the nearest pair of the plane. In the checked (scalar) form, every tap but the first that
  // lies outside the plane reads the border's G and B bytes instead.
  LV_PIXEL_STEP void chromaTap(int cx, int cy, bool first, bool checked, uint32_t* pair) const {
    // For a 5-pixel-wide source, column 2 passes since 4 < 5, while column 3 fails and takes the
    // border bytes. Negative indices pass this test and are clamped below.
    if (checked && !first && !(2 * cx < m_nW && 2 * cy < m_nH)) {
      pair[0] = m_border[1];
      pair[1] = m_border[2];
      return;
    }
    cx = std::min(std::max(cx, 0), m_nChromaColumns - 1);
    cy = std::min(std::max(cy, 0), m_nChromaRows - 1);
    const uint8_t* p = m_pUV + static_cast<ptrdiff_t>(cy) * m_nStrideUV + 2 * cx;
    pair[0] = p[0];
    pair[1] = p[1];
  }

  LV_PIXEL_STEP void interpolateChroma(const Fixed& fx, const Fixed& fy, Tap tap, bool checked,
                         uint32_t* out) const {
    uint32_t p00[2], p01[2], p10[2], p11[2];
    // The first tap is marked as such and so comes from the plane even when the others fall back
    // to border bytes.
    chromaTap(fx.i, fy.i, true, checked, p00);
    switch (tap) {
      case Tap::kBilinear:
        chromaTap(fx.i + 1, fy.i, false, checked, p01);
        chromaTap(fx.i, fy.i + 1, false, checked, p10);
        chromaTap(fx.i + 1, fy.i + 1, false, checked, p11);
        for (int c = 0; c < 2; ++c) out[c] = Bilinear(p00[c], p01[c], p10[c], p11[c], fx.f, fy.f);
        break;
      case Tap::kHorizontal:
        chromaTap(fx.i + 1, fy.i, false, checked, p01);
        for (int c = 0; c < 2; ++c) out[c] = Linear(p00[c], p01[c], fx.f);
        break;
      case Tap::kVertical:
        chromaTap(fx.i, fy.i + 1, false, checked, p10);
        for (int c = 0; c < 2; ++c) out[c] = Linear(p00[c], p10[c], fy.f);
        break;
      default:
        out[0] = p00[0];
        out[1] = p00[1];
        break;
    }
  }

  LV_PIXEL_STEP uint8_t* pixel(int x, int y) const {
    return m_pDst + static_cast<ptrdiff_t>(y) * m_nDstStride + static_cast<ptrdiff_t>(x) * kBytes;
  }

  LV_PIXEL_STEP void store(uint8_t* out, uint32_t Y, const uint32_t* uv) const {
    // With Y = 100, U = 128 and V = 228, red is 15400 >> 6 = 240, green 1800 >> 6 = 28 and blue
    // 100. Negative sums stay negative through the shift and are clamped to 0.
    const int y64 = static_cast<int>(Y) * 64;
    const int u = static_cast<int>(uv[kUIndex]) - 128;
    const int v = static_cast<int>(uv[1 - kUIndex]) - 128;
    out[kR] = ClampByte((y64 + 90 * v) >> 6);
    out[kG] = ClampByte((y64 - 46 * v - 22 * u) >> 6);
    out[kB] = ClampByte((y64 + 113 * u) >> 6);
    // The fourth byte is written as 0, as in the vector path and in storeBorder().
    if (kBytes == 4) out[3] = 0;
  }

  LV_PIXEL_STEP void storeBorder(uint8_t* out) const {
    // The border is given as red, green, blue whatever the destination's byte order.
    out[kR] = m_border[0];
    out[kG] = m_border[1];
    out[kB] = m_border[2];
    if (kBytes == 4) out[3] = 0;
  }

  // `columns` (1 or 2) pixels from column x, which share one chroma sample, in every row of
  // the group.
  LV_PIXEL_STEP void compute(const Row* rows, int rowCount, int y, int x, int columns, Tap lumaTap,
               Tap chromaTap, bool checked) const {
    Fixed cx, cy;
    // The chroma position comes from the group's first row and first column only, so up to 2 x 2
    // pixels share one sample.
    chromaAt(rows[0], x, cx, cy);
    uint32_t uv[2];
    interpolateChroma(cx, cy, chromaTap, checked, uv);
    for (int j = 0; j < rowCount; ++j) {
      for (int i = 0; i < columns; ++i) {
        Fixed fx, fy;
        lumaAt(rows[j], x + i, fx, fy);
        store(pixel(x + i, y + j), interpolateLuma(fx, fy, lumaTap), uv);
      }
    }
  }

  // A block of eight columns whose pixels all lie inside: one chroma sample per column pair,
  // read clamped to the plane, no test per pixel.
  static bool Fits32(const std::vector<int64_t>& table) {
    // Accepts magnitudes up to 2^30, about a million source pixels. One larger entry keeps the
    // whole warp on the scalar blocks.
    for (const int64_t v : table)
      if (v < -(int64_t{1} << 30) || v > (int64_t{1} << 30)) return false;
    return true;
  }

  // The caller must have shown that all the block's luma pixels are inside in each row. The two
  // flags are template arguments so that the choice of taps costs nothing per pixel.
  template <bool kLumaBilinear, bool kChromaBilinear>
  void insideBlock(const Row* rows, int rowCount, int y, int x) const {
    const ptrdiff_t ys = m_nStrideY;
#if defined(__x86_64__)
    // When the vector block declines, it has written nothing and the scalar loop below does the
    // whole block.
    if (m_bVector && vectorBlock<kLumaBilinear, kChromaBilinear>(rows, rowCount, y, x)) return;
#endif
    for (int i = 0; i < 8; i += 2) {
      const int k = (x + i) / 2;
      const Fixed cx = Split(m_tableX[k] + rows[0].xc0);
      const Fixed cy = Split(m_tableY[k] + rows[0].yc0);
      // Chroma taps beyond the plane repeat its last pair here, unlike the checked form used by
      // compute(), which puts border bytes in their place.
      const int c0 = std::min(std::max(cx.i, 0), m_nChromaColumns - 1);
      const int c1 = std::min(std::max(cx.i + 1, 0), m_nChromaColumns - 1);
      const int r0 = std::min(std::max(cy.i, 0), m_nChromaRows - 1);
      const uint8_t* t0 = m_pUV + static_cast<ptrdiff_t>(r0) * m_nStrideUV;
      uint32_t uv[2];
      if (kChromaBilinear) {
        const int r1 = std::min(std::max(cy.i + 1, 0), m_nChromaRows - 1);
        const uint8_t* t1 = m_pUV + static_cast<ptrdiff_t>(r1) * m_nStrideUV;
        for (int c = 0; c < 2; ++c)
          uv[c] = Bilinear(t0[2 * c0 + c], t0[2 * c1 + c], t1[2 * c0 + c], t1[2 * c1 + c], cx.f, cy.f);
      } else {
        for (int c = 0; c < 2; ++c) uv[c] = Linear(t0[2 * c0 + c], t0[2 * c1 + c], cx.f);
      }
      for (int j = 0; j < rowCount; ++j) {
        for (int ii = 0; ii < 2; ++ii) {
          const Fixed fx = Split(m_tableX[x + i + ii] + rows[j].x0);
          const Fixed fy = Split(m_tableY[x + i + ii] + rows[j].y0);
          const uint8_t* p = m_pY + fy.i * ys + fx.i;
          const uint32_t Y = kLumaBilinear ? Bilinear(p[0], p[1], p[ys], p[ys + 1], fx.f, fy.f)
                                           : Linear(p[0], p[1], fx.f);
          store(pixel(x + i + ii, y + j), Y, uv);
        }
      }
    }
  }

#if defined(__x86_64__)
  // False when the block's coordinates leave the 32-bit range; the scalar block then runs.
  template <bool kLumaBilinear, bool kChromaBilinear>
  bool vectorBlock(const Row* rows, int rowCount, int y, int x) const {
    VectorBlock b;
    b.rows = rowCount;
    b.bilinear = kLumaBilinear;
    b.luma = m_pY;
    b.stride = m_nStrideY;
    b.tableX = m_tableX32.data() + x;
    b.tableY = m_tableY32.data() + x;
    for (int j = 0; j < rowCount; ++j) {
      // The tables were tested once in run(), but row starts differ from group to group, so they
      // are tested here for each block.
      const int64_t limit = int64_t{1} << 30;
      if (rows[j].x0 < -limit || rows[j].x0 > limit || rows[j].y0 < -limit || rows[j].y0 > limit)
        return false;
      b.x0[j] = static_cast<int32_t>(rows[j].x0);
      b.y0[j] = static_cast<int32_t>(rows[j].y0);
      b.out[j] = pixel(x, y + j);
    }
    const int64_t limit = int64_t{1} << 30;
    if (rows[0].xc0 < -limit || rows[0].xc0 > limit || rows[0].yc0 < -limit || rows[0].yc0 > limit)
      return false;
    // x is a multiple of 8, so x / 2 is exact and the four entries from there match the block's
    // column pairs.
    b.chromaTableX = m_tableX32.data() + x / 2;
    b.chromaTableY = m_tableY32.data() + x / 2;
    b.xc0 = static_cast<int32_t>(rows[0].xc0);
    b.yc0 = static_cast<int32_t>(rows[0].yc0);
    b.chromaBilinear = kChromaBilinear;
    b.chroma = m_pUV;
    b.chromaStride = m_nStrideUV;
    b.chromaColumns = m_nChromaColumns;
    b.chromaRows = m_nChromaRows;
    // Called only after all range tests have passed, so a false result leaves the destination
    // untouched.
    VectorLumaColour<kUIndex, kR, kG, kB, kBytes>(b);
    return true;
  }
#endif

  // A column pair or the last column: computed only when every pixel of it is inside.
  void columnGroup(const Row* rows, int rowCount, int y, int x, int columns, Tap lumaTap,
                   Tap chromaTap) const {
    // The group is drawn as a whole: one outside pixel turns all of it into border. Edges are
    // therefore hard steps of up to 2 x 2 pixels, not blended as in WarpBilinear.
    bool all = true;
    for (int j = 0; j < rowCount; ++j)
      for (int i = 0; i < columns; ++i) all = all && lumaInside(rows[j], x + i);
    if (all) {
      compute(rows, rowCount, y, x, columns, lumaTap, chromaTap, true);
      return;
    }
    for (int i = 0; i < columns; ++i)
      for (int j = 0; j < rowCount; ++j) storeBorder(pixel(x + i, y + j));
  }

  void rowGroup(int y, int rowCount, const GroupTaps& taps) const {
    Row rows[2];
    const float* inv = m_inv;
    for (int j = 0; j < rowCount; ++j) {
      rows[j].x0 = start(1024.0f, inv[1], y + j, inv[2]);
      rows[j].y0 = start(1024.0f, inv[4], y + j, inv[5]);
      // Uses y and not y + j, so both rows of a pair get the chroma start of the first.
      rows[j].xc0 = start(512.0f, inv[1], y, inv[2]);
      rows[j].yc0 = start(512.0f, inv[4], y, inv[5]);
    }
    const int w = m_nDstWidth;
    int x = 0;
    for (; x + 7 < w; x += 8) {
      bool in = true, out = false;
      for (int j = 0; j < rowCount; ++j) {
        Fixed ax, ay, bx, by;
        lumaAt(rows[j], x, ax, ay);
        lumaAt(rows[j], x + 7, bx, by);
        in = in && lumaInside(rows[j], x) && lumaInside(rows[j], x + 7);
        // One row entirely beyond a side is enough to paint the whole group. This agrees with
        // columnGroup(), where a pair with an outside pixel in either row becomes border anyway.
        out = out || (ax.i <= -2 && bx.i <= -2) || (ax.i >= m_nW && bx.i >= m_nW) ||
              (ay.i <= -2 && by.i <= -2) || (ay.i >= m_nH && by.i >= m_nH);
      }
      Fixed c0x, c0y, c1x, c1y;
      chromaAt(rows[0], x, c0x, c0y);
      // Column x + 6 starts the block's last pair, so these are the outermost chroma samples.
      // Their row must stay below m_nH / 2 - 1 to leave a row for the lower tap: with 480 luma
      // rows, 238 is the highest that qualifies. Blocks that fail go through the checked column
      // groups.
      chromaAt(rows[0], x + 6, c1x, c1y);
      in = in && c0y.i < m_nH / 2 - 1 && c1y.i < m_nH / 2 - 1;
      if (in) {
        const bool lumaBilinear = taps.lumaBlock == Tap::kBilinear;
        const bool chromaBilinear = taps.chromaBlock == Tap::kBilinear;
        if (lumaBilinear && chromaBilinear) {
          insideBlock<true, true>(rows, rowCount, y, x);
        } else if (lumaBilinear) {
          insideBlock<true, false>(rows, rowCount, y, x);
        } else {
          // Covers horizontal luma with horizontal chroma. The tap tables do not combine
          // horizontal luma with bilinear chroma, so that case needs no branch.
          insideBlock<false, false>(rows, rowCount, y, x);
        }
      } else if (out) {
        for (int j = 0; j < rowCount; ++j)
          for (int i = 0; i < 8; ++i) storeBorder(pixel(x + i, y + j));
      } else {
        // A mixed block is decided pair by pair but keeps the block's taps, so its inside pairs
        // use the same interpolation as a full block.
        for (int i = 0; i < 8; i += 2)
          columnGroup(rows, rowCount, y, x + i, 2, taps.lumaBlock, taps.chromaBlock);
      }
    }
    for (; x < w - 1; x += 2) columnGroup(rows, rowCount, y, x, 2, taps.lumaPairs, taps.chromaPairs);
    // Reached only for odd widths, since the pair loop stops one column short of the end.
    if (x < w) columnGroup(rows, rowCount, y, x, 1, taps.lumaLast, taps.chromaLast);
  }

  const uint8_t* m_pY;
  int m_nStrideY;
  const uint8_t* m_pUV;
  int m_nStrideUV;
  int m_nW;
  int m_nH;
  int m_nChromaColumns;
  int m_nChromaRows;
  uint8_t m_border[3];
  std::vector<int64_t> m_tableX;
  std::vector<int64_t> m_tableY;
  std::vector<int32_t> m_tableX32;
  std::vector<int32_t> m_tableY32;
  bool m_bVector = false;
  const float* m_inv = nullptr;
  uint8_t* m_pDst = nullptr;
  int m_nDstStride = 0;
  int m_nDstWidth = 0;
};

template <int kUIndex, int kR, int kG, int kB, int kBytes>
void RunFused(const uint8_t* srcY, int strideY, const uint8_t* srcUV, int strideUV, int W, int H,
              uint8_t* dst, int dstStride, int w, int h, const float* m, const uint8_t* border) {
  // A new object per call keeps tables and target local, so separate warps can run at the same
  // time on different destinations.
  FusedWarp<kUIndex, kR, kG, kB, kBytes> warp(srcY, strideY, srcUV, strideUV, W, H, border);
  warp.run(dst, dstStride, w, h, m);
}

#undef LV_PIXEL_STEP

}  // namespace

void warpBilinearC1(const uint8_t* src, int srcWidth, int srcHeight, int srcStride, uint8_t* dst,
                    int dstWidth, int dstHeight, int dstStride, const float* matrix, int border) {
  WarpBilinear<1>(src, srcWidth, srcHeight, srcStride, dst, dstWidth, dstHeight, dstStride, matrix,
                  border);
}
// Serves interleaved two-byte samples; only the two low bytes of border are used.
void warpBilinearC2(const uint8_t* src, int srcWidth, int srcHeight, int srcStride, uint8_t* dst,
                    int dstWidth, int dstHeight, int dstStride, const float* matrix, int border) {
  WarpBilinear<2>(src, srcWidth, srcHeight, srcStride, dst, dstWidth, dstHeight, dstStride, matrix,
                  border);
}
void warpBilinearC3(const uint8_t* src, int srcWidth, int srcHeight, int srcStride, uint8_t* dst,
                    int dstWidth, int dstHeight, int dstStride, const float* matrix, int border) {
  WarpBilinear<3>(src, srcWidth, srcHeight, srcStride, dst, dstWidth, dstHeight, dstStride, matrix,
                  border);
}
// All four bytes of border are used, the highest one for the fourth channel.
void warpBilinearC4(const uint8_t* src, int srcWidth, int srcHeight, int srcStride, uint8_t* dst,
                    int dstWidth, int dstHeight, int dstStride, const float* matrix, int border) {
  WarpBilinear<4>(src, srcWidth, srcHeight, srcStride, dst, dstWidth, dstHeight, dstStride, matrix,
                  border);
}

// Arguments follow the template: position of U in the chroma pair, positions of red, green and
// blue in the output pixel, then its size in bytes.
#define LV_FUSED_WARP(name, u, r, g, b, bytes)                                                    \
  void name(const uint8_t* srcY, int strideY, const uint8_t* srcUV, int strideUV, int srcWidth,  \
            int srcHeight, uint8_t* dst, int dstStride, int dstWidth, int dstHeight,             \
            const float* matrix, const uint8_t* border) {                                         \
    RunFused<u, r, g, b, bytes>(srcY, strideY, srcUV, strideUV, srcWidth, srcHeight, dst,         \
                                dstStride, dstWidth, dstHeight, matrix, border);                  \
  }

// Here U comes first in the pair, red is stored at byte 2 and blue at byte 0 of a 3-byte pixel.
// The NV21 entries differ from the NV12 ones only in the first number.
LV_FUSED_WARP(warpNV12ToBGR, 0, 2, 1, 0, 3)
LV_FUSED_WARP(warpNV12ToRGB, 0, 0, 1, 2, 3)
LV_FUSED_WARP(warpNV12ToRGBA, 0, 0, 1, 2, 4)
LV_FUSED_WARP(warpNV12ToBGRA, 0, 2, 1, 0, 4)
LV_FUSED_WARP(warpNV21ToBGR, 1, 2, 1, 0, 3)
LV_FUSED_WARP(warpNV21ToRGB, 1, 0, 1, 2, 3)
LV_FUSED_WARP(warpNV21ToRGBA, 1, 0, 1, 2, 4)
LV_FUSED_WARP(warpNV21ToBGRA, 1, 2, 1, 0, 4)

#undef LV_FUSED_WARP

}  // namespace LVAI
