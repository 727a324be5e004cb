#pragma once
// Network inputs written straight into a session input's host memory, in the packed layout
// of the CPU backend that holds it: per pixel blue, green and red times their factors, then
// zeros up to the channel group (4 floats, or 8 half floats). YUV sources are converted
// with the full-range BT.601 matrix of cvtColor; unsupported formats are reported under
// "KelAI" and leave the output as it was. The output holds width x height groups.

#include <cstdint>

#include "core/LvaiImage.h"

namespace LVAI {

using half = uint16_t;  // IEEE 754 binary16 bits

// GRAY, NV12, NV21, BGR, RGB, RGBA or BGRA; `factors` (blue, green, red) may be null.
void cvtToFpNc4hw4(const Image& src, float* dst, const float* factors);

// NV12 or NV21; each product is rounded once to half precision, to nearest even.
void cvtToFp16Nc8hw8(const Image& src, half* dst, const half* factors);

}  // namespace LVAI
