#include "effect/reshape/grid/PhiltrumTransGridGenerator.h"

#include <cmath>
#include <cstring>

#include "effect/reshape/grid/TransGridTables.h"
#include "service/face/CurveSampling.h"
#include "service/face/Face2DInfo.h"

namespace ServiceEngine {

using LVCore::Vector2;

namespace {

static_assert(kPhiltrumTransGridIndexCount == PhiltrumTransGridGenerator::kIndexCount,
              "the philtrum table holds 152 triangles");

// Dense points of the curve over the upper lip and of the curve under the nose.
constexpr int kLipCurve[6] = {125, 190, 78, 80, 210, 137};
constexpr int kNoseCurve[7] = {121, 187, 188, 59, 208, 207, 141};
constexpr int kCurveSteps = 2;

Vector2 Along(const Vector2& a, const Vector2& b, float t) {
  return {a.x + t * (b.x - a.x), a.y + t * (b.y - a.y)};
}

// p moved away from `centre` by `amount` times its offset from it.
Vector2 Push(const Vector2& p, const Vector2& centre, float amount) {
  return {p.x + (p.x - centre.x) * amount, p.y + (p.y - centre.y) * amount};
}

}  // namespace

PhiltrumTransGridGenerator::PhiltrumTransGridGenerator()
    : FacialTransGridGenerator(kFacialPartPhiltrum, kPointCount) {
  SetStaticTriangleTable(kPhiltrumTransGridIndices, kIndexCount);
}

PhiltrumTransGridGenerator::~PhiltrumTransGridGenerator() = default;

bool PhiltrumTransGridGenerator::SetExtraParams(const std::vector<float>& first,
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

const Vector2* PhiltrumTransGridGenerator::GetSourcePoints() const {
  return m_pGrid->m_pSrcPoints.get();
}

int32_t PhiltrumTransGridGenerator::GetPointCount() const { return kPointCount; }

void PhiltrumTransGridGenerator::LaySourcePoints(const Vector2* dense, float spread,
                                                 const float ringWeights[2], Vector2* out) {
  Vector2* p = out;
  for (int k = 1; k <= 9; ++k) *p++ = Along(dense[125], dense[137], 0.1f * static_cast<float>(k));

  Vector2 control[7];
  for (int i = 0; i < 6; ++i) control[i] = dense[kLipCurve[i]];
  CatmullRomSample(control, 6, p, kCurveSteps, 0.5f);
  p += CatmullRomSampleCount(6, kCurveSteps);

  const Vector2 centre{0.5f * (dense[131].x + dense[58].x), 0.5f * (dense[131].y + dense[58].y)};
  for (int m = 122; m <= 140; ++m) *p++ = Push(dense[m], centre, 0.4f * spread);

  for (int row = 0; row < 2; ++row) {
    for (int m = 121; m < 121 + kRingRowLength; ++m) {
      *p++ = Push(dense[m], dense[79], spread * ringWeights[row]);
    }
  }

  for (int i = 0; i < 7; ++i) control[i] = dense[kNoseCurve[i]];
  control[3] = Along(dense[59], dense[111], 0.200001f);
  CatmullRomSample(control, 7, p, kCurveSteps, 0.5f);
}

bool PhiltrumTransGridGenerator::Generate(Face2DInfo* face, const std::vector<float>& params,
                                          int32_t, int32_t) {
  if (face == nullptr || params.empty() || !std::isfinite(params[0])) return false;
  if (!face->UpdateDensePoints()) return false;
  const Vector2* dense = face->m_aDensePoints;
  const float strength = params[0];

  Vector2* src = m_pGrid->m_pSrcPoints.get();
  Vector2* dst = m_pGrid->m_pDstPoints.get();
  LaySourcePoints(dense, m_fSpread, m_aRingWeights, src);
  std::memcpy(dst, src, sizeof(Vector2) * kPointCount);

  // Toward the nose base: a face without a philtrum length gives no move.
  const Vector2 lift{kLiftFactor * strength * (dense[59].x - dense[79].x),
                     kLiftFactor * strength * (dense[59].y - dense[79].y)};
  for (int i = 0; i < kMovedPointEnd; ++i) {
    dst[i].x += lift.x;
    dst[i].y += lift.y;
  }

  if (m_bEnableProfileRetriangulate) {
    if (RetriangulateByDelaunay()) m_bRetriangulated = true;
  } else {
    ApplyPoseTriangleTable(nullptr);  // the static table back if the Delaunay one is in use
  }
  return true;
}

}  // namespace ServiceEngine
