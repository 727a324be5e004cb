#pragma once
// The ring layout the eye grids share: per eye the centre, an inner ring from the eye
// contour, and two rings sampled through the corners and the lid middles pushed outward.

#include <cstdint>

#include "core/Vector2.h"

namespace ServiceEngine {

class Face2DInfo;

constexpr int32_t kEyeInnerRingCount = 15;

struct EyeRingPushes {
  float middle = 0.3f;     // corners of the middle ring, times their distance to the centre
  float topBottom = 0.5f;  // added for the lid middles of the middle ring
  float outer = 0.45f;     // corners 1.5 times, lid middles 3 times this
};

// Points per lid curve of the middle and outer rings are 3 + 2 * inserted; a ring holds the
// upper curve and the lower curve's inner points: 4 * inserted + 4.
int32_t EyeRingCount(int32_t inserted);

// The unit vector from `from` to `to`; (0, 0) for a zero or non-finite length.
LVCore::Vector2 EyeUnitOrZero(const LVCore::Vector2& from, const LVCore::Vector2& to);

// The mean distance of the eye's corners from the centroid of the corners and the centre.
float EyeRadiusOf(const LVCore::Vector2* dense, bool isLeft);
const LVCore::Vector2& EyeCenterOf(const LVCore::Vector2* dense, bool isLeft);

// Writes 1 + 15 + EyeRingCount(middleInserted) + EyeRingCount(outerInserted) points.
void LayEyeGrid(const LVCore::Vector2* dense, bool isLeft, float radius,
                const EyeRingPushes& pushes, int32_t middleInserted, int32_t outerInserted,
                LVCore::Vector2* out);

// The smallest gap, over the inner-ring points that `useInner` selects, between the point's
// distance to the centre and that of the middle-ring point nearest to it in angle; 0 when
// the middle ring lies inside. `eye` is laid by LayEyeGrid.
float EyeRingRoom(const LVCore::Vector2* eye, int32_t middleCount, bool (*useInner)(int32_t));

}  // namespace ServiceEngine
