/*
 * Runs the shared flow for grids of a fixed point count whose layout and movement come from
 * subclasses. The constructor sets the count and the static triangle table, SetExtraParams stores
 * the spread and ring weights used for laying, and Generate fills the source points before the
 * destination.
 */
#include "effect/reshape/grid/CourtRingTransGridGenerator.h"

#include <cmath>
#include <cstring>

#include "service/face/Face2DInfo.h"

namespace ServiceEngine {

using LVCore::Vector2;

CourtRingTransGridGenerator::CourtRingTransGridGenerator(int32_t partType, int32_t pointCount,
                                                         const uint16_t* indices,
                                                         int32_t indexCount)
    : FacialTransGridGenerator(partType, pointCount), m_nPointCount(pointCount) {
  SetStaticTriangleTable(indices, indexCount);
}

CourtRingTransGridGenerator::~CourtRingTransGridGenerator() = default;

bool CourtRingTransGridGenerator::SetExtraParams(const std::vector<float>& first,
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

// The pointer leads into the grid's own array, which the next successful Generate overwrites.
const Vector2* CourtRingTransGridGenerator::GetSourcePoints() const {
  return m_pGrid->m_pSrcPoints.get();
}

int32_t CourtRingTransGridGenerator::GetPointCount() const { return m_nPointCount; }

bool CourtRingTransGridGenerator::Generate(Face2DInfo* face, const std::vector<float>& params,
                                           int32_t, int32_t) {
  // Only the first parameter is read, as the strength.
  if (face == nullptr || params.empty() || !std::isfinite(params[0])) return false;
  if (!face->UpdateDensePoints()) return false;
  const Vector2* dense = face->m_aDensePoints;

  Vector2* src = m_pGrid->m_pSrcPoints.get();
  Vector2* dst = m_pGrid->m_pDstPoints.get();
  LayPoints(dense, src);
  // MovePoints may leave points alone, so without this copy they would keep positions from the
  // previous face.
  std::memcpy(dst, src, sizeof(Vector2) * m_nPointCount);
  MovePoints(dense, params[0], dst);

  SettleProfileTriangles();
  return true;
}

}  // namespace ServiceEngine
