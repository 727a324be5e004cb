/*
 * Allocates a grid's point arrays once, at a fixed size, and copies in its triangle indices.
 */
#include "effect/reshape/grid/FacialTransGrid.h"

#include <algorithm>
#include <cstring>

namespace ServiceEngine {

FacialTransGrid::FacialTransGrid(int32_t pointCount)
    : m_nPointCount(std::max<int32_t>(pointCount, 0)) {
  m_pSrcPoints.reset(new LVCore::Vector2[m_nPointCount]());
  m_pDstPoints.reset(new LVCore::Vector2[m_nPointCount]());
}

FacialTransGrid::~FacialTransGrid() = default;

void FacialTransGrid::SetIndices(const uint16_t* indices, int32_t count) {
  if (count < 0) count = 0;
  // An empty table still gets one element, so the pointer is not null after this call.
  if (!m_pIndices || count != m_nIndexCount) m_pIndices.reset(new uint16_t[count > 0 ? count : 1]);
  if (count > 0 && indices) std::memcpy(m_pIndices.get(), indices, sizeof(uint16_t) * count);
  m_nIndexCount = count;
}

}  // namespace ServiceEngine
