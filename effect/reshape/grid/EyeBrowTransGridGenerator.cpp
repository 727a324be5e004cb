#include "effect/reshape/grid/EyeBrowTransGridGenerator.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "effect/reshape/grid/TransGridTables.h"
#include "service/face/Face2DInfo.h"

namespace ServiceEngine {

using LVCore::Vector2;

namespace {

Vector2 Add(const Vector2& a, const Vector2& b) { return {a.x + b.x, a.y + b.y}; }
Vector2 Sub(const Vector2& a, const Vector2& b) { return {a.x - b.x, a.y - b.y}; }
Vector2 Scale(const Vector2& a, float s) { return {a.x * s, a.y * s}; }
Vector2 Mid(const Vector2& a, const Vector2& b) { return {0.5f * (a.x + b.x), 0.5f * (a.y + b.y)}; }
float Length(const Vector2& a) { return std::hypot(a.x, a.y); }
float Dot(const Vector2& a, const Vector2& b) { return a.x * b.x + a.y * b.y; }
// The unit vector of v; zero when v has no length, so a move along it does nothing.
Vector2 Unit(const Vector2& v) {
  const float length = Length(v);
  if (!(length > 0.0f) || !std::isfinite(length)) return {0.0f, 0.0f};
  return Scale(v, 1.0f / length);
}

struct BrowLandmarks {
  int upper[5];  // inner to outer
  int lower[5];
  int guide[3];  // the upper lid below the brow
};

// The dense points of each brow in the order inner end, upper edge out to the outer end, lower
// edge back in; the upper row takes the upper edge and the outer end, the lower row the inner
// end and the lower edge.
constexpr BrowLandmarks kBrows[2] = {
    {{14, 13, 12, 11, 10}, {15, 16, 17, 18, 19}, {39, 41, 43}},
    {{4, 3, 2, 1, 0}, {5, 6, 7, 8, 9}, {22, 24, 26}},
};

constexpr float kInnerExtension = 1.400001f;
constexpr float kOuterExtension = 1.600001f;
constexpr float kMarginScale = 0.23333368f;
constexpr float kMarginRowBase = 0.900001f;
constexpr float kMarginRowStep = 0.015001f;
constexpr float kMarginSlope = -0.300001f;
constexpr float kUpperMarginLimit = 1.500001f;
constexpr float kLowerMarginLimit = 0.800001f;

constexpr float kDistanceFactor = -0.3500001f;
constexpr float kAngleFactor = 0.0800001f;
constexpr float kThicknessFactor = 0.400001f;
constexpr float kRaiseShape = 1.100001f;
constexpr float kFlattenShape = 0.65001f;
// The shape's unit bend, a quarter of the brow's height measure, at the middle column.
constexpr float kShapeUnit = 0.25f;
// How much of the bend each brow column takes, inner to outer: an arch over the brow.
constexpr float kArch[5] = {0.0f, 0.70710677f, 1.0f, 0.70710677f, 0.0f};

constexpr int Index(int row, int column) {
  return row * EyeBrowTransGridGenerator::kRowLength + column;
}

void LayBrow(const Vector2* dense, const BrowLandmarks& brow, const Vector2& up, Vector2* out,
             EyeBrowTransGridGenerator::BrowMeasures& measures) {
  Vector2 centre[5];
  float gap = 0.0f;
  for (int c = 0; c < 5; ++c) {
    const Vector2& u = dense[brow.upper[c]];
    const Vector2& l = dense[brow.lower[c]];
    centre[c] = Mid(u, l);
    gap += Length(Sub(u, l));
  }
  measures.height = gap / 5.0f;

  // Column centres from the extended inner end to the extended outer end.
  Vector2 column[EyeBrowTransGridGenerator::kRowLength];
  column[0] = Add(centre[1], Scale(Sub(centre[0], centre[1]), kInnerExtension));
  for (int c = 0; c < 5; ++c) column[c + 1] = centre[c];
  column[6] = Add(centre[3], Scale(Sub(centre[4], centre[3]), kOuterExtension));
  measures.width = std::min(Length(Sub(column[0], centre[0])), Length(Sub(column[6], centre[4])));

  // The brow rows lie half the height measure either side of the centres, along the face's
  // up direction, so every column keeps the same thickness to thin from.
  const Vector2 half = Scale(up, 0.5f * measures.height);
  for (int j = 0; j < EyeBrowTransGridGenerator::kRowLength; ++j) {
    out[Index(1, j)] = Add(column[j], half);
    out[Index(2, j)] = Sub(column[j], half);
  }

  const Vector2 along = Unit(Sub(centre[4], centre[0]));
  Vector2 normal{along.y, -along.x};
  if (Dot(normal, up) < 0.0f) normal = Scale(normal, -1.0f);
  const float size = Length(Sub(column[6], column[0]));

  Vector2 guide{0.0f, 0.0f};
  for (int g : brow.guide) guide = Add(guide, Scale(dense[g], 1.0f / 3.0f));
  Vector2 lowerMean{0.0f, 0.0f};
  for (int c = 1; c <= 5; ++c) lowerMean = Add(lowerMean, Scale(out[Index(2, c)], 0.2f));
  const float toEye = Length(Sub(guide, lowerMean));

  // Margin rows along the brow normal, their columns fanning out at the brow's ends (the
  // slope per half brow, negative toward the inner end), so the end cells open away from the
  // moving columns.
  for (int j = 0; j < EyeBrowTransGridGenerator::kRowLength; ++j) {
    const float offset = kMarginScale * size * (kMarginRowBase + kMarginRowStep * j);
    const float upper = std::min(offset, kUpperMarginLimit * toEye);
    const float lower = std::min(offset, kLowerMarginLimit * toEye);
    const float lean = kMarginSlope * (1.0f - static_cast<float>(j) / 3.0f);
    const Vector2 upDir = Add(normal, Scale(along, lean));
    const Vector2 downDir = Add(Scale(normal, -1.0f), Scale(along, lean));
    out[Index(0, j)] = Add(out[Index(1, j)], Scale(upDir, upper));
    out[Index(3, j)] = Add(out[Index(2, j)], Scale(downDir, lower));
  }
}

// Applies f to each moving point of a brow (its two rows, columns 1 to 5).
template <class F>
void ForBrowPoints(Vector2* brow, F f) {
  for (int row = 1; row <= 2; ++row) {
    for (int c = 1; c <= 5; ++c) f(brow[Index(row, c)], row, c - 1);
  }
}

void Rotate(Vector2* brow, float angle, bool mirrored) {
  if (angle == 0.0f) return;
  Vector2 pivot{0.0f, 0.0f};
  ForBrowPoints(brow, [&](Vector2& p, int, int) { pivot = Add(pivot, Scale(p, 0.1f)); });
  const float c = std::cos(angle);
  const float s = mirrored ? -std::sin(angle) : std::sin(angle);
  ForBrowPoints(brow, [&](Vector2& p, int, int) {
    const Vector2 d = Sub(p, pivot);
    p = {pivot.x + d.x * c - d.y * s, pivot.y + d.x * s + d.y * c};
  });
}

}  // namespace

EyeBrowTransGridGenerator::EyeBrowTransGridGenerator()
    : FacialTransGridGenerator(kFacialPartEyeBrow, kPointCount) {
  SetStaticTriangleTable(kEyeBrowTransGridIndices, kEyeBrowTransGridIndexCount);
}

EyeBrowTransGridGenerator::~EyeBrowTransGridGenerator() = default;

const Vector2* EyeBrowTransGridGenerator::GetSourcePoints() const {
  return m_pGrid->m_pSrcPoints.get();
}

int32_t EyeBrowTransGridGenerator::GetPointCount() const { return kPointCount; }

Vector2 EyeBrowTransGridGenerator::UpDirection(const Vector2* dense) {
  return Unit(Sub(Add(dense[159], dense[233]), Scale(dense[54], 2.0f)));
}

void EyeBrowTransGridGenerator::LayGrid(const Vector2* dense, Vector2* out,
                                        BrowMeasures measures[2]) {
  const Vector2 up = UpDirection(dense);
  for (int b = 0; b < 2; ++b) LayBrow(dense, kBrows[b], up, out + b * kPointsPerBrow, measures[b]);
}

bool EyeBrowTransGridGenerator::Generate(Face2DInfo* face, const std::vector<float>& params,
                                         int32_t width, int32_t height) {
  (void)width;
  (void)height;
  if (face == nullptr || params.size() < static_cast<size_t>(kParamCount)) return false;
  if (!face->UpdateDensePoints()) return false;
  const Vector2* dense = face->m_aDensePoints;

  Vector2* src = m_pGrid->m_pSrcPoints.get();
  Vector2* dst = m_pGrid->m_pDstPoints.get();
  BrowMeasures measures[2];
  LayGrid(dense, src, measures);
  std::memcpy(dst, src, sizeof(Vector2) * kPointCount);

  // 1. The face's up direction.
  const Vector2 up = UpDirection(dense);
  Vector2* brows[2] = {dst, dst + m_nSecondBrowOffset};

  // 2. Height: both rows along the up direction by half the height measure.
  for (int b = 0; b < 2; ++b) {
    const Vector2 by = Scale(up, 0.5f * measures[b].height * params[b]);
    ForBrowPoints(brows[b], [&](Vector2& p, int, int) { p = Add(p, by); });
  }

  // 3. Distance along the line from the first brow's inner end to the second's.
  const Vector2 across = Unit(Sub(dense[5], dense[15]));
  const float distance[2] = {params[2] * kDistanceFactor, params[3] * kDistanceFactor};
  const Vector2 firstBy = Scale(across, -measures[0].width * distance[0]);
  const Vector2 secondBy = Scale(across, measures[1].width * distance[1]);
  ForBrowPoints(brows[0], [&](Vector2& p, int, int) { p = Add(p, firstBy); });
  ForBrowPoints(brows[1], [&](Vector2& p, int, int) { p = Add(p, secondBy); });

  // 4. Angle about each brow's middle, the second brow in the mirrored sense.
  Rotate(brows[0], params[4] * kAngleFactor, false);
  Rotate(brows[1], params[5] * kAngleFactor, true);

  // 5. Thickness: the upper row out along the up direction, the lower row the other way. A
  // thinning uses the thinner brow's measure, so neither brow's rows can cross.
  const float common = std::min(measures[0].height, measures[1].height);
  for (int b = 0; b < 2; ++b) {
    const float value = params[6 + b];
    const float shift = value * kThicknessFactor * (value > 0.0f ? measures[b].height : common);
    const Vector2 by = Scale(up, shift);
    ForBrowPoints(brows[b],
                  [&](Vector2& p, int row, int) { p = row == 1 ? Add(p, by) : Sub(p, by); });
  }

  // 6. Shape: the arch raised (positive) or flattened, both rows alike.
  for (int b = 0; b < 2; ++b) {
    const float value = params[8 + b];
    const float bend = value * (value > 0.0f ? kRaiseShape : kFlattenShape);
    const float unit = kShapeUnit * measures[b].height;
    ForBrowPoints(brows[b],
                  [&](Vector2& p, int, int c) { p = Add(p, Scale(up, bend * unit * kArch[c])); });
  }
  return true;
}

}  // namespace ServiceEngine
