#pragma once
// The fixed-point affine kernels of the face-analysis image operations, over raw planes.
// Matrices are six floats, row-major 2 x 3, mapping source pixels forward to destination
// pixels; every kernel inverts the matrix itself. Source coordinates carry 10 fraction bits,
// integer parts saturate to 16 bits and every shift truncates.

#include <cstdint>

namespace LVAI {

// The AVX2 paths run where the CPU has them (same values as the portable paths); tests turn
// them off to check the portable paths too.
void useVectorKernels(bool enabled);
bool vectorKernelsUsed();

// Single precision, fused where noted; a singular matrix gives six zeros.
void invertAffine(const float* matrix, float* inverse);

// One plane of 1 to 4 interleaved 8-bit channels warped bilinearly; byte c of `border`
// (least significant first) is channel c outside the source. A source of width or height 0
// gives the border everywhere.
void warpBilinearC1(const uint8_t* src, int srcWidth, int srcHeight, int srcStride, uint8_t* dst,
                    int dstWidth, int dstHeight, int dstStride, const float* matrix, int border);
void warpBilinearC2(const uint8_t* src, int srcWidth, int srcHeight, int srcStride, uint8_t* dst,
                    int dstWidth, int dstHeight, int dstStride, const float* matrix, int border);
void warpBilinearC3(const uint8_t* src, int srcWidth, int srcHeight, int srcStride, uint8_t* dst,
                    int dstWidth, int dstHeight, int dstStride, const float* matrix, int border);
void warpBilinearC4(const uint8_t* src, int srcWidth, int srcHeight, int srcStride, uint8_t* dst,
                    int dstWidth, int dstHeight, int dstStride, const float* matrix, int border);

// NV12 / NV21 warped and converted to packed colour in one pass (full-range BT.601 in 6-bit
// fixed point, one chroma sample per 2 x 2 destination block). `border` is R, G, B; the
// fourth byte of the 4-byte layouts is always 0.
using FusedYuvWarpFn = void (*)(const uint8_t* srcY, int strideY, const uint8_t* srcUV,
                                int strideUV, int srcWidth, int srcHeight, uint8_t* dst,
                                int dstStride, int dstWidth, int dstHeight, const float* matrix,
                                const uint8_t* border);
void warpNV12ToBGR(const uint8_t* srcY, int strideY, const uint8_t* srcUV, int strideUV,
                   int srcWidth, int srcHeight, uint8_t* dst, int dstStride, int dstWidth,
                   int dstHeight, const float* matrix, const uint8_t* border);
void warpNV12ToRGB(const uint8_t* srcY, int strideY, const uint8_t* srcUV, int strideUV,
                   int srcWidth, int srcHeight, uint8_t* dst, int dstStride, int dstWidth,
                   int dstHeight, const float* matrix, const uint8_t* border);
void warpNV12ToRGBA(const uint8_t* srcY, int strideY, const uint8_t* srcUV, int strideUV,
                    int srcWidth, int srcHeight, uint8_t* dst, int dstStride, int dstWidth,
                    int dstHeight, const float* matrix, const uint8_t* border);
void warpNV12ToBGRA(const uint8_t* srcY, int strideY, const uint8_t* srcUV, int strideUV,
                    int srcWidth, int srcHeight, uint8_t* dst, int dstStride, int dstWidth,
                    int dstHeight, const float* matrix, const uint8_t* border);
void warpNV21ToBGR(const uint8_t* srcY, int strideY, const uint8_t* srcUV, int strideUV,
                   int srcWidth, int srcHeight, uint8_t* dst, int dstStride, int dstWidth,
                   int dstHeight, const float* matrix, const uint8_t* border);
void warpNV21ToRGB(const uint8_t* srcY, int strideY, const uint8_t* srcUV, int strideUV,
                   int srcWidth, int srcHeight, uint8_t* dst, int dstStride, int dstWidth,
                   int dstHeight, const float* matrix, const uint8_t* border);
void warpNV21ToRGBA(const uint8_t* srcY, int strideY, const uint8_t* srcUV, int strideUV,
                    int srcWidth, int srcHeight, uint8_t* dst, int dstStride, int dstWidth,
                    int dstHeight, const float* matrix, const uint8_t* border);
void warpNV21ToBGRA(const uint8_t* srcY, int strideY, const uint8_t* srcUV, int strideUV,
                    int srcWidth, int srcHeight, uint8_t* dst, int dstStride, int dstWidth,
                    int dstHeight, const float* matrix, const uint8_t* border);

}  // namespace LVAI
