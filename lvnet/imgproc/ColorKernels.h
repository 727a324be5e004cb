#pragma once
// Row and image kernels of the Mat colour conversion: plain functions over pointers and
// sizes, no allocation and no logging. Packed sources have no gaps: a row is width x pixel
// bytes. Luma is full-range BT.601; chroma pairs are interleaved, U first for NV12.

#include <cstdint>

namespace LVNet {

// Packed RGB to semi-planar: luma (77 R + 150 G + 29 B + 128) >> 8 of every pixel; chroma from
// the top-left pixel of each 2 x 2 block, without averaging. Arguments: source image, luma
// destination, chroma destination, width, height, luma stride, chroma cols, chroma rows,
// chroma stride (strides in bytes).
void rgbToNv12(const uint8_t* src, uint8_t* dstY, uint8_t* dstUV, int32_t width, int32_t height,
               int32_t strideY, int32_t chromaCols, int32_t chromaRows, int32_t strideUV);
void rgbToNv21(const uint8_t* src, uint8_t* dstY, uint8_t* dstVU, int32_t width, int32_t height,
               int32_t strideY, int32_t chromaCols, int32_t chromaRows, int32_t strideVU);
void rgbaToNv12(const uint8_t* src, uint8_t* dstY, uint8_t* dstUV, int32_t width, int32_t height,
                int32_t strideY, int32_t chromaCols, int32_t chromaRows, int32_t strideUV);
void rgbaToNv21(const uint8_t* src, uint8_t* dstY, uint8_t* dstVU, int32_t width, int32_t height,
                int32_t strideY, int32_t chromaCols, int32_t chromaRows, int32_t strideVU);
void bgrToNv12(const uint8_t* src, uint8_t* dstY, uint8_t* dstUV, int32_t width, int32_t height,
               int32_t strideY, int32_t chromaCols, int32_t chromaRows, int32_t strideUV);
void bgrToNv21(const uint8_t* src, uint8_t* dstY, uint8_t* dstVU, int32_t width, int32_t height,
               int32_t strideY, int32_t chromaCols, int32_t chromaRows, int32_t strideVU);
void bgraToNv12(const uint8_t* src, uint8_t* dstY, uint8_t* dstUV, int32_t width, int32_t height,
                int32_t strideY, int32_t chromaCols, int32_t chromaRows, int32_t strideUV);
void bgraToNv21(const uint8_t* src, uint8_t* dstY, uint8_t* dstVU, int32_t width, int32_t height,
                int32_t strideY, int32_t chromaCols, int32_t chromaRows, int32_t strideVU);

// Where a packed pixel keeps R, G and B; a 4-byte pixel has its fourth byte last.
struct PixelLayout {
  int32_t bytes;
  int32_t r;
  int32_t g;
  int32_t b;
};

extern const PixelLayout kLayoutRGBA;
extern const PixelLayout kLayoutBGRA;
extern const PixelLayout kLayoutRGB;
extern const PixelLayout kLayoutBGR;

// Grey (19 R + 38 G + 7 B) >> 6 of `count` packed pixels.
void PackedToGreyRow(const uint8_t* src, const PixelLayout& layout, uint8_t* dst, int32_t count);

// Grey into the three colour bytes of `count` 3-byte pixels.
void GreyToPacked3Row(const uint8_t* src, uint8_t* dst, int32_t count);

// 3-byte pixels to 4-byte ones: byte k of each destination pixel copies source byte order[k]
// (k < 3); the fourth byte is 0.
void Expand3To4Row(const uint8_t* src, const int32_t order[3], uint8_t* dst, int32_t count);

// Coefficients of the semi-planar to packed conversion, over d = U - 128 and e = V - 128:
// R = Y + ((kR e) >> 8), G = Y - ((kGu d + kGv e) >> 8), B = Y + ((kB d) >> 8), each limited to
// 0..255, the shifts arithmetic.
struct YuvToRgbCoefficients {
  int16_t kR;
  int16_t kGu;
  int16_t kGv;
  int16_t kB;
};

extern const YuvToRgbCoefficients kYuvToRgbStandard;  // 351, 86, 179, 443
extern const YuvToRgbCoefficients kYuvToRgbWide;      // 359, 88, 183, 454

// One row of semi-planar pixels to packed ones: `width` luma bytes, the chroma row (pairs
// U, V when `uFirst`, else V, U) and `width` destination pixels in `layout`, whose fourth
// byte, if any, is 0. Runs the widest form the CPU has; all forms give the same bytes.
void YuvToPackedRow(const uint8_t* y, const uint8_t* chroma, bool uFirst,
                    const YuvToRgbCoefficients& k, const PixelLayout& layout, uint8_t* dst,
                    int32_t width);
void YuvToPackedRow_C(const uint8_t* y, const uint8_t* chroma, bool uFirst,
                      const YuvToRgbCoefficients& k, const PixelLayout& layout, uint8_t* dst,
                      int32_t width);
// Whole blocks of 32 pixels with AVX2; the rest of the row is left to the portable form.
// Call only where Avx2Available() holds.
void YuvToPackedRow_AVX2(const uint8_t* y, const uint8_t* chroma, bool uFirst,
                         const YuvToRgbCoefficients& k, const PixelLayout& layout, uint8_t* dst,
                         int32_t width);
bool Avx2Available();

}  // namespace LVNet
