#pragma once
// Reduction of the dense landmark layout (142 points and more) to the 118- or 130-point
// subset that the face-region statistics and the lip masks index.

#include <array>
#include <cstdint>

#include "core/FaceFeaturesInternal.h"

namespace LVCore {

constexpr int kReducedPointCount118 = 118;
constexpr int kReducedPointCount130 = 130;

// Entry j is the dense point that becomes reduced point j; the first 118 entries form the
// 118-point subset.
extern const std::array<int32_t, kReducedPointCount130> kLandmarkReductionTable;

// For every face with more than 141 landmarks and more than 141 visibility values, replaces
// both by the first 118 (`use118Points`) or all 130 table entries. Other faces are left as
// they are.
void ReduceLandmarks(LVAI::FaceFeaturesInternal& faces, bool use118Points);

}  // namespace LVCore
