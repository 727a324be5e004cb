/*
 * Lays a band of points along both cheeks and pulls them toward the face's centre by two sliders.
 * Generate samples each contour, spreads the samples into levels along the line to the centre,
 * clamps them into the frame, copies them to the destination and then moves that copy. The two
 * sides share the offset, pull and weight tables and differ in contour and slider. The weights
 * from SetExtraParams stay in force between Generate calls.
 */
#include "effect/reshape/grid/CheekBoneTransGridGenerator.h"

#include <algorithm>
#include <cstring>

#include "effect/reshape/grid/TransGridTables.h"
#include "service/face/CurveSampling.h"
#include "service/face/Face2DInfo.h"

namespace ServiceEngine {

using LVCore::Vector2;

namespace {

// Dense points of each cheek contour, from the outline near the ear toward the chin.
constexpr int kLeftContour[6] = {170, 116, 118, 119, 120, 121};
constexpr int kRightContour[6] = {148, 146, 144, 143, 142, 141};

void SampleContour(const Vector2* dense, const int* indices, Vector2* out) {
  Vector2 control[6];
  for (int i = 0; i < 6; ++i) control[i] = dense[indices[i]];
  // Five spans of two steps: 11 samples, both ends included.
  CatmullRomSample(control, 6, out, 2, 0.5f);
}

// p moved by `fraction` of the way to `target`.
Vector2 Toward(const Vector2& p, const Vector2& target, float fraction) {
  return {p.x + fraction * (target.x - p.x), p.y + fraction * (target.y - p.y)};
}

}  // namespace

// Scales the level offsets per sample, so the band is widest around the middle of the contour and
// narrower at its ends.
const float CheekBoneTransGridGenerator::kSpread[kSampleCount] = {
    1.15001f, 1.18002f, 1.3003f, 1.35004f, 1.4005f, 1.4005f,
    1.4005f,  1.35004f, 1.3003f, 1.20002f, 1.15001f};
// Negative offsets lie outside the contour, positive ones inside. The levels are not stored by
// depth: from the outermost inward they run 4, 3, 0, 1, 2.
const float CheekBoneTransGridGenerator::kLevelOffset[kLevelCount] = {
    -0.010001f, 0.050002f, 0.10003f, -0.080002f, -0.150001f};
// The pull is strongest at level 0, next to the contour, and almost nothing at levels 2 and 4, so
// the band's inner and outer edges hardly move and the warp blends into its surroundings.
const float CheekBoneTransGridGenerator::kLevelPull[kLevelCount] = {0.100016f, 0.080064f, 0.000002f,
                                                                    0.040051f, 0.000003f};
const float CheekBoneTransGridGenerator::kDefaultWeights[kSampleCount] = {
    0.00001f, 0.10002f, 0.20003f, 0.40004f, 0.5005f, 0.45004f,
    0.25003f, 0.2002f,  0.15001f, 0.00001f, 0.00001f};

CheekBoneTransGridGenerator::CheekBoneTransGridGenerator()
    : FacialTransGridGenerator(kFacialPartCheekBone, kPointCount) {
  SetStaticTriangleTable(kCheekBoneTransGridIndices, kIndexCount);
}

CheekBoneTransGridGenerator::~CheekBoneTransGridGenerator() = default;

bool CheekBoneTransGridGenerator::SetExtraParams(const std::vector<float>& params) {
  if (params.size() == static_cast<size_t>(kSampleCount)) {
    m_vWeights = params;
  } else {
    m_vWeights.assign(kDefaultWeights, kDefaultWeights + kSampleCount);
  }
  return true;
}

const Vector2* CheekBoneTransGridGenerator::GetSourcePoints() const {
  return m_pGrid->m_pSrcPoints.get();
}

int32_t CheekBoneTransGridGenerator::GetPointCount() const { return kPointCount; }

bool CheekBoneTransGridGenerator::Generate(Face2DInfo* face, const std::vector<float>& params,
                                           int32_t width, int32_t height) {
  if (face == nullptr || params.size() < static_cast<size_t>(kMinParamCount)) return false;
  const float left = params[0];
  const float right = params[1];
  // One non-zero slider is enough to go on: the side whose slider is 0 gets a pull of 0 and stays
  // where it is.
  if (left == 0.0f && right == 0.0f) return false;
  if (!face->UpdateDensePoints()) return false;
  const Vector2* dense = face->m_aDensePoints;

  Vector2 leftContour[kSampleCount];
  Vector2 rightContour[kSampleCount];
  SampleContour(dense, kLeftContour, leftContour);
  SampleContour(dense, kRightContour, rightContour);
  const Vector2 centre{0.5f * (dense[55].x + dense[58].x), 0.5f * (dense[55].y + dense[58].y)};

  Vector2* src = m_pGrid->m_pSrcPoints.get();
  Vector2* dst = m_pGrid->m_pDstPoints.get();
  // std::clamp requires an upper bound no lower than its lower one, which a negative width would
  // break.
  const float maxX = static_cast<float>(std::max(width, 0));
  const float maxY = static_cast<float>(std::max(height, 0));
  for (int j = 0; j < kLevelCount; ++j) {
    for (int i = 0; i < kSampleCount; ++i) {
      const float t = kSpread[i] * kLevelOffset[j];
      src[i + kSampleCount * j] = Toward(leftContour[i], centre, t);
      // Left points fill 0 to 54 and right ones 55 to 109: sample 3 of level 2 is 25 on the left
      // and 80 on the right.
      src[kSideOffset + i + kSampleCount * j] = Toward(rightContour[i], centre, t);
    }
  }
  // Clamped into the frame before the pull, so a face partly outside still warps inside it.
  for (int k = 0; k < kPointCount; ++k) {
    src[k].x = std::clamp(src[k].x, 0.0f, maxX);
    src[k].y = std::clamp(src[k].y, 0.0f, maxY);
  }
  // Copied after the clamp, so a point shifted by the clamp does not count as displaced.
  std::memcpy(dst, src, sizeof(Vector2) * kPointCount);

  // Weights never set take the defaults.
  if (m_vWeights.size() != static_cast<size_t>(kSampleCount)) SetExtraParams({});
  for (int j = 0; j < kLevelCount; ++j) {
    if (kLevelPull[j] == 0.0f) continue;
    for (int i = 0; i < kSampleCount; ++i) {
      if (m_vWeights[i] == 0.0f) continue;
      const float k = m_vWeights[i] * kLevelPull[j];
      const int a = i + kSampleCount * j;
      const int b = kSideOffset + a;
      // With the default weights, sample 4 of level 0 has k = 0.5005 * 0.100016, about 0.05: a
      // slider at 1 moves the point a twentieth of the way to the centre, and a negative slider
      // pushes it away.
      dst[a] = Toward(dst[a], centre, k * left);
      dst[b] = Toward(dst[b], centre, k * right);
    }
  }
  return true;
}

}  // namespace ServiceEngine
