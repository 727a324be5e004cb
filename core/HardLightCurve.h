#pragma once
// The 256-entry hard-light tone curve shared by the moisturising retouch (cells and renderer
// pass) and the high/low-frequency retouch: a steep S around the middle that pushes detail
// stored as detail x 0.5 + 0.5 towards 0 and 1. Uploaded as a 256 x 1 luminance texture.

#include <array>
#include <cstdint>

namespace LVCore {

// 0 up to level 62, 127 and 128 at levels 127 and 128, 255 from level 193 on.
const std::array<uint8_t, 256>& HardLightCurve();

}  // namespace LVCore
