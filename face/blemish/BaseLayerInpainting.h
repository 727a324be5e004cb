#pragma once
// Smooth fill of the spots at work resolution: every spot pixel becomes the weighted mean of
// running averages of the skin met along its row and column from both sides, the weight
// falling with the distance travelled inside the spot.

#include <cstdint>
#include <vector>

#include "face/blemish/LocalBufferPool.h"
#include "face/blemish/SpotDetector.h"

namespace ManualSpotless {

// Columns (for the width) or rows (for the height) a scan starts outside a spot's box.
int BaseLayerMargin(int size);

// Fills the pixels of every active candidate in the width x height planes y, u and v (row
// step = width) from the skin around it; labels hold each spot's label on its pixels and
// negative values on the rest. weightCount is the length N of the weight list exp(-i^2 / N);
// a run of N or more spot pixels keeps the last weight. With brightenOnly a pixel is only
// rewritten when its luma rises. Work memory comes from `pool` and goes back before return.
// Returns false, with nothing changed, for a missing plane, a bad size or weightCount < 1.
bool BaseLayerInpainting(LocalBufferPool& pool, uint8_t* y, uint8_t* u, uint8_t* v,
                         const int32_t* labels, int width, int height,
                         const std::vector<SpotCandidate>& candidates, int weightCount,
                         bool brightenOnly);

}  // namespace ManualSpotless
