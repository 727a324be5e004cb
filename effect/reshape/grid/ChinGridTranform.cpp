#include "effect/reshape/grid/ChinGridTranform.h"

#include <cmath>
#include <cstring>
#include <iterator>

#include "effect/reshape/grid/TransGridTables.h"
#include "service/face/Face2DInfo.h"

namespace ServiceEngine {

using LVCore::Vector2;

namespace {

static_assert(kChinGridIndexCount == ChinGridTranform::kIndexCount,
              "the chin table holds 170 triangles");

// The row over the chin: the cheeks' lowest points and the chin grid's upper row.
constexpr int kUpperRow[9] = {189, 218, 219, 220, 221, 222, 223, 224, 209};
// Points [79, 105): the lower lip with the mouth's corners, the upper lip's middle, the
// outline above the jaw and the cheeks beside the mouth.
constexpr int kHeld[26] = {74,  84,  85,  86,  87,  88,  89,  90,  91,  92,  93,  94,  95,
                           79,  119, 120, 142, 143, 185, 186, 187, 188, 205, 206, 207, 208};

static_assert(9 + 21 + 7 + 21 + 21 + std::size(kHeld) == ChinGridTranform::kPointCount,
              "the chin layout fills the grid");

Vector2 Push(const Vector2& p, const Vector2& centre, float amount) {
  return {p.x + (p.x - centre.x) * amount, p.y + (p.y - centre.y) * amount};
}

}  // namespace

// By block: the row over the chin; the jaw 121 to 141 (full at the chin's tip, 131, falling
// off up both sides); the chin grid's lower row; the first ring, as the jaw.
const float ChinGridTranform::kWeights[kRingEnd] = {
    0.05f, 0.2f,  0.35f, 0.5f,  0.5f,  0.5f, 0.35f, 0.2f,  0.05f,
    0.0f,  0.0f,  0.05f, 0.2f,  0.35f, 0.5f, 0.65f, 0.95f, 1.0f,  1.0f, 1.0f,
    1.0f,  1.0f,  0.95f, 0.65f, 0.5f,  0.35f, 0.2f, 0.05f, 0.0f,  0.0f,
    0.35f, 0.65f, 0.95f, 1.0f,  0.95f, 0.65f, 0.35f,
    0.0f,  0.0f,  0.05f, 0.2f,  0.35f, 0.5f, 0.65f, 0.95f, 1.0f,  1.0f, 1.0f,
    1.0f,  1.0f,  0.95f, 0.65f, 0.5f,  0.35f, 0.2f, 0.05f, 0.0f,  0.0f};

ChinGridTranform::ChinGridTranform() : FacialTransGridGenerator(kFacialPartChin, kPointCount) {
  SetStaticTriangleTable(kChinGridIndices, kIndexCount);
}

ChinGridTranform::~ChinGridTranform() = default;

bool ChinGridTranform::SetExtraParams(const std::vector<float>& first,
                                      const std::vector<float>& second) {
  if (first.empty() || second.size() < 2) return false;
  if (!std::isfinite(first[0]) || !std::isfinite(second[0]) || !std::isfinite(second[1])) {
    return false;
  }
  m_fSpread = first[0];
  m_aRingWeights[0] = second[0];
  m_aRingWeights[1] = second[1];
  return true;
}

const Vector2* ChinGridTranform::GetSourcePoints() const { return m_pGrid->m_pSrcPoints.get(); }

int32_t ChinGridTranform::GetPointCount() const { return kPointCount; }

void ChinGridTranform::LaySourcePoints(const Vector2* dense, float spread,
                                       const float ringWeights[2], Vector2* out) {
  Vector2* p = out;
  // The row over the chin and the jaw 121 to 135, then the jaw on to 141 so that both sides
  // of the chin are laid alike.
  for (int m : kUpperRow) *p++ = dense[m];
  for (int m = 121; m <= 141; ++m) *p++ = dense[m];
  for (int m = 211; m <= 217; ++m) *p++ = dense[m];
  for (int row = 0; row < 2; ++row) {
    for (int m = 121; m <= 141; ++m) *p++ = Push(dense[m], dense[79], spread * ringWeights[row]);
  }
  for (int m : kHeld) *p++ = dense[m];
}

bool ChinGridTranform::Generate(Face2DInfo* face, const std::vector<float>& params, int32_t,
                                int32_t) {
  if (face == nullptr || params.empty() || !std::isfinite(params[0])) return false;
  if (!face->UpdateDensePoints()) return false;
  const Vector2* dense = face->m_aDensePoints;
  const float strength = params[0];

  Vector2* src = m_pGrid->m_pSrcPoints.get();
  Vector2* dst = m_pGrid->m_pDstPoints.get();
  LaySourcePoints(dense, m_fSpread, m_aRingWeights, src);
  std::memcpy(dst, src, sizeof(Vector2) * kPointCount);

  // Each point goes its fraction of the way toward the upper lip's middle.
  const Vector2 target = dense[79];
  for (int i = 0; i < kRingEnd; ++i) {
    const float amount = kWeights[i] * strength;
    if (amount == 0.0f) continue;
    const float fx = i < kNearEnd ? kNearFactorX : kRingFactor;
    const float fy = i < kNearEnd ? kNearFactorY : kRingFactor;
    dst[i].x += amount * fx * (target.x - dst[i].x);
    dst[i].y += amount * fy * (target.y - dst[i].y);
  }

  if (m_bEnableProfileRetriangulate) {
    if (RetriangulateByDelaunay()) m_bRetriangulated = true;
  } else {
    ApplyPoseTriangleTable(nullptr);  // the static table back if the Delaunay one is in use
  }
  return true;
}

}  // namespace ServiceEngine
