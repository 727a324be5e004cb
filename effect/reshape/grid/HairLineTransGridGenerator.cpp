/*
 * Builds the hairline warp by laying a source grid over the forehead, copying it to the
 * destination and sliding destination points along their lines to dense point 54. A point's shift
 * is the product of the slider, its row and column weights, its distance to that centre and a fade
 * near the frame's edges. The weights persist in the object between calls, so SetExtraParams has
 * to run before the Generate it should affect. Triangles are settled last, since a profile face
 * may need them rebuilt from the new source points.
 */
#include "effect/reshape/grid/HairLineTransGridGenerator.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "effect/reshape/grid/TransGridTables.h"
#include "service/face/Face2DInfo.h"

namespace ServiceEngine {

using LVCore::Vector2;

namespace {

// The unit vector from `from` to `to`; zero when they coincide.
Vector2 UnitToward(const Vector2& from, const Vector2& to) {
  const float dx = to.x - from.x;
  const float dy = to.y - from.y;
  const float length = std::hypot(dx, dy);
  // The negated test also catches NaN, so a bad point yields no direction instead of spreading NaN
  // into the grid.
  if (!(length > 0.0f) || !std::isfinite(length)) return {0.0f, 0.0f};
  return {dx / length, dy / length};
}

// 1 inside the frame; within 20 px of an edge, 0.05 per pixel of distance to the nearer one.
float EdgeFactor(const Vector2& p, float width, float height) {
  // At x = 10 in a wide frame the factor is 0.5, and with y = 10 as well it is 0.25. It reaches 1
  // at 20 px without a jump and 0 on the edge, so points clamped onto the edge stay there.
  float factor = 1.0f;
  if (p.x <= 20.0f || p.x >= width - 20.0f) {
    factor = 0.05f * std::min(std::fabs(width - p.x), std::fabs(p.x));
  }
  if (p.y <= 20.0f || p.y >= height - 20.0f) {
    factor *= 0.05f * std::min(std::fabs(height - p.y), std::fabs(p.y));
  }
  return factor;
}

}  // namespace

const int32_t HairLineTransGridGenerator::kColumnPoints[kColumnCount] = {
    116, 115, 170, 169, 168, 167, 166, 165, 164, 163, 162, 161, 160, 159,
    158, 157, 156, 155, 154, 153, 152, 151, 150, 149, 148, 147, 146};
// For a column point 100 px from the centre, the rows lie 100, 64, 28, 124 and 148 px away. Rows 3
// and 4 are thus outside the outline, and row order is not spatial order.
const float HairLineTransGridGenerator::kRowFractions[kRowCount] = {0.0f, 0.36f, 0.72f, -0.24f,
                                                                    -0.48f};
// The outermost row has weight 0 and stays still, which holds the warp's outer border in place.
const float HairLineTransGridGenerator::kDefaultRowWeights[kRowCount] = {0.14f, 0.13f, 0.1f, 0.056f,
                                                                         0.0f};

HairLineTransGridGenerator::HairLineTransGridGenerator()
    : FacialTransGridGenerator(kFacialPartHairLine, kPointCount),
      m_vRowWeights(kDefaultRowWeights, kDefaultRowWeights + kRowCount),
      m_vColumnWeights(kColumnCount, 1.0f) {
  SetStaticTriangleTable(kHairLineTransGridIndices, kHairLineTransGridIndexCount);
}

HairLineTransGridGenerator::~HairLineTransGridGenerator() = default;

bool HairLineTransGridGenerator::SetExtraParams(const std::vector<float>& rowWeights,
                                                const std::vector<float>& columnWeights) {
  if (rowWeights.size() == static_cast<size_t>(kRowCount)) {
    m_vRowWeights = rowWeights;
  } else {
    m_vRowWeights.assign(kDefaultRowWeights, kDefaultRowWeights + kRowCount);
  }
  if (columnWeights.size() == static_cast<size_t>(kColumnCount)) {
    m_vColumnWeights = columnWeights;
  } else {
    m_vColumnWeights.assign(kColumnCount, 1.0f);
  }
  return true;
}

// Passing only row weights also resets the column weights to 1.0, because the empty second list
// has the wrong length.
bool HairLineTransGridGenerator::SetExtraParams(const std::vector<float>& rowWeights) {
  return SetExtraParams(rowWeights, {});
}

const Vector2* HairLineTransGridGenerator::GetSourcePoints() const {
  return m_pGrid->m_pSrcPoints.get();
}

int32_t HairLineTransGridGenerator::GetPointCount() const { return kPointCount; }

void HairLineTransGridGenerator::LayGrid(const Vector2* dense, int32_t width, int32_t height,
                                         Vector2* out) {
  const Vector2& centre = dense[54];
  for (int r = 0; r < kRowCount; ++r) {
    const float t = kRowFractions[r];
    for (int c = 0; c < kColumnCount; ++c) {
      const Vector2& p = dense[kColumnPoints[c]];
      out[r * kColumnCount + c] = {p.x + (centre.x - p.x) * t, p.y + (centre.y - p.y) * t};
    }
  }
  out[kCenterPoint] = centre;
  // std::clamp needs its upper bound not below the lower one, hence the floor of 0 for a negative
  // size.
  const float maxX = static_cast<float>(std::max(width, 0));
  const float maxY = static_cast<float>(std::max(height, 0));
  for (int k = 0; k < kPointCount; ++k) {
    out[k].x = std::clamp(out[k].x, 0.0f, maxX);
    out[k].y = std::clamp(out[k].y, 0.0f, maxY);
  }
}

bool HairLineTransGridGenerator::Generate(Face2DInfo* face, const std::vector<float>& params,
                                          int32_t width, int32_t height) {
  // The points are clamped into the frame, so a frame without area has no grid.
  if (face == nullptr || params.empty() || width <= 0 || height <= 0) return false;
  if (!face->UpdateDensePoints()) return false;
  const Vector2* dense = face->m_aDensePoints;

  Vector2* src = m_pGrid->m_pSrcPoints.get();
  Vector2* dst = m_pGrid->m_pDstPoints.get();
  LayGrid(dense, width, height, src);
  // Rows and columns skipped below for a zero weight keep these source positions.
  std::memcpy(dst, src, sizeof(Vector2) * kPointCount);

  const float strength = params[0];
  const Vector2& centre = dense[54];
  // Taken from the unclamped outline point, so middle-column points that were clamped still move
  // along the original axis.
  const Vector2 middleDirection = UnitToward(dense[159], centre);
  const float w = static_cast<float>(width);
  const float h = static_cast<float>(height);
  for (int r = 0; r < kRowCount; ++r) {
    const float rowWeight = m_vRowWeights[r];
    if (rowWeight == 0.0f) continue;
    for (int c = 0; c < kColumnCount; ++c) {
      const float columnWeight = m_vColumnWeights[c];
      if (columnWeight == 0.0f) continue;
      Vector2& p = dst[r * kColumnCount + c];
      const float toCentre = std::hypot(centre.x - p.x, centre.y - p.y);
      // Slider 0.5, column weight 1, row weight 0.14 and a distance of 100 px away from the edges
      // give 7 px toward the centre; a negative slider moves the point outward.
      const float amount = columnWeight * strength * toCentre * rowWeight * EdgeFactor(p, w, h);
      const Vector2 direction = c == kMiddleColumn ? middleDirection : UnitToward(p, centre);
      p = {p.x + direction.x * amount, p.y + direction.y * amount};
    }
  }

  ApplyPoseTriangleTable(face);
  return true;
}

}  // namespace ServiceEngine
