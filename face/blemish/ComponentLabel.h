#pragma once
// Connected-component labelling of 8-bit masks (a pixel is foreground when its byte is
// nonzero) into a caller-owned label image of one int32 per pixel, rows width apart:
// -1 for background, 0 ... N-1 for the components, with a bounding box per component.

#include <cstdint>
#include <vector>

namespace ManualSpotless {

// Rows and columns of one component, inclusive and counted from 0. A box that has seen no
// pixel yet holds {1000000, -1, 1000000, -1}.
struct ComponentBox {
  int32_t top = 1000000;
  int32_t bottom = -1;
  int32_t left = 1000000;
  int32_t right = -1;
};

// Labels `image` with connectivity 4 or 8 and refills `boxes` with one box per component
// (entry i for component i). Returns N. Another connectivity, a size <= 0 or a missing
// plane returns 0 with `boxes` emptied and no label written.
int LabelComponents(const uint8_t* image, int32_t* labels, int width, int height,
                    std::vector<ComponentBox>& boxes, int connectivity);

// 4-connected labelling; components are numbered in the raster order of their first pixel.
int LabelComponents4(const uint8_t* image, int32_t* labels, int width, int height);

// 8-connected labelling over 2 x 2 blocks; components are numbered in the raster order of
// their first block (block rows top to bottom, left to right within a block row).
int LabelComponents8(const uint8_t* image, int32_t* labels, int width, int height);

// Joins the trees of provisional labels a and b in `parent` (each entry points at a label
// no larger than itself, a root at itself). The smaller root wins and every entry on both
// paths is pointed at it; returns that root.
int32_t MergeLabels(int32_t* parent, int32_t a, int32_t b);

}  // namespace ManualSpotless
