/*
 * Surrounds the forehead with five enlarged copies of the head outline and moves their points
 * along rays from a forehead centre, outward for a positive strength and inward for a negative
 * one. LayGrid places the fixed points first, then the rings, then the forehead top; Generate
 * copies that layout and displaces only the rings. Ring and point weights set through
 * SetExtraParams persist in the object and scale every later Generate.
 */
#include "effect/reshape/grid/SkullGridGenerator.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "config/log/Log.h"
#include "effect/reshape/grid/TransGridTables.h"
#include "service/face/Face2DInfo.h"

namespace ServiceEngine {

using LVCore::Vector2;

namespace {

// Dense points that become fixed grid points 0-2 once pulled this far toward point 54.
constexpr int kPulledPoints[3] = {242, 233, 240};
constexpr float kPull = 0.15f;
// Fixed points 3-28: the forehead outline from the image-right temple to the image-left one
// (its top, dense 159, is the last grid point), then the forehead's lower row.
constexpr int kDirectPoints[26] = {150, 151, 152, 153, 154, 155, 156, 157, 158, 160, 161, 162, 163,
                                   164, 165, 166, 167, 168, 245, 244, 243, 242, 240, 239, 238, 237};
constexpr int kForeheadCentre = 233;
constexpr int kForeheadTop = 159;

}  // namespace

// The entry at index 15 is dense 159, the forehead top, which is where RingProfile peaks;
// reordering the row would shift the strongest move away from it.
const int32_t SkullGridGenerator::kRingRow[kRingPoints] = {
    144, 145, 146, 147, 148, 149, 150, 151, 152, 153, 154, 155, 156, 157, 158, 159,
    160, 161, 162, 163, 164, 165, 166, 167, 168, 169, 170, 115, 116, 117, 118};
// Factor times default weight gives the relative travel of a ring: 1.2, 1.18, 1.125, 1.03 and 0.9,
// so the move fades slowly outward although the outer rings lie farther from the centre.
const float SkullGridGenerator::kRingFactors[kRingCount] = {1.2f, 1.35f, 1.5f, 1.65f, 1.8f};
const float SkullGridGenerator::kDefaultRingWeights[kRingCount] = {1.0f, 0.875f, 0.75f, 0.625f,
                                                                   0.5f};

// Both weight vectors get their full length here, since Generate indexes them without a size check
// and may run before SetExtraParams.
SkullGridGenerator::SkullGridGenerator()
    : FacialTransGridGenerator(kFacialPartSkull, kPointCount),
      m_vRingWeights(kDefaultRingWeights, kDefaultRingWeights + kRingCount),
      m_vPointWeights(kRingPoints, 1.0f) {
  SetStaticTriangleTable(kSkullGridIndices, kSkullGridIndexCount);
}

SkullGridGenerator::~SkullGridGenerator() = default;

// A vector of the wrong length, empty included, restores the defaults for its own set instead of
// failing, so the lengths Generate relies on hold and the result is true either way.
bool SkullGridGenerator::SetExtraParams(const std::vector<float>& ringWeights,
                                        const std::vector<float>& pointWeights) {
  if (ringWeights.size() == static_cast<size_t>(kRingCount)) {
    m_vRingWeights = ringWeights;
  } else {
    m_vRingWeights.assign(kDefaultRingWeights, kDefaultRingWeights + kRingCount);
  }
  if (pointWeights.size() == static_cast<size_t>(kRingPoints)) {
    m_vPointWeights = pointWeights;
  } else {
    m_vPointWeights.assign(kRingPoints, 1.0f);
  }
  return true;
}

// The empty second argument resets the point weights to 1, so weights set earlier do not survive
// this call.
bool SkullGridGenerator::SetExtraParams(const std::vector<float>& ringWeights) {
  return SetExtraParams(ringWeights, {});
}

// The grid keeps ownership of the buffer, and a later successful Generate rewrites its contents.
const Vector2* SkullGridGenerator::GetSourcePoints() const { return m_pGrid->m_pSrcPoints.get(); }

int32_t SkullGridGenerator::GetPointCount() const { return kPointCount; }

// Rises linearly from 0 at both ends, then at half slope above 0.5. Index 0 gives 0, index 7 gives
// 7/15 ≈ 0.467, index 8 gives 0.5 + 0.5 · 0.033 ≈ 0.517, and index 15 gives 0.75, not 1. The zero
// ends keep the first and last point of each ring in place.
float SkullGridGenerator::RingProfile(int32_t i) {
  constexpr int32_t b = (kRingPoints - 1) / 2;  // 15
  float profile = static_cast<float>(b - std::abs(i - b)) / static_cast<float>(b);
  if (profile > 0.5f) profile = 0.5f + 0.5f * std::fabs(profile - 0.5f);
  return profile;
}

void SkullGridGenerator::LayGrid(const Vector2* dense, Vector2* out) {
  const Vector2& bridge = dense[54];
  for (int k = 0; k < 3; ++k) {
    const Vector2& p = dense[kPulledPoints[k]];
    out[k] = {p.x + (bridge.x - p.x) * kPull, p.y + (bridge.y - p.y) * kPull};
  }
  for (int k = 0; k < 26; ++k) out[3 + k] = dense[kDirectPoints[k]];
  const Vector2& centre = dense[kForeheadCentre];
  for (int ring = 0; ring < kRingCount; ++ring) {
    const float f = kRingFactors[ring];
    for (int i = 0; i < kRingPoints; ++i) {
      const Vector2& p = dense[kRingRow[i]];
      out[kFirstRingPoint + ring * kRingPoints + i] = {centre.x + (p.x - centre.x) * f,
                                                       centre.y + (p.y - centre.y) * f};
    }
  }
  out[kLastPoint] = dense[kForeheadTop];
}

bool SkullGridGenerator::Generate(Face2DInfo* face, const std::vector<float>& params, int32_t width,
                                  int32_t height) {
  (void)width;
  (void)height;
  if (face == nullptr || params.empty()) return false;
  // An entry missing from the validity map is created as not assigned.
  if (!face->m_mapValid[kFace2DForehead]) {
    LV_LOGE(LV_TAG_SERVICE, "FaceID %d: ForeHead points are not assigned", face->m_nFaceId);
    return false;
  }
  // A zero strength counts as nothing to do. Like the other early returns, it comes before
  // LayGrid, so a false result leaves the grid's points as they were.
  const float strength = params[0] * kStrengthFactor;
  if (strength == 0.0f) return false;
  if (!face->UpdateDensePoints()) return false;
  const Vector2* dense = face->m_aDensePoints;

  Vector2* src = m_pGrid->m_pSrcPoints.get();
  Vector2* dst = m_pGrid->m_pDstPoints.get();
  LayGrid(dense, src);
  std::memcpy(dst, src, sizeof(Vector2) * kPointCount);

  // Each ring point moves along its ray from the forehead centre by its distance from it
  // times the strength and its weights.
  const Vector2& centre = dense[kForeheadCentre];
  for (int ring = 0; ring < kRingCount; ++ring) {
    for (int i = 0; i < kRingPoints; ++i) {
      // With strength 0.1, default weights and an outline point 100 from the centre at index 15,
      // ring 0 starts at 120 and moves 120 · 0.075 = 9, while ring 4 starts at 180 and moves 180 ·
      // 0.0375 = 6.75.
      const float k = strength * m_vPointWeights[i] * m_vRingWeights[ring] * RingProfile(i);
      if (k == 0.0f) continue;
      Vector2& p = dst[kFirstRingPoint + ring * kRingPoints + i];
      p = {p.x + (p.x - centre.x) * k, p.y + (p.y - centre.y) * k};
    }
  }
  return true;
}

}  // namespace ServiceEngine
