/*
 * Converts between floats and affine integer codes held as raw bytes; both directions run the same
 * encoding check before touching an element.
 */
#include "AffineQuant.h"

#include <cmath>

namespace lv_standin {

bool IsUsableEncoding(const AffineEncoding& encoding) {
  // The sign test alone would let an infinite step through.
  return (encoding.bits == 8 || encoding.bits == 16) && std::isfinite(encoding.step) &&
         encoding.step > 0.0f;
}

size_t CodeSize(const AffineEncoding& encoding) {
  return IsUsableEncoding(encoding) ? static_cast<size_t>(encoding.bits / 8) : 0;
}

bool Dequantize(const void* codes, size_t count, const AffineEncoding& encoding, float* values) {
  if (!IsUsableEncoding(encoding)) return false;
  const uint8_t* bytes = static_cast<const uint8_t*>(codes);
  const double step = encoding.step;
  for (size_t i = 0; i < count; ++i) {
    // Joining bytes low first reads 16-bit codes at any alignment and on any host byte order.
    const int64_t q = encoding.bits == 8
                          ? bytes[i]
                          : static_cast<int64_t>(bytes[2 * i] | bytes[2 * i + 1] << 8);
    values[i] = static_cast<float>(static_cast<double>(q - encoding.offset) * step);
  }
  return true;
}

bool Quantize(const float* values, size_t count, const AffineEncoding& encoding, void* codes) {
  if (!IsUsableEncoding(encoding)) return false;
  uint8_t* bytes = static_cast<uint8_t*>(codes);
  const double top = encoding.bits == 8 ? 255.0 : 65535.0;
  const double step = encoding.step;
  const double offset = static_cast<double>(encoding.offset);
  for (size_t i = 0; i < count; ++i) {
    // Rounding before adding the offset keeps ties symmetric about 0.0: with step 0.5 and offset
    // 128, -1.25 gives -3 + 128 = 125, while rounding 125.5 would give 126.
    const double value = values[i];
    // std::round rounds half away from zero; the clamp also catches the infinities.
    double q = std::isnan(value) ? offset : std::round(value / step) + offset;
    // Clamp before the cast, since converting an out-of-range double to an integer is undefined;
    // this also bounds the offset used for NaN.
    q = q < 0.0 ? 0.0 : q > top ? top : q;
    const uint32_t code = static_cast<uint32_t>(q);
    if (encoding.bits == 8) {
      bytes[i] = static_cast<uint8_t>(code);
    } else {
      bytes[2 * i] = static_cast<uint8_t>(code);
      bytes[2 * i + 1] = static_cast<uint8_t>(code >> 8);
    }
  }
  return true;
}

}  // namespace lv_standin
