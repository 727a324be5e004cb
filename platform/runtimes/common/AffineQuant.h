#pragma once
// Per-tensor affine quantisation of the stand-in runtimes: an unsigned code q of 8 or 16 bits
// stands for (q - offset) * step. Quantising rounds half away from zero and clamps to the
// codes of the width; a step that is not a positive finite number is refused.

#include <cstddef>
#include <cstdint>

namespace lv_standin {

struct AffineEncoding {
  int64_t offset = 0;  // the code of 0.0
  float step = 1.0f;
  int bits = 8;  // 8 or 16
};

// True when the width is 8 or 16 and the step is positive and finite.
bool IsUsableEncoding(const AffineEncoding& encoding);

// Bytes of one code of the encoding's width (1 or 2); 0 for an unusable encoding.
size_t CodeSize(const AffineEncoding& encoding);

// count codes (uint8_t or little-endian uint16_t per the width) at codes into floats; false,
// writing nothing, for an unusable encoding.
bool Dequantize(const void* codes, size_t count, const AffineEncoding& encoding, float* values);

// count floats into codes; NaN becomes the code of 0.0. False, writing nothing, for an
// unusable encoding.
bool Quantize(const float* values, size_t count, const AffineEncoding& encoding, void* codes);

}  // namespace lv_standin
