#pragma once
// In-place stack blur of 8-bit images: a separable blur with triangular window weights,
// computed with running sums so the cost per pixel does not depend on the radius.

#include <cstddef>
#include <cstdint>

#include "core/SharedImage.h"

namespace LVCore {

struct StackBlurOptions {
  // Worker threads; 0 takes the number of processors online (0 when unknown).
  uint64_t threadCount = 1;
};

// Blurs plane 0 of a PIX_GRAY8, PIX_BGR888, PIX_RGB888, PIX_RGBA8888 or PIX_BGRA8888 image
// in place. The radius is capped at (min(width, height) / 2 - 1) / 2, or at
// (max(width, height) / 2 - 1) / 2 for an image one pixel wide or high. The low four bits of
// `channelMask` pick the variant, tried in this order:
//   GRAY8 with bit 0                        -> the one channel;
//   BGR888 / RGB888 with any of bits 0..2   -> all three channels;
//   RGBA8888 / BGRA8888 with any of bits 1..3 -> the first three, the fourth byte kept;
//   RGBA8888 / BGRA8888 with bit 0 only     -> all four.
// 0 when the image was processed; -1, with the image unchanged, for radius 0, mask 0, an
// image without pixels (or whose rows do not lie in its storage), another format, or a mask
// that picks no variant; -1 also when memory or a worker thread cannot be had, the image
// then possibly part-blurred. Returns after every worker has finished.
int StackBlur(const StackBlurOptions& options, SharedImage& image, uint64_t radius,
              uint64_t channelMask);

// Both passes of the blur on the calling thread at the radius given, without the cap, on
// rows `stride` bytes apart: one-byte pixels, or with `fourByte` bytes 0..2 of four-byte
// pixels (byte 3 kept). Radius 0 or a size <= 0 does nothing; tables or the intermediate
// plane that cannot be had raise std::bad_alloc.
void StackBlurPlane(uint8_t* data, int width, int height, std::ptrdiff_t stride,
                    bool fourByte, uint64_t radius);

}  // namespace LVCore
