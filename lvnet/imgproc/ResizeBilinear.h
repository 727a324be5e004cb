#pragma once
// Bilinear resize of interleaved 8-bit channels with 11-bit fixed-point weights. Pixel
// centres are aligned (a destination column dx samples source column (dx + 0.5) x scale - 0.5),
// edge columns and rows are repeated, and no byte outside the source rectangle is read.

#include <cstdint>

namespace LVNet {

// Arguments: source, its width, height and row stride in bytes, then the same for the
// destination. A null pointer or a size below 1 writes nothing.
void resizeBilinearC1(const uint8_t* src, int32_t srcWidth, int32_t srcHeight, int32_t srcStride,
                      uint8_t* dst, int32_t dstWidth, int32_t dstHeight, int32_t dstStride);
void resizeBilinearC2(const uint8_t* src, int32_t srcWidth, int32_t srcHeight, int32_t srcStride,
                      uint8_t* dst, int32_t dstWidth, int32_t dstHeight, int32_t dstStride);
void resizeBilinearC3(const uint8_t* src, int32_t srcWidth, int32_t srcHeight, int32_t srcStride,
                      uint8_t* dst, int32_t dstWidth, int32_t dstHeight, int32_t dstStride);
void resizeBilinearC4(const uint8_t* src, int32_t srcWidth, int32_t srcHeight, int32_t srcStride,
                      uint8_t* dst, int32_t dstWidth, int32_t dstHeight, int32_t dstStride);

// The taps of one destination column (or row): the byte offsets of its two source pixels
// (equal when the source is one pixel wide) and their weights, which sum to about 2048.
struct BilinearTap {
  int32_t index;  // the first source pixel as computed, before one-pixel sources are handled
  int32_t offset0;
  int32_t offset1;
  int16_t weight0;
  int16_t weight1;
};

// The tap of destination position `d` of `dstSize`, over `srcSize` source pixels of `cn`
// bytes each.
BilinearTap BilinearTapAt(int32_t d, int32_t srcSize, int32_t dstSize, int32_t cn);

}  // namespace LVNet
