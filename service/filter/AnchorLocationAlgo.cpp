/*
 * Computes a scaled, anchored rectangle and writes it out as a two-triangle mesh in pixels and in
 * canvas units. UpdateNormalizedPosition turns the configured position into a canvas fraction, and
 * GenerateAnchorQuad reads that stored fraction, so the first must run again whenever the position
 * fields change.
 */
#include "service/filter/AnchorLocationAlgo.h"

#include <algorithm>
#include <cmath>
#include <iterator>

namespace ServiceEngine {

namespace {

// Both triangles share the edge 1-2 and have the same winding.
constexpr uint16_t kQuadIndices[6] = {0, 1, 2, 1, 3, 2};
constexpr float kQuadTexcoords[8] = {0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 1.0f, 1.0f, 1.0f};

}  // namespace

AnchorLocationAlgo::~AnchorLocationAlgo() = default;

void AnchorLocationAlgo::UpdateNormalizedPosition() {
  if (m_bPositionNormalized) {
    m_fNormalizedPosition[0] = m_fPosition[0];
    m_fNormalizedPosition[1] = m_fPosition[1];
    return;
  }
  // Reference pixels become a fraction: 540 on a reference width of 1080 gives 0.5, which then
  // holds on any canvas size.
  m_fNormalizedPosition[0] = m_fPosition[0] / static_cast<float>(m_nRefWidth);
  m_fNormalizedPosition[1] = m_fPosition[1] / static_cast<float>(m_nRefHeight);
}

void AnchorLocationAlgo::GenerateAnchorQuad(int32_t width, int32_t height,
                                            AnchorQuadRecord& record) const {
  const float w = static_cast<float>(width);
  const float h = static_cast<float>(height);
  const float ref = static_cast<float>(m_nRefWidth);
  // Without a reference width there is nothing to scale by: the material keeps its size.
  float scale = 1.0f;
  if (m_nRefWidth > 0) {
    switch (m_nScaleType) {
      case 0:
        scale = w / ref;
        break;
      case 1:
        scale = h / ref;
        break;
      case 2:
        scale = std::max(w, h) / ref;
        break;
      case 3:
        scale = std::min(w, h) / ref;
        break;
      default:
        break;
    }
  }
  // Sizes are cut to whole pixels, the corner is not. On a 540 x 960 canvas with reference width
  // 1080 and type 0, scale is 0.5 and a 301 x 100 material becomes 150 x 50. With position and
  // anchor both (0.5, 0.5) the quad runs from (195, 455) to (345, 505).
  const float quadWidth = std::trunc(static_cast<float>(m_nMaterialWidth) * scale);
  const float quadHeight = std::trunc(static_cast<float>(m_nMaterialHeight) * scale);
  const float x0 = m_fNormalizedPosition[0] * w - m_fAnchorPoint[0] * quadWidth;
  const float y0 = m_fNormalizedPosition[1] * h - m_fAnchorPoint[1] * quadHeight;
  const float x1 = x0 + quadWidth;
  const float y1 = y0 + quadHeight;

  const float positions[8] = {x0, y0, x1, y0, x0, y1, x1, y1};
  record.m_nVertexCount = 4;
  for (int i = 0; i < 8; ++i) {
    record.m_fPositions[i] = positions[i];
    // Even entries are x and divide by the width, odd ones are y and divide by the height.
    record.m_fNormalizedPositions[i] = positions[i] / (i % 2 == 0 ? w : h);
    record.m_fTexcoords[i] = kQuadTexcoords[i];
  }
  std::copy(std::begin(kQuadIndices), std::end(kQuadIndices), record.m_nIndices);
  record.m_nTriangleCount = 2;
  record.m_nIndexCount = 6;
}

}  // namespace ServiceEngine
