#pragma once
// CPU helpers of blemish detection, in place on 8-bit planes whose rows follow one another
// without gaps: a stack blur, square dilation and erosion of 0/255 masks, hole filling and
// the greyscale reconstruction it is built on. Temporary buffers live for one call; memory
// that cannot be had raises std::bad_alloc (the plane may then be half processed).

#include <cstdint>

namespace ManualSpotless {

// Stateless; callers make one on the stack.
class CStackBlur {
 public:
  // Radius <= 0 or a size <= 0 does nothing. stride / width == 1 blurs a one-byte plane;
  // stride / width >= 4 blurs bytes 0..2 of four-byte pixels in rows of width * 4 bytes;
  // any other stride leaves the plane as it was.
  void Blur(uint8_t* plane, int width, int height, int stride, int radius);
  // Weights r + 1 - |i| for offsets -r..r, sums divided by (r + 1)^2 with truncation, rows
  // then columns, edge pixels repeated.
  void BlurSingleChannel(uint8_t* plane, int width, int height, int radius);
  // The same on bytes 0, 1 and 2 of each four-byte pixel; byte 3 is kept.
  void BlurFourChannel(uint8_t* plane, int width, int height, int radius);
};

// Square dilation (dilate true) or erosion with a (2 radius + 1)-pixel window clipped to the
// plane: on a 0/255 mask, 255 where any (dilation) or every (erosion) pixel of the window is.
void MorphMask(uint8_t* mask, int width, int height, int radius, bool dilate);

// Background areas of a 0/255 mask that are not 4-connected to the border become 255.
void FillHoles(uint8_t* mask, int width, int height);

// Greyscale reconstruction of `marker` under `maskImage` (both width x height) with
// connectivity 4 or 8, written to `output` (which may be either input). Any other
// connectivity writes nothing.
void ReconstructByDilation(const uint8_t* maskImage, const uint8_t* marker, int connectivity,
                           uint8_t* output, int width, int height);

// Scope object of the detection drivers; it holds nothing and does nothing.
class CScopeMarker {
 public:
  CScopeMarker() = default;
  ~CScopeMarker() = default;
};

}  // namespace ManualSpotless
