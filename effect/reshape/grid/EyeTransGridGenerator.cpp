/*
 * Reshapes each eye around its own centre, then slides it, while the outer ring keeps its source
 * position. Generate lays the source lattices, copies them to the destination and runs size,
 * width, height, tilt, spacing and vertical position over that copy, each working on the result of
 * the one before. The slides come last because their room is measured on the reshaped rings. The
 * stored centres follow the slides, and the radii are those of the source eye.
 */
#include "effect/reshape/grid/EyeTransGridGenerator.h"

#include <cmath>
#include <cstring>

#include "effect/reshape/grid/TransGridTables.h"
#include "service/face/Face2DInfo.h"

namespace ServiceEngine {

namespace {

using LVCore::Vector2;

constexpr int32_t kRingCount = 28;  // EyeRingCount(kRingInserted)
constexpr int32_t kMiddleFirst = 1 + kEyeInnerRingCount;
// The middle ring is at 16 to 43 and the outer ring at 44 to 71; the loops that move points stop
// before 44.
constexpr int32_t kOuterFirst = kMiddleFirst + kRingCount;
constexpr float kSizeFactor = 0.25f;
constexpr float kWidthFactor = 0.1200001f;
constexpr float kHeightFactor = 0.800001f;
constexpr float kAngleFactor = 0.0600001f;
constexpr float kSpacingFactor = 0.400001f;
constexpr float kVerticalFactor = 0.4500001f;
constexpr float kInnerSizeWeight = 0.8f;
// The middle ring follows a stretch or a tilt by these parts; the outer ring stays.
constexpr float kMiddleWidthWeight = 0.5f;
constexpr float kMiddleHeightWeight = 0.25f;
constexpr float kMiddleTiltWeight = 0.5f;

bool NearCorners(int32_t i) { return i < 4 || i > 10; }
bool LowerHalf(int32_t i) { return i > 6; }

// Steps from the nearer corner along the middle ring (0 at a corner, 7 at a lid middle).
int32_t StepsFromCorner(int32_t k) {
  const int32_t curve = 2 * EyeTransGridGenerator::kRingInserted + 3;
  // Folds the ring onto one lid curve, then onto half of it: k = 21 gives position 7 and 7 steps,
  // while k = 14, the other corner, gives min(14, 0) = 0.
  const int32_t position = k < curve ? k : kRingCount - k;
  return std::min(position, curve - 1 - position);
}

}  // namespace

EyeTransGridGenerator::EyeTransGridGenerator()
    : FacialTransGridGenerator(kFacialPartEye, 2 * kPointsPerEye) {
  m_pGrid->SetIndices(kEyeTransGridIndices, kEyeTransGridIndexCount);
}

EyeTransGridGenerator::~EyeTransGridGenerator() = default;

// Scales the points away from the centre, which itself stays. A slider of 1 arrives as 0.25 at the
// default scale, so the inner ring grows by 0.8 * 0.25, to 1.2 times its size.
void EyeTransGridGenerator::ApplySize(Vector2* eye, float value) const {
  const Vector2 c = eye[0];
  for (int32_t i = 1; i < kMiddleFirst; ++i) {
    eye[i].x += (eye[i].x - c.x) * kInnerSizeWeight * value * m_fScaleX;
    eye[i].y += (eye[i].y - c.y) * kInnerSizeWeight * value * m_fScaleY;
  }
  // Weights rise from the corners to the lid middles so that the middle ring opens with the
  // eye and the outer ring holds.
  const float step = 1.0f / static_cast<float>((kRingCount + 2) / 4);
  // The step is 1/7, so by default the weight runs from 0.25 at a corner to 0.5 at a lid middle. A
  // value of 0.25 then moves them out to 1.0625 and 1.125 times their distance.
  for (int32_t k = 0; k < kRingCount; ++k) {
    const float weight =
        m_fEnlargeBase + m_fRingFalloff * step * static_cast<float>(StepsFromCorner(k));
    Vector2& p = eye[kMiddleFirst + k];
    p.x += (p.x - c.x) * weight * value * m_fScaleX;
    p.y += (p.y - c.y) * weight * value * m_fScaleY;
  }
}

// Scales only the part of each offset that lies along the axis, which must be a unit vector; a
// zero axis changes nothing. The axis enters twice, so reversing its sign gives the same result.
void EyeTransGridGenerator::ApplyAxisStretch(Vector2* eye, const Vector2& axis, float value,
                                             float middleWeight) const {
  const Vector2 c = eye[0];
  for (int32_t i = 1; i < kOuterFirst; ++i) {
    const float weight = i < kMiddleFirst ? 1.0f : middleWeight;
    // Computed before either coordinate is written, since both updates need the old position.
    const float along = ((eye[i].x - c.x) * axis.x + (eye[i].y - c.y) * axis.y) * value * weight;
    eye[i].x += along * axis.x * m_fScaleX;
    eye[i].y += along * axis.y * m_fScaleY;
  }
}

// Rotates the inner ring by the angle in radians and the middle ring by half of it, which spreads
// the twist towards the fixed outer ring. The axis scales blend between the old position at 0 and
// the rotated one at 1.
void EyeTransGridGenerator::ApplyTilt(Vector2* eye, float angle) const {
  const Vector2 c = eye[0];
  for (int32_t i = 1; i < kOuterFirst; ++i) {
    const float turn = i < kMiddleFirst ? angle : angle * kMiddleTiltWeight;
    const float cs = std::cos(turn), sn = std::sin(turn);
    const float dx = eye[i].x - c.x, dy = eye[i].y - c.y;
    eye[i].x = c.x + (dx * cs - dy * sn - dx) * m_fScaleX + dx;
    eye[i].y = c.y + (dx * sn + dy * cs - dy) * m_fScaleY + dy;
  }
}

// Moves centre, inner ring and middle ring by one step, so the gaps between them survive, and
// keeps the stored centre in line with the grid's.
void EyeTransGridGenerator::Shift(Vector2* eye, const Vector2& by, Vector2& center) const {
  const float dx = by.x * m_fScaleX, dy = by.y * m_fScaleY;
  for (int32_t i = 0; i < kOuterFirst; ++i) {
    eye[i].x += dx;
    eye[i].y += dy;
  }
  center.x += dx;
  center.y += dy;
}

bool EyeTransGridGenerator::Generate(Face2DInfo* face, const std::vector<float>& params,
                                     int32_t, int32_t) {
  if (!face || params.size() < static_cast<size_t>(kParamCount)) return false;
  if (!face->IsValid(kFace2DDensePoints) && !face->UpdateDensePoints()) return false;
  const Vector2* dense = face->m_aDensePoints;
  FacialTransGrid& grid = *m_pGrid;

  m_stLeftEyeCenter = EyeCenterOf(dense, true);
  m_stRightEyeCenter = EyeCenterOf(dense, false);
  m_fLeftEyeRadius = EyeRadiusOf(dense, true);
  m_fRightEyeRadius = EyeRadiusOf(dense, false);
  LayEyeGrid(dense, true, m_fLeftEyeRadius, m_stPushes, kRingInserted, kRingInserted,
             grid.m_pSrcPoints.get());
  LayEyeGrid(dense, false, m_fRightEyeRadius, m_stPushes, kRingInserted, kRingInserted,
             grid.m_pSrcPoints.get() + kPointsPerEye);
  // The destination restarts from the source on each run, so slider values are absolute and do not
  // build up.
  std::memcpy(grid.m_pDstPoints.get(), grid.m_pSrcPoints.get(),
              sizeof(Vector2) * static_cast<size_t>(grid.m_nPointCount));

  Vector2* left = grid.m_pDstPoints.get();
  Vector2* right = left + kPointsPerEye;
  // Reads the left and right values at first and first + 1. The result is false when both are
  // zero, which skips the step.
  auto pair = [&](size_t first, float factor, float& l, float& r) {
    l = params[first] * factor * m_fScale;
    r = params[first + 1] * factor * m_fScale;
    return l != 0.0f || r != 0.0f;
  };
  float l = 0.0f, r = 0.0f;
  if (pair(0, kSizeFactor, l, r)) {
    ApplySize(left, l);
    ApplySize(right, r);
  }
  // Corner-to-corner directions come from the dense points, so the size step has no influence on
  // them.
  const Vector2 leftAxis = EyeUnitOrZero(dense[20], dense[28]);
  const Vector2 rightAxis = EyeUnitOrZero(dense[37], dense[45]);
  if (pair(8, kWidthFactor, l, r)) {
    ApplyAxisStretch(left, leftAxis, l, kMiddleWidthWeight);
    ApplyAxisStretch(right, rightAxis, r, kMiddleWidthWeight);
  }
  if (pair(2, kHeightFactor, l, r)) {
    // The eye's axis turned by a quarter, so height grows at right angles to width. A slider of 1
    // stretches the inner ring to about 1.8 times and the middle ring to about 1.2 times.
    ApplyAxisStretch(left, {-leftAxis.y, leftAxis.x}, l, kMiddleHeightWeight);
    ApplyAxisStretch(right, {-rightAxis.y, rightAxis.x}, r, kMiddleHeightWeight);
  }
  if (pair(4, kAngleFactor, l, r)) {
    // Equal values tilt the two eyes as mirror images.
    ApplyTilt(left, l);
    ApplyTilt(right, -r);
  }
  if (pair(6, kSpacingFactor, l, r)) {
    // Positive values move the eyes apart, each by a share of its own room: a slider of 1 uses
    // about 0.4 of it.
    const Vector2 line = EyeUnitOrZero(m_stLeftEyeCenter, m_stRightEyeCenter);
    const float leftRoom = EyeRingRoom(left, kRingCount, NearCorners);
    const float rightRoom = EyeRingRoom(right, kRingCount, NearCorners);
    Shift(left, {-line.x * l * leftRoom, -line.y * l * leftRoom}, m_stLeftEyeCenter);
    Shift(right, {line.x * r * rightRoom, line.y * r * rightRoom}, m_stRightEyeCenter);
  }
  if (pair(10, kVerticalFactor, l, r)) {
    // Points from the nose bridge to the chin, so positive values move the eyes down the face even
    // when the head is tilted.
    const Vector2 axis = EyeUnitOrZero(dense[54], dense[131]);
    const float leftRoom = EyeRingRoom(left, kRingCount, LowerHalf);
    const float rightRoom = EyeRingRoom(right, kRingCount, LowerHalf);
    Shift(left, {axis.x * l * leftRoom, axis.y * l * leftRoom}, m_stLeftEyeCenter);
    Shift(right, {axis.x * r * rightRoom, axis.y * r * rightRoom}, m_stRightEyeCenter);
  }
  return true;
}

}  // namespace ServiceEngine
