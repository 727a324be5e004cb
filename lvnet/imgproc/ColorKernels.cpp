/*
 * Converts 8-bit images between packed RGB-style pixels, grey and semi-planar luma plus chroma,
 * working on raw pointers that the caller has sized. The packed to semi-planar entry points funnel
 * into one helper that makes two passes over the source, first luma through the shared row
 * converter, then subsampled chroma. The opposite direction works a row at a time: an AVX2 routine
 * takes the leading blocks of 32 pixels and the portable loop finishes the row. The only state
 * kept between calls is the cached CPU check.
 */
#include "lvnet/imgproc/ColorKernels.h"

#include <algorithm>
#include <cstddef>

#include "core/ConvertRows.h"

namespace LVNet {

// The values are pixel size, then the byte offsets of R, G and B. The header's extern declarations
// give these constants external linkage, and MatColor.cpp names them as template arguments.
const PixelLayout kLayoutRGBA{4, 0, 1, 2};
const PixelLayout kLayoutBGRA{4, 2, 1, 0};
const PixelLayout kLayoutRGB{3, 0, 1, 2};
const PixelLayout kLayoutBGR{3, 2, 1, 0};

// The order is kR, kGu, kGv, kB in 1/256 units. With e = 127 the red offset is 351 * 127 >> 8 =
// 174 here, but 178 with the wide set.
const YuvToRgbCoefficients kYuvToRgbStandard{351, 86, 179, 443};
const YuvToRgbCoefficients kYuvToRgbWide{359, 88, 183, 454};

namespace {

// libyuv's J400 planes give exactly the full-range luma of every pixel.
const LVCore::RgbLayout& LumaLayoutOf(const PixelLayout& layout) {
  // Only the pixel size and the R offset are tested, so a layout with R anywhere but byte 0 is
  // treated as B-first.
  if (layout.bytes == 4) return layout.r == 0 ? LVCore::kRgbaLayout : LVCore::kBgraLayout;
  return layout.r == 0 ? LVCore::kRgbLayout : LVCore::kBgrLayout;
}

// Chroma of the top-left pixel of every 2 x 2 block; floor division by 256 as an arithmetic
// shift. U and V both stay within 1..255.
void BlockChroma(const uint8_t* src, const PixelLayout& layout, bool uFirst, int32_t width,
                 int32_t height, uint8_t* dst, int32_t chromaCols, int32_t chromaRows,
                 int32_t stride) {
  // Rounding up gives an odd last row or column its own chroma sample: width 5 yields 3 pairs,
  // read from columns 0, 2 and 4. The caller's chroma size caps this, and any chroma beyond the
  // image is left unwritten.
  const int32_t rows = std::min(chromaRows, (height + 1) / 2);
  const int32_t cols = std::min(chromaCols, (width + 1) / 2);
  const ptrdiff_t srcStride = static_cast<ptrdiff_t>(width) * layout.bytes;
  for (int32_t r = 0; r < rows; ++r) {
    const uint8_t* p = src + 2 * r * srcStride;
    uint8_t* out = dst + static_cast<ptrdiff_t>(r) * stride;
    for (int32_t c = 0; c < cols; ++c, p += 2 * layout.bytes, out += 2) {
      const int32_t R = p[layout.r];
      const int32_t G = p[layout.g];
      const int32_t B = p[layout.b];
      // The weights sum to zero, so a grey pixel gives exactly 128. Pure red gives u = 85 and v =
      // 255.
      const int32_t u = ((-43 * R - 84 * G + 127 * B + 128) >> 8) + 128;
      const int32_t v = ((127 * R - 106 * G - 21 * B + 128) >> 8) + 128;
      out[0] = static_cast<uint8_t>(uFirst ? u : v);
      out[1] = static_cast<uint8_t>(uFirst ? v : u);
    }
  }
}

// Does nothing on a null pointer or an empty size. The chroma pass reads the source again after
// luma is written, so the destination planes must not overlap it.
void PackedToSemiPlanar(const uint8_t* src, const PixelLayout& layout, bool uFirst,
                        uint8_t* dstY, uint8_t* dstUV, int32_t width, int32_t height,
                        int32_t strideY, int32_t chromaCols, int32_t chromaRows,
                        int32_t strideUV) {
  if (src == nullptr || dstY == nullptr || dstUV == nullptr || width < 1 || height < 1) return;
  LumaLayoutOf(layout).pLumaPlane(src, width * layout.bytes, dstY, strideY, width, height);
  BlockChroma(src, layout, uFirst, width, height, dstUV, chromaCols, chromaRows, strideUV);
}

}  // namespace

void rgbToNv12(const uint8_t* src, uint8_t* dstY, uint8_t* dstUV, int32_t width, int32_t height,
               int32_t strideY, int32_t chromaCols, int32_t chromaRows, int32_t strideUV) {
  PackedToSemiPlanar(src, kLayoutRGB, true, dstY, dstUV, width, height, strideY, chromaCols,
                     chromaRows, strideUV);
}

void rgbToNv21(const uint8_t* src, uint8_t* dstY, uint8_t* dstVU, int32_t width, int32_t height,
               int32_t strideY, int32_t chromaCols, int32_t chromaRows, int32_t strideVU) {
  PackedToSemiPlanar(src, kLayoutRGB, false, dstY, dstVU, width, height, strideY, chromaCols,
                     chromaRows, strideVU);
}

void rgbaToNv12(const uint8_t* src, uint8_t* dstY, uint8_t* dstUV, int32_t width, int32_t height,
                int32_t strideY, int32_t chromaCols, int32_t chromaRows, int32_t strideUV) {
  PackedToSemiPlanar(src, kLayoutRGBA, true, dstY, dstUV, width, height, strideY, chromaCols,
                     chromaRows, strideUV);
}

void rgbaToNv21(const uint8_t* src, uint8_t* dstY, uint8_t* dstVU, int32_t width, int32_t height,
                int32_t strideY, int32_t chromaCols, int32_t chromaRows, int32_t strideVU) {
  PackedToSemiPlanar(src, kLayoutRGBA, false, dstY, dstVU, width, height, strideY, chromaCols,
                     chromaRows, strideVU);
}

void bgrToNv12(const uint8_t* src, uint8_t* dstY, uint8_t* dstUV, int32_t width, int32_t height,
               int32_t strideY, int32_t chromaCols, int32_t chromaRows, int32_t strideUV) {
  PackedToSemiPlanar(src, kLayoutBGR, true, dstY, dstUV, width, height, strideY, chromaCols,
                     chromaRows, strideUV);
}

void bgrToNv21(const uint8_t* src, uint8_t* dstY, uint8_t* dstVU, int32_t width, int32_t height,
               int32_t strideY, int32_t chromaCols, int32_t chromaRows, int32_t strideVU) {
  PackedToSemiPlanar(src, kLayoutBGR, false, dstY, dstVU, width, height, strideY, chromaCols,
                     chromaRows, strideVU);
}

void bgraToNv12(const uint8_t* src, uint8_t* dstY, uint8_t* dstUV, int32_t width, int32_t height,
                int32_t strideY, int32_t chromaCols, int32_t chromaRows, int32_t strideUV) {
  PackedToSemiPlanar(src, kLayoutBGRA, true, dstY, dstUV, width, height, strideY, chromaCols,
                     chromaRows, strideUV);
}

void bgraToNv21(const uint8_t* src, uint8_t* dstY, uint8_t* dstVU, int32_t width, int32_t height,
                int32_t strideY, int32_t chromaCols, int32_t chromaRows, int32_t strideVU) {
  PackedToSemiPlanar(src, kLayoutBGRA, false, dstY, dstVU, width, height, strideY, chromaCols,
                     chromaRows, strideVU);
}

namespace {

// Green is read at byte 1, which holds for all four layouts. The weights sum to 64, so white stays
// 255. The shift truncates: pure red gives 4845 >> 6 = 75, while the semi-planar luma of the same
// pixel is 77.
template <int kBytes, int kR, int kB>
void ToGrey(const uint8_t* src, uint8_t* dst, int32_t count) {
  for (int32_t i = 0; i < count; ++i, src += kBytes) {
    // The sum fits 16 bits: 64 x 255 at most.
    const uint16_t sum = static_cast<uint16_t>(19 * src[kR] + 38 * src[1] + 7 * src[kB]);
    dst[i] = static_cast<uint8_t>(sum >> 6);
  }
}

}  // namespace

void PackedToGreyRow(const uint8_t* src, const PixelLayout& layout, uint8_t* dst, int32_t count) {
  // The layout is resolved once, outside the pixel loop.
  if (layout.bytes == 4) {
    layout.r == 0 ? ToGrey<4, 0, 2>(src, dst, count) : ToGrey<4, 2, 0>(src, dst, count);
  } else {
    layout.r == 0 ? ToGrey<3, 0, 2>(src, dst, count) : ToGrey<3, 2, 0>(src, dst, count);
  }
}

void GreyToPacked3Row(const uint8_t* src, uint8_t* dst, int32_t count) {
  for (int32_t i = 0; i < count; ++i, dst += 3) {
    dst[0] = src[i];
    dst[1] = src[i];
    dst[2] = src[i];
  }
}

void Expand3To4Row(const uint8_t* src, const int32_t order[3], uint8_t* dst, int32_t count) {
  // Local copies spare rereading the order per pixel, since byte writes through dst could alias
  // it.
  const int32_t o0 = order[0], o1 = order[1], o2 = order[2];
  for (int32_t i = 0; i < count; ++i, src += 3, dst += 4) {
    dst[0] = src[o0];
    dst[1] = src[o1];
    dst[2] = src[o2];
    dst[3] = 0;
  }
}

void YuvToPackedRow_C(const uint8_t* y, const uint8_t* chroma, bool uFirst,
                      const YuvToRgbCoefficients& k, const PixelLayout& layout, uint8_t* dst,
                      int32_t width) {
  const int32_t uAt = uFirst ? 0 : 1;
  for (int32_t x = 0; x < width; ++x, dst += layout.bytes) {
    // Pixels 4 and 5 both use the pair at bytes 4 and 5, so an odd width still needs a complete
    // last pair.
    const uint8_t* pair = chroma + (x / 2) * 2;
    const int32_t d = pair[uAt] - 128;
    const int32_t e = pair[1 - uAt] - 128;
    const int32_t Y = y[x];
    dst[layout.r] = static_cast<uint8_t>(std::clamp(Y + ((k.kR * e) >> 8), 0, 255));
    // Both products are added before the shift. With d = e = 1 the standard set gives 265 >> 8 =
    // 1, whereas shifting each product separately would give 0.
    dst[layout.g] = static_cast<uint8_t>(std::clamp(Y - ((k.kGu * d + k.kGv * e) >> 8), 0, 255));
    dst[layout.b] = static_cast<uint8_t>(std::clamp(Y + ((k.kB * d) >> 8), 0, 255));
    // In a 3-byte layout this byte belongs to the next pixel, or lies past the row's end.
    if (layout.bytes == 4) dst[3] = 0;
  }
}

bool Avx2Available() {
  // The CPU is queried on the first call only; initialisation of a local static is thread-safe.
  static const bool available = __builtin_cpu_supports("avx2");
  return available;
}

void YuvToPackedRow(const uint8_t* y, const uint8_t* chroma, bool uFirst,
                    const YuvToRgbCoefficients& k, const PixelLayout& layout, uint8_t* dst,
                    int32_t width) {
  int32_t done = 0;
  if (Avx2Available() && width >= 32) {
    YuvToPackedRow_AVX2(y, chroma, uFirst, k, layout, dst, width);
    // Matches the whole blocks the AVX2 form wrote: width 100 gives 96, leaving 4 pixels.
    done = width / 32 * 32;
  }
  if (done < width) {
    // Chroma advances by the same count as luma because two pixels share two chroma bytes. As done
    // is even, the tail starts on a pair boundary.
    YuvToPackedRow_C(y + done, chroma + done, uFirst, k, layout, dst + done * layout.bytes,
                     width - done);
  }
}

}  // namespace LVNet
