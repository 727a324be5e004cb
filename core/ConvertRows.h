#pragma once
// Our own pixel-format conversions, for the results the installed libyuv cannot give:
// row kernels (plain loops over one or two rows, no allocation) and the planar functions
// that validate their arguments once and loop the rows over them. The planar functions
// follow libyuv's conventions: 0 on success, -1 for a null plane, a width below 1 or a
// height of 0, and a negative height reads the source bottom-up.
//
// 16-bit samples (P010) are little-endian byte pairs with the value in the high bits;
// their pointers are byte pointers and their strides are in bytes, so caller memory
// needs no 2-byte alignment.

#include <cstdint>

namespace LVCore {

// Where R, G and B sit inside one packed 8-bit pixel: only the four layouts below exist,
// and the row kernels specialise on them.
struct RgbLayout {
  int nBytes;  // bytes per pixel: 3 or 4
  int nR;
  int nG;
  int nB;
  // libyuv's full-range luma plane for this byte order (its J rows).
  int (*pLumaPlane)(const uint8_t* src, int srcStride, uint8_t* dstY, int dstStride, int width,
                    int height);
};

extern const RgbLayout kRgbaLayout;  // bytes R, G, B, A
extern const RgbLayout kBgraLayout;  // bytes B, G, R, A
extern const RgbLayout kRgbLayout;   // bytes R, G, B
extern const RgbLayout kBgrLayout;   // bytes B, G, R

// ---- Row kernels ----

// Full-range BT.601 chroma of a row pair: (width + 1) / 2 samples of U and of V, each
// written every `step` bytes. Pass row1 == row0 for 4:2:2 chroma. (The installed libyuv's
// J chroma rows average in two rounded steps with other weights, so they differ.)
// Runs the widest of the variants below that the CPU has, chosen once.
void RGBToUVJRow(const uint8_t* row0, const uint8_t* row1, const RgbLayout& layout, int width,
                 uint8_t* dstU, uint8_t* dstV, int step);

// The same row, portable and with SSSE3, AVX2 or AVX-512 (BW and VBMI); all give the same
// bytes. The SIMD rows take whole blocks of 16 (SSSE3) or 32 (AVX2, AVX-512) pixels and
// leave the rest of the row to the portable one; they read no byte past the row. Call a
// SIMD row only where its `...Available()` is true.
void RGBToUVJRow_C(const uint8_t* row0, const uint8_t* row1, const RgbLayout& layout, int width,
                   uint8_t* dstU, uint8_t* dstV, int step);
void RGBToUVJRow_SSSE3(const uint8_t* row0, const uint8_t* row1, const RgbLayout& layout, int width,
                       uint8_t* dstU, uint8_t* dstV, int step);
void RGBToUVJRow_AVX2(const uint8_t* row0, const uint8_t* row1, const RgbLayout& layout, int width,
                      uint8_t* dstU, uint8_t* dstV, int step);
void RGBToUVJRow_AVX512(const uint8_t* row0, const uint8_t* row1, const RgbLayout& layout,
                        int width, uint8_t* dstU, uint8_t* dstV, int step);
bool SSSE3Available();
bool AVX2Available();
bool AVX512Available();

// The luma of a row pair (libyuv's full-range rows: (77 R + 150 G + 29 B + 128) >> 8) and
// its chroma as RGBToUVJRow gives it, from one read of the pair. The AVX2 row takes whole
// blocks of 32 pixels and leaves the rest to the portable one; call it only where
// AVX2Available() is true. For the last row of an odd height pass row1 == row0 and
// dstY1 == dstY0.
void RGBToJ420Row_C(const uint8_t* row0, const uint8_t* row1, const RgbLayout& layout, int width,
                    uint8_t* dstY0, uint8_t* dstY1, uint8_t* dstU, uint8_t* dstV, int step);
void RGBToJ420Row_AVX2(const uint8_t* row0, const uint8_t* row1, const RgbLayout& layout, int width,
                       uint8_t* dstY0, uint8_t* dstY1, uint8_t* dstU, uint8_t* dstV, int step);
// The same with AVX-512 (BW and VBMI), in whole blocks of 32 pixels; call it only where
// AVX512Available() is true.
void RGBToJ420Row_AVX512(const uint8_t* row0, const uint8_t* row1, const RgbLayout& layout,
                         int width, uint8_t* dstY0, uint8_t* dstY1, uint8_t* dstU, uint8_t* dstV,
                         int step);

// 8-bit values to 16-bit samples v << 8 (libyuv's Convert8To16 also fills the low byte).
void Shift8To16Row(const uint8_t* src, uint8_t* dst16, int count);

// Luma of 32-bit BGR10A2 words (B in bits 0-9) as 16-bit samples Y << 6; libyuv has no
// 10-bit RGB to P010.
void AR30ToY10Row(const uint8_t* src, uint8_t* dstY16, int width);

// Interleaved U, V of a BGR10A2 row pair as 16-bit samples << 6; (width + 1) / 2 pairs.
void AR30ToUV10Row(const uint8_t* row0, const uint8_t* row1, uint8_t* dstUV16, int width);

// Exchanges the two outer 10-bit fields (bits 0-9 and 20-29) of 32-bit words, keeping G and
// alpha: BGR10A2 to RGB10A2 and back. `dst` may be `src`. Chosen once like RGBToUVJRow.
void SwapRB30Row(const uint8_t* src, uint8_t* dst, int width);
void SwapRB30Row_C(const uint8_t* src, uint8_t* dst, int width);
void SwapRB30Row_SSSE3(const uint8_t* src, uint8_t* dst, int width);
void SwapRB30Row_AVX2(const uint8_t* src, uint8_t* dst, int width);

// Permutes the bytes of each 4-byte group, dst[4 i + k] = src[4 i + order[k]], for `groups`
// groups; `dst` may be `src`. Chosen once like RGBToUVJRow.
void Shuffle4Row(const uint8_t* src, uint8_t* dst, const uint8_t order[4], int groups);
void Shuffle4Row_C(const uint8_t* src, uint8_t* dst, const uint8_t order[4], int groups);
void Shuffle4Row_SSSE3(const uint8_t* src, uint8_t* dst, const uint8_t order[4], int groups);
void Shuffle4Row_AVX2(const uint8_t* src, uint8_t* dst, const uint8_t order[4], int groups);

extern const uint8_t kSwapRB8Order[4];     // RGBA <-> BGRA
extern const uint8_t kSwapUV16Order[4];    // P010 chroma: U, V samples <-> V, U
extern const uint8_t kSwapYUY2UVOrder[4];  // Y0 U Y1 V <-> Y0 V Y1 U

// ---- Planar functions ----

// Packed 8-bit RGB to full-range 4:2:0: luma plane plus U and V written every `uvStep`
// bytes (1 for I420; 2 with dstV == dstU + 1 for NV12, or dstU == dstV + 1 for NV21).
// One pass: each row pair gives its luma and then its chroma while it is still in cache.
int RGBToJ420(const uint8_t* src, int srcStride, const RgbLayout& layout, uint8_t* dstY,
              int dstStrideY, uint8_t* dstU, int dstStrideU, uint8_t* dstV, int dstStrideV,
              int uvStep, int width, int height);

// Packed 8-bit RGB to full-range planar 4:2:2.
int RGBToJ422(const uint8_t* src, int srcStride, const RgbLayout& layout, uint8_t* dstY,
              int dstStrideY, uint8_t* dstU, int dstStrideU, uint8_t* dstV, int dstStrideV,
              int width, int height);

// Packed 8-bit RGB to full-range YUY2 (Y0, U, Y1, V).
int RGBToYUY2J(const uint8_t* src, int srcStride, const RgbLayout& layout, uint8_t* dstYUY2,
               int dstStride, int width, int height);

// Packed 8-bit RGB to P010 holding the full-range 8-bit results in the high bytes.
int RGBToP010J(const uint8_t* src, int srcStride, const RgbLayout& layout, uint8_t* dstY,
               int dstStrideY, uint8_t* dstUV, int dstStrideUV, int width, int height);

// NV12 to P010, each byte moved into the high byte of its sample.
int NV12ToP010Shift(const uint8_t* srcY, int srcStrideY, const uint8_t* srcUV, int srcStrideUV,
                    uint8_t* dstY, int dstStrideY, uint8_t* dstUV, int dstStrideUV, int width,
                    int height);

// BGR10A2 to P010 with the 10-bit full-range formulas.
int AR30ToP010J(const uint8_t* src, int srcStride, uint8_t* dstY, int dstStrideY, uint8_t* dstUV,
                int dstStrideUV, int width, int height);

// YUY2 to 8-bit RGBA-family pixels with libyuv's full-range BT.601 rows; bytes B, G, R, A
// (libyuv ARGB), or R, G, B, A when `rFirst`.
int YUY2ToARGBJ(const uint8_t* src, int srcStride, uint8_t* dst, int dstStride, bool rFirst,
                int width, int height);

// P010 to bytes R, G, B, A with libyuv's limited-range BT.709 rows.
int P010ToABGRH709(const uint8_t* srcY, int srcStrideY, const uint8_t* srcUV, int srcStrideUV,
                   uint8_t* dst, int dstStride, int width, int height);

// P010 to RGB10A2 (AB30: R in bits 0-9) with libyuv's full-range BT.601 rows, alpha 3:
// exactly libyuv's P010 to AR30 result with R and B exchanged, made per row pair in one
// pass. A negative height turns the destination over, as libyuv's P010ToAR30Matrix does.
int P010ToAB30J(const uint8_t* srcY, int srcStrideY, const uint8_t* srcUV, int srcStrideUV,
                uint8_t* dst, int dstStride, int width, int height);

// BGR10A2 to RGB10A2 and back with the vectorised exchange; libyuv's AR30ToAB30 result.
int AR30ToAB30Rows(const uint8_t* src, int srcStride, uint8_t* dst, int dstStride, int width,
                   int height);

// I422 to NV21 (V first), as libyuv's I422ToNV21 but with its chroma temporary kept per
// thread instead of allocated per call; U and V exchanged on input give NV12.
int I422ToNV21Kept(const uint8_t* srcY, int srcStrideY, const uint8_t* srcU, int srcStrideU,
                   const uint8_t* srcV, int srcStrideV, uint8_t* dstY, int dstStrideY,
                   uint8_t* dstVU, int dstStrideVU, int width, int height);

}  // namespace LVCore
