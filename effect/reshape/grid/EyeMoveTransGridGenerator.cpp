/*
 * Slides each eye as a whole inside a fixed outer ring. Generate lays both source lattices, copies
 * them to the destination, then applies the spacing step and the vertical step to that copy. Each
 * step is a fraction of the room EyeRingRoom finds between the inner and middle rings, so it
 * scales with the size of the eye. The stored eye centres are reset on each successful run and
 * moved along with the points.
 */
#include "effect/reshape/grid/EyeMoveTransGridGenerator.h"

#include <cstring>

#include "effect/reshape/grid/TransGridTables.h"
#include "service/face/Face2DInfo.h"

namespace ServiceEngine {

namespace {

using LVCore::Vector2;

constexpr float kSpacingFactor = 0.400001f;
constexpr float kVerticalFactor = 0.4500001f;

// Inner-ring points 0 to 3 and 11 to 14, on either side of corner A at 0.
bool NearCorners(int32_t i) { return i < 4 || i > 10; }
bool LowerHalf(int32_t i) { return i > 6; }

}  // namespace

EyeMoveTransGridGenerator::EyeMoveTransGridGenerator()
    : FacialTransGridGenerator(kFacialPartEyeMove, 2 * kPointsPerEye) {
  m_pGrid->SetIndices(kEyeMoveTransGridIndices, kEyeMoveTransGridIndexCount);
}

EyeMoveTransGridGenerator::~EyeMoveTransGridGenerator() = default;

bool EyeMoveTransGridGenerator::Generate(Face2DInfo* face, const std::vector<float>& params,
                                         int32_t, int32_t) {
  if (!face || params.size() < static_cast<size_t>(kParamCount)) return false;
  if (!face->IsValid(kFace2DDensePoints) && !face->UpdateDensePoints()) return false;
  const Vector2* dense = face->m_aDensePoints;
  FacialTransGrid& grid = *m_pGrid;

  m_stLeftEyeCenter = EyeCenterOf(dense, true);
  m_stRightEyeCenter = EyeCenterOf(dense, false);
  LayEyeGrid(dense, true, EyeRadiusOf(dense, true), m_stPushes, kMiddleInserted,
             kOuterInserted, grid.m_pSrcPoints.get());
  LayEyeGrid(dense, false, EyeRadiusOf(dense, false), m_stPushes, kMiddleInserted,
             kOuterInserted, grid.m_pSrcPoints.get() + kPointsPerEye);
  // Starting again from the source points keeps the moves of an earlier call from adding up.
  std::memcpy(grid.m_pDstPoints.get(), grid.m_pSrcPoints.get(),
              sizeof(Vector2) * static_cast<size_t>(grid.m_nPointCount));

  constexpr int32_t kMiddleCount = 4 * kMiddleInserted + 4;
  // 1 + 15 + 8 = 24 points move; the remaining 36 are the outer ring, which ties the eye to its
  // surroundings.
  constexpr int32_t kMoving = 1 + kEyeInnerRingCount + kMiddleCount;
  Vector2* eyes[2] = {grid.m_pDstPoints.get(), grid.m_pDstPoints.get() + kPointsPerEye};
  Vector2* centers[2] = {&m_stLeftEyeCenter, &m_stRightEyeCenter};
  // Moves each eye's centre, inner and middle rings by its own step; the outer ring holds.
  auto shift = [&](const Vector2 (&by)[2]) {
    for (int e = 0; e < 2; ++e) {
      const float dx = by[e].x * m_fScaleX, dy = by[e].y * m_fScaleY;
      for (int32_t i = 0; i < kMoving; ++i) {
        eyes[e][i].x += dx;
        eyes[e][i].y += dy;
      }
      centers[e]->x += dx;
      centers[e]->y += dy;
    }
  };

  const float scale = m_fScale * m_fWeight;
  float l = params[0] * kSpacingFactor * scale, r = params[1] * kSpacingFactor * scale;
  if (l != 0.0f || r != 0.0f) {
    // The direction is taken before either centre moves. The left eye goes against it and the
    // right eye along it, so positive values spread the eyes apart.
    const Vector2 line = EyeUnitOrZero(m_stLeftEyeCenter, m_stRightEyeCenter);
    const float leftRoom = EyeRingRoom(eyes[0], kMiddleCount, NearCorners);
    const float rightRoom = EyeRingRoom(eyes[1], kMiddleCount, NearCorners);
    shift({{-line.x * l * leftRoom, -line.y * l * leftRoom},
           {line.x * r * rightRoom, line.y * r * rightRoom}});
  }
  l = params[2] * kVerticalFactor * scale;
  r = params[3] * kVerticalFactor * scale;
  if (l != 0.0f || r != 0.0f) {
    // From the top of the nose bridge to the chin, so positive values lower the eyes. The spacing
    // step moved centre and both rings together and so left their gaps unchanged.
    const Vector2 axis = EyeUnitOrZero(dense[54], dense[131]);
    const float leftRoom = EyeRingRoom(eyes[0], kMiddleCount, LowerHalf);
    const float rightRoom = EyeRingRoom(eyes[1], kMiddleCount, LowerHalf);
    shift({{axis.x * l * leftRoom, axis.y * l * leftRoom},
           {axis.x * r * rightRoom, axis.y * r * rightRoom}});
  }
  return true;
}

}  // namespace ServiceEngine
