/*
 * Builds a warp grid from face control points and slider values. The constructor fixes each
 * control's slider, and SetExtraParams stores the weights and levels; until it has run, every
 * level is -1 and a successful Generate gives an empty grid. Generate gets sources and targets
 * from the subclass, surrounds the moving controls with ring samples, copies the samples into both
 * grid arrays, then deforms and triangulates. Samples are laid in pixels, but the deformation
 * takes controls divided by the frame size, so they are normalised in between.
 */
#include "effect/reshape/grid/ContourTransGridSupport.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "service/face/Face2DInfo.h"

namespace ServiceEngine {

using LVCore::Vector2;

namespace {

// The last row accepts two or more parameters, but its split yields only sliders 0 and 1, so
// further values are not read.
constexpr ContourFamilySpec kContourFamily[] = {
    {kFacialPartTotalContour, 56, 3, 3, ContourLevelRule::kFourLevels,
     ContourStrengthSplit::kLeftCentreRight},
    {kFacialPartNormalContour, 33, 3, 3, ContourLevelRule::kTwoLevels,
     ContourStrengthSplit::kLeftCentreRight},
    {kFacialPartFaceWide, 27, 3, 3, ContourLevelRule::kTwoLevels,
     ContourStrengthSplit::kLeftCentreRight},
    {kFacialPartTemple, 26, 2, INT32_MAX, ContourLevelRule::kTwoLevels,
     ContourStrengthSplit::kTwoHalves},
};

// The family's ring radius factors by level, as it stores them: a float step above the
// base table's 0.7 and 0.2.
const std::map<int32_t, std::vector<float>> kRingRadii = {
    {0, {0.95f, 0.70000005f, 0.45f, 0.20000003f}},
    {1, {0.95f, 0.70000005f, 0.4f, 0.0f}},
    {2, {0.95f, 0.70000005f, 0.4f, 0.0f}},
    {3, {0.95f, 0.48f, 0.0f, 0.0f}},
};

bool Finite(const Vector2& p) { return std::isfinite(p.x) && std::isfinite(p.y); }

// The grid's arrays made `count` long; the points are rewritten by the caller.
void ResizeGrid(FacialTransGrid& grid, int32_t count) {
  if (grid.m_nPointCount == count && grid.m_pSrcPoints && grid.m_pDstPoints) return;
  // At least one element is allocated, so the pointers are non-null even for a count of 0.
  grid.m_pSrcPoints.reset(new Vector2[count > 0 ? count : 1]());
  grid.m_pDstPoints.reset(new Vector2[count > 0 ? count : 1]());
  grid.m_nPointCount = count;
}

}  // namespace

const ContourFamilySpec* FindContourFamilySpec(int32_t partType) {
  for (const ContourFamilySpec& family : kContourFamily) {
    if (family.nPartType == partType) return &family;
  }
  return nullptr;
}

// The sign is dropped and the limits are strict: -0.6 gives level 1 under both rules, 0.3 gives 2
// under four levels and 1 under two, and exactly 0.75 gives 1. NaN fails every comparison and ends
// at -1.
int32_t ContourLevelOf(ContourLevelRule rule, float radiusRatio) {
  const float a = std::fabs(radiusRatio);
  if (rule == ContourLevelRule::kFourLevels) {
    if (a > 0.75f) return 0;
    if (a > 0.5f) return 1;
    if (a > 0.25f) return 2;
    if (a > 0.01f) return 3;
    return -1;
  }
  if (a > 0.75f) return 0;
  if (a > 0.01f) return 1;
  return -1;
}

int32_t ContourStrengthSlider(const ContourFamilySpec& family, int32_t k) {
  const int32_t n = family.nControlCount;
  if (k < 0 || k >= n) return -1;
  // With 33 controls m is 16: 1 to 15 take slider 0, 0 and 16 take slider 1, 17 to 32 take slider
  // 2. With 26 in two halves, 0 to 12 take slider 0 and 13 to 25 slider 1.
  const int32_t m = n / 2;
  if (family.eSplit == ContourStrengthSplit::kTwoHalves) return k < m ? 0 : 1;
  if (k == 0 || k == m) return 1;
  return k < m ? 0 : 2;
}

void DeformByContourControls(Vector2* points, int32_t pointCount, const Vector2* controlSrc,
                             const Vector2* controlDst, const float* strengthRatio,
                             const int32_t* sliderOf, int32_t controlCount,
                             const std::vector<float>& sliders, int32_t width, int32_t height) {
  if (!points || pointCount <= 0 || !controlSrc || !controlDst || !strengthRatio || !sliderOf ||
      width <= 0 || height <= 0) {
    return;
  }
  const float w = static_cast<float>(width);
  const float h = static_cast<float>(height);
  // Scaling a normalised x by this expresses it in frame heights, like y, so each control's reach
  // is a circle in pixels rather than an ellipse.
  const float aspect = w / h;
  constexpr float kPi = 3.14159265358979f;
  struct Move {
    Vector2 src;
    Vector2 d;
    float r2;
    float gain;  // sign(c) c^2 times the strength ratio
  };
  std::vector<Move> moves;
  moves.reserve(static_cast<size_t>(controlCount > 0 ? controlCount : 0));
  for (int32_t k = 0; k < controlCount; ++k) {
    const int32_t slider = sliderOf[k];
    // A slider list shorter than expected leaves the controls it does not cover still.
    if (slider < 0 || static_cast<size_t>(slider) >= sliders.size()) continue;
    const float c = sliders[static_cast<size_t>(slider)];
    if (c == 0.0f || strengthRatio[k] == 0.0f) continue;
    const Vector2 d{controlDst[k].x - controlSrc[k].x, controlDst[k].y - controlSrc[k].y};
    const float r2 = (d.x * aspect) * (d.x * aspect) + d.y * d.y;
    // A control of no move has no reach: the ratio below would divide by 0.
    if (!(r2 > 0.0f) || !std::isfinite(r2)) continue;
    // Squaring softens small slider values while c * |c| keeps the direction: a slider of -0.5
    // with a ratio of 0.8 gives -0.25 * 0.8 = -0.2.
    moves.push_back({controlSrc[k], d, r2, c * std::fabs(c) * strengthRatio[k]});
  }
  if (moves.empty()) return;
  for (int32_t i = 0; i < pointCount; ++i) {
    Vector2 q{points[i].x / w, points[i].y / h};
    bool reached = false;
    for (const Move& m : moves) {
      const float vx = (q.x - m.src.x) * aspect;
      const float vy = q.y - m.src.y;
      const float dist2 = vx * vx + vy * vy;
      // This also keeps the ratio below 1, and the negated form skips a distance that is NaN.
      if (!(dist2 < m.r2)) continue;
      // The factor is 1 on the control, 0.5 at half the reach and falls to 0 at the rim, so no
      // step shows there.
      const float f = 0.5f + 0.5f * std::cos(kPi * std::sqrt(dist2 / m.r2));
      // The move is added without the aspect because q is plain normalised. As q changes inside
      // the loop, the order of the controls affects the result.
      q.x += m.d.x * m.gain * f;
      q.y += m.d.y * m.gain * f;
      reached = true;
    }
    // Points out of every reach keep their exact pixels.
    if (reached) points[i] = {q.x * w, q.y * h};
  }
}

ContourFamilyTransGridGenerator::ContourFamilyTransGridGenerator(int32_t partType)
    : FacialTransGridGenerator(partType, 0) {
  const ContourFamilySpec* family = FindContourFamilySpec(partType);
  // An unknown part type gets a spec with no controls, which Generate refuses.
  m_stSpec = family ? *family
                  : ContourFamilySpec{partType, 0, 0, 0, ContourLevelRule::kTwoLevels,
                                      ContourStrengthSplit::kLeftCentreRight};
  const int32_t n = m_stSpec.nControlCount;
  m_vRadiusRatios.assign(static_cast<size_t>(n), 0.0f);
  m_vStrengthRatios.assign(static_cast<size_t>(n), 0.0f);
  m_vLevels.assign(static_cast<size_t>(n), -1);
  m_vSliderOf.resize(static_cast<size_t>(n));
  for (int32_t k = 0; k < n; ++k) {
    m_vSliderOf[static_cast<size_t>(k)] = ContourStrengthSlider(m_stSpec, k);
  }
  m_pControlSrc.reset(new Vector2[n > 0 ? n : 1]());
  m_pControlDst.reset(new Vector2[n > 0 ? n : 1]());
  m_vTargets.assign(static_cast<size_t>(n), Vector2());
  BuildRingLevelTables(m_nLevelCount, m_nRingsPerLevel, m_mapRingCounts, m_mapRingRadii);
  // This comes after the table call so that the family's own radii are the ones that stay.
  m_mapRingRadii = kRingRadii;
}

ContourFamilyTransGridGenerator::~ContourFamilyTransGridGenerator() = default;

bool ContourFamilyTransGridGenerator::SetExtraParams(const std::vector<float>&) { return false; }

bool ContourFamilyTransGridGenerator::SetExtraParams(const std::vector<float>& radiusRatios,
                                                     const std::vector<float>& strengthRatios) {
  const size_t n = static_cast<size_t>(m_stSpec.nControlCount);
  if (radiusRatios.size() != n || strengthRatios.size() != n) return false;
  m_vRadiusRatios = radiusRatios;
  m_vStrengthRatios = strengthRatios;
  // Levels are derived here and must change together with the radius ratios, since Generate reads
  // both.
  for (size_t k = 0; k < n; ++k) m_vLevels[k] = ContourLevelOf(m_stSpec.eLevels, radiusRatios[k]);
  return true;
}

bool ContourFamilyTransGridGenerator::Generate(Face2DInfo* face, const std::vector<float>& params,
                                               int32_t width, int32_t height) {
  if (face == nullptr) return false;
  if (params.size() < static_cast<size_t>(m_stSpec.nMinParamCount) ||
      params.size() > static_cast<size_t>(m_stSpec.nMaxParamCount)) {
    return false;
  }
  // Every position is divided by both sides.
  if (width <= 0 || height <= 0) return false;
  const int32_t n = m_stSpec.nControlCount;
  if (n <= 0) return false;

  std::vector<Vector2> sources(static_cast<size_t>(n));
  std::vector<Vector2> targets(static_cast<size_t>(n));
  // The new points go into local lists first, so a refusal up to the sample count check leaves the
  // members and the grid as they were.
  if (!PlaceControlPoints(face, sources.data(), targets.data())) return false;
  for (int32_t k = 0; k < n; ++k) {
    if (!Finite(sources[static_cast<size_t>(k)]) || !Finite(targets[static_cast<size_t>(k)])) {
      return false;
    }
  }

  // A control skipped below keeps its source as destination, which the deformation treats as no
  // move.
  std::vector<Vector2> destinations = sources;
  std::vector<Vector2> samples;
  for (int32_t k = 0; k < n; ++k) {
    const size_t i = static_cast<size_t>(k);
    const float w = m_vRadiusRatios[i];
    const int32_t level = m_vLevels[i];
    if (w == 0.0f || m_vStrengthRatios[i] == 0.0f || level < 0) continue;
    const Vector2& s = sources[i];
    // A ratio of 0.5 lands exactly on the target; from x = 100 toward 110, 0.75 gives 115. A
    // negative ratio moves away from the target, although its level comes from the magnitude.
    const Vector2 d{s.x + (targets[i].x - s.x) * 2.0f * w, s.y + (targets[i].y - s.y) * 2.0f * w};
    const float distance = std::hypot(d.x - s.x, d.y - s.y);
    // A control already on its target has no move to carry and stays fixed.
    if (!(distance > 0.0f) || !std::isfinite(distance)) continue;
    destinations[i] = d;
    const auto counts = m_mapRingCounts.find(level);
    const auto radii = m_mapRingRadii.find(level);
    if (counts == m_mapRingCounts.end() || radii == m_mapRingRadii.end()) continue;
    AppendRingPoints(s, counts->second.data(), radii->second.data(),
                     static_cast<int32_t>(std::min(counts->second.size(), radii->second.size())),
                     samples, distance, kCornerFactor);
  }
  // Samples outside the triangulation's rectangle could not be triangulated.
  constexpr float kTriangulationReach = 100000.0f;
  for (const Vector2& p : samples) {
    if (!Finite(p) || std::fabs(p.x) >= kTriangulationReach ||
        std::fabs(p.y) >= kTriangulationReach) {
      return false;
    }
  }
  // Every point index then fits in 16 bits.
  if (samples.size() > 0xFFFFu) return false;

  const float fw = static_cast<float>(width);
  const float fh = static_cast<float>(height);
  for (int32_t k = 0; k < n; ++k) {
    const size_t i = static_cast<size_t>(k);
    m_pControlSrc[i] = {sources[i].x / fw, sources[i].y / fh};
    m_pControlDst[i] = {destinations[i].x / fw, destinations[i].y / fh};
  }
  m_vTargets = targets;

  FacialTransGrid& grid = *m_pGrid;
  const int32_t count = static_cast<int32_t>(samples.size());
  ResizeGrid(grid, count);
  if (count > 0) {
    std::memcpy(grid.m_pSrcPoints.get(), samples.data(), sizeof(Vector2) * samples.size());
    std::memcpy(grid.m_pDstPoints.get(), samples.data(), sizeof(Vector2) * samples.size());
  }
  // Only the destination copy is moved, and the parameters serve directly as the slider values.
  DeformByContourControls(grid.m_pDstPoints.get(), count, m_pControlSrc.get(),
                          m_pControlDst.get(), m_vStrengthRatios.data(), m_vSliderOf.data(), n,
                          params, width, height);
  // Triangles of an earlier grid would index past a smaller one.
  if (count == 0 || !RetriangulateByDelaunay()) {
    grid.SetIndices(nullptr, 0);
    // An empty grid counts as success; a failed triangulation returns false with the new points in
    // place but no triangles.
    return count == 0;
  }
  return true;
}

}  // namespace ServiceEngine
