#pragma once
// The CPU backends' packed layouts: NC4HW4 floats and NC8HW8 half floats, channels in
// groups of 4 or 8, zero padded, each group stored pixel by pixel.

#include <cstdint>
#include <vector>

namespace lv_mnn {

struct PackedDims {
  int64_t batch = 1;
  int64_t channels = 1;
  int64_t plane = 1;  // product of the dimensions after the channel
  static PackedDims Of(const std::vector<int>& shape);
};

void PackC4(const float* nchw, const PackedDims& dims, float* packed);
void UnpackC4(const float* packed, const PackedDims& dims, float* nchw);
void PackC8Half(const float* nchw, const PackedDims& dims, uint16_t* packed);
void UnpackC8Half(const uint16_t* packed, const PackedDims& dims, float* nchw);

// IEEE 754 binary16 conversions; to half rounds to nearest even.
float HalfToFloat(uint16_t half);
uint16_t FloatToHalf(float value);

}  // namespace lv_mnn
