#pragma once
// Fixed-point conversions of the QNN sessions: a caller's 8-bit pixels, normalised by a mean
// and a scale per channel, into a model input of float, unsigned 8-bit or unsigned 16-bit
// fixed point under the input's scale s_q and offset o_q (a code q stands for (q + o_q) * s_q),
// and a fixed-point output back to planar floats. Plain functions over pointers and counts;
// no allocation, no logging, no session state.
//
// Rounding is to nearest with halves away from zero, results are clamped to the type's range,
// and not-a-number becomes 0. The vector forms give the same values as the formulas written
// below, bit for bit.
//
// Pixels are dense: `pixels` pixels of `srcChannels` bytes each. A conversion writes
// `channels` values per pixel (1, 3 or 4), reading byte 0 (one channel) or bytes 0 to 2 (three
// or four) of each source pixel; the fourth value of a four-channel pixel is the image of 0
// in the model's units. A call with other channel counts, too narrow a source pixel, a null
// pointer or a negative count writes nothing and returns false.

#include <cstdint>

namespace LVNet {

// Means and scales closer than this count as one.
constexpr double kQnnUniformTolerance = 0.00001;

// The three means agree, and the three scales agree, within kQnnUniformTolerance.
bool QnnIsUniform(const float mean[3], const float scale[3]);

// A uniform normalisation (p - m0) * s0 seen in the model's codes: the pixel value z that
// lands on code 0, and the ratio r of the caller's step s0 to the model's whole range.
struct QnnUniformMap {
  double zero = 0.0;   // z = o_q * s_q / s0 + m0
  double ratio = 0.0;  // r = s0 / ((o_q + levels) * s_q - o_q * s_q)
};

// 8-bit model input (levels 255): both in double, r then rounded through single precision.
QnnUniformMap QnnUniformMap8(float modelScale, int32_t modelOffset, float mean0, float scale0);
// 16-bit model input (levels 65535): both in double.
QnnUniformMap QnnUniformMap16(float modelScale, int32_t modelOffset, float mean0, float scale0);

// The pixel bytes already are the model's 8-bit codes: the requantisation below maps every
// byte to itself under this z and r, so copying the bytes gives what converting would.
bool QnnIsExactMatch(const QnnUniformMap& map);

// Floats (p_k - mean[k]) * scale[k], in single precision; the fourth is 0.
bool QnnPixelsToFloat(const uint8_t* src, int32_t srcChannels, int64_t pixels,
                      int32_t channels, const float mean[3], const float scale[3], float* dst);

// The bytes as they are; the fourth is 0.
bool QnnCopyPixels(const uint8_t* src, int32_t srcChannels, int64_t pixels, int32_t channels,
                   uint8_t* dst);

// q = clamp(round((p - z) * 255 * r), 0, 255) per channel, in double; the fourth value is
// clamp(round(-z * 255 * r), 0, 255).
bool QnnRequantizePixels8(const uint8_t* src, int32_t srcChannels, int64_t pixels,
                          int32_t channels, const QnnUniformMap& map, uint8_t* dst);

// q = clamp(round((p - z) * 65535 * r), 0, 65535) per channel, in double; the fourth value
// is clamp(round(-z * 65535 * r), 0, 65535).
bool QnnRequantizePixels16(const uint8_t* src, int32_t srcChannels, int64_t pixels,
                           int32_t channels, const QnnUniformMap& map, uint16_t* dst);

// q = clamp(round((v - o_q * s_q) * 255 / ((o_q + 255) * s_q - o_q * s_q)), 0, 255) for each
// of `count` values, in double.
void QnnFloatToFixed8(const float* src, int64_t count, float modelScale, int32_t modelOffset,
                      uint8_t* dst);

// The same with 65535 levels.
void QnnFloatToFixed16(const float* src, int64_t count, float modelScale, int32_t modelOffset,
                       uint16_t* dst);

// `images` holds `padded` images of `imageBytes` bytes, the first `prepared` of them written:
// padding image k (image prepared + k) receives a copy of image k mod prepared. Nothing is
// done unless 0 < prepared < padded.
void QnnFillPaddingImages(void* images, int64_t imageBytes, int32_t prepared, int32_t padded);

// A fixed-point output, channels interleaved per pixel, to float planes: for image i, channel
// k, row y and column x, dst[((i * channels + k) * height + y) * width + x] =
// scale * (q + offset) with q = src[((i * height + y) * width + x) * channels + k]; the sum in
// integers, the product in single precision. Nothing is written for a null pointer or a count
// below 1.
void QnnDequantizeToPlanar(const uint8_t* src, int32_t batch, int32_t height, int32_t width,
                           int32_t channels, float scale, int32_t offset, float* dst);
void QnnDequantizeToPlanar(const uint16_t* src, int32_t batch, int32_t height, int32_t width,
                           int32_t channels, float scale, int32_t offset, float* dst);

}  // namespace LVNet
