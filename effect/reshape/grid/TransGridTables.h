#pragma once
// Fixed triangle tables of the face-part warp grids, authored on the 2D template face by
// tools/gen_trans_grid_tables.py. Each eye table holds the left eye's triangles, then the
// right eye's over the second half of the points.

#include <cstdint>

namespace ServiceEngine {

constexpr int32_t kEyeTransGridIndexCount = 684;
constexpr int32_t kEyeMoveTransGridIndexCount = 492;
constexpr int32_t kNoseTransGridIndexCount = 279;
constexpr int32_t kLipTransGridIndexCount = 651;
constexpr int32_t kCheekBoneTransGridIndexCount = 480;

extern const uint16_t kEyeTransGridIndices[kEyeTransGridIndexCount];
extern const uint16_t kEyeMoveTransGridIndices[kEyeMoveTransGridIndexCount];
extern const uint16_t kNoseTransGridIndices[kNoseTransGridIndexCount];
extern const uint16_t kLipTransGridIndices[kLipTransGridIndexCount];
extern const uint16_t kCheekBoneTransGridIndices[kCheekBoneTransGridIndexCount];

}  // namespace ServiceEngine
