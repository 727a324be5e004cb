/*
 * Converts float tensors between plain channel order and the grouped layouts, and single values
 * between float and half. The public functions choose a group size and a value conversion for two
 * templates, Pack and Unpack, which mirror each other's index arithmetic and must change together.
 * The caller supplies both buffers; nothing here checks their sizes.
 */
#include "Packing.h"

#include <cstring>

namespace lv_mnn {

// Missing dimensions count as 1, and those after the channel fold into one plane: {2, 6, 4, 5}
// becomes batch 2, 6 channels and a plane of 20.
PackedDims PackedDims::Of(const std::vector<int>& shape) {
  PackedDims dims;
  if (!shape.empty()) dims.batch = shape[0];
  if (shape.size() > 1) dims.channels = shape[1];
  for (size_t d = 2; d < shape.size(); ++d) dims.plane *= shape[d];
  return dims;
}

namespace {

template <int kGroup, typename Packed, typename Convert>
void Pack(const float* nchw, const PackedDims& dims, Packed* packed, Convert convert) {
  // Rounds up to whole groups, so 6 channels in fours take 2 groups. The output must hold batch *
  // groups * kGroup * plane elements, padding included.
  const int64_t groups = (dims.channels + kGroup - 1) / kGroup;
  for (int64_t n = 0; n < dims.batch; ++n) {
    for (int64_t g = 0; g < groups; ++g) {
      Packed* out = packed + (n * groups + g) * dims.plane * kGroup;
      for (int64_t k = 0; k < kGroup; ++k) {
        const int64_t c = g * kGroup + k;
        // Lanes past the last channel have no source and are written as zero, so the packed buffer
        // needs no clearing beforehand.
        const float* in = c < dims.channels ? nchw + (n * dims.channels + c) * dims.plane : nullptr;
        for (int64_t i = 0; i < dims.plane; ++i) out[i * kGroup + k] = convert(in ? in[i] : 0.0f);
      }
    }
  }
}

template <int kGroup, typename Packed, typename Convert>
void Unpack(const Packed* packed, const PackedDims& dims, float* nchw, Convert convert) {
  const int64_t groups = (dims.channels + kGroup - 1) / kGroup;
  for (int64_t n = 0; n < dims.batch; ++n) {
    for (int64_t c = 0; c < dims.channels; ++c) {
      // Starts at the channel's lane within its group and then steps by kGroup. With groups of 4
      // and a plane of 20, channel 5 of the first batch starts at 80 + 1. Padding lanes are not
      // read.
      const Packed* in = packed + (n * groups + c / kGroup) * dims.plane * kGroup + c % kGroup;
      float* out = nchw + (n * dims.channels + c) * dims.plane;
      for (int64_t i = 0; i < dims.plane; ++i) out[i] = convert(in[i * kGroup]);
    }
  }
}

}  // namespace

void PackC4(const float* nchw, const PackedDims& dims, float* packed) {
  Pack<4>(nchw, dims, packed, [](float v) { return v; });
}

void UnpackC4(const float* packed, const PackedDims& dims, float* nchw) {
  Unpack<4>(packed, dims, nchw, [](float v) { return v; });
}

void PackC8Half(const float* nchw, const PackedDims& dims, uint16_t* packed) {
  Pack<8>(nchw, dims, packed, FloatToHalf);
}

void UnpackC8Half(const uint16_t* packed, const PackedDims& dims, float* nchw) {
  Unpack<8>(packed, dims, nchw, HalfToFloat);
}

float HalfToFloat(uint16_t half) {
  const uint32_t sign = static_cast<uint32_t>(half & 0x8000u) << 16;
  uint32_t exponent = (half >> 10) & 0x1Fu;
  uint32_t mantissa = half & 0x3FFu;
  uint32_t bits;
  if (exponent == 0x1F) {
    bits = sign | 0x7F800000u | (mantissa << 13);
  } else if (exponent != 0) {
    // 112 is the difference of the exponent biases, 127 - 15. For 0x3C00 the exponent 15 becomes
    // 127, which is 1.0.
    bits = sign | ((exponent + 112) << 23) | (mantissa << 13);
  } else if (mantissa == 0) {
    bits = sign;
  } else {
    // Subnormal half: normalise into the float's range.
    exponent = 113;
    // Shifts until the implicit leading bit appears, lowering the exponent each time. 0x0001 takes
    // ten shifts and ends at exponent 103, which is 2^-24. Zero was handled before, or the loop
    // would not end.
    while ((mantissa & 0x400u) == 0) {
      mantissa <<= 1;
      --exponent;
    }
    bits = sign | (exponent << 23) | ((mantissa & 0x3FFu) << 13);
  }
  float value;
  std::memcpy(&value, &bits, sizeof(value));
  return value;
}

uint16_t FloatToHalf(float value) {
  uint32_t bits;
  std::memcpy(&bits, &value, sizeof(bits));
  const uint16_t sign = static_cast<uint16_t>((bits >> 16) & 0x8000u);
  const uint32_t magnitude = bits & 0x7FFFFFFFu;
  if (magnitude >= 0x7F800000u)  // infinity or NaN (kept quiet)
    return static_cast<uint16_t>(sign | 0x7C00u | (magnitude > 0x7F800000u ? 0x200u : 0u));
  if (magnitude >= 0x477FF000u) return static_cast<uint16_t>(sign | 0x7C00u);  // rounds past 65504
  if (magnitude < 0x38800000u) {
    // Subnormal or zero half: shift the full mantissa down with rounding to nearest even.
    if (magnitude < 0x33000000u) return sign;
    const uint32_t exponent = magnitude >> 23;
    const uint32_t mantissa = (magnitude & 0x7FFFFFu) | 0x800000u;
    // The exponent lies between 102 and 112 here, so the shift is 14 to 24 and the 32-bit shifts
    // stay defined. For 2^-24 it is 23, which leaves a half of 1.
    const uint32_t shift = 126 - exponent;
    uint32_t half = mantissa >> shift;
    const uint32_t rest = mantissa & ((1u << shift) - 1);
    const uint32_t halfway = 1u << (shift - 1);
    if (rest > halfway || (rest == halfway && (half & 1u))) ++half;
    return static_cast<uint16_t>(sign | half);
  }
  // Subtracting 112 << 23 moves the exponent to the half's bias, so 1.0 (0x3F800000) gives 0x3C00.
  // A round-up that overflows the mantissa carries into the exponent, which is the correct next
  // value.
  uint32_t half = ((magnitude - 0x38000000u) >> 13);
  const uint32_t rest = magnitude & 0x1FFFu;
  if (rest > 0x1000u || (rest == 0x1000u && (half & 1u))) ++half;
  return static_cast<uint16_t>(sign | half);
}

}  // namespace lv_mnn
