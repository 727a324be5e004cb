#pragma once
// The two per-face questions the lip masks ask a face-features record: is the mouth
// closed, and are the lips occluded. Both answers are cached per face until the faces
// change, and smoothed over the last five frames when the face list belongs to a tracking
// sequence. Point indices are internal landmark indices; coordinates lie in the detection
// shape.

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/FaceFeaturesPrivate.h"

namespace LVCore {

class FaceFeaturesImpl;

// Twelve landmark regions: 4 feeds block A, 5 R0, 6 R1, 7 R2, 8 R3, 9 K and 10 B of the lip
// state; 0 to 3 and 11 are not read.
extern const std::array<std::vector<int32_t>, 12> kLipRegionIndexLists;

// Points the mouth-closed test reads (up to index 104), and points and visibilities the lip
// state reads (up to index 133).
constexpr std::size_t kMouthClosedPointCount = 105;
constexpr std::size_t kLipStatePointCount = 134;

// Adds the visibilities of the listed points that lie inside the width x height frame
// (borders included) to `block`; a block whose threshold is below 0.001 stays at its start
// values. The caller guarantees that every listed index is below both counts.
void AccumulateVisibility(VisibilityStats& block, const std::vector<int32_t>& list,
                          const float* points, const float* visibility, int width, int height);

// The lip state of face `index`: start values (covered, not occluded) for a face past the
// list, or one without the points and visibilities the test reads.
LipOcclusionState GetLipOcclusionState(FaceFeaturesImpl& record, std::size_t index);

// True also for a face past the list or without the points the test reads (not cached).
bool IsMouthClosed(FaceFeaturesImpl& record, std::size_t index);

}  // namespace LVCore
